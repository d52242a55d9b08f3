// The log window's tail against the whole file split as the window defines it.
#include "CleanupRules/LogTail.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "CleanupFixtures.h"
#include "Platform/StrictUtf8.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

// The whole content decoded and split at every line feed, the last pieces joined again.
std::optional<QString> wholeFileTail(const QByteArray &content, qsizetype maxLines)
{
    // Decoding is all or nothing: one invalid byte anywhere makes the expected value nullopt.
    // Table cases therefore need valid UTF-8 throughout, because LogTail::read still returns a
    // tail when the bad byte lies before it.
    const std::optional<QString> text = decodeStrictUtf8(content);
    if (!text)
        return std::nullopt;
    const QStringList pieces = text->split(u'\n');
    // A final line feed leaves an empty last piece that counts towards maxLines:
    // "one\ntwo\nthree\n" has four pieces, so 2 gives "three\n" and 1 gives "". The max stops the
    // start going negative when fewer pieces exist.
    return pieces.mid(std::max<qsizetype>(0, pieces.size() - maxLines)).join(u'\n');
}

QByteArray lines(int count, const QByteArray &line)
{
    QByteArray content;
    for (int i = 0; i < count; ++i)
        content += QByteArray::number(i) + ' ' + line + '\n';
    return content;
}

struct Case {
    // Used as the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    const char *name;
    QByteArray content;
};

// Multi-byte characters of two, three and four bytes, long enough that they straddle the
// boundaries of the blocks read from the end.
const QByteArray kWide = "caf\xc3\xa9 \xe2\x82\xac\xe2\x82\xac \xf0\x9f\x93\x81 " + QByteArray(97, 'x');

// Must stay below kWide, since objects in one file are initialised in order of definition.
const Case kCases[] = {
    { "Empty", "" },
    { "OnlyLineFeeds", "\n\n\n\n" },
    { "NoFinalLineFeed", "one\ntwo\nthree" },
    { "FinalLineFeed", "one\ntwo\nthree\n" },
    { "OneLine", "just one" },
    { "ManyShortLines", lines(5000, "2026-06-01 12:00:00  rule: delete_old") },
    { "WideCharactersAcrossBlocks", lines(3000, kWide) },
    { "OneLongLineThenShortOnes", QByteArray(200000, 'y') + '\n' + lines(3, "end") },
    { "ByteOrderMarkAtTheStart",
        "\xEF\xBB\xBF"
        "head\nbody\n" },
    { "ByteOrderMarkAfterALineFeed",
        "head\n\xEF\xBB\xBF"
        "body\n" },
};

class LogTailTest : public ::testing::TestWithParam<Case>
{
protected:
    QString write(const QByteArray &content)
    {
        const QString path = m_home.file(u"velmora.log"_s);
        QFile file(path);
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    TempHome m_home;
};

TEST_P(LogTailTest, AgreesWithTheWholeFileSplit)
{
    const QString path = write(GetParam().content);
    for (const qsizetype maxLines : { 1, 2, 3, 100, 500, 2000, 4999, 5001, 100000 }) {
        SCOPED_TRACE(maxLines);
        EXPECT_EQ(LogTail::read(path, maxLines), wholeFileTail(GetParam().content, maxLines));
    }
}

INSTANTIATE_TEST_SUITE_P(
    LogTail, LogTailTest, ::testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

TEST(LogTailFileTest, WhatCannotBeReadOrDecodedGivesNothing)
{
    TempHome home;
    EXPECT_EQ(LogTail::read(home.file(u"absent.log"_s), 500), std::nullopt);
    ASSERT_TRUE(QDir().mkpath(home.file(u"folder.log"_s)));
    EXPECT_EQ(LogTail::read(home.file(u"folder.log"_s), 500), std::nullopt);

    // Invalid bytes in the part read: nothing; before it, outside the tail: the tail.
    QFile file(home.file(u"bad.log"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Twelve pieces in all: the bad line, ten good ones and the empty last. Asking for 100 reaches
    // the bad byte; asking for 3 takes "8 fine", "9 fine" and the empty piece.
    file.write("bad \xff here\n" + lines(10, "fine"));
    file.close();
    EXPECT_EQ(LogTail::read(file.fileName(), 100), std::nullopt);
    EXPECT_EQ(LogTail::read(file.fileName(), 3), u"8 fine\n9 fine\n"_s);
    // Zero lines must give a present but empty string; nullopt would not compare equal.
    EXPECT_EQ(LogTail::read(file.fileName(), 0), QString());
}

TEST(LogTailAsUserTest, AFileTheUserCannotReadGivesNothing)
{
    if (TestUser::isChild()) {
        const QString path = QDir::homePath() + u"/velmora.log"_s;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a line\n");
        file.close();
        EXPECT_EQ(LogTail::read(path, 500), u"a line\n"_s);
        // Takes away read permission only. The successful read just before shows that the
        // permission, not the path or content, changes the result.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
        EXPECT_EQ(LogTail::read(path, 500), std::nullopt);
        return;
    }
    CleanupFixtures::rerunAsTestUser();
}

} // namespace
