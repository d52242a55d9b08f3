#include "Platform/Views/HiddenWindowRelease.h"

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "Support/HiddenWindowsReleased.h"

#ifdef __GLIBC__
namespace
{

// The allocator's arenas, as it reports them.
int arenas()
{
    char *text = nullptr;
    std::size_t size = 0;
    FILE *report = open_memstream(&text, &size);
    malloc_info(0, report);
    std::fclose(report);
    const QByteArray xml(text, qsizetype(size));
    std::free(text);
    return int(xml.count("<heap nr="));
}

// This process's resident anonymous memory, as the kernel counts it.
qint64 residentAnonymousBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

// Worker threads busy at once share a few arenas rather than each making its own, whose free
// memory would stay with it.
TEST(HiddenWindowReleaseTest, WorkersBusyAtOnceShareAFewArenas)
{
    HiddenWindowRelease::install();
    const int before = arenas();
    constexpr int kWorkers = 16;
    std::barrier allBusy(kWorkers);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&allBusy] {
            std::vector<QByteArray> pieces;
            for (int piece = 0; piece < 64; ++piece)
                pieces.emplace_back(1024, 'c');
            allBusy.arrive_and_wait();
            for (int piece = 0; piece < 64; ++piece)
                pieces.emplace_back(1024, 'd');
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_LE(arenas(), std::max(before, 4));
}

// What worker threads busy at once allocated and freed is back with the system once a closed
// window is released, also after a large picture was freed, which lets the allocator keep up to
// twice its size free at the top of each arena.
TEST(HiddenWindowReleaseTest, WhatWorkersFreedIsBackOnceAWindowIsReleased)
{
    HiddenWindowRelease::install();
    HiddenWindowRelease::setEnabled(true);
    constexpr std::size_t kPicture = 24u << 20;
    auto *picture = static_cast<char *>(std::malloc(kPicture));
    ASSERT_NE(picture, nullptr);
    std::fill(picture, picture + kPicture, 'p');
    std::free(picture);

    QWidget window;
    window.resize(160, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const qint64 before = residentAnonymousBytes();
    ASSERT_GT(before, 0);

    constexpr int kWorkers = 8;
    constexpr int kPieces = 4096;
    std::barrier allBusy(kWorkers);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&allBusy] {
            std::vector<QByteArray> pieces;
            pieces.reserve(kPieces);
            allBusy.arrive_and_wait();
            for (int piece = 0; piece < kPieces; ++piece)
                pieces.emplace_back(1024, 'w');
        });
    }
    for (std::thread &worker : workers)
        worker.join();

    window.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.windowHandle() && !window.backingStore(); }, 20000));
    // The workers had 32 MB; a few MB of slack for what the window system and Qt keep.
    EXPECT_LT(residentAnonymousBytes() - before, qint64(8) << 20);
}
#endif

// A window hidden while a question of its own is still on screen keeps its native window, which
// the dialog's window manager parent and its modality are made of, for as long as the dialog
// shows; it is released once the dialog has gone, with no new show.
TEST(HiddenWindowReleaseTest, AWindowIsReleasedOnlyOnceItsDialogHasGone)
{
    const HiddenWindowsReleased released;
    QWidget window;
    window.resize(200, 160);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *question = new QDialog(&window);
    question->setWindowModality(Qt::WindowModal);
    question->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
    QWindow *const native = window.windowHandle();
    ASSERT_EQ(question->windowHandle()->transientParent(), native);

    window.hide();
    // Twice the delay after which a hidden window is released.
    QTest::qWait(3000);
    EXPECT_EQ(window.windowHandle(), native);
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->windowHandle()->transientParent(), native);

    question->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.windowHandle() && !window.backingStore(); }, 20000))
        << "the window was not released after its dialog went";
}
