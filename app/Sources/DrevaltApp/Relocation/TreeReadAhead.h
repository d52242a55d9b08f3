#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QByteArray>

#include "Relocation/TreeListing.h"

// Reads the small regular files of a listed tree ahead of a walk that consumes the entries in
// listing order, on a few threads of its own, so the walk never waits on a small file's open
// and read. At most kWindow entries ahead; a file's bytes are held only until it is taken.
class TreeReadAhead
{
public:
    // Files up to this size are read whole; larger ones are only announced to the kernel.
    static constexpr qsizetype kLargestRead = 1048576;
    static constexpr std::size_t kWindow = 32;

    TreeReadAhead(QByteArray root, const std::vector<ListedPath> &listing);
    ~TreeReadAhead();
    TreeReadAhead(const TreeReadAhead &) = delete;
    TreeReadAhead &operator=(const TreeReadAhead &) = delete;

    // The whole content of entry `index` as it was read ahead, or none (not a regular file,
    // too large, unreadable, or a read that failed: the walk reads such an entry itself).
    // Every entry is taken once, in listing order.
    std::optional<QByteArray> take(std::size_t index);

private:
    struct Slot {
        std::atomic<std::size_t> ready { 0 }; // the index it holds, plus one; 0: none yet
        std::optional<QByteArray> content;
    };

    void work();

    const QByteArray m_root;
    const std::vector<ListedPath> &m_listing;
    // Each side sleeps only when it must, and is woken only when the other saw it sleeping.
    std::mutex m_mutex;
    std::condition_variable m_filled;
    std::condition_variable m_room;
    std::atomic_bool m_takerWaiting { false };
    std::atomic<int> m_readersWaiting { 0 };
    std::vector<Slot> m_slots;
    std::atomic<std::size_t> m_next { 0 }; // the next entry a reader takes up
    std::atomic<std::size_t> m_taken { 0 }; // entries the walk has taken
    std::atomic_bool m_stopping { false };
    std::vector<std::thread> m_readers;
};
