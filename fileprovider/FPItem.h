#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Entry.h"

// The one item type the extension hands out, an immutable value built from a server entry.
// Its identifier is its server path; the root "/" is the root container. Everything else is
// computed from the five stored values on each access.
class FPItem final
{
public:
    using TimePoint = Timestamp;

    static constexpr char kRootContainerIdentifier[] = "NSFileProviderRootContainerItemIdentifier";
    static constexpr int kReading = 1;
    static constexpr int kWriting = 2;
    static constexpr int kRenaming = 8;
    static constexpr int kDeleting = 32;

    FPItem(std::string_view path, bool isDir, std::int64_t size, std::string etag, std::optional<TimePoint> modified);
    explicit FPItem(const Entry &entry);
    // The root container as the extension builds it: a folder of size 0 with the tag "root".
    static FPItem root();

    const std::string &idPath() const
    {
        return m_idPath;
    }
    bool isDir() const
    {
        return m_isDir;
    }
    std::int64_t size() const
    {
        return m_size;
    }
    const std::string &etag() const
    {
        return m_etag;
    }
    const std::optional<TimePoint> &modified() const
    {
        return m_modified;
    }

    std::string itemIdentifier() const;
    std::string parentItemIdentifier() const;
    std::string filename() const;
    // A MIME type: the folder type, or the shared database's for the file's extension, else data.
    std::string contentType() const;
    int capabilities() const;
    std::optional<std::int64_t> documentSize() const;
    std::optional<TimePoint> contentModificationDate() const
    {
        return m_modified;
    }
    // "etag|seconds|size", both the content and the metadata version.
    std::string itemVersion() const;

    // Folders directly below /Home that the Finder may only read, with all they hold: names
    // starting with "." and those of criticalHomeFolders().
    static bool isHomeProtected(std::string_view path);
    static std::string davPath(std::string_view identifier);
    static const std::array<std::string_view, 9> &criticalHomeFolders();

private:
    std::string m_idPath;
    bool m_isDir;
    std::int64_t m_size;
    std::string m_etag;
    std::optional<TimePoint> m_modified;
};
