#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// The few protobuf messages of the stack (keys, Noise payload, identify) are written and read with this
// pair instead of generated code: varint and length-delimited fields, unknown fields skipped.
class ProtoWriter
{
public:
    void varint(std::uint32_t field, std::uint64_t value);
    void bytes(std::uint32_t field, BytesView value);
    void string(std::uint32_t field, std::string_view value);
    const Bytes &data() const
    {
        return m_data;
    }
    Bytes take()
    {
        return std::move(m_data);
    }

private:
    Bytes m_data;
};

class ProtoReader
{
public:
    struct Field {
        std::uint32_t number = 0;
        std::uint32_t wireType = 0;
        std::uint64_t value = 0; // varint fields
        BytesView bytes; // length-delimited fields
    };
    static constexpr std::uint32_t kVarint = 0;
    static constexpr std::uint32_t kLengthDelimited = 2;

    explicit ProtoReader(BytesView data)
        : m_data(data)
    {
    }
    // The next field, none at the end, or an error for malformed input (then stop reading).
    P2pResult<std::optional<Field>> next();

private:
    BytesView m_data;
    std::size_t m_pos = 0;
};

} // namespace ruzoda::p2p
