// mdls stand-in: `mdls [-raw] -name <attribute>... <path>` for kMDItemLastUsedDate (the last
// launch the metadata store recorded) and kMDItemCFBundleIdentifier (read live from the
// bundle's Info.plist, through links). A path that does not resolve exits 1.

#include <cstdio>
#include <string>
#include <vector>

#include "metadata/MetadataStore.h"
#include "plist/PlistReader.h"
#include "StandInLine.h"

namespace
{

// Printed in both output forms when an attribute has no value, so a missing value is not an error.
constexpr const char *kNull = "(null)";

int fail(const std::string &reason)
{
    std::fprintf(stderr, "mdls: %s\n", oneLine(reason).c_str());
    return 1;
}

// Gives no value when the plist cannot be read, or when the key is absent, not a string or empty.
// The caller prints all these cases alike as "(null)".
std::optional<std::string> bundleIdentifier(const std::string &realPath)
{
    const PlistReadResult info = PlistReader::readFile(realPath + "/Contents/Info.plist");
    if (!info.ok())
        return std::nullopt;
    const PlistValue *id = info.value->find("CFBundleIdentifier");
    if (!id || !id->is(PlistValue::Kind::String) || id->text().empty())
        return std::nullopt;
    return id->text();
}

// Text as mdls quotes it: between double quotes, a quote or backslash escaped.
std::string quoted(const std::string &text)
{
    // For example, the text a"b becomes "a\"b", outer quotes included.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char **argv)
{
    bool raw = false;
    std::vector<std::string> names;
    std::vector<std::string> paths;
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (operandsOnly || arg.empty() || arg[0] != '-') {
            paths.push_back(arg);
        } else if (arg == "--") {
            operandsOnly = true;
        } else if (arg == "-raw" || arg == "-r") {
            raw = true;
        } else if (arg == "-name" || arg == "-n") {
            // The word after -name is consumed whatever it looks like, so "-name -raw" asks for an
            // attribute called "-raw", which the check of names below refuses.
            if (i + 1 >= argc)
                return fail("-name needs an attribute");
            names.push_back(argv[++i]);
        } else {
            return fail("mdls " + arg + " is not available on this system");
        }
    }
    if (names.empty())
        return fail("listing every attribute is not available on this system");
    if (paths.size() != 1)
        return fail("usage: mdls [-raw] -name <attribute> <path>");
    // Names are checked before the path is resolved and before any output is built, so one unknown
    // name among several means nothing reaches standard output.
    for (const std::string &name : names) {
        if (name != "kMDItemLastUsedDate" && name != "kMDItemCFBundleIdentifier")
            return fail("the attribute " + name + " is not available on this system");
    }
    const std::string &path = paths.front();
    const std::optional<std::string> real = resolvedPath(path);
    if (!real)
        return fail(path + ": could not find " + path + ".");

    // The store matters only for the last-used date. If it cannot be opened or searched, the
    // reason goes to stderr, the date prints as "(null)", and the identifier is still read from
    // the bundle; the exit code stays 0.
    std::string error;
    std::optional<MetadataItem> item;
    std::optional<MetadataStore> store = MetadataStore::open(error);
    if (store)
        item = store->find(*real, error);
    if (!error.empty())
        std::fprintf(stderr, "mdls: %s\n", oneLine(error).c_str());

    std::string out;
    // Values come out in the order the names were given, and a name given twice is printed twice.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::optional<std::string> value;
        if (names[i] == "kMDItemCFBundleIdentifier") {
            value = bundleIdentifier(*real);
            // Only the identifier is quoted, and only in the labelled form; the date is printed
            // bare in both forms.
            if (value && !raw)
                value = quoted(*value);
        } else if (item && item->lastUsedDate) {
            value = item->lastUsedDate;
        }
        if (raw) {
            // Raw values are separated by NUL and end without a line feed, as mdls writes them.
            if (i > 0)
                out += '\0';
            out += value.value_or(kNull);
        } else {
            out += names[i] + " = " + value.value_or(kNull) + "\n";
        }
    }
    // Written by length because raw output for several names contains NUL bytes, at which a C
    // string function would stop.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
