/*
 * Encodes a property list value as XML or binary through PlistBinary and hands the bytes to
 * WholeFile, which puts them in place with one rename.
 */
#include "plist/PlistWriter.h"

#include "plist/PlistBinary.h"
#include "plist/WholeFile.h"

namespace PlistWriter
{

std::string encode(const PlistValue &value, Format format)
{
    return format == Format::Binary ? PlistBinary::toBinary(value) : PlistBinary::toXml(value);
}

bool writeFile(const std::string &path, const PlistValue &value, Format format, std::string &error)
{
    const std::string bytes = encode(value, format);
    // Stops before any file is touched, so an earlier list at `path` stays.
    if (bytes.empty()) {
        error = path + ": the value cannot be written as a property list";
        return false;
    }
    return WholeFile::write(path, bytes, 0644, error);
}

} // namespace PlistWriter
