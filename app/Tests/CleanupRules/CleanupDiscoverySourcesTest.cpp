// Where cleanup candidates come from: the service's frames, the developer caches and the walks.
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "CleanupFixtures.h"
#include "CleanupRules/CleanupDiscovery.h"
#include "CleanupRules/CloudUsageProbe.h"
#include "Platform/PlatformTools.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;
using namespace CleanupFixtures;

namespace
{

// 50 x 1024 x 1024 bytes, the smallest size at which the two walks list a folder. It is written
// out as a number here, so a changed limit in the discovery makes the tests fail.
constexpr qint64 kFloor = 52428800;
// 60 MiB, clearly above the floor. Folders that must be listed get this size, so rounding to disk
// blocks cannot push them below the limit.
constexpr qint64 kBig = 60 * 1024 * 1024;

// Expected value for one service frame. The category is fixed, as frames give app caches whatever
// category they name. The time is in milliseconds, so a frame's 1700000000 seconds become
// 1700000000000, and 0 stands for a time that is missing or not a number.
CleanupSource appCache(const QString &path, const QString &label, qint64 bytes, qint64 mtimeMs, bool readable = true)
{
    return CleanupSource { path,
        label,
        bytes,
        QDateTime::fromMSecsSinceEpoch(mtimeMs, Qt::UTC),
        CleanupCategory::AppCache,
        std::nullopt,
        readable };
}

struct FrameCase {
    const char *name;
    QByteArray output;
    QList<CleanupSource> expected;

    // GoogleTest finds this by argument-dependent lookup and prints the case name in its messages.
    // Without it, the raw bytes of the structure would be shown.
    friend void PrintTo(const FrameCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The opening and closing frames carry a phase and no path. They may surround the source frames
// and must not produce a source themselves.
const QByteArray kStart = R"({"timestamp":"2026-01-31T08:05:00Z","phase":"started"})";
const QByteArray kEnd = R"({"timestamp":"2026-01-31T08:05:09Z","phase":"done","sources":1})";

// A frame needs a text path and no phase to count. Other fields fall back one by one: the label to
// the last path component, bytes and time to 0, readable to true. A wrong type is treated like a
// missing field, so "12" as text gives 0 bytes, while the number 12.9 is cut to 12.
const FrameCase kFrameCases[] = {
    { "OnlyStartAndEnd", kStart + '\n' + kEnd + '\n', {} },
    { "WholeFrame",
        R"({"path":"/c/App","label":"The App","bytes":4096,"mtime":1700000000,"category":"appCache","readable":true})",
        { appCache(u"/c/App"_s, u"The App"_s, 4096, 1700000000000) } },
    { "PathAndPhaseIsIgnored", R"({"path":"/c/App","phase":"progress","bytes":1})", {} },
    { "NoLabelTakesTheLastComponent",
        R"({"path":"/c/Some App","bytes":7})",
        { appCache(u"/c/Some App"_s, u"Some App"_s, 7, 0) } },
    { "LabelOfAnotherType", R"({"path":"/c/A","label":5})", { appCache(u"/c/A"_s, u"A"_s, 0, 0) } },
    { "BytesAsTextIsZero", R"({"path":"/c/A","label":"A","bytes":"12"})", { appCache(u"/c/A"_s, u"A"_s, 0, 0) } },
    { "FractionalBytesAreTruncated", R"({"path":"/c/A","bytes":12.9})", { appCache(u"/c/A"_s, u"A"_s, 12, 0) } },
    { "MtimeKeepsItsFraction",
        R"({"path":"/c/A","mtime":1700000000.25})",
        { appCache(u"/c/A"_s, u"A"_s, 0, 1700000000250) } },
    { "MtimeAsTextIs1970", R"({"path":"/c/A","mtime":"yesterday"})", { appCache(u"/c/A"_s, u"A"_s, 0, 0) } },
    { "ReadableMissing", R"({"path":"/c/A"})", { appCache(u"/c/A"_s, u"A"_s, 0, 0, true) } },
    { "ReadableAsText", R"({"path":"/c/A","readable":"false"})", { appCache(u"/c/A"_s, u"A"_s, 0, 0, true) } },
    { "ReadableFalse", R"({"path":"/c/A","readable":false})", { appCache(u"/c/A"_s, u"A"_s, 0, 0, false) } },
    { "CategoryIsIgnored", R"({"path":"/c/A","category":"devCache"})", { appCache(u"/c/A"_s, u"A"_s, 0, 0) } },
    { "PathOfAnotherType", R"({"path":5,"label":"A"})", {} },
    { "NoPath", R"({"label":"A","bytes":5})", {} },
    { "EmptyObject", "{}", {} },
    { "NotAnObject", "[1,2]\n\"text\"\n42", {} },
    { "NotJson", "{\"path\":\"/c/A\"", {} },
    { "EscapedLineFeedInAPath",
        R"({"path":"/c/Line\nFeed","label":"Line\nFeed"})",
        { appCache(u"/c/Line\nFeed"_s, u"Line\nFeed"_s, 0, 0) } },
    { "BadLinesAloneAreSkippedAndOrderIsKept",
        kStart + "\n{\"path\":\"/c/B\"}\nnonsense\n\n{\"path\":\"/c/A\"}\n" + kEnd,
        { appCache(u"/c/B"_s, u"B"_s, 0, 0), appCache(u"/c/A"_s, u"A"_s, 0, 0) } },
};

class FrameTest : public ::testing::TestWithParam<FrameCase>
{
protected:
    TempHome m_home;
};

TEST_P(FrameTest, ReadsTheServiceFramesAsTheTableSays)
{
    const FrameCase &c = GetParam();
    ASSERT_TRUE(writeFrameScript(m_home.path(), c.output));
    // The call hands back a future, and result() blocks until it is done. The whole list is
    // compared, so order and every field count.
    EXPECT_EQ(CleanupDiscovery::scriptSources(context(m_home.path())).result(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(CleanupDiscovery, FrameTest, ::testing::ValuesIn(kFrameCases), CaseName {});

class SourceDiscoveryTest : public ::testing::Test
{
protected:
    ~SourceDiscoveryTest() override
    {
        PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
        PlatformTools::setToolPathForTesting(Tool::Bash, std::nullopt);
    }
    QString home(const QString &relative = {}) const
    {
        return relative.isEmpty() ? m_home.path() : m_home.file(relative);
    }
    void folder(const QString &relative)
    {
        ASSERT_TRUE(QDir().mkpath(home(relative)));
    }
    // The folders made, each with this size for the size seam.
    QMap<QString, qint64> folders(const QStringList &relatives, qint64 bytes)
    {
        // The result pairs absolute paths with sizes, as contextWithSizes takes them. The folders
        // are really made on disk as well, because the seam supplies only the size and not the
        // folder's existence.
        QMap<QString, qint64> sizes;
        for (const QString &relative : relatives) {
            folder(relative);
            sizes.insert(home(relative), bytes);
        }
        return sizes;
    }

    TempHome m_home;
    ScopedEnvironment m_env;
};

TEST_F(SourceDiscoveryTest, OutputThatIsNotUtf8AsAWholeGivesNoSources)
{
    // The first line alone would be a good frame. The single byte FF in the second makes the
    // output as a whole invalid UTF-8, and the first frame is lost with it, unlike a line that is
    // merely bad JSON.
    ASSERT_TRUE(writeFrameScript(home(), "{\"path\":\"/c/A\"}\n{\"path\":\"/c/\xff\"}\n"));
    EXPECT_TRUE(CleanupDiscovery::scriptSources(context(home())).result().isEmpty());
}

TEST_F(SourceDiscoveryTest, AScriptPastItsLimitKeepsTheFramesItWrote)
{
    // 90 seconds at this scale are under 2.
    m_env.set("VELMORA_TEST_TIME_SCALE", u"0.02"_s);
    // The exec replaces the shell with sleep, so ending that one process ends the script. The 600
    // seconds are far beyond the scaled limit of 90 x 0.02 = 1.8, so the result can only come from
    // the limit cutting in.
    ASSERT_TRUE(writeFrameScript(home(), kStart + "\n{\"path\":\"/c/Early\"}\n", u"exec sleep 600"_s));
    const QList<CleanupSource> sources = CleanupDiscovery::scriptSources(context(home())).result();
    EXPECT_EQ(pathsOf(sources), QStringList { u"/c/Early"_s });
}

TEST_F(SourceDiscoveryTest, WithoutTheScriptNoProcessStarts)
{
    // bash, counted: each start leaves a line.
    const QString starts = home(u"bash-starts"_s);
    ASSERT_TRUE(
        writeScript(home(u"counting-bash"_s), u"echo started >>\""_s + starts + u"\"\nexec /bin/bash \"$@\""_s));
    PlatformTools::setToolPathForTesting(Tool::Bash, home(u"counting-bash"_s));
    EXPECT_TRUE(CleanupDiscovery::scriptSources(context(home())).result().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(starts));
    // The same stand-in does count a start once the script is there.
    ASSERT_TRUE(writeFrameScript(home(), "{\"path\":\"/c/A\"}\n"));
    EXPECT_EQ(CleanupDiscovery::scriptSources(context(home())).result().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(starts));
}

TEST_F(SourceDiscoveryTest, TheRealServiceFramesParseToItsFolders)
{
    // The bundle's script with a configuration of safe subfolder names.
    QDir().mkpath(home(u".velmora"_s));
    ASSERT_TRUE(QFile::copy(ScriptHarness::scriptPath(), home(u".velmora/velmora.sh"_s)));
    QFile config(home(u".velmora/velmora.conf"_s));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // Only these two subfolder names count as app caches for the service. NoSafeDir, made below
    // with just a folder "Other", must therefore be missing from the result.
    config.write("APP_CACHE_SAFE_DIRS=(Cache \"Code Cache\")\n");
    config.close();
    // Quotes, a dollar sign, spaces and a leading dash each have to come through the shell, du and
    // the JSON text unchanged. The comparison of paths below would show a name that was split,
    // expanded or taken for an option.
    const QStringList parents = { home(u".cache/Plain"_s),
        home(u".cache/Line\nFeed"_s),
        home(u".config/Say \"hi\" $HOME 'q'"_s),
        home(u".config/-lead"_s) };
    for (const QString &parent : parents)
        ASSERT_TRUE(allocatedFolder(parent + u"/Cache"_s, 8192));
    ASSERT_TRUE(allocatedFolder(home(u".cache/Plain/Code Cache"_s), 4096));
    ASSERT_TRUE(allocatedFolder(home(u".cache/NoSafeDir/Other"_s), 4096));

    const QList<CleanupSource> sources = CleanupDiscovery::scriptSources(context(home())).result();
    QStringList found = pathsOf(sources);
    found.sort();
    // The service leaves a parent named with a line feed out of its list, so no rule is ever
    // made for a name the configuration's one-line rules could not hold.
    QStringList expected = parents;
    expected.removeAll(home(u".cache/Line\nFeed"_s));
    expected.sort();
    ASSERT_EQ(found, expected);
    for (const QString &parent : expected) {
        SCOPED_TRACE(parent.toStdString());
        const CleanupSource *source = find(sources, parent);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->category, CleanupCategory::AppCache);
        EXPECT_EQ(source->label, parent.section(u'/', -1));
        // A parent's size is the sum of its listed subfolders, not of the whole folder. Only Plain
        // has both, so its expected size is Cache plus "Code Cache", while the others have Cache
        // alone.
        qint64 bytes = duBytes(parent + u"/Cache"_s);
        if (parent.endsWith(u"Plain"_s))
            bytes += duBytes(parent + u"/Code Cache"_s);
        EXPECT_EQ(source->bytes, bytes);
        // Compared in whole seconds, so a fraction that the file system keeps but the frame lacks
        // does not matter.
        EXPECT_EQ(source->lastModified.toSecsSinceEpoch(), QFileInfo(parent).lastModified().toSecsSinceEpoch());
        EXPECT_TRUE(source->readable);
    }
}

TEST_F(SourceDiscoveryTest, WalksMeasureRealFoldersAsDuDoes)
{
    // Names that must each reach du as one argument.
    const QStringList odd = {
        u".cache/a b"_s, u".cache/say \"hi\" 'q'"_s, u".cache/$HOME"_s, u".cache/-rf"_s, u".cache/line\nfeed"_s
    };
    for (const QString &name : odd)
        ASSERT_TRUE(allocatedFolder(home(name), kBig));
    // Small has 1 MiB and must be left out by the floor. The npm cache has just 3 MiB but must be
    // listed, because the floor holds for the walks and not for the table of developer caches.
    ASSERT_TRUE(allocatedFolder(home(u".cache/Small"_s), 1024 * 1024));
    ASSERT_TRUE(allocatedFolder(home(u".npm/_cacache"_s), 3 * 1024 * 1024));
    ASSERT_TRUE(allocatedFolder(home(u".gradle/cache"_s), kBig));
    // A link planted among the caches is never followed, however large its target.
    ASSERT_TRUE(allocatedFolder(home(u"elsewhere"_s), kBig));
    ASSERT_TRUE(QFile::link(home(u"elsewhere"_s), home(u".cache/planted"_s)));
    ASSERT_TRUE(QFile::link(home(u"elsewhere"_s), home(u".linked"_s)));

    const QList<CleanupSource> sources = CleanupDiscovery::discoverSources(context(home())).result();
    QStringList expected = { home(u".npm/_cacache"_s) };
    for (const QString &name : odd)
        expected << home(name);
    expected << home(u".gradle/cache"_s);
    QStringList found = pathsOf(sources);
    // The table comes first and the hidden folders' caches last. These two places are checked
    // before sorting; the order of the odd names in between is left open here.
    EXPECT_EQ(found.first(), home(u".npm/_cacache"_s));
    EXPECT_EQ(found.last(), home(u".gradle/cache"_s));
    found.sort();
    expected.sort();
    ASSERT_EQ(found, expected);
    for (const CleanupSource &source : sources) {
        SCOPED_TRACE(source.path.toStdString());
        EXPECT_EQ(source.bytes, duBytes(source.path));
        EXPECT_EQ(source.lastModified, QFileInfo(source.path).lastModified().toUTC());
    }
    EXPECT_EQ(find(sources, home(u".npm/_cacache"_s))->category, CleanupCategory::DevCache);
    EXPECT_EQ(find(sources, home(u".npm/_cacache"_s))->label, u"npm cache"_s);
    EXPECT_EQ(find(sources, home(u".gradle/cache"_s))->label, u".gradle cache"_s);
    EXPECT_EQ(find(sources, home(u".cache/a b"_s))->category, CleanupCategory::Cache);
    EXPECT_EQ(find(sources, home(u".cache/a b"_s))->label, u"a b"_s);
}

TEST_F(SourceDiscoveryTest, FoldersMeasuredSideBySideKeepTheirOrderWhateverDuFinishesFirst)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one hardware thread: folders are measured one after another";
    // A du stand-in that takes only -sk <path> and reads the folder's size from its "kib"
    // file. For the first cache folder it answers only once the last folder of the walks has
    // been measured, and the service prints its frame only then too: both hold while the
    // rest is measured, so the answers come out of order.
    const QString last = home(u".tool/Caches"_s);
    const QString marker = home(u"last-measured"_s);
    // Looks for the marker up to 1500 times, 0.02 seconds apart, so about 30 seconds. If it never
    // appears the script ends with code 3, and measuring one after another leads to a failed test
    // instead of an endless wait.
    const QString awaitLast = u"for i in $(seq 1500); do [ -e '"_s + marker + u"' ] && break; sleep 0.02; done\n"_s
        + u"[ -e '"_s + marker + u"' ] || exit 3\n"_s;
    // Any arguments but -sk and one path end with code 2, so a changed call to du shows up as
    // missing sizes. The marker is written after the last folder's answer has been printed, which
    // releases both a0 and the service script.
    ASSERT_TRUE(writeScript(home(u"du-standin"_s),
        u"[ \"$#\" -eq 2 ] && [ \"$1\" = -sk ] || exit 2\n"_s + u"if [ \"$2\" = '"_s + home(u".cache/a0"_s)
            + u"' ]; then\n"_s + awaitLast + u"fi\n"_s
            + u"printf '%s\\t%s\\n' \"$(cat \"$2/kib\" 2>/dev/null || echo 0)\" \"$2\"\n"_s
            + u"if [ \"$2\" = '"_s + last + u"' ]; then touch '"_s + marker + u"'; fi"_s));
    PlatformTools::setToolPathForTesting(Tool::Du, home(u"du-standin"_s));
    ASSERT_TRUE(writeScript(home(u".velmora/velmora.sh"_s), awaitLast + u"echo '{\"path\":\"/c/Service\"}'"_s));
    const auto sized = [this](const QString &relative, qint64 kib) {
        folder(relative);
        QFile file(home(relative + u"/kib"_s));
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(kib)) > 0;
    };
    // 52428800 / 1024 = 51200 KiB. The folders a1 and Caches get 51199 and must be dropped, while
    // a2 sits exactly on the limit and must stay. Caches is still measured, and that is what sets
    // the marker.
    constexpr qint64 kFloorKib = kFloor / 1024;
    ASSERT_TRUE(sized(u".npm/_cacache"_s, 3));
    ASSERT_TRUE(sized(u".cache/a0"_s, kFloorKib + 10));
    ASSERT_TRUE(sized(u".cache/a1"_s, kFloorKib - 1));
    ASSERT_TRUE(sized(u".cache/a2"_s, kFloorKib));
    ASSERT_TRUE(sized(u".cache/a3"_s, kFloorKib + 20));
    ASSERT_TRUE(sized(u".tool/cache"_s, kFloorKib + 30));
    ASSERT_TRUE(sized(u".tool/Caches"_s, kFloorKib - 1));

    const QList<CleanupSource> sources = CleanupDiscovery::discoverSources(context(home())).result();
    ASSERT_EQ(pathsOf(sources),
        (QStringList { u"/c/Service"_s,
            home(u".npm/_cacache"_s),
            home(u".cache/a0"_s),
            home(u".cache/a2"_s),
            home(u".cache/a3"_s),
            home(u".tool/cache"_s) }));
    // In the order of the list above. The service frame has no bytes field and counts 0, and the
    // npm cache keeps its 3 KiB although it is below the floor. If answers were stored in order of
    // arrival, a0 would swap its size with a later folder.
    const qint64 expectedKib[] = { 0, 3, kFloorKib + 10, kFloorKib, kFloorKib + 20, kFloorKib + 30 };
    for (qsizetype i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].path.toStdString());
        EXPECT_EQ(sources[i].bytes, expectedKib[i] * 1024);
    }
    EXPECT_EQ(sources[1].category, CleanupCategory::DevCache);
    EXPECT_EQ(sources[2].label, u"a0"_s);
    EXPECT_EQ(sources[5].label, u".tool cache"_s);
}

TEST_F(SourceDiscoveryTest, TheFloorIsFiftyMebibytes)
{
    for (const QString &name : { u".cache/Exact"_s, u".cache/Under"_s, u".tool/cache"_s, u".tool/Caches"_s })
        folder(name);
    // The sizes are given directly, so the limit can be tested to the byte. 52428800 is listed and
    // 52428799 is not, in both walks.
    const auto context = contextWithSizes(home(),
        { { home(u".cache/Exact"_s), kFloor },
            { home(u".cache/Under"_s), kFloor - 1 },
            { home(u".tool/cache"_s), kFloor },
            { home(u".tool/Caches"_s), kFloor - 1 } });
    EXPECT_EQ(pathsOf(CleanupDiscovery::cacheSources(context)), QStringList { home(u".cache/Exact"_s) });
    EXPECT_EQ(pathsOf(CleanupDiscovery::dotFolderCacheSources(context)), QStringList { home(u".tool/cache"_s) });
}

TEST_F(SourceDiscoveryTest, TheWalksLeaveTableFoldersToTheTable)
{
    const QStringList names = { u".cache/pip"_s, u".cache/Homebrew"_s, u".npm/_cacache"_s, u".cache/yarn"_s };
    // Ten times the floor, so size cannot be the reason for leaving these folders out. Both walks
    // return nothing because the table already has them.
    const QMap<QString, qint64> sizes = folders(names, 10 * kFloor);
    const auto context = contextWithSizes(home(), sizes);
    EXPECT_TRUE(CleanupDiscovery::cacheSources(context).isEmpty());
    EXPECT_TRUE(CleanupDiscovery::dotFolderCacheSources(context).isEmpty());
    const QList<CleanupSource> all = CleanupDiscovery::discoverSources(context).result();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // Exactly one entry per folder: it is neither lost between table and walk nor listed by
        // both. The category then shows that the entry is the table's.
        EXPECT_EQ(pathsOf(all).count(home(name)), 1);
        ASSERT_NE(find(all, home(name)), nullptr);
        EXPECT_EQ(find(all, home(name))->category, CleanupCategory::DevCache);
    }
}

TEST_F(SourceDiscoveryTest, TrashAndTheCacheFolderAreNoHiddenFoldersToSearch)
{
    // All folders are above the floor, so what is missing is missing because of its place. The one
    // in the trash must not appear, and those in .cache belong to the other walk.
    const QMap<QString, qint64> sizes = folders({ u".Trash/cache"_s,
                                                    u".cache/cache"_s,
                                                    u".cache/Caches"_s,
                                                    u".tool/cache"_s,
                                                    u".tool/Caches"_s,
                                                    u".tool/.cache"_s,
                                                    u".tool/_cacache"_s },
        kBig);
    const auto context = contextWithSizes(home(), sizes);
    // Every cache name of one hidden folder, in the names' order.
    EXPECT_EQ(pathsOf(CleanupDiscovery::dotFolderCacheSources(context)),
        (QStringList {
            home(u".tool/cache"_s), home(u".tool/Caches"_s), home(u".tool/_cacache"_s), home(u".tool/.cache"_s) }));
    // ~/.cache's own children are cache folders, labelled by name.
    const QList<CleanupSource> caches = CleanupDiscovery::cacheSources(context);
    // "Caches" comes before "cache" because uppercase letters sort before lowercase ones. The
    // dot-folder walk above follows its own fixed list of names instead, which begins with
    // "cache".
    EXPECT_EQ(pathsOf(caches), (QStringList { home(u".cache/Caches"_s), home(u".cache/cache"_s) }));
    EXPECT_EQ(caches.value(1).label, u"cache"_s);
}

TEST_F(SourceDiscoveryTest, OnLinuxTheTwoCacheParentsAreWalkedOnce)
{
    // Without the variable both parents come out as ~/.cache, and walking it twice would list
    // every folder twice. Once XDG_CACHE_HOME names another folder, both are walked and that one
    // comes first.
    EXPECT_EQ(CleanupDiscovery::cacheWalkParents(context(home())), QStringList { home(u".cache"_s) });
    m_env.set("XDG_CACHE_HOME", home(u"xdg-cache"_s));
    EXPECT_EQ(
        CleanupDiscovery::cacheWalkParents(context(home())), (QStringList { home(u"xdg-cache"_s), home(u".cache"_s) }));
}

TEST_F(SourceDiscoveryTest, AFolderTheServiceReportsStaysAnAppCache)
{
    folder(u".npm/_cacache"_s);
    folder(u".cache/Big"_s);
    ASSERT_TRUE(writeFrameScript(home(),
        "{\"path\":\"" + QFile::encodeName(home(u".npm/_cacache"_s)) + "\",\"bytes\":5}\n{\"path\":\""
            + QFile::encodeName(home(u".cache/Big"_s)) + "\",\"bytes\":6}\n"));
    // The seam gives other sizes than the frames: 7 against 5 and 60 MiB against 6 bytes. Getting
    // 5 back shows that the service's entry is kept and not merged with the table's. The second
    // folder stays listed at 6 bytes, so the floor does not apply to service entries.
    const auto context = contextWithSizes(home(), { { home(u".npm/_cacache"_s), 7 }, { home(u".cache/Big"_s), kBig } });
    const QList<CleanupSource> all = CleanupDiscovery::discoverSources(context).result();
    ASSERT_EQ(pathsOf(all), (QStringList { home(u".npm/_cacache"_s), home(u".cache/Big"_s) }));
    EXPECT_EQ(all[0].category, CleanupCategory::AppCache);
    EXPECT_EQ(all[0].bytes, 5);
    EXPECT_EQ(all[1].category, CleanupCategory::AppCache);
}

TEST_F(SourceDiscoveryTest, AnEmptyDeveloperCacheIsStillListedAndAMissingOneIsNot)
{
    folder(u".cargo/registry/cache"_s);
    // The seam knows no size for any folder, so the one that exists counts as 0 bytes and is still
    // listed. The other folders of the table do not exist, and only that keeps them out.
    const QList<CleanupSource> dev = CleanupDiscovery::devCacheSources(contextWithSizes(home(), {}));
    ASSERT_EQ(pathsOf(dev), QStringList { home(u".cargo/registry/cache"_s) });
    EXPECT_EQ(dev[0].bytes, 0);
    EXPECT_EQ(dev[0].label, u"Cargo registry cache"_s);
}

TEST_F(SourceDiscoveryTest, DuOutputReading)
{
    struct Case {
        QByteArray output;
        std::optional<qint64> bytes;
    };
    // The number before the path is in KiB, so 12 gives 12 x 1024 = 12288. Spaces and tabs around
    // it and a sign are accepted. Other characters after the digits, a number beyond 64 bits,
    // empty output and bytes that are not UTF-8 give no value, which differs from a size of 0.
    const Case cases[] = {
        { "1024\t/x\n", 1048576 },
        { "  12 \t/x\n", 12288 },
        { "+3\t/x", 3072 },
        { "-1\t/x", -1024 },
        { "\t\t5\t/x", 5120 },
        { "", std::nullopt },
        { "abc\t/x", std::nullopt },
        { "12k\t/x", std::nullopt },
        { "99999999999999999999\t/x", std::nullopt },
        { "\xff\xfe\t/x", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        EXPECT_EQ(CleanupDiscovery::bytesFromDiskUsageOutput(c.output), c.bytes);
    }
}

TEST_F(SourceDiscoveryTest, AHangingDuEndsAtItsLimitWithNoSize)
{
    // 300 seconds at this scale are 3; the stand-in ignores the terminate request, so only
    // the kill 2 seconds later ends it.
    m_env.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
    ASSERT_TRUE(writeScript(home(u"hanging-du"_s), u"trap '' TERM\necho \"1024\t$2\"\nwhile :; do sleep 0.2; done"_s));
    PlatformTools::setToolPathForTesting(Tool::Du, home(u"hanging-du"_s));
    folder(u".cache/Stuck"_s);
    EXPECT_EQ(CleanupDiscovery::diskUsageBytes(home(u".cache/Stuck"_s)), 0);
    // The walk goes on past it.
    EXPECT_TRUE(CleanupDiscovery::cacheSources(context(home())).isEmpty());
}

TEST(SourceDiscoveryAsUserTest, AnUnreadableSubfolderCountsForDiscoveryButNotForTheProbe)
{
    if (TestUser::isChild()) {
        const QString folder = QDir::homePath() + u"/.cache/Part"_s;
        ASSERT_TRUE(allocatedFolder(folder + u"/open"_s, 2 * 1024 * 1024));
        ASSERT_TRUE(allocatedFolder(folder + u"/locked"_s, 4096));
        // With no permissions at all du cannot look inside and reports an error, yet it still
        // prints a total for the rest. Root would be able to read the folder, which is why this
        // part runs in the child process as the test user.
        ASSERT_TRUE(QFile::setPermissions(folder + u"/locked"_s, QFileDevice::Permissions()));
        const qint64 measured = CleanupDiscovery::diskUsageBytes(folder);
        EXPECT_GE(measured, 2 * 1024 * 1024);
        // Discovery takes the partial total as it stands. The size helps to pick candidates here,
        // so a folder that is partly unreadable is still worth listing.
        EXPECT_EQ(measured, duBytes(folder));
        CloudUsageProbe probe;
        probe.refresh({ folder });
        // The refresh goes on in the background and reports through the event loop, so the wait
        // has to keep that loop turning before the sizes are read.
        ASSERT_TRUE(QTest::qWaitFor([&probe] { return !probe.isRefreshing(); }, 30000));
        // The path must be present but without a size. Looking only at the value would not be
        // enough, since a path that was never probed also gives an empty one.
        ASSERT_TRUE(probe.sizesByPath().contains(folder));
        EXPECT_FALSE(probe.sizesByPath().value(folder).has_value());
        // The folder gets its permissions back so that it can be emptied and removed afterwards.
        // The return then keeps the child from reaching the rerun below, which is meant for the
        // parent.
        QFile::setPermissions(
            folder + u"/locked"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return;
    }
    CleanupFixtures::rerunAsTestUser();
}

} // namespace
