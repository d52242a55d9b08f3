#pragma once

// What a test puts in a store file's place to show the store reads only its own file: a FIFO
// (a reader that opened it would block), a link to a file elsewhere (another user's), and a
// file past the store's size bound that would read if the bound were not checked.
enum class StoreFilePlant { Fifo, Link, PastTheSizeBound };

struct StoreFilePlantCase {
    const char *name;
    StoreFilePlant plant;
};

inline constexpr StoreFilePlantCase kStoreFilePlants[] = {
    { "a FIFO", StoreFilePlant::Fifo },
    { "a link to a file elsewhere", StoreFilePlant::Link },
    { "a readable file past the size bound", StoreFilePlant::PastTheSizeBound },
};
