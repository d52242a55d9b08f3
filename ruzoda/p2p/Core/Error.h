#pragma once

#include <string>
#include <utility>

#include "Foundation/Result.h"

namespace ruzoda::p2p
{

// Every failure of the stack carries its full text, prefixed with the step's context as it travels up
// ("noise handshake: signature does not verify").
struct Error {
    std::string text;

    Error() = default;
    explicit Error(std::string message)
        : text(std::move(message))
    {
    }
    Error wrap(const std::string &context) const
    {
        return Error(context + ": " + text);
    }
};

template <typename T> using P2pResult = Result<T, Error>;

template <typename T> P2pResult<T> fail(std::string text)
{
    return P2pResult<T>::failure(Error(std::move(text)));
}

} // namespace ruzoda::p2p
