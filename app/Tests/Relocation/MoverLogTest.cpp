/*
 * Checks the mover's log: its line limit, its text format, the raw names of its sources and its
 * behaviour across threads. An append on the main thread shows in lines() at once, while one from
 * another thread is posted and shows after the main thread has run its events. The tests make
 * their own logs, so they share no lines with each other.
 */
#include "Relocation/MoverLog.h"

#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(MoverLogTest, KeepsTheNewestTwoThousandLines)
{
    MoverLog log;
    for (int i = 0; i < 2001; ++i)
        log.append(MoverLogLine::Source::Rsync, QString::number(i));
    ASSERT_EQ(log.lines().size(), 2000u);
    EXPECT_EQ(log.lines().front().text, u"1"_s);
    EXPECT_EQ(log.lines().back().text, u"2000"_s);

    // Clearing must leave the log usable: the next append starts again at one line.
    log.setLines({});
    log.append(MoverLogLine::Source::Info, u"again"_s);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines().front().text, u"again"_s);
}

TEST(MoverLogTest, FormatsTimeSourceAndJobTag)
{
    // Local time goes in and comes out, so the expected hour is the same in whatever time zone the
    // test runs.
    const QDateTime date(QDate(2025, 3, 4), QTime(14, 3, 22, 123), Qt::LocalTime);
    const QUuid job = QUuid::fromString(u"1a2b3c4d-5e6f-4000-8000-000000000001"_s);
    // The source name is padded to eight characters and the job tag is the first eight hex digits
    // in upper case, or eight dashes without a job. A line break in the text is kept, and an empty
    // text still leaves the space after the tag.
    const struct {
        MoverLogLine::Source source;
        std::optional<QUuid> job;
        QString text;
        QString expected;
    } rows[] = {
        { MoverLogLine::Source::Phase,
            job,
            u"copying \u2192 done"_s,
            u"14:03:22.123 [phase   ] [1A2B3C4D] copying \u2192 done"_s },
        { MoverLogLine::Source::Info, std::nullopt, u"x"_s, u"14:03:22.123 [info    ] [--------] x"_s },
        { MoverLogLine::Source::RsyncError, std::nullopt, u"a\nb"_s, u"14:03:22.123 [rsync!  ] [--------] a\nb"_s },
        { MoverLogLine::Source::Enqueue, job, u""_s, u"14:03:22.123 [enqueue ] [1A2B3C4D] "_s },
        { MoverLogLine::Source::Rsync, job, u"t"_s, u"14:03:22.123 [rsync   ] [1A2B3C4D] t"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.expected.toStdString());
        EXPECT_EQ(MoverLog::formatLine({ QUuid::createUuid(), date, row.job, row.source, row.text }), row.expected);
    }
}

TEST(MoverLogTest, SourceRawValuesConvertBackOnlyExactly)
{
    const char *raws[] = { "rsync", "rsync!", "hashing", "cleanup", "phase", "enqueue", "command", "info" };
    for (const char *raw : raws) {
        const auto source = MoverLogLine::sourceFromRaw(QString::fromLatin1(raw));
        ASSERT_TRUE(source) << raw;
        EXPECT_EQ(MoverLogLine::rawValue(*source), QString::fromLatin1(raw));
    }
    // The match is case sensitive: "info" is a source, "Info" is not.
    EXPECT_FALSE(MoverLogLine::sourceFromRaw(u"Info"_s));
}

TEST(MoverLogTest, AppendsFromOtherThreadsArriveOnTheMainThread)
{
    MoverLog log;
    QSignalSpy changed(&log, &MoverLog::linesChanged);
    std::thread writer([&] { log.append(MoverLogLine::Source::Rsync, u"from a worker"_s); });
    // The join returns although the main thread runs no events meanwhile, so append must not wait
    // for the main thread.
    writer.join();
    EXPECT_TRUE(log.lines().empty()); // posted, not yet applied
    QCoreApplication::processEvents();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines().front().text, u"from a worker"_s);
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
