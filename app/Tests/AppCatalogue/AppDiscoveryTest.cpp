// The app catalogue over a system root of real fixture bundles: which items count, names,
// sizes from du, dates from the metadata stand-in, signing authorities from real signatures,
// categories, the running flag and the order.
#include "AppCatalogue/AppDiscovery.h"

#include <csignal>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Support/AppSystemRoot.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper bound in milliseconds for the waits below, not a delay: qWaitFor returns as soon as its
// condition holds, so a passing test never spends the whole minute.
constexpr int kAppDiscoveryWaitMs = 60000;

// Turns the callback into a plain return value: qWaitFor keeps the event loop turning until the
// callback has filled the optional. A timeout gives an empty list, which looks the same as an
// empty catalogue, so callers check the size or a needed entry before relying on the result.
std::vector<AppEntry> discover()
{
    QObject context;
    std::optional<std::vector<AppEntry>> found;
    AppDiscovery::discoverApps(&context, [&found](std::vector<AppEntry> apps) { found = std::move(apps); });
    if (!QTest::qWaitFor([&found] { return found.has_value(); }, kAppDiscoveryWaitMs))
        return {};
    return *found;
}

// What the test's own run of du -sk says, in bytes.
qint64 duBytes(const QString &path)
{
    // du prints kilobytes, a tab, then the path, so "12", a tab and a path become 12 * 1024 =
    // 12288. Only the text before the first tab is read, so a line feed in the path does no harm.
    // This calls /usr/bin/du directly and is not touched by a replaced tool path. No output or no
    // number gives 0.
    QProcess du;
    du.start(u"/usr/bin/du"_s, { u"-sk"_s, path });
    du.waitForFinished();
    return QString::fromUtf8(du.readAllStandardOutput()).section(u'\t', 0, 0).toLongLong() * 1024;
}

// The text holds whole seconds only, so a date that goes through it must have its milliseconds
// removed before it can be compared for equality. The conversion to UTC is what makes the fixed
// +0000 true.
QString mdlsDate(const QDateTime &when)
{
    return when.toUTC().toString(u"yyyy-MM-dd HH:mm:ss +0000"_s);
}

// du answers chosen outputs for the bundles named Du*, the real du for the others.
constexpr char kDu[] = R"sh(#!/bin/bash
path="${@: -1}"
case "$path" in
    *DuTwelve.app) printf '12\t%s\n' "$path" ;;
    *DuFails.app) echo "du: cannot read" >&2; exit 1 ;;
    *DuJunk.app) printf 'twelve\t%s\n' "$path" ;;
    *DuEmpty.app) ;;
    *DuSigned.app) printf ' +7 \t%s\n' "$path" ;;
    *) exec /usr/bin/du "$@" ;;
esac
)sh";

// One row of the big table. Rows are filled by position, so a new field belongs at the end or the
// existing rows shift. The defaults describe a listed, unsigned bundle that is not a link, with no
// identifier, category or last use.
struct Expected {
    const char *name; // the table row
    QString path; // where the bundle is
    // When false, only the absence of the path is checked and the remaining fields are ignored.
    bool listed = true;
    QString shownName = {};
    // With no identifier here, the entry's id is expected to be its path.
    std::optional<QString> bundleID = std::nullopt;
    std::optional<AppCategory> category = std::nullopt;
    bool appleSigned = false;
    bool symlink = false;
    std::optional<QDateTime> lastUsed = std::nullopt;
    std::optional<qint64> size = std::nullopt; // none: what the test's du says
};

class CatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cache is static and outlives a single test; the cache test relies on finding it
        // empty.
        AppDiscovery::resetCacheForTesting();
        // The process id becomes part of the identifiers, so two runs of the tests at the same
        // time do not share bundle identifiers.
        m_tag = QString::number(::getpid());
    }
    void TearDown() override
    {
        // The replacement tool is a script inside this test's own home. Dropping the override here
        // keeps the next test from being pointed at it.
        PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
        // Killing a process that has already ended does nothing, so a test may stop its own
        // process first. The wait comes before the delete so that no QProcess is destroyed while
        // its program still runs.
        for (QProcess *process : m_running) {
            process->kill();
            process->waitForFinished();
            delete process;
        }
    }

    QString applications() const
    {
        return m_system.systemPath(u"/Applications"_s);
    }
    // For example, "display" in process 4321 gives com.example.catalogue.display.4321.
    QString id(const QString &name) const
    {
        return u"com.example.catalogue."_s + name + u'.' + m_tag;
    }
    FixtureApp app(const QString &folder, FixtureApp::Options options)
    {
        // EXPECT is used because an ASSERT can only stand in a function that returns void; an
        // invalid bundle is reported and still returned.
        const FixtureApp made = m_system.add(folder, options);
        EXPECT_TRUE(made.isValid()) << options.name.toStdString();
        return made;
    }
    FixtureApp app(const QString &name, const QString &identifier = {})
    {
        FixtureApp::Options options;
        options.name = name;
        options.identifier = identifier;
        return app(applications(), options);
    }
    void signWith(const FixtureApp &bundle, const QStringList &chain)
    {
        // Each bundle gets a PEM file of its own, kept outside the bundle so that it adds nothing
        // to the size or to the signed content.
        const QString identity = m_home.file(u"identities/"_s + QFileInfo(bundle.path()).fileName() + u".pem"_s);
        QDir().mkpath(QFileInfo(identity).absolutePath());
        // A failed ASSERT leaves only this helper. The calling test goes on, already marked as
        // failed.
        ASSERT_TRUE(TestCa::writeSigningIdentity(identity, chain));
        QString error;
        ASSERT_TRUE(bundle.sign(identity, {}, &error)) << error.toStdString();
    }
    void seedLastUse(const std::map<QString, QString> &dates)
    {
        QJsonObject items;
        // Items are keyed by the path with its links resolved. canonicalFilePath gives an empty
        // string for a path that does not exist, so the bundles must be made before their dates
        // are seeded.
        for (const auto &[path, date] : dates)
            items.insert(QFileInfo(path).canonicalFilePath(), QJsonObject { { u"lastUsedDate"_s, date } });
        const QString store = m_home.file(u".local/share/Velmora/metadata.json"_s);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(store).absolutePath()));
        ASSERT_TRUE(TreeFiles::writeFile(
            store, QJsonDocument(QJsonObject { { u"format"_s, 1 }, { u"items"_s, items } }).toJson(), 0600));
    }
    // Must run before the discovery that should see the chosen outputs. Mode 0700 makes the script
    // executable.
    void replaceDu()
    {
        const QString tool = m_home.file(u"tools/du"_s);
        QDir().mkpath(QFileInfo(tool).absolutePath());
        ASSERT_TRUE(TreeFiles::writeFile(tool, kDu, 0700));
        PlatformTools::setToolPathForTesting(Tool::Du, tool);
    }
    QProcess *start(const FixtureApp &bundle)
    {
        auto *process = new QProcess;
        process->start(bundle.executablePath(), {});
        // Recorded before the start is checked, so TearDown stops and deletes the process even if
        // it never reported itself. The list owns it; callers must not delete the returned
        // pointer.
        m_running.push_back(process);
        EXPECT_TRUE(bundle.waitUntilStarted().has_value());
        return process;
    }

    TempHome m_home;
    AppSystemRoot m_system;
    QString m_tag;
    std::vector<QProcess *> m_running;
};

// Compares the path as text, so a link is found under its own path and not under its target's. The
// pointer goes into the given vector and is void once that vector is assigned again.
const AppEntry *find(const std::vector<AppEntry> &entries, const QString &path)
{
    for (const AppEntry &entry : entries) {
        if (entry.path == path)
            return &entry;
    }
    return nullptr;
}

qsizetype indexOf(const std::vector<AppEntry> &entries, const QString &path)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].path == path)
            return static_cast<qsizetype>(i);
    }
    return -1;
}

// Fixtures and expected rows are built side by side, then a single discovery serves all of them.
// Bundles, signatures, seeded dates and the du replacement must therefore be in place before
// discover() is called, and each row needs a path of its own.
TEST_F(CatalogueTest, EveryEdgeOfOneDiscovery)
{
    const QString apps = applications();
    // Taken once, so that both relative dates further down derive from the same instant.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<Expected> table;

    // Names.
    {
        // The file name, bundle name and display name all differ, so the result shows which of
        // them was read.
        FixtureApp::Options o;
        o.name = u"Display"_s;
        o.identifier = id(u"display"_s);
        o.displayName = u"Shown Name"_s;
        o.bundleName = u"Bundle Name"_s;
        o.category = u"public.app-category.games"_s;
        table.push_back(
            { "DisplayNameWins", app(apps, o).path(), true, u"Shown Name"_s, id(u"display"_s), AppCategory::Games });
    }
    {
        FixtureApp::Options o;
        o.name = u"BundleOnly"_s;
        o.identifier = id(u"bundleonly"_s);
        o.bundleName = u"From Bundle"_s;
        // The capital G matches no raw category value, so the row expects no category rather than
        // Games.
        o.category = u"public.app-category.Games"_s;
        table.push_back(
            { "BundleNameNext_CategoryCaseMatters", app(apps, o).path(), true, u"From Bundle"_s, id(u"bundleonly"_s) });
    }
    {
        FixtureApp::Options o;
        o.name = u"Neither"_s;
        o.identifier = id(u"neither"_s);
        o.category = QString();
        table.push_back({ "FileNameLessApp_EmptyCategory", app(apps, o).path(), true, u"Neither"_s, id(u"neither"_s) });
    }
    {
        FixtureApp::Options o;
        o.name = u"WrongType"_s;
        o.identifier = id(u"wrongtype"_s);
        o.bundleName = u"Right Type"_s;
        // Values of the wrong type are passed over, not converted: 42 does not become the name
        // "42", and the search goes on to the bundle name.
        o.extraInfo = { { u"CFBundleDisplayName"_s, 42 }, { u"LSApplicationCategoryType"_s, 5 } };
        table.push_back(
            { "NumberIsNoName_NumberIsNoCategory", app(apps, o).path(), true, u"Right Type"_s, id(u"wrongtype"_s) });
    }
    {
        FixtureApp::Options o;
        o.name = u"Garbage"_s;
        // The XML breaks off after a key. The bundle is still listed, with its file name and no
        // identifier.
        o.rawInfoPlist = QByteArray("<?xml version=\"1.0\"?><plist><dict><key>CFBundleName</key>");
        table.push_back({ "DamagedInfoPlist", app(apps, o).path(), true, u"Garbage"_s });
    }
    {
        FixtureApp::Options o;
        o.name = u"Huge"_s;
        // The plist is well formed and holds both a name and an identifier, but its padding takes
        // it past 9 MiB. The row expects neither value, only the file name, so a plist this large
        // counts as unreadable.
        o.rawInfoPlist = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
                                    "<string>Huge Name</string><key>CFBundleIdentifier</key><string>com.example.huge"
                                    "</string><key>Padding</key><string>")
            + QByteArray(9 * 1024 * 1024, 'x') + "</string></dict></plist>";
        table.push_back({ "HugeInfoPlist", app(apps, o).path(), true, u"Huge"_s });
    }
    {
        const FixtureApp zero = app(u"Zero"_s, id(u"zero"_s));
        // The real plist has to go first, because QFile::link does not replace an existing file.
        // Reading /dev/zero never reaches an end, so discovery can only finish if it does not read
        // the link to its end.
        ASSERT_TRUE(QFile::remove(zero.infoPlistPath()));
        ASSERT_TRUE(QFile::link(u"/dev/zero"_s, zero.infoPlistPath()));
        table.push_back({ "InfoPlistLinkedToADevice", zero.path(), true, u"Zero"_s });
    }
    {
        FixtureApp::Options o;
        o.name = u"Odd 'quoted' \"name\"\nline"_s;
        o.identifier = QString();
        table.push_back({ "QuotesAndLineFeedKept", app(apps, o).path(), true, u"Odd 'quoted' \"name\"\nline"_s });
    }

    // Which items count.
    ASSERT_TRUE(QDir().mkpath(apps + u"/Upper.APP/Contents"_s));
    table.push_back({ "UpperCaseSuffixNotTaken", apps + u"/Upper.APP"_s, false });
    // A bundle one level down in an ordinary folder is not found, whereas Utilities and Setapp,
    // also inside Applications, are searched.
    const FixtureApp inner = app(apps + u"/Folder"_s, FixtureApp::Options { .name = u"Inner"_s });
    table.push_back({ "PlainFolderNotEntered", inner.path(), false });
    // The suffix alone is enough here: a plain file is listed under its name less ".app", without
    // an identifier.
    ASSERT_TRUE(TreeFiles::writeFile(apps + u"/Note.app"_s, "not a bundle", 0644));
    table.push_back({ "PlainFileTaken", apps + u"/Note.app"_s, true, u"Note"_s });
    // The bundle lies outside the searched folders and is reached only through the link. Its 4 *
    // 64 KiB of filler makes its size clearly larger than that of the link.
    const FixtureApp onDrive = app(m_home.file(u"drive/Apps"_s),
        FixtureApp::Options {
            .name = u"Linked"_s, .identifier = id(u"linked"_s), .fillerFiles = 4, .fillerBytes = 64 * 1024 });
    ASSERT_TRUE(QFile::link(onDrive.path(), apps + u"/Linked.app"_s));
    table.push_back({ "LinkTakenWithItsOwnSize",
        apps + u"/Linked.app"_s,
        true,
        u"Linked"_s,
        id(u"linked"_s),
        std::nullopt,
        false,
        true });
    // 5 * 300 * 1024 = 1,536,000 bytes of filler, which is what lets the check for more than
    // 1,000,000 bytes below hold.
    const FixtureApp filled = app(apps,
        FixtureApp::Options {
            .name = u"Filled"_s, .identifier = id(u"filled"_s), .fillerFiles = 5, .fillerBytes = 300 * 1024 });
    table.push_back({ "SizeIsDuKilobytes", filled.path(), true, u"Filled"_s, id(u"filled"_s) });
    const FixtureApp tool = app(m_system.systemPath(u"/Applications/Utilities"_s),
        FixtureApp::Options { .name = u"Tool"_s, .identifier = id(u"tool"_s) });
    table.push_back({ "MissingFoldersChangeNothingElse", tool.path(), true, u"Tool"_s, id(u"tool"_s) });

    // du's output through the tool table.
    for (const auto &[name, size] : std::vector<std::pair<QString, qint64>> { { u"DuTwelve"_s, 12288 },
             { u"DuFails"_s, 0 },
             { u"DuJunk"_s, 0 },
             { u"DuEmpty"_s, 0 },
             { u"DuSigned"_s, 7168 } })
        table.push_back(
            { "DuOutput", app(name).path(), true, name, std::nullopt, std::nullopt, false, false, std::nullopt, size });

    // Signing authorities, first line only.
    const std::vector<std::tuple<QString, QStringList, bool>> chains = {
        { u"DeveloperId"_s,
            { u"Developer ID Application: Example Corp (TEAM123456)"_s,
                u"Apple Mac OS Application Signing"_s,
                u"Apple Root CA"_s },
            false },
        { u"MacOs"_s, { u"Apple Mac OS Application Signing"_s, u"Apple Root CA"_s }, true },
        { u"SoftwareSigning"_s,
            { u"Software Signing"_s, u"Apple Code Signing Certification Authority"_s, u"Apple Root CA"_s },
            true },
        { u"SoftwareSigningPlus"_s, { u"Software Signing Plus"_s, u"Apple Root CA"_s }, false },
        { u"SoftwareUpdate"_s, { u"Apple Software Update Certification Authority"_s, u"Apple Root CA"_s }, true },
        { u"IPhone"_s, { u"Apple iPhone OS Application Signing"_s, u"Apple Root CA"_s }, true },
        { u"Other"_s,
            { u"Example Corp Code Signing"_s, u"Apple Mac OS Application Signing"_s, u"Example Root"_s },
            false },
    };
    // The first certificate name decides. DeveloperId and Other carry Apple names further down the
    // chain and still expect false, and "Software Signing Plus" shows that a matching beginning is
    // not enough.
    for (const auto &[name, chain, apple] : chains) {
        const FixtureApp signedApp = app(name, id(name.toLower()));
        signWith(signedApp, chain);
        table.push_back({ "Authority", signedApp.path(), true, name, id(name.toLower()), std::nullopt, apple });
    }
    // An ad hoc signature carries no certificate, so the row expects the same as for an unsigned
    // bundle.
    const FixtureApp adHoc = app(u"AdHoc"_s, id(u"adhoc"_s));
    ASSERT_TRUE(adHoc.sign());
    table.push_back({ "AdHocHasNoAuthority", adHoc.path(), true, u"AdHoc"_s, id(u"adhoc"_s) });

    // Last use and order.
    const FixtureApp lastYear = app(u"LastYear"_s, id(u"lastyear"_s));
    const FixtureApp yesterday = app(u"Yesterday"_s, id(u"yesterday"_s));
    const FixtureApp offset = app(u"Offset"_s, id(u"offset"_s));
    const FixtureApp garbled = app(u"Garbled"_s, id(u"garbled"_s));
    const FixtureApp alpha = app(u"Alpha"_s, id(u"alpha"_s));
    const FixtureApp beta = app(u"beta"_s, id(u"beta"_s));
    // The seeded text drops milliseconds and the rows compare for equality, so 12:00:05.250 is cut
    // to 12:00:05.000 here.
    const QDateTime lastYearAt = now.addDays(-400).addMSecs(-now.time().msec());
    const QDateTime yesterdayAt = now.addDays(-1).addMSecs(-now.time().msec());
    seedLastUse({ { lastYear.path(), mdlsDate(lastYearAt) },
        { yesterday.path(), mdlsDate(yesterdayAt) },
        { offset.path(), u"2024-05-01 14:00:00 +0200"_s },
        { garbled.path(), u"May 1st"_s } });
    table.push_back({ "UsedLastYear",
        lastYear.path(),
        true,
        u"LastYear"_s,
        id(u"lastyear"_s),
        std::nullopt,
        false,
        false,
        lastYearAt });
    table.push_back({ "UsedYesterday",
        yesterday.path(),
        true,
        u"Yesterday"_s,
        id(u"yesterday"_s),
        std::nullopt,
        false,
        false,
        yesterdayAt });
    // 14:00 at +0200 is 12:00 UTC. QDateTime compares instants, so the zone that the entry keeps
    // does not matter.
    table.push_back({ "ZoneOffsetRead",
        offset.path(),
        true,
        u"Offset"_s,
        id(u"offset"_s),
        std::nullopt,
        false,
        false,
        QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC) });
    // A date that cannot be read counts as no date, which also puts this app among the never-used
    // ones in the order.
    table.push_back({ "UnparsableDate", garbled.path(), true, u"Garbled"_s, id(u"garbled"_s) });

    // From here on discovery runs the script: 12 gives 12288 and " +7 " gives 7 * 1024 = 7168,
    // while an exit status of 1, a word or no output gives 0.
    replaceDu();
    const std::vector<AppEntry> entries = discover();
    // A discovery that timed out comes back empty; stopping here avoids one failure for each row.
    ASSERT_FALSE(entries.empty());

    for (const Expected &row : table) {
        // Several rows share a label such as "Authority", so the path is added to tell them apart.
        SCOPED_TRACE(std::string(row.name) + " " + row.path.toStdString());
        const AppEntry *entry = find(entries, row.path);
        if (!row.listed) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        // The entry is dereferenced next, so a missing one has to end the test.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, row.shownName);
        EXPECT_EQ(entry->bundleID, row.bundleID);
        EXPECT_EQ(entry->id, row.bundleID.value_or(row.path));
        EXPECT_EQ(entry->category, row.category);
        EXPECT_EQ(entry->isAppleSigned, row.appleSigned);
        EXPECT_EQ(entry->isSymlink, row.symlink);
        EXPECT_EQ(entry->lastUsed, row.lastUsed);
        // value_or evaluates its argument even when a size is given, so the real du runs for every
        // listed row. The bundles must not change between the discovery and this point.
        EXPECT_EQ(entry->sizeBytes, row.size.value_or(duBytes(row.path)));
        EXPECT_FALSE(entry->isRunning);
        EXPECT_FALSE(entry->isOffloaded);
    }
    // The link is measured as itself, not as the bundle it points at.
    EXPECT_LT(find(entries, apps + u"/Linked.app"_s)->sizeBytes, duBytes(onDrive.path()));
    // Rules out that the size row passed only because both sides were 0.
    EXPECT_GT(find(entries, filled.path())->sizeBytes, 1'000'000);

    // Never-used apps first, by plain comparison (capitals first), then the longest unused.
    EXPECT_LT(indexOf(entries, alpha.path()), indexOf(entries, beta.path()));
    EXPECT_LT(indexOf(entries, lastYear.path()), indexOf(entries, yesterday.path()));
    // The starting values let the check below hold when one group is empty. With undated entries
    // at 0 to 3 and dated ones from 4, the loop ends with 3 and 4; a dated entry before an undated
    // one would turn the comparison round.
    qsizetype lastNever = -1;
    qsizetype firstUsed = static_cast<qsizetype>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].lastUsed)
            firstUsed = std::min(firstUsed, static_cast<qsizetype>(i));
        else
            lastNever = static_cast<qsizetype>(i);
    }
    EXPECT_LT(lastNever, firstUsed);
    // Offset has a fixed date in 2024 and comes first as long as that lies further back than
    // LastYear's 400 days.
    EXPECT_EQ(indexOf(entries, offset.path()), firstUsed);
}

// Entries are not merged by identifier: both copies carry the same id, so only the path tells them
// apart.
TEST_F(CatalogueTest, TheSameAppInTwoFoldersIsTwoEntries)
{
    const FixtureApp first = app(u"Twice"_s, id(u"twice"_s));
    const FixtureApp second = app(m_system.systemPath(u"/Applications/Setapp"_s),
        FixtureApp::Options { .name = u"Twice"_s, .identifier = id(u"twice"_s) });
    // None of the three has been used, so the name decides and "Mine" comes before both "Twice"
    // entries.
    const FixtureApp mine = app(m_home.file(u"Applications"_s), FixtureApp::Options { .name = u"Mine"_s });
    const std::vector<AppEntry> entries = discover();
    ASSERT_EQ(entries.size(), 3u);
    // Discovery order for equal names: /Applications, then Setapp.
    EXPECT_EQ(entries[1].path, first.path());
    EXPECT_EQ(entries[2].path, second.path());
    EXPECT_EQ(entries[1].id, entries[2].id);
    EXPECT_EQ(entries[0].path, mine.path());
}

TEST_F(CatalogueTest, RunningFlagIsTheStateWhenTheEntryWasBuilt)
{
    const FixtureApp runner = app(u"Runner"_s, id(u"runner"_s));
    const FixtureApp idle = app(u"Idle"_s, id(u"idle"_s));
    // Returns once the program has reported its start, so the first discovery cannot run too early
    // to see it.
    QProcess *process = start(runner);

    std::vector<AppEntry> entries = discover();
    ASSERT_NE(find(entries, runner.path()), nullptr);
    EXPECT_TRUE(find(entries, runner.path())->isRunning);
    EXPECT_FALSE(find(entries, idle.path())->isRunning);

    process->terminate();
    // The process must be gone before the second discovery, or it could still be seen as running.
    // TearDown deletes the object later.
    ASSERT_TRUE(process->waitForFinished(kAppDiscoveryWaitMs));
    entries = discover();
    EXPECT_FALSE(find(entries, runner.path())->isRunning);
}

TEST_F(CatalogueTest, OneEntryAndTheWarmedCache)
{
    const FixtureApp one = app(u"One"_s, id(u"one"_s));
    QObject context;
    std::optional<AppEntry> built;
    AppDiscovery::entry(one.path(), &context, [&built](AppEntry entry) { built = std::move(entry); });
    ASSERT_TRUE(QTest::qWaitFor([&built] { return built.has_value(); }, kAppDiscoveryWaitMs));
    EXPECT_EQ(built->id, id(u"one"_s));
    EXPECT_EQ(built->name, u"One"_s);

    // A path whose bundle cannot be read: the file name, the path as id, not running.
    const QString missing = m_home.file(u"Gone Away.app"_s);
    // Without the reset the next wait would end at once on the entry of the first call.
    built.reset();
    AppDiscovery::entry(missing, &context, [&built](AppEntry entry) { built = std::move(entry); });
    ASSERT_TRUE(QTest::qWaitFor([&built] { return built.has_value(); }, kAppDiscoveryWaitMs));
    EXPECT_EQ(built->name, u"Gone Away"_s);
    EXPECT_EQ(built->id, missing);
    EXPECT_FALSE(built->isRunning);
    EXPECT_EQ(built->sizeBytes, 0);

    // Building single entries leaves the cache empty, so this has to be checked before the cache
    // is warmed.
    EXPECT_FALSE(AppDiscovery::cachedApps().has_value());
    EXPECT_FALSE(AppDiscovery::cachedAt().has_value());
    const QDateTime before = QDateTime::currentDateTimeUtc();
    bool warmed = false;
    // The callback arrives without a context object too. It writes to a local variable, hence the
    // wait before the test goes on.
    AppDiscovery::warmCache(nullptr, [&warmed](std::vector<AppEntry>) { warmed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&warmed] { return warmed; }, kAppDiscoveryWaitMs));
    ASSERT_TRUE(AppDiscovery::cachedApps().has_value());
    ASSERT_EQ(AppDiscovery::cachedApps()->size(), 1u);
    EXPECT_EQ(AppDiscovery::cachedApps()->front().path, one.path());
    // The start time is cut to whole seconds, so a stamp without milliseconds passes as well:
    // started at 10:00:05.700, a stamp of 10:00:05.000 is accepted.
    EXPECT_GE(*AppDiscovery::cachedAt(), before.addMSecs(-before.time().msec()));
}

// du never ends for one bundle: that discovery waits with it, while other work of the catalogue
// and the main thread go on; once du is stopped the bundle's size is 0 and the rest is there.
TEST_F(CatalogueTest, AHungToolKeepsOnlyItsWorkerBusy)
{
    const FixtureApp hung = app(u"Hung"_s, id(u"hung"_s));
    // Lies in a folder that discovery does not search, so the full list is expected to hold the
    // hung bundle alone.
    const FixtureApp other = app(m_home.file(u"Elsewhere"_s), FixtureApp::Options { .name = u"Other"_s });
    const QString pidFile = m_home.file(u"du.pid"_s);
    const QString tool = m_home.file(u"tools/du"_s);
    QDir().mkpath(QFileInfo(tool).absolutePath());
    // The script writes its process id and then uses exec, so sleep keeps that id and the later
    // kill reaches sleep itself instead of a parent shell. The 600 seconds outlast the waits of
    // 60. The pid path stands unquoted in the script and must not contain spaces.
    ASSERT_TRUE(TreeFiles::writeFile(tool,
        QStringLiteral("#!/bin/bash\ncase \"${@: -1}\" in *Hung.app) echo $$ > %1; exec sleep 600 ;; esac\n"
                       "exec /usr/bin/du \"$@\"\n")
            .arg(pidFile)
            .toUtf8(),
        0700));
    PlatformTools::setToolPathForTesting(Tool::Du, tool);

    QObject context;
    std::optional<std::vector<AppEntry>> found;
    AppDiscovery::discoverApps(&context, [&found](std::vector<AppEntry> apps) { found = std::move(apps); });
    // The file appears only when du has been called for the hung bundle, so from here on the
    // discovery is known to be stuck in it.
    ASSERT_TRUE(QTest::qWaitFor([&pidFile] { return QFile::exists(pidFile); }, kAppDiscoveryWaitMs));

    std::optional<AppEntry> single;
    AppDiscovery::entry(other.path(), &context, [&single](AppEntry entry) { single = std::move(entry); });
    ASSERT_TRUE(QTest::qWaitFor([&single] { return single.has_value(); }, kAppDiscoveryWaitMs));
    EXPECT_EQ(single->sizeBytes, duBytes(other.path()));
    // The single entry was finished while the full discovery was still waiting, so the two do not
    // queue behind each other.
    EXPECT_FALSE(found.has_value());

    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    ASSERT_EQ(::kill(pid.readAll().trimmed().toInt(), SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([&found] { return found.has_value(); }, kAppDiscoveryWaitMs));
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().path, hung.path());
    EXPECT_EQ(found->front().sizeBytes, 0);
    EXPECT_EQ(found->front().bundleID, id(u"hung"_s));
}

TEST(AppRunTest, StatusAndMergedOutput)
{
    struct Case {
        const char *name;
        QString program;
        QStringList args;
        qint32 status;
        QString output;
    };
    // The bytes 377 and 376 in octal are 0xFF and 0xFE, which never occur in valid UTF-8: the
    // output becomes empty while the status stays 0. A program that cannot be started gives -1.
    const Case cases[] = {
        { "BothStreams", u"/bin/sh"_s, { u"-c"_s, u"echo out; echo err >&2; exit 3"_s }, 3, u"out\nerr\n"_s },
        { "NotUtf8IsEmpty", u"/bin/sh"_s, { u"-c"_s, u"printf '\\377\\376'"_s }, 0, QString() },
        { "CannotStart", u"/nonexistent/tool"_s, {}, -1, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, output] = AppDiscovery::run(c.program, c.args);
        EXPECT_EQ(status, c.status);
        // The text for a failed start is not fixed, so the test only asks that there is some.
        if (c.status == -1)
            EXPECT_FALSE(output.isEmpty());
        else
            EXPECT_EQ(output, c.output);
    }
}

TEST(AppEntryTest, DaysSinceLastUse)
{
    AppEntry entry;
    const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toUTC();
    EXPECT_EQ(entry.daysSinceLastUse(now), std::nullopt);
    // Full periods of 24 hours count, rounded down, not calendar dates: 47 hours give 1, 48 give
    // 2, 23 give 0 and 720 give 30.
    const std::pair<qint64, int> cases[] = { { 47, 1 }, { 48, 2 }, { 23, 0 }, { 24 * 30, 30 }, { 0, 0 } };
    for (const auto &[hours, days] : cases) {
        entry.lastUsed = now.addSecs(-hours * 3600);
        EXPECT_EQ(entry.daysSinceLastUse(now), days) << hours;
    }
}

TEST(AppCategoryTest, RawValuesNamesAndSymbols)
{
    EXPECT_EQ(allAppCategories().size(), 21u);
    EXPECT_EQ(allAppCategories().front(), AppCategory::Business);
    EXPECT_EQ(allAppCategories().back(), AppCategory::Weather);
    // Going to the raw value and back also catches two categories that share one raw value, since
    // the lookup could return only one of them.
    for (const AppCategory category : allAppCategories())
        EXPECT_EQ(appCategoryFromRaw(rawValue(category)), category);
    EXPECT_EQ(rawValue(AppCategory::HealthFitness), u"public.app-category.healthcare-fitness"_s);
    EXPECT_EQ(displayName(AppCategory::GraphicsDesign), u"Graphics & Design"_s);
    EXPECT_EQ(symbolName(AppCategory::Utilities), u"wrench.adjustable"_s);
    // Raw values are matched with their case, the same rule the catalogue test relies on for its
    // capital G; an empty value gives no category instead of a default one.
    EXPECT_EQ(appCategoryFromRaw(u"public.app-category.Games"_s), std::nullopt);
    EXPECT_EQ(appCategoryFromRaw(QString()), std::nullopt);
}

} // namespace
