#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "ruzoda-core/ControlRecords.h"
#include "ruzoda-core/DaemonLog.h"
#include "ruzoda-core/DaemonOutput.h"
#include "ruzoda-core/MountRelay.h"
#include "ruzoda-core/NodeControl.h"
#include "ruzoda-core/ShareStore.h"

namespace ruzoda
{

// The daemon's control object: the 36 commands over the node, the sharing flag and the share state, and
// the node callbacks that become event lines. Commands run one at a time on the request loop; long work
// replies first and continues in a task of its own with copies of the request's values.
class Dispatcher
{
public:
    Dispatcher(NodeControl &node,
        DaemonOutput &out,
        const DaemonLog &log,
        std::string stateDir,
        asio::any_io_executor executor);

    // Sends exactly one reply; returns once it is written (background work may still run).
    asio::awaitable<void> handle(ControlRequest request);

    // Turns node happenings into event lines.
    void registerCallbacks();
    // Reopens sharing when shares.json says it was open with a code.
    void resumeSharingFromDisk();
    // Writes shares.json from the node's state; a failure is logged under the command's name and returned.
    P2pResult<void> persistShares(const char *command);
    bool sharing() const;

private:
    asio::awaitable<ControlReply> dispatch(const ControlRequest &request);
    ControlReply statusReply();
    // After pause or resume: tells the paired devices at once and answers with the status.
    ControlReply pauseChanged();
    ControlReply sharingStatus();
    // The reply and log line of a pairing that succeeded.
    ControlReply pairedReply(const char *command, const PairedPeer &paired);
    asio::awaitable<ControlReply> pair(const ControlRequest &request);
    asio::awaitable<ControlReply> connectLink(const ControlRequest &request);
    asio::awaitable<ControlReply> reconnectAddr(const ControlRequest &request);
    ControlReply openSharing();
    ControlReply stopSharing();
    asio::awaitable<ControlReply> clipboardShare(const ControlRequest &request);
    ControlReply fetchFile(const ControlRequest &request);
    ControlReply syncPairAdd(const ControlRequest &request);
    ControlReply shareFrame(const ControlRequest &request);
    asio::awaitable<ControlReply> mount(const ControlRequest &request);

    void startReconcile(std::string pairId);
    // Queues a task that starts once the current command's reply is written.
    void spawn(asio::awaitable<void> task);
    P2pResult<void> saveShares(const char *command, const ShareState &state);
    void setSharing(bool on);
    LogFn logFn() const;

    NodeControl &m_node;
    DaemonOutput &m_out;
    const DaemonLog &m_log;
    std::string m_stateDir;
    ShareStore m_shares;
    asio::any_io_executor m_executor;
    mutable std::mutex m_shareMu;
    bool m_sharing = false;
    std::vector<asio::awaitable<void>> m_background;
    MountRelay m_mounts;
};

} // namespace ruzoda
