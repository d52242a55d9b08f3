#pragma once

#include <string>
#include <utility>

#include "Platform/Result.h"

namespace ruzoda::p2p
{

// Every failure of the stack carries its full text, prefixed with the step's context as it travels up
// ("noise handshake: signature does not verify").
struct Error {
    // What a stream reader must tell apart: the peer's orderly end, its reset, and everything else.
    enum class Kind { Other, Eof, Reset, Timeout };

    std::string text;
    Kind kind = Kind::Other;

    Error() = default;
    explicit Error(std::string message, Kind k = Kind::Other)
        : text(std::move(message))
        , kind(k)
    {
    }
    Error wrap(const std::string &context) const
    {
        return Error(context + ": " + text, kind);
    }
};

template <typename T> using P2pResult = Result<T, Error>;

template <typename T> P2pResult<T> fail(std::string text)
{
    return P2pResult<T>::failure(Error(std::move(text)));
}

inline P2pResult<void> ok()
{
    return {};
}

template <typename T = void> P2pResult<T> failWith(Error error)
{
    return P2pResult<T>::failure(std::move(error));
}

} // namespace ruzoda::p2p
