/*
 * Sets modification ages on small trees by hand, runs scanForRecentWrites over them and compares
 * the report with the expected one. Each table case is built, aged as a whole, touched and only
 * then scanned; the order matters because creating an entry also refreshes the time of the folder
 * that holds it. Separate tests cover the full message, a single file and a missing path. The age
 * and wait wording is checked through recentWriteMessage with a fixed clock, so it does not depend
 * on when the test runs.
 */
#include "Relocation/RecentWriteGuard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kOld = 48 * 3600.0; // outside every window these cases use
constexpr int kWindow = 12;

// Builds the case's tree under `source`; everything it does not age itself is made old
// afterwards, the source folder last, so only the named entries are recent.
struct Case {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char *name;
    std::function<bool(const QString &source)> build;
    std::function<bool(const QString &source)> touch; // after aging: what is made recent
    int windowHours;
    bool isRecent;
    // Empty when nothing is recent; the test reads an unset recentItem as an empty string before
    // comparing.
    QString item;
    // The count when the scan ends, which a find can cut short: future_file expects 1 of the
    // tree's 2 files, nested_file both.
    qint64 filesScanned;
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Works depth first and gives up at the first entry whose age cannot be set. The root itself is
// left alone, so the caller has to age it afterwards.
bool ageAll(const QString &root)
{
    QDir dir(root);
    // Without Hidden and System, entries such as .DS_Store and .git would keep their fresh times
    // and blur what the case made recent.
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString path = root + u'/' + name;
        // isDir follows links, so the isSymLink test is what keeps the recursion from leaving the
        // tree through a link to a folder.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink() && !ageAll(path))
            return false;
        if (!TreeFiles::setAge(path, kOld))
            return false;
    }
    return true;
}

// Two regular files at two depths, which is where the 2 in many of the filesScanned columns comes
// from.
bool standardTree(const QString &s)
{
    return TreeFiles::writeFile(s + u"/a.txt"_s, "a") && TreeFiles::makeFolder(s + u"/b"_s)
        && TreeFiles::writeFile(s + u"/b/c.txt"_s, "c");
}

// For a case that makes nothing recent; it returns true because the test asserts on the result of
// touch.
const auto kNothing = [](const QString &) {
    return true;
};

// Ages are in seconds and windows in hours. The last case sets 12 * 3600 + 1 = 43201 seconds, one
// second beyond the window, and expects no find.
const Case kCases[] = {
    { "nothing_recent", standardTree, kNothing, kWindow, false, {}, 2 },
    { "window_zero_scans_nothing",
        standardTree,
        [](const QString &s) { return TreeFiles::setAge(s + u"/a.txt"_s, 0); },
        0,
        false,
        {},
        0 },
    { "window_negative",
        standardTree,
        [](const QString &s) { return TreeFiles::setAge(s + u"/a.txt"_s, 0); },
        -3,
        false,
        {},
        0 },
    { "nested_file",
        standardTree,
        [](const QString &s) { return TreeFiles::setAge(s + u"/b/c.txt"_s, 60); },
        kWindow,
        true,
        u"b/c.txt"_s,
        2 },
    { "hidden_file",
        [](const QString &s) { return standardTree(s) && TreeFiles::writeFile(s + u"/.DS_Store"_s, "h"); },
        [](const QString &s) { return TreeFiles::setAge(s + u"/.DS_Store"_s, 0); },
        kWindow,
        false,
        {},
        2 },
    { "inside_hidden_folder",
        [](const QString &s) {
            // The index file gets age 0, yet the expected count stays at the 2 visible files:
            // nothing below a hidden folder is counted or reported.
            return standardTree(s) && TreeFiles::makeFolder(s + u"/.git"_s)
                && TreeFiles::writeFile(s + u"/.git/index"_s, "i");
        },
        [](const QString &s) { return TreeFiles::setAge(s + u"/.git/index"_s, 0); },
        kWindow,
        false,
        {},
        2 },
    { "inside_package",
        [](const QString &s) {
            // Info.plist is the only regular file here, so a count of 1 shows that the scan enters
            // the .app folder like any other.
            return TreeFiles::makeFolder(s + u"/Tool.app/Contents"_s)
                && TreeFiles::writeFile(s + u"/Tool.app/Contents/Info.plist"_s, "p");
        },
        [](const QString &s) { return TreeFiles::setAge(s + u"/Tool.app/Contents/Info.plist"_s, 5); },
        kWindow,
        true,
        u"Tool.app/Contents/Info.plist"_s,
        1 },
    { "recent_link",
        [](const QString &s) { return standardTree(s) && TreeFiles::makeLink(u"a.txt"_s, s + u"/link"_s); },
        [](const QString &s) { return TreeFiles::setAge(s + u"/link"_s, 0); },
        kWindow,
        false,
        {},
        2 },
    { "new_empty_folder_below",
        standardTree,
        [](const QString &s) { return QDir().mkdir(s + u"/b/new"_s); },
        kWindow,
        false,
        {},
        2 },
    { "entry_added_at_top",
        standardTree,
        [](const QString &s) {
            // The new file is made old again, but creating it refreshed the source folder's own
            // time. That time alone makes the case recent, with 0 files counted.
            return TreeFiles::writeFile(s + u"/new.txt"_s, "n") && TreeFiles::setAge(s + u"/new.txt"_s, kOld);
        },
        kWindow,
        true,
        u"(top-level directory)"_s,
        0 },
    { "future_file",
        standardTree,
        [](const QString &s) { return TreeFiles::setAge(s + u"/a.txt"_s, -7200); },
        kWindow,
        true,
        u"a.txt"_s,
        1 },
    { "cutoff_is_strict",
        standardTree,
        [](const QString &s) { return TreeFiles::setAge(s + u"/b/c.txt"_s, kWindow * 3600.0 + 1); },
        kWindow,
        false,
        {},
        2 },
};

class RecentWriteCaseTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(RecentWriteCaseTest, FindsOnlyVisibleRegularFilesAndTheSourceItself)
{
    const Case &c = GetParam();
    TempHome home;
    QTemporaryDir dir;
    const QString source = dir.filePath(u"Source"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    ASSERT_TRUE(c.build(source));
    // Aging comes after building, and the source folder after its contents, so that no fresh time
    // is left over from creating the tree.
    ASSERT_TRUE(ageAll(source));
    ASSERT_TRUE(TreeFiles::setAge(source, kOld));
    // Must follow the aging, which would otherwise wipe out the one change the case is about.
    ASSERT_TRUE(c.touch(source));

    const RecentWriteReport report = scanForRecentWrites(source, c.windowHours);
    EXPECT_EQ(report.isRecent, c.isRecent);
    EXPECT_EQ(report.windowHours, c.windowHours);
    EXPECT_EQ(report.filesScanned, c.filesScanned);
    EXPECT_EQ(report.recentItem.value_or(QString()), c.item);
    EXPECT_EQ(report.recentItemModified.has_value(), c.isRecent);
    // Fatal on a mismatch, because the block below dereferences the message.
    ASSERT_EQ(report.message.has_value(), c.isRecent);
    if (c.isRecent) {
        // The top-level case names the source folder itself in its message.
        const QString named = c.item == u"(top-level directory)"_s ? u"Source"_s : c.item;
        // Only the start is compared: the age that follows depends on the real clock.
        EXPECT_TRUE(report.message->startsWith(u"Recent activity detected in source: "_s + named + u" was modified "_s))
            << report.message->toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecentWriteCaseTest, ::testing::ValuesIn(kCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(RecentWriteGuardTest, WorkedExampleMessage)
{
    TempHome home;
    QTemporaryDir dir;
    const QString source = dir.filePath(u"Documents"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Notes"_s));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/Notes/today.txt"_s, "t"));
    ASSERT_TRUE(TreeFiles::setAge(source + u"/Notes/today.txt"_s, 90 * 60));
    // Creating the entries left both folders fresh. The source has to be old, or its own time
    // could be reported in place of the file.
    ASSERT_TRUE(TreeFiles::setAge(source + u"/Notes"_s, kOld));
    ASSERT_TRUE(TreeFiles::setAge(source, kOld));
    const RecentWriteReport report = scanForRecentWrites(source, 12);
    ASSERT_TRUE(report.isRecent);
    EXPECT_EQ(report.recentItem, u"Notes/today.txt"_s);
    EXPECT_EQ(report.filesScanned, 1);
    // The age is 5400 seconds, shown as 1h 30m. Of the 12 hours 10.5 remain, which the text rounds
    // up to 11.
    EXPECT_EQ(report.message,
        u"Recent activity detected in source: Notes/today.txt was modified 1h 30m ago. The mover refuses to start "
        u"while the source is still being written. Try again in about 11 hours. To override, enable \u201CBypass "
        u"recent-write guard\u201D in Tier preferences."_s);
}

TEST(RecentWriteGuardTest, SingleFileSourceCountsOneWhetherOrNotRecent)
{
    TempHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"movie.mov"_s);
    ASSERT_TRUE(TreeFiles::writeFile(file, "m"));
    // The file was written a moment ago, so it lies within the 1-hour window; the item is the
    // file's own name, as there is no folder to be relative to.
    const RecentWriteReport fresh = scanForRecentWrites(file, 1);
    EXPECT_TRUE(fresh.isRecent);
    EXPECT_EQ(fresh.recentItem, u"movie.mov"_s);
    EXPECT_EQ(fresh.filesScanned, 1);
    ASSERT_TRUE(TreeFiles::setAge(file, 2 * 3600.0));
    const RecentWriteReport old = scanForRecentWrites(file, 1);
    EXPECT_FALSE(old.isRecent);
    EXPECT_EQ(old.filesScanned, 1);
    EXPECT_FALSE(old.message.has_value());

    // A path that does not exist is reported as not recent with 0 files, not as a failure.
    const RecentWriteReport missing = scanForRecentWrites(dir.filePath(u"gone"_s), 1);
    EXPECT_FALSE(missing.isRecent);
    EXPECT_EQ(missing.filesScanned, 0);
}

TEST(RecentWriteGuardTest, AgeAndWaitTexts)
{
    // The same fixed time serves as the clock and as the base for each row's age, which makes the
    // texts exact.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // A negative age, a time in the future, reads as 0s. Zero minutes are dropped, so 3659 seconds
    // is "1h ago". The remaining wait is rounded up: 86399 seconds of a 48-hour window leave 24
    // hours and 1 second, hence 25. Once nothing remains the text becomes "shortly".
    const struct {
        qint64 ageSeconds;
        int window;
        const char *age;
        const char *wait;
    } rows[] = {
        { -5000, 12, "0s ago", "Try again in about 12 hours." },
        { 0, 1, "0s ago", "Try again in about 1 hour." },
        { 59, 12, "59s ago", "Try again in about 12 hours." },
        { 60, 12, "1m ago", "Try again in about 12 hours." },
        { 3599, 12, "59m ago", "Try again in about 12 hours." },
        { 3600, 12, "1h ago", "Try again in about 11 hours." },
        { 5400, 12, "1h 30m ago", "Try again in about 11 hours." },
        { 3659, 12, "1h ago", "Try again in about 11 hours." },
        { 86399, 48, "23h 59m ago", "Try again in about 25 hours." },
        { 86400, 48, "1d ago", "Try again in about 24 hours." },
        { 11 * 3600 + 1800, 12, "11h 30m ago", "Try again in about 1 hour." },
        { 12 * 3600, 12, "12h ago", "Try again shortly." },
        { 13 * 3600, 12, "13h ago", "Try again shortly." },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.age);
        const QString message = recentWriteMessage(u"x"_s, now.addSecs(-row.ageSeconds), row.window, now);
        EXPECT_EQ(message,
            u"Recent activity detected in source: x was modified "_s + QString::fromUtf8(row.age)
                + u". The mover refuses to start while the source is still being written. "_s
                + QString::fromUtf8(row.wait)
                + u" To override, enable \u201CBypass recent-write guard\u201D in Tier preferences."_s);
    }
}

} // namespace
