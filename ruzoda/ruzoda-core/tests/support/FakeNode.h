/*
 * Declares a test double for the node interface whose whole state is public, apart from its lock.
 * A test fills in the answer fields, lets the code under test call the overrides, and then checks
 * the recorded calls, limits and captured arguments. For the other direction it invokes the stored
 * callbacks. Some state really changes between calls: the pause flag, the pairing window, the
 * current code and the shares per peer. The remaining answers stay the same until the test changes
 * them.
 */
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ruzoda-core/NodeControl.h"

// A scripted bridge node for the control channel's tests: each operation records its call (name and
// arguments as text) and answers with what the test set. Shares and the code are kept like a real node.
class FakeNode final : public ruzoda::NodeControl
{
public:
    using PeerId = ruzoda::PeerId;
    // Lets the declarations below, and tests through the class name, use the result type without
    // its namespace.
    template <typename T> using P2pResult = ruzoda::P2pResult<T>;

    FakeNode();

    // Scripted answers (defaults: success with empty values).
    PeerId self;
    // Returned by listenAddrs() as a copy, so changing it affects later calls only.
    std::vector<ruzoda::p2p::Multiaddr> addrs;
    std::vector<ruzoda::PairedRow> paired;
    ruzoda::BandwidthRates rates;
    std::vector<ruzoda::PendingEntry> pending;
    // With the default, confirmPairingById() answers false; set it to true to script an accepted
    // pairing.
    bool confirmAnswer = false;
    std::optional<ruzoda::Error> failUnpair;
    // Holds a PairFailure, not an Error, because connectByCode() has its own failure type.
    std::optional<ruzoda::PairFailure> failConnectByCode;
    // The success answer of connectByCode() and dialAndPair(); dialAddr() returns just its peer
    // id.
    ruzoda::PairedPeer pairedPeer;
    // Holds either a value or a failure, so directLink() needs no separate fail field. offerAnswer
    // and fetchAnswer work the same way.
    P2pResult<ruzoda::DirectLinkInfo> directLinkAnswer = ruzoda::DirectLinkInfo {};
    std::optional<ruzoda::Error> failDial; // dialAndPair and dialAddr
    // Checked before the code is changed, so a scripted failure leaves currentCode as it was.
    std::optional<ruzoda::Error> failStartSharing;
    std::optional<ruzoda::Error> failRotate;
    // Applies to both shareClipboard() and shareClipboardTo().
    std::optional<ruzoda::Error> failClipboard;
    P2pResult<ruzoda::OfferedFile> offerAnswer = ruzoda::OfferedFile {};
    P2pResult<std::string> fetchAnswer = std::string();
    // Makes sendUpdateNotice() fail, though the notice is still added to notices.
    std::optional<ruzoda::Error> failUpdate;
    std::optional<ruzoda::Error> failSync; // register/remove/pause
    std::optional<ruzoda::Error> failBackground; // reconcile, pushOne, sendLock, sendShareFrame
    // An exception to the success defaults: ensureConnected() fails with "device not connected"
    // until this is true.
    bool reachable = false;
    // dialWebDAV's answer; unset: "peer not connected".
    std::function<P2pResult<std::shared_ptr<ruzoda::p2p::ByteStream>>()> webDavStream;
    // Numbers the codes made by startSharingWithCode() and rotateCode() in one common sequence, so
    // no two made-up codes of a node are equal unless a test resets it.
    int codeCounter = 0;

    // What was asked, in order: "op arg1 arg2 …".
    std::vector<std::string> calls;
    // Full copies of what was sent, in call order, for checks that the text in calls can't
    // support.
    std::vector<ruzoda::ClipboardItem> clipboardSent;
    // A log of registrations, not the current set: removeSyncPair() takes nothing out, and
    // registering the same pair twice gives two entries.
    std::vector<ruzoda::SyncPairReg> registered;
    // Filled only once sendShareFrame() has resumed from its suspension, so let the executor run
    // before checking it.
    std::vector<ruzoda::ShareFrame> framesSent;
    std::vector<ruzoda::UpdateNotice> notices;
    // The limit each timed operation was given, by operation name.
    std::map<std::string, std::chrono::steady_clock::duration> limits;
    // Set by close() before onClose runs. Nothing here refuses calls after that.
    bool closed = false;
    // Runs inside close(), after it was recorded (a test that runs the whole daemon reads the calls there).
    std::function<void(const FakeNode &)> onClose;

    // Callbacks the daemon registered, for the tests to fire.
    std::function<void(const ruzoda::ClipboardItem &)> onClipboard;
    // Like the other callbacks, empty until registered. Calling an empty std::function throws
    // std::bad_function_call, so a test must wait for the registration or check first.
    std::function<void()> onConnectionChange;
    std::function<void(const ruzoda::TransferProgress &)> onTransfer;
    std::function<void(const ruzoda::SyncStatus &)> onSyncStatus;
    std::function<void(const ruzoda::SyncIssue &)> onSyncIssue;
    std::function<void(const ruzoda::SyncApplied &)> onSyncApplied;
    std::function<void(const ruzoda::SyncConflict &)> onSyncConflict;
    std::function<void(const ruzoda::LockChange &)> onLockChange;
    std::function<void(const ruzoda::SyncDelete &)> onSyncDelete;
    std::function<void(const ruzoda::ShareRequestFrom &)> onShareRequest;
    std::function<void(const ruzoda::ShareResultFrom &)> onShareResult;

    // Changed by pause() and resume() and read by paused(). A test can also set it directly to
    // start in the paused state without a record in calls.
    bool pausedFlag = false;
    // Follows openForPairing() and closePairing() only; no timer closes it.
    bool pairingWindow = false;
    // Empty until the first successful startSharingWithCode() or rotateCode().
    std::string currentCode;
    // A vector, so the order of insertion is kept for comparisons. Reading the field directly
    // takes no lock; while operations may still be running, use allPeerShares(), which copies
    // under m_mu.
    std::vector<std::pair<PeerId, std::vector<ruzoda::SharedFolder>>> shares;

    PeerId peerId() const override;
    std::vector<ruzoda::p2p::Multiaddr> listenAddrs() const override;
    std::string name() const override;
    void setVersion(const std::string &version) override;
    void setProduct(const std::string &product) override;
    void setCaps(const std::vector<std::string> &caps) override;
    void setAutoDetect(bool on) override;
    std::vector<ruzoda::PairedRow> listPaired() override;
    ruzoda::BandwidthRates bandwidthRates() const override;
    void pause() override;
    void resume() override;
    bool paused() const override;
    // The coroutine operations do their work, the record included, only when the returned
    // awaitable is awaited or spawned; calling one and dropping the result does nothing.
    asio::awaitable<P2pResult<void>> sendHeartbeats() override;
    void openForPairing() override;
    void closePairing() override;
    bool pairingOpen() const override;
    asio::awaitable<Result<ruzoda::PairedPeer, ruzoda::PairFailure>> connectByCode(
        ruzoda::Context context, std::string code, ruzoda::LogFn log) override;
    std::vector<ruzoda::PendingEntry> pendingConfirmations() override;
    asio::awaitable<bool> confirmPairingById(std::string id) override;
    // Answers false for every id.
    asio::awaitable<bool> rejectPairingById(std::string id) override;
    asio::awaitable<P2pResult<void>> unpair(PeerId peer) override;
    // Answers with a failure on every call.
    P2pResult<void> disconnect(PeerId peer) override;
    P2pResult<ruzoda::DirectLinkInfo> directLink() override;
    asio::awaitable<P2pResult<ruzoda::PairedPeer>> dialAndPair(
        ruzoda::Context context, std::string link, std::string code) override;
    asio::awaitable<P2pResult<PeerId>> dialAddr(ruzoda::Context context, std::string link) override;
    P2pResult<void> startSharingWithCode(std::vector<ruzoda::SharedFolder> defaults, std::string code) override;
    std::string code() const override;
    P2pResult<std::string> rotateCode() override;
    void setSharesForPeer(PeerId peer, std::vector<ruzoda::SharedFolder> folders) override;
    std::vector<std::pair<PeerId, std::vector<ruzoda::SharedFolder>>> allPeerShares() const override;
    void clearAllPeerShares() override;
    asio::awaitable<P2pResult<void>> shareClipboardTo(std::string peer, ruzoda::ClipboardItem item) override;
    asio::awaitable<P2pResult<void>> shareClipboard(ruzoda::ClipboardItem item) override;
    asio::awaitable<P2pResult<ruzoda::OfferedFile>> offerFile(std::string path) override;
    // Suspends once before it records anything, as do reconcile(), pushOne(), sendLock(),
    // sendShareFrame() and dialWebDAV().
    asio::awaitable<P2pResult<std::string>> fetchFile(ruzoda::Context context,
        std::string peer,
        std::string id,
        std::string name,
        bool isDir,
        std::string destDir) override;
    asio::awaitable<P2pResult<void>> sendUpdateNotice(
        ruzoda::Context context, PeerId peer, ruzoda::UpdateNotice notice) override;
    P2pResult<void> registerSyncPair(ruzoda::SyncPairReg pair) override;
    P2pResult<void> removeSyncPair(const std::string &pairId) override;
    P2pResult<void> setSyncPairPaused(const std::string &pairId, bool paused) override;
    asio::awaitable<P2pResult<void>> reconcile(ruzoda::Context context, std::string pairId) override;
    asio::awaitable<P2pResult<void>> pushOne(ruzoda::Context context, std::string pairId, std::string relPath) override;
    asio::awaitable<P2pResult<void>> sendLock(
        PeerId peer, std::string pairId, std::string relPath, std::string byName, bool acquire) override;
    asio::awaitable<P2pResult<void>> sendShareFrame(
        ruzoda::Context context, PeerId peer, ruzoda::ShareFrame frame) override;
    asio::awaitable<P2pResult<void>> ensureConnected(ruzoda::Context context, PeerId peer) override;
    // The context is ignored, so no entry for this operation appears in limits.
    asio::awaitable<P2pResult<std::shared_ptr<ruzoda::p2p::ByteStream>>> dialWebDAV(
        ruzoda::Context context, std::string peer) override;
    void setOnClipboard(std::function<void(const ruzoda::ClipboardItem &)> callback) override;
    void setOnConnectionChange(std::function<void()> callback) override;
    void setOnTransferProgress(std::function<void(const ruzoda::TransferProgress &)> callback) override;
    void setOnSyncStatus(std::function<void(const ruzoda::SyncStatus &)> callback) override;
    void setOnSyncIssue(std::function<void(const ruzoda::SyncIssue &)> callback) override;
    void setOnSyncApplied(std::function<void(const ruzoda::SyncApplied &)> callback) override;
    void setOnSyncConflict(std::function<void(const ruzoda::SyncConflict &)> callback) override;
    void setOnLockChange(std::function<void(const ruzoda::LockChange &)> callback) override;
    void setOnSyncDelete(std::function<void(const ruzoda::SyncDelete &)> callback) override;
    void setOnShareRequest(std::function<void(const ruzoda::ShareRequestFrom &)> callback) override;
    void setOnShareResult(std::function<void(const ruzoda::ShareResultFrom &)> callback) override;
    // Can be called more than once; each call is recorded and runs onClose again.
    void close() override;

    // A deterministic peer id made from a seed byte.
    static PeerId testPeer(int seed);

private:
    void record(std::string call);
    void recordLimit(const std::string &op, const ruzoda::Context &context);
    // Mutable because allPeerShares() is const and still has to lock.
    mutable std::mutex m_mu;
};
