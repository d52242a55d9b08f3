#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/thread_pool.hpp>

#include "FPError.h"
#include "FPItem.h"

class WebDAVClient;

// The receiver of one listing: either the items (once) and the end of the page, or an error.
class EnumerationObserver
{
public:
    virtual ~EnumerationObserver() = default;
    virtual void didEnumerateItems(std::vector<FPItem> items) = 0;
    // The next page; none, since every listing is complete in one.
    virtual void finishEnumeratingUpToPage(std::optional<std::string> nextPage) = 0;
    virtual void finishEnumeratingWithError(FPError error) = 0;
};

class ChangeObserver
{
public:
    virtual ~ChangeObserver() = default;
    virtual void finishEnumeratingChangesUpToSyncAnchor(std::string anchor, bool moreComing) = 0;
};

// The members of one folder, listed afresh on each call with one PROPFIND of depth 1. It keeps
// no cache and no change log: changes are never reported and the anchor never moves.
class DAVEnumerator final
{
public:
    static constexpr char kSyncAnchor[] = "v2";

    DAVEnumerator(std::string_view container, std::shared_ptr<WebDAVClient> client, asio::thread_pool::executor_type workers);

    // Returns at once; the observer is answered from a worker (at once without a client).
    void enumerateItems(std::shared_ptr<EnumerationObserver> observer, std::string_view startPage = {});
    void enumerateChanges(ChangeObserver &observer, std::string_view anchor);
    std::string currentSyncAnchor() const
    {
        return kSyncAnchor;
    }
    // A listing under way is not stopped and still answers its observer.
    void invalidate()
    {
    }

    const std::string &containerPath() const
    {
        return m_containerPath;
    }

private:
    const std::string m_containerPath;
    const std::shared_ptr<WebDAVClient> m_client;
    const asio::thread_pool::executor_type m_workers;
};
