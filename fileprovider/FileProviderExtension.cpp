/*
 * Answers item lookups, downloads and requests for enumerators by running blocking WebDAVClient
 * calls on a thread pool. Requests that need no server, or that have no client to ask, complete on
 * the calling thread; the others post a task that captures the client, the path and the
 * completion, and not the extension.
 */
#include "FileProviderExtension.h"

#include <filesystem>
#include <sys/stat.h>

#include <asio/post.hpp>

#include "Config.h"
#include "FPLog.h"
#include "WebDAVClient.h"

namespace
{

// Enough for the mount's many threads that each wait on one request, plus a few listings.
constexpr std::size_t kWorkerThreads = 16;

std::shared_ptr<Progress> emptyProgress()
{
    return std::make_shared<Progress>();
}

} // namespace

FileProviderExtension::FileProviderExtension(std::string domain)
    : m_domain(std::move(domain))
    , m_client(FPRuzoda::loadClient())
    , m_workers(kWorkerThreads)
{
}

FileProviderExtension::~FileProviderExtension()
{
    // join lets queued tasks run to their end, whereas the pool's own destructor would stop it and
    // drop those not yet started. A worker cannot wait for itself, so the extension must not be
    // destroyed from a completion running on one.
    m_workers.join();
}

const FPError &FileProviderExtension::permDenied()
{
    static const FPError error = FPError::posix(EPERM, "Operation refused");
    return error;
}

ProgressPtr FileProviderExtension::item(std::string_view identifier, ItemCompletion completion)
{
    // The root is built locally, so this lookup succeeds even without a client.
    if (identifier == FPItem::kRootContainerIdentifier) {
        completion(FPItem::root(), std::nullopt);
        return emptyProgress();
    }
    if (!m_client) {
        completion(std::nullopt, FPError::fileProvider(FPError::kNotAuthenticated, 0));
        return emptyProgress();
    }
    asio::post(m_workers, [client = m_client, path = FPItem::davPath(identifier), completion = std::move(completion)] {
        auto found = client->stat(path);
        if (!found)
            completion(std::nullopt, found.error());
        else if (!found.value())
            completion(std::nullopt, FPError::fileProvider(FPError::kNoSuchItem, 0));
        else
            completion(FPItem(*found.value()), std::nullopt);
    });
    return emptyProgress();
}

ProgressPtr FileProviderExtension::fetchContents(std::string_view identifier, FetchCompletion completion)
{
    if (!m_client) {
        completion(std::nullopt, std::nullopt, FPError::fileProvider(FPError::kNotAuthenticated, 0));
        return emptyProgress();
    }
    auto progress = std::make_shared<Progress>(100);
    asio::post(m_workers,
        [client = m_client, path = FPItem::davPath(identifier), progress, completion = std::move(completion)] {
            auto file = client->download(path);
            if (!file) {
                fpLog("fetch " + path + " failed: " + file.error().description);
                completion(std::nullopt, std::nullopt, file.error());
                return;
            }
            // The body is already on disk here, so a failed or empty lookup does not fail the
            // fetch. The item is then made from the file itself: 5 bytes on disk give the version
            // "downloaded|0|5".
            auto found = client->stat(path);
            std::optional<Entry> entry = found ? found.value() : std::nullopt;
            std::error_code error;
            const auto onDisk = std::filesystem::file_size(file.value(), error);
            const std::int64_t fileSize = error ? 0 : std::int64_t(onDisk);
            FPItem answer = entry ? FPItem(path, false, entry->size, entry->etag, entry->modified)
                                  : FPItem(path, false, fileSize, "downloaded", std::nullopt);
            // Set before the completion runs, so a caller that looks at the progress from there
            // finds it finished.
            progress->completedUnitCount = 100;
            completion(std::move(file).value(), std::move(answer), std::nullopt);
        });
    return progress;
}

std::unique_ptr<DAVEnumerator> FileProviderExtension::enumerator(std::string_view container)
{
    // The executor refers to m_workers without keeping it alive, so an enumerator must not start a
    // listing once the extension is gone.
    return std::make_unique<DAVEnumerator>(container, m_client, m_workers.get_executor());
}
