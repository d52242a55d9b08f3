#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/thread_pool.hpp>

#include "DAVEnumerator.h"
#include "FPError.h"
#include "FPItem.h"
#include "Progress.h"

class WebDAVClient;

// The item as the caller wants it, for a create or a modify.
struct ItemTemplate {
    std::string itemIdentifier; // modify only
    std::string parentItemIdentifier;
    std::string filename;
    std::optional<std::string> contentType; // none: the caller gave no type
};

// Fields a modify names as changed; only the first three are applied.
namespace ItemField
{
enum : unsigned {
    Filename = 1u << 0,
    ParentItemIdentifier = 1u << 1,
    Contents = 1u << 2,
    ContentModificationDate = 1u << 3,
    CreationDate = 1u << 4,
    LastUsedDate = 1u << 5,
    TagData = 1u << 6,
    FavoriteRank = 1u << 7,
    FileSystemFlags = 1u << 8,
    ExtendedAttributes = 1u << 9,
    TypeAndCreator = 1u << 10,
};
}

// Options of a modify.
namespace ModifyOption
{
enum : unsigned {
    // A rename onto a taken name replaces what is there, as a local file system's rename does.
    ReplaceExisting = 1u << 0,
};
}

// The answer to a create or a modify.
struct WriteResult {
    std::optional<FPItem> item;
    // A modify refused for want of a client hands back the template it was given.
    std::optional<ItemTemplate> templateItem;
    unsigned remainingFields = 0;
    bool shouldFetchContent = false;
    std::optional<FPError> error;
};

// The extension: the item lookups, downloads, listings and writes of one domain, all against the
// loopback WebDAV server. The configuration is read once, at creation. Every operation returns at
// once and completes exactly once: before it returns when a check refuses it, otherwise from one of
// the extension's worker threads when the server work has ended.
class FileProviderExtension final
{
public:
    using ItemCompletion = std::function<void(std::optional<FPItem>, std::optional<FPError>)>;
    using FetchCompletion = std::function<void(std::optional<std::string>, std::optional<FPItem>, std::optional<FPError>)>;
    using WriteCompletion = std::function<void(WriteResult)>;
    using DeleteCompletion = std::function<void(std::optional<FPError>)>;

    // Reads fp-webdav.json from the app group; without a usable one the extension has no client.
    explicit FileProviderExtension(std::string domain);
    // Waits for work under way, so no completion runs after the extension has gone.
    ~FileProviderExtension();
    FileProviderExtension(const FileProviderExtension &) = delete;
    FileProviderExtension &operator=(const FileProviderExtension &) = delete;

    static const FPError &permDenied();

    ProgressPtr item(std::string_view identifier, ItemCompletion completion);
    // The body in a new file of the caller's in the temporary folder, and its item.
    ProgressPtr fetchContents(std::string_view identifier, FetchCompletion completion);
    std::unique_ptr<DAVEnumerator> enumerator(std::string_view container);
    void invalidate()
    {
    }

    ProgressPtr createItem(const ItemTemplate &itemTemplate, std::optional<std::string> contents, WriteCompletion completion);
    ProgressPtr modifyItem(const ItemTemplate &itemTemplate,
        unsigned changedFields,
        std::optional<std::string> contents,
        unsigned options,
        WriteCompletion completion);
    ProgressPtr deleteItem(std::string_view identifier, DeleteCompletion completion);

    bool hasClient() const
    {
        return m_client != nullptr;
    }
    const std::string &domain() const
    {
        return m_domain;
    }

    static std::string childPath(std::string_view parent, std::string_view name);
    static bool validName(std::string_view name);
    // A new empty file in the private temporary folder; none when it cannot be made.
    static std::optional<std::string> emptyTempFile();
    // "/" and the folders directly under it hold every account and the per-Mac data: no write
    // may remove, move or replace them.
    static bool isTopLevel(std::string_view path);

private:
    const std::string m_domain;
    const std::shared_ptr<WebDAVClient> m_client;
    asio::thread_pool m_workers;
};
