#include "p2p/Encoding/Protobuf.h"

#include "p2p/Encoding/Varint.h"

namespace ruzoda::p2p
{

void ProtoWriter::varint(std::uint32_t field, std::uint64_t value)
{
    Varint::encode((static_cast<std::uint64_t>(field) << 3) | ProtoReader::kVarint, m_data);
    Varint::encode(value, m_data);
}

void ProtoWriter::bytes(std::uint32_t field, BytesView value)
{
    Varint::encode((static_cast<std::uint64_t>(field) << 3) | ProtoReader::kLengthDelimited, m_data);
    Varint::encode(value.size(), m_data);
    append(m_data, value);
}

void ProtoWriter::string(std::uint32_t field, std::string_view value)
{
    bytes(field, BytesView(reinterpret_cast<const std::uint8_t *>(value.data()), value.size()));
}

namespace
{
// Protobuf writers may pad varints to ten bytes; keys and lengths never need more than 9 here, but
// accept the protobuf form rather than the multiformats one.
P2pResult<Varint::Decoded> protoVarint(BytesView data)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < data.size() && i < 10; ++i) {
        value |= static_cast<std::uint64_t>(data[i] & 0x7f) << (7 * i);
        if ((data[i] & 0x80) == 0)
            return Varint::Decoded { value, i + 1 };
    }
    return fail<Varint::Decoded>("protobuf varint is malformed");
}
} // namespace

P2pResult<std::optional<ProtoReader::Field>> ProtoReader::next()
{
    using R = P2pResult<std::optional<Field>>;
    if (m_pos >= m_data.size())
        return R(std::nullopt);
    auto key = protoVarint(m_data.subspan(m_pos));
    if (!key)
        return R::failure(key.error());
    m_pos += key.value().length;
    Field field;
    field.number = static_cast<std::uint32_t>(key.value().value >> 3);
    field.wireType = static_cast<std::uint32_t>(key.value().value & 7);
    if (field.number == 0)
        return R::failure(Error("protobuf field number 0"));
    switch (field.wireType) {
    case kVarint: {
        auto v = protoVarint(m_data.subspan(m_pos));
        if (!v)
            return R::failure(v.error());
        m_pos += v.value().length;
        field.value = v.value().value;
        break;
    }
    case kLengthDelimited: {
        auto len = protoVarint(m_data.subspan(m_pos));
        if (!len)
            return R::failure(len.error());
        m_pos += len.value().length;
        if (len.value().value > m_data.size() - m_pos)
            return R::failure(Error("protobuf field is truncated"));
        field.bytes = m_data.subspan(m_pos, len.value().value);
        m_pos += len.value().value;
        break;
    }
    case 1:
    case 5: {
        const std::size_t size = field.wireType == 1 ? 8 : 4;
        if (size > m_data.size() - m_pos)
            return R::failure(Error("protobuf field is truncated"));
        m_pos += size;
        break;
    }
    default:
        return R::failure(Error("protobuf wire type is not supported"));
    }
    return R(field);
}

} // namespace ruzoda::p2p
