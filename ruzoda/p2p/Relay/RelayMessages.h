#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"
#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda::p2p
{

// The messages of circuit relay v2: the hop protocol (to the relay) and the stop protocol (from it).
struct RelayMessage {
    static constexpr std::string_view kHopProtocol = "/libp2p/circuit/relay/0.2.0/hop";
    static constexpr std::string_view kStopProtocol = "/libp2p/circuit/relay/0.2.0/stop";
    static constexpr std::size_t kMaxMessage = 4096;
    static constexpr std::size_t kMaxAddrs = 16;

    enum class Status : std::uint32_t {
        Unused = 0,
        Ok = 100,
        ReservationRefused = 200,
        ResourceLimitExceeded = 201,
        PermissionDenied = 202,
        ConnectionFailed = 203,
        NoReservation = 204,
        MalformedMessage = 400,
        UnexpectedMessage = 401,
    };
    // Hop: Reserve 0, Connect 1, Status 2. Stop: Connect 0, Status 1.
    enum class Kind { HopReserve, HopConnect, HopStatus, StopConnect, StopStatus };

    struct Peer {
        PeerId id;
        std::vector<Multiaddr> addrs;
    };
    struct Reservation {
        std::uint64_t expire = 0; // Unix seconds
        std::vector<Multiaddr> addrs;
        Bytes voucher; // a signed envelope, verified with `verifyVoucher`
    };
    struct Limit {
        std::uint32_t duration = 0; // seconds, 0: none
        std::uint64_t data = 0; // bytes each way, 0: none
    };

    Kind kind = Kind::HopStatus;
    std::optional<Peer> peer;
    std::optional<Reservation> reservation;
    std::optional<Limit> limit;
    std::optional<Status> status; // an unknown status reads as none

    Bytes encode() const;
    // `stop` tells which of the two protocols the bytes come from (their type numbers differ).
    static P2pResult<RelayMessage> decode(BytesView data, bool stop);
};

// A reservation voucher: a signed envelope of the relay's key, domain "libp2p-relay-rsvp", payload type
// 0x0302, whose payload names the relay and this peer and does not expire before the reservation.
bool verifyVoucher(BytesView envelope, const PeerId &relay, const PeerId &self, std::uint64_t expire);

} // namespace ruzoda::p2p
