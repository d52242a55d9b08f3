#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plist/PlistValue.h"

// Reads property lists, XML or binary. Used by the application (through Platform/PropertyList)
// and by the stand-ins, which carry no Qt.
struct PlistReadResult {
    enum class Status { Ok, Unreadable, Malformed };

    Status status = Status::Malformed;
    std::optional<PlistValue> value;
    // One line saying what is wrong (with the line number for malformed text).
    std::string error;

    bool ok() const
    {
        return status == Status::Ok;
    }
};

namespace PlistReader
{

// XML, or binary when the bytes begin with the binary header.
PlistReadResult parse(std::string_view bytes);
PlistReadResult readFile(const std::string &path);

} // namespace PlistReader
