#pragma once

#include <string>

#include "plist/PlistValue.h"

// Writes property lists, XML or binary, for the stand-ins and the test fixtures (no Qt).
namespace PlistWriter
{

enum class Format { Xml, Binary };

// The encoded list; empty when the value cannot be encoded (see PlistBinary).
std::string encode(const PlistValue &value, Format format);

// Writes the list whole: a temporary file beside `path`, flushed, then renamed over it, so a
// reader sees the old list or the new one. False with one line in `error` otherwise.
bool writeFile(const std::string &path, const PlistValue &value, Format format, std::string &error);

} // namespace PlistWriter
