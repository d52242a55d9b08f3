/*
 * Derives what the file-provider side asks of an item (identifiers, name, type, rights, version)
 * from a server path and a few stored attributes. The constructor normalizes the path once, and
 * the accessors rely on that when they compare it with "/" or take its parent. isHomeProtected and
 * davPath accept raw text and normalize it themselves.
 */
#include "FPItem.h"

#include <algorithm>

#include "MimeTypes.h"
#include "ServerPath.h"

namespace
{

constexpr std::array<std::string_view, 9> kCriticalHomeFolders = { "Apps",
    "Containers",
    "Caches",
    "AppCache-Archive",
    "Offloaded",
    "iOS-Backups",
    "Docker-Data",
    "Backups",
    "_pending-delete" };

// The text after the last "." of the last component, as path extensions go ("" for none).
std::string_view pathExtension(std::string_view path)
{
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" gives "", while "a.tar.gz"
    // gives "gz".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

} // namespace

FPItem::FPItem(
    std::string_view path, bool isDir, std::int64_t size, std::string etag, std::optional<TimePoint> modified)
    : m_idPath(ServerPath::normalize(path))
    , m_isDir(isDir)
    , m_size(size)
    , m_etag(std::move(etag))
    , m_modified(modified)
{
}

FPItem::FPItem(const Entry &entry)
    : FPItem(entry.path, entry.isDir, entry.size, entry.etag, entry.modified)
{
}

FPItem FPItem::root()
{
    return FPItem("/", true, 0, "root", std::nullopt);
}

std::string FPItem::itemIdentifier() const
{
    return m_idPath == "/" ? std::string(kRootContainerIdentifier) : m_idPath;
}

std::string FPItem::parentItemIdentifier() const
{
    if (m_idPath == "/")
        return kRootContainerIdentifier;
    const std::string parent = ServerPath::parent(m_idPath);
    // The root is known by its container identifier and never by "/", so an item such as "/Home"
    // must report that constant as its parent; "/Home/a" reports "/Home".
    if (parent.empty() || parent == "/")
        return kRootContainerIdentifier;
    return ServerPath::normalize(parent);
}

std::string FPItem::filename() const
{
    return m_idPath == "/" ? std::string("Velmora") : ServerPath::lastComponent(m_idPath);
}

std::string FPItem::contentType() const
{
    if (m_isDir)
        return MimeTypes::kFolder;
    const std::string type = MimeTypes::forExtension(pathExtension(m_idPath));
    return type.empty() ? std::string(MimeTypes::kData) : type;
}

int FPItem::capabilities() const
{
    // A folder "/Home" gets 1 + 2 = 3, so renaming and deleting are not offered; "/Home/a.txt"
    // gets 1 + 2 + 8 + 32 = 43, and "/Home/Apps/x" gets 1.
    constexpr int kAll = kReading | kWriting | kRenaming | kDeleting;
    if (isHomeProtected(m_idPath))
        return kReading;
    if (m_idPath == "/")
        return kAll;
    if (m_isDir && ServerPath::parent(m_idPath) == "/")
        return kReading | kWriting;
    return kAll;
}

std::optional<std::int64_t> FPItem::documentSize() const
{
    if (m_isDir)
        return std::nullopt;
    return m_size;
}

std::string FPItem::itemVersion() const
{
    std::int64_t seconds = 0;
    if (m_modified) {
        // duration_cast truncates toward zero, before the epoch too.
        seconds = std::chrono::duration_cast<std::chrono::seconds>(m_modified->time_since_epoch()).count();
    }
    // Tag "abc", a time of 1500 ms and size 10 give "abc|1|10"; a missing time counts as 0. A
    // change of time within the same second leaves the version as it was unless tag or size
    // differ.
    return m_etag + "|" + std::to_string(seconds) + "|" + std::to_string(m_size);
}

bool FPItem::isHomeProtected(std::string_view path)
{
    const std::string normalized = ServerPath::normalize(path);
    // The closing slash in the prefix keeps "/Home" itself and names like "/Homework" out.
    if (!normalized.starts_with("/Home/"))
        return false;
    // The second non-empty piece: the name directly below Home, however many slashes come first.
    std::string_view rest = std::string_view(normalized).substr(std::string_view("/Home/").size());
    while (rest.starts_with('/'))
        rest.remove_prefix(1);
    // Only this whole piece is compared, so "/Home/Backups/x/y" is protected through its ancestor,
    // while "/Home/Backups2" is not.
    const std::string_view name = rest.substr(0, rest.find('/'));
    if (name.empty())
        return false;
    return name.front() == '.'
        || std::find(kCriticalHomeFolders.begin(), kCriticalHomeFolders.end(), name) != kCriticalHomeFolders.end();
}

std::string FPItem::davPath(std::string_view identifier)
{
    if (identifier == kRootContainerIdentifier)
        return "/";
    return ServerPath::normalize(identifier);
}

const std::array<std::string_view, 9> &FPItem::criticalHomeFolders()
{
    return kCriticalHomeFolders;
}
