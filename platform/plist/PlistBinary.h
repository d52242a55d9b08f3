#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plist/PlistValue.h"

// Binary property lists ("bplist00"), through libplist. The reader turns to these when the
// bytes carry the binary header; the writer offers them beside XML.
namespace PlistBinary
{

bool hasBinaryHeader(std::string_view bytes);

// The value the bytes hold; none (with one line in `error`) when they are no binary list.
std::optional<PlistValue> parse(std::string_view bytes, std::string &error);

// The value as a binary list or as XML, libplist's encoders; empty when it cannot be encoded
// (a date outside the format's range, nesting deeper than any list a reader accepts).
std::string toBinary(const PlistValue &value);
std::string toXml(const PlistValue &value);

} // namespace PlistBinary
