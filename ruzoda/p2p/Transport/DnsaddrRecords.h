#pragma once

#include <string>
#include <vector>

#include "p2p/Core/Bytes.h"

namespace ruzoda::p2p
{

// DNS answers larger than this are refused.
constexpr std::size_t kMaxDnsAnswer = 16 * 1024;

// The "dnsaddr=" values of the TXT records of a DNS answer; records that do not parse are skipped.
std::vector<std::string> dnsaddrTexts(BytesView answer);

} // namespace ruzoda::p2p
