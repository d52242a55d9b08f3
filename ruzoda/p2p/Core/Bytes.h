#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruzoda::p2p
{

using Bytes = std::vector<std::uint8_t>;

// A byte buffer whose growth leaves new bytes uninitialised: the data paths fill every byte anyway,
// and zeroing 64 KiB frames first showed up as a tenth of the transfer time.
template <typename T> struct DefaultInitAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <typename U> void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
using RawBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;
using BytesView = std::span<const std::uint8_t>;

inline Bytes toBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string toString(BytesView bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline void append(Bytes &out, BytesView more)
{
    out.insert(out.end(), more.begin(), more.end());
}

std::string toHex(BytesView bytes);

} // namespace ruzoda::p2p
