/*
 * Lists one folder on a worker thread and passes the outcome to an observer. The constructor fixes
 * the path, client and executor; enumerateItems then posts one task, which ends either in the
 * error or in the items followed by the end of the page. enumerateChanges answers on the calling
 * thread.
 */
#include "DAVEnumerator.h"

#include <asio/post.hpp>

#include "FPLog.h"
#include "WebDAVClient.h"

DAVEnumerator::DAVEnumerator(std::string_view container,
    std::shared_ptr<WebDAVClient> client,
    asio::thread_pool::executor_type workers)
    : m_containerPath(FPItem::davPath(container))
    , m_client(std::move(client))
    , m_workers(std::move(workers))
{
}

void DAVEnumerator::enumerateItems(std::shared_ptr<EnumerationObserver> observer, std::string_view)
{
    if (!m_client) {
        observer->finishEnumeratingWithError(FPError::fileProvider(FPError::kNotAuthenticated, 0));
        return;
    }
    // The task holds its own copies of client and path and does not capture `this`, so the
    // enumerator may be destroyed while a listing runs.
    asio::post(m_workers, [client = m_client, path = m_containerPath, observer = std::move(observer)] {
        auto listed = client->list(path);
        if (!listed) {
            fpLog("enumerate " + path + " failed: " + listed.error().description);
            observer->finishEnumeratingWithError(listed.error());
            return;
        }
        std::vector<FPItem> items;
        items.reserve(listed.value().size());
        for (const Entry &entry : listed.value())
            items.emplace_back(entry);
        observer->didEnumerateItems(std::move(items));
        observer->finishEnumeratingUpToPage(std::nullopt);
    });
}

void DAVEnumerator::enumerateChanges(ChangeObserver &observer, std::string_view anchor)
{
    observer.finishEnumeratingChangesUpToSyncAnchor(std::string(anchor), false);
}
