/*
 * Exercises how MovedAppsLedger reads its JSON file and when it agrees to write it back. Small
 * builders join the ledger text as raw bytes, so a row can hold odd dates, wrong types or broken
 * JSON. Each table row is written to the ledger's path with a temporary home in place, then
 * loaded, extended in memory and saved: a clean load must end in a rewritten file, an incomplete
 * one in the same bytes as before. A separate test carries a missing identifier and a very large
 * size through load, save and a second load.
 */
#include <ostream>
#include <optional>
#include <sys/stat.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "AppRelocation/MovedAppsLedger.h"
#include "Platform/SystemLog.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// `extra` is inserted as it stands before the closing brace, so it brings its own leading comma,
// as in `,"bundleID":7`. A null `movedAt` leaves the key out; an empty but non-null one would
// write `"movedAt":""`.
QByteArray record(const char *name, const QByteArray &extra = {}, const QByteArray &movedAt = "2024-05-01T09:30:00Z")
{
    QByteArray r = R"({"originalPath":"/Applications/)" + QByteArray(name) + R"(.app","nvmePath":"/Volumes/NVMe/VELM-Mac/Apps/)"
        + name + R"(.app","displayName":")" + name + R"(","sizeBytes":1024)";
    if (!movedAt.isNull())
        r += R"(,"movedAt":")" + movedAt + '"';
    return r + extra + '}';
}

// Elements are joined without being parsed, which lets `3` and `null` stand beside real records.
// No elements give `[]`.
QByteArray list(const std::vector<QByteArray> &records)
{
    QByteArray text = "[";
    for (std::size_t i = 0; i < records.size(); ++i)
        text += (i ? "," : "") + records[i];
    return text + ']';
}

struct LoadCase {
    const char *name;
    std::optional<QByteArray> file; // none: no file
    qsizetype kept;
    bool clean;
    // The whole log expected from the load, not a prefix; none means that nothing may be logged.
    std::optional<QString> logLine;

    // GoogleTest finds this by argument lookup and prints the row's name instead of a dump of its
    // bytes.
    friend void PrintTo(const LoadCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const QString kUnparsed = u"Velmora: moved-apps ledger couldn't be parsed; leaving the on-disk file untouched this session."_s;

QString unreadable(int count, int kept)
{
    return u"Velmora: moved-apps ledger had %1 unreadable record(s); kept %2. Ledger writes are suspended this session "
           "to avoid erasing the unreadable records."_s.arg(count)
        .arg(kept);
}

// Records are judged one at a time: `ElementsThatAreNoObjects` has three elements, two are counted
// unreadable and A is kept, hence `unreadable(2, 1)`. A missing file is a clean load, while a file
// of zero bytes is not.
const LoadCase kLoadCases[] = {
    { "NoFile", std::nullopt, 0, true, std::nullopt },
    { "EmptyArray", QByteArray("[]"), 0, true, std::nullopt },
    { "ZeroBytes", QByteArray(""), 0, false, kUnparsed },
    { "AnObject", QByteArray(R"({"originalPath":"/Applications/A.app"})"), 0, false, kUnparsed },
    { "NotJson", QByteArray("[{"), 0, false, kUnparsed },
    { "AllReadable", list({ record("A"), record("B", R"(,"bundleID":"com.example.b")") }), 2, true, std::nullopt },
    { "OneOfFiveWithoutMovedAt",
        list({ record("A"), record("B"), record("C", {}, QByteArray()), record("D"), record("E") }), 4, false,
        unreadable(1, 4) },
    { "AnotherDateForm", list({ record("A", {}, "2024-05-01 09:30:00"), record("B") }), 1, false, unreadable(1, 1) },
    { "FractionalSeconds", list({ record("A", {}, "2024-05-01T09:30:00.5Z") }), 0, false, unreadable(1, 0) },
    { "SizeWithAFraction", list({ QByteArray(record("A")).replace("1024", "10.5"), record("B") }), 1, false,
        unreadable(1, 1) },
    { "BundleIDOfAnotherType", list({ record("A", R"(,"bundleID":7)"), record("B") }), 1, false, unreadable(1, 1) },
    { "ElementsThatAreNoObjects", list({ "3", "null", record("A") }), 1, false, unreadable(2, 1) },
};

class MovedAppsLedgerLoadTest : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(MovedAppsLedgerLoadTest, KeepsWhatReadsAndSuspendsSavingWhenAnythingIsLeft)
{
    const LoadCase &c = GetParam();
    TempHome home;
    const QString path = MovedAppsLedger::path();
    if (c.file) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(TreeFiles::writeFile(path, *c.file, 0600));
    }
    // Capturing starts before the load and lasts to the end, so the exact comparison has to come
    // before the save adds its own line.
    SystemLog::Capture log;
    MovedAppsLedger ledger;
    ledger.load();
    EXPECT_EQ(static_cast<qsizetype>(ledger.moved().size()), c.kept);
    EXPECT_EQ(ledger.loadWasClean(), c.clean);
    if (c.logLine) {
        EXPECT_EQ(log.lines(), QStringList { *c.logLine });
    } else {
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    }
    // A move to the drive changes the ledger in memory, then saves.
    ledger.moved().push_back({ std::nullopt, u"/Applications/New.app"_s, u"/Volumes/NVMe/VELM-Mac/Apps/New.app"_s,
        u"New"_s, 1, QDateTime::currentDateTimeUtc() });
    ledger.save();
    QFile file(path);
    // In the `NoFile` row nothing was written beforehand, so the file and its 0600 mode come from
    // the save itself, and it holds 0 + 1 records.
    if (c.clean) {
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array().size(), c.kept + 1);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    } else {
        EXPECT_TRUE(log.contains(
            u"Velmora: skipping moved-apps ledger save — last load was incomplete; on-disk records preserved."_s));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Dereferencing is fine here because the one row without a file is a clean one and takes
        // the other branch.
        EXPECT_EQ(file.readAll(), *c.file);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases,
    MovedAppsLedgerLoadTest,
    ::testing::ValuesIn(kLoadCases),
    [](const ::testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

TEST(MovedAppsLedgerTest, ARecordWithoutBundleIdentifierAndAHugeSizeComeBackAsTheyWere)
{
    TempHome home;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a size passing through one would
    // come back as 9007199254740992.
    const QByteArray original
        = list({ record("A"), record("B", R"(,"bundleID":"com.example.b")").replace("1024", "9007199254740993") });
    ASSERT_TRUE(QDir().mkpath(QFileInfo(MovedAppsLedger::path()).path()));
    ASSERT_TRUE(TreeFiles::writeFile(MovedAppsLedger::path(), original));
    MovedAppsLedger ledger;
    ledger.load();
    ASSERT_TRUE(ledger.loadWasClean());
    ASSERT_EQ(ledger.moved().size(), 2u);
    EXPECT_FALSE(ledger.moved()[0].bundleID.has_value());
    EXPECT_EQ(ledger.moved()[1].bundleID, u"com.example.b"_s);
    EXPECT_EQ(ledger.moved()[1].sizeBytes, 9007199254740993LL);
    EXPECT_EQ(ledger.moved()[0].movedAt, QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC));
    ledger.save();
    QFile file(MovedAppsLedger::path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Pretty-printed, keys sorted, the missing identifier left out, the size exact.
    EXPECT_TRUE(written.contains("\n  {\n    \"displayName\": \"A\",\n    \"movedAt\": \"2024-05-01T09:30:00Z\",\n"))
        << written.toStdString();
    EXPECT_EQ(written.count("bundleID"), 1);
    EXPECT_TRUE(written.contains("\"sizeBytes\": 9007199254740993"));
    MovedAppsLedger again;
    again.load();
    // Comparing two loads catches a field that is written in a form the reader takes differently.
    EXPECT_EQ(again.moved(), ledger.moved());
}

} // namespace
