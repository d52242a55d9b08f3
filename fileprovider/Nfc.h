#pragma once

#include <string>
#include <string_view>

// Unicode canonical equivalence for paths: a precomposed letter equals its decomposed spelling,
// while letter case stays a difference.
namespace Nfc
{

// The NFC form of UTF-8 text; text that is not valid UTF-8 comes back unchanged.
std::string normalized(std::string_view text);
bool equivalent(std::string_view a, std::string_view b);

} // namespace Nfc
