// lsregister stand-in: `lsregister -f <bundle>...` records each bundle as registered in the
// metadata store and writes a desktop entry for it,
// $XDG_DATA_HOME/applications/velmora-<identifier>.desktop, whose Exec starts the bundle's
// executable at the path given (a link stays a link, so the entry survives a move behind one).
// A bundle without an identifier is recorded but gets no entry. A path that does not resolve,
// or a bundle whose path or name no desktop entry can hold, exits 1.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "metadata/MetadataStore.h"
#include "plist/PlistReader.h"
#include "plist/WholeFile.h"
#include "StandInLine.h"

namespace
{

int fail(const std::string &reason)
{
    std::fprintf(stderr, "lsregister: %s\n", oneLine(reason).c_str());
    return 1;
}

std::string textValue(const PlistValue &info, const char *key)
{
    const PlistValue *value = info.find(key);
    return value && value->is(PlistValue::Kind::String) ? value->text() : std::string();
}

// A string value of a desktop entry: backslash, line feed, tab and carriage return escaped.
std::string entryString(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One Exec argument: in double quotes, with ", `, $ and \ escaped by a backslash and % doubled,
// then written as a string value (which escapes each backslash once more).
std::string execArgument(const std::string &argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return entryString(quoted);
}

// The Exec value that starts `program`. GLib looks the program up before it expands "%%", so a
// program whose path holds "%" is started through env, which takes the expanded path.
std::string execLine(const std::string &program)
{
    const std::string argument = execArgument(program);
    return program.find('%') == std::string::npos ? argument : "/usr/bin/env " + argument;
}

// The identifier as a desktop file name part: what a desktop file id may hold, others as "_".
std::string fileIdPart(const std::string &identifier)
{
    std::string out;
    for (const char c : identifier) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        out += allowed ? c : '_';
    }
    return out;
}

std::string applicationsFolder()
{
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/applications";
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/applications";
}

int registerBundle(const MetadataStore &store, std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::optional<std::string> real = resolvedPath(path);
    if (!real)
        return fail(path + ": No such file or directory");
    // A folder with no Info.plist is recorded alone; a damaged one is refused before anything is.
    const PlistReadResult info = PlistReader::readFile(*real + "/Contents/Info.plist");
    if (info.status == PlistReadResult::Status::Malformed)
        return fail(path + ": Info.plist: " + info.error);
    if (info.ok() && !info.value->is(PlistValue::Kind::Dict))
        return fail(path + ": Info.plist is not a dictionary");
    std::string error;
    const std::string now = MetadataStore::formatDate(std::time(nullptr));
    if (!store.update(
            *real, [&now](MetadataItem &item) { item.registeredDate = now; }, error))
        return fail(error);
    if (!info.ok())
        return 0;
    const std::string identifier = textValue(*info.value, "CFBundleIdentifier");
    if (identifier.empty())
        return 0;
    std::string executable = textValue(*info.value, "CFBundleExecutable");
    const std::size_t slash = path.rfind('/');
    const std::string fileName = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string stem = fileName.size() > 4 ? fileName.substr(0, fileName.size() - 4) : fileName;
    if (executable.empty())
        executable = stem;
    if (executable.find('/') != std::string::npos || executable == "." || executable == "..")
        return fail(path + ": the bundle names no valid executable");
    std::string name = textValue(*info.value, "CFBundleDisplayName");
    if (name.empty())
        name = textValue(*info.value, "CFBundleName");
    if (name.empty())
        name = stem;
    const std::string program = path[0] == '/' ? path : std::string();
    if (program.empty())
        return fail(path + ": a desktop entry needs an absolute path");

    // A home without ~/.local/share yet gets it, as a desktop session would make it.
    const std::string folder = applicationsFolder();
    for (std::size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
        ::mkdir(folder.substr(0, at).c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name="
        + entryString(name) + "\nExec=" + execLine(program + "/Contents/MacOS/" + executable)
        + "\nTerminal=false\nX-Velmora-Bundle=" + entryString(path)
        + "\nX-Velmora-BundleIdentifier=" + entryString(identifier) + "\n";
    if (!WholeFile::write(folder + "/velmora-" + fileIdPart(identifier) + ".desktop", entry, 0644, error))
        return fail(error);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool force = false;
    std::vector<std::string> paths;
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (operandsOnly)
            paths.push_back(arg);
        else if (arg == "--")
            operandsOnly = true;
        else if (arg == "-f")
            force = true;
        else if (!arg.empty() && arg[0] == '-')
            return fail("lsregister " + arg + " is not available on this system");
        else
            paths.push_back(arg);
    }
    if (!force || paths.empty())
        return fail("usage: lsregister -f <bundle>...");
    std::string error;
    const std::optional<MetadataStore> store = MetadataStore::open(error);
    if (!store)
        return fail(error);
    int status = 0;
    for (const std::string &path : paths) {
        if (registerBundle(*store, path) != 0)
            status = 1;
    }
    return status;
}
