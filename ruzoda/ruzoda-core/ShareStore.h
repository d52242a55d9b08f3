#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "p2p/Core/Error.h"
#include "ruzoda-core/ControlRecords.h"

namespace ruzoda
{

// The persisted share state: the code in force, whether sharing was open, and each paired device's
// folders (keyed by peer id text).
struct ShareState {
    std::int64_t version = 2;
    std::string code;
    bool pairingOpen = false;
    std::map<std::string, std::vector<WireFolder>> peerShares;
};

// shares.json in the state folder: compact JSON without a line end, 0600, replaced through a temporary
// file, fsync and rename so a crash leaves the old or the new state. A file that does not decode reads as
// absent and is kept aside as shares.json.unreadable before the next write replaces it.
class ShareStore
{
public:
    explicit ShareStore(std::string stateDir);
    std::optional<ShareState> load() const;
    // The error says what could not be written; the caller reports it.
    p2p::P2pResult<void> save(const ShareState &state) const;

    static std::string encode(const ShareState &state);
    static std::optional<ShareState> decode(const std::string &text);
    const std::string &path() const
    {
        return m_path;
    }

private:
    std::string m_path;
};

} // namespace ruzoda
