/*
 * Translates between AutonatMessage and its protobuf form. Encoding builds the nested messages
 * from the inside out; decoding walks the outer fields and hands field 2 or 3 to a helper that
 * fills the same message object. Fields with other numbers or wire types are passed over, while a
 * reader error at any level fails the whole message. The type and the required status are checked
 * only after the last field, so the fields may come in any order.
 */
#include "p2p/Autonat/AutonatMessage.h"

#include "p2p/Encoding/Protobuf.h"

namespace ruzoda::p2p
{

namespace
{

// The response's status text is shown in log lines only: a long one is cut, and control characters
// (a line feed would forge a log line) become '?'.
constexpr std::size_t kMaxStatusText = 256;

// Compares in 64 bits before decodeResponse() narrows the value: 4294967296 would otherwise become
// 0 and read as Ok. A new Status must be added to this list, or its responses are refused.
bool knownStatus(std::uint64_t v)
{
    using S = AutonatMessage::Status;
    for (S s : { S::Ok, S::DialError, S::DialRefused, S::BadRequest, S::InternalError })
        if (v == static_cast<std::uint64_t>(s))
            return true;
    return false;
}

// A repeated peer field replaces the earlier one, while addresses accumulate. One that does not
// parse takes no place under kMaxAddrs.
P2pResult<void> decodePeerInfo(BytesView data, AutonatMessage &m)
{
    ProtoReader reader(data);
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<void>(field.error());
        if (!field.value())
            return {};
        const auto &f = *field.value();
        if (f.number == 1 && f.wireType == ProtoReader::kLengthDelimited)
            m.peer.assign(f.bytes.begin(), f.bytes.end());
        else if (f.number == 2 && f.wireType == ProtoReader::kLengthDelimited && m.addrs.size() < AutonatMessage::kMaxAddrs) {
            if (auto a = Multiaddr::fromBytes(f.bytes))
                m.addrs.push_back(a.value());
        }
    }
}

// Several peer infos in one DIAL fill the same message, so they share the one address limit.
P2pResult<void> decodeDial(BytesView data, AutonatMessage &m)
{
    ProtoReader reader(data);
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<void>(field.error());
        if (!field.value())
            return {};
        const auto &f = *field.value();
        if (f.number == 1 && f.wireType == ProtoReader::kLengthDelimited)
            if (auto ok = decodePeerInfo(f.bytes, m); !ok)
                return ok;
    }
}

P2pResult<void> decodeResponse(BytesView data, AutonatMessage &m)
{
    ProtoReader reader(data);
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<void>(field.error());
        if (!field.value())
            return {};
        const auto &f = *field.value();
        if (f.number == 1 && f.wireType == ProtoReader::kVarint) {
            // Refusing here means a status that is set is one of the enumerators, which callers
            // such as ask() can compare directly.
            if (!knownStatus(f.value))
                return fail<void>("autonat response of unknown status " + std::to_string(f.value));
            m.status = static_cast<AutonatMessage::Status>(f.value);
        } else if (f.number == 2 && f.wireType == ProtoReader::kLengthDelimited) {
            // Cut before the clean-up, so the loop below touches at most 256 bytes however long
            // the text is.
            m.statusText.assign(f.bytes.begin(), f.bytes.begin() + std::min(f.bytes.size(), kMaxStatusText));
            for (char &c : m.statusText)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    c = '?';
        } else if (f.number == 3 && f.wireType == ProtoReader::kLengthDelimited) {
            if (auto a = Multiaddr::fromBytes(f.bytes))
                m.addr = a.value();
        }
    }
}

} // namespace

std::string_view statusName(AutonatMessage::Status status)
{
    switch (status) {
    case AutonatMessage::Status::Ok:
        return "OK";
    case AutonatMessage::Status::DialError:
        return "E_DIAL_ERROR";
    case AutonatMessage::Status::DialRefused:
        return "E_DIAL_REFUSED";
    case AutonatMessage::Status::BadRequest:
        return "E_BAD_REQUEST";
    case AutonatMessage::Status::InternalError:
        return "E_INTERNAL_ERROR";
    }
    // Reached only by a value outside the enumerators; leaving out a default lets compilers warn
    // about an unhandled one.
    return "unknown";
}

Bytes AutonatMessage::encode() const
{
    ProtoWriter w;
    w.varint(1, static_cast<std::uint32_t>(type));
    if (type == Type::Dial) {
        ProtoWriter info;
        info.bytes(1, peer);
        for (const auto &a : addrs)
            info.bytes(2, a.bytes());
        // A DIAL nests twice: the peer info is field 1 of the dial, which is field 2 of the
        // message.
        ProtoWriter dial;
        dial.bytes(1, info.data());
        w.bytes(2, dial.data());
    } else {
        ProtoWriter response;
        // decode() refuses a response without a status, so an unset one goes out as InternalError.
        response.varint(1, static_cast<std::uint32_t>(status.value_or(Status::InternalError)));
        if (!statusText.empty())
            response.string(2, statusText);
        // The address is optional and is left out when unset.
        if (addr)
            response.bytes(3, addr->bytes());
        w.bytes(3, response.data());
    }
    return w.take();
}

P2pResult<AutonatMessage> AutonatMessage::decode(BytesView data)
{
    ProtoReader reader(data);
    AutonatMessage m;
    std::optional<std::uint64_t> type;
    while (true) {
        auto field = reader.next();
        if (!field)
            return failWith<AutonatMessage>(field.error().wrap("autonat message"));
        if (!field.value())
            break;
        const auto &f = *field.value();
        // Starts out as success, so the type field and ignored fields pass the check below.
        P2pResult<void> ok;
        if (f.number == 1 && f.wireType == ProtoReader::kVarint)
            type = f.value;
        else if (f.number == 2 && f.wireType == ProtoReader::kLengthDelimited)
            ok = decodeDial(f.bytes, m);
        else if (f.number == 3 && f.wireType == ProtoReader::kLengthDelimited)
            ok = decodeResponse(f.bytes, m);
        if (!ok)
            return failWith<AutonatMessage>(ok.error().wrap("autonat message"));
    }
    // Also compared before narrowing: 4294967296 cast to 32 bits would be 0 and pass as a Dial.
    if (!type || *type > static_cast<std::uint64_t>(Type::DialResponse))
        return fail<AutonatMessage>("autonat message of unknown type");
    m.type = static_cast<Type>(*type);
    if (m.type == Type::DialResponse && !m.status)
        return fail<AutonatMessage>("autonat response without a status");
    return m;
}

} // namespace ruzoda::p2p
