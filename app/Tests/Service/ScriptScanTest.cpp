// Storage scan and cache-source discovery: the frames, their sizes and the well-known folder table.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "Service/ScriptFiles.h"
#include "Support/ScriptHarness.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Turns output into one JSON value per line. Parsing is told not to throw, so a broken line
// becomes a discarded value that fails the expectation; it is still added, which keeps the indexes
// in step with the lines.
std::vector<json> frames(const QString &output)
{
    std::vector<json> out;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        json frame = json::parse(line.toStdString(), nullptr, false);
        EXPECT_FALSE(frame.is_discarded()) << line.toStdString();
        out.push_back(frame);
    }
    return out;
}

std::vector<std::string> keys(const json &frame)
{
    std::vector<std::string> out;
    for (auto it = frame.begin(); it != frame.end(); ++it)
        out.push_back(it.key());
    return out;
}

// Gives each test a minimal configuration, because both commands stop with status 1 when there is
// none. A test that needs other settings writes the file again and replaces this one.
class ScanTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        m_script.writeConfig(u"APP_CACHE_SAFE_DIRS=(Cache \"Code Cache\")\n"_s);
    }
    QString file(const QString &relative, qint64 size)
    {
        return ScriptFiles::write(m_home.file(relative), size);
    }
};

// nlohmann keeps keys sorted; the order on the wire is checked on the raw line.
void expectKeyOrder(const QString &line, const QStringList &order)
{
    // A key that is not found gives -1, which is not greater than -1 either, so a missing first
    // key fails just as a misplaced one does.
    qsizetype at = -1;
    for (const QString &key : order) {
        // The quotes and the colon belong to the search text, so a value that equals a key's name
        // is not taken for the key. It also means that no space may stand between key and colon.
        const qsizetype next = line.indexOf(u'"' + key + u"\":"_s);
        EXPECT_GT(next, at) << key.toStdString() << " in " << line.toStdString();
        at = next;
    }
}

} // namespace

TEST_F(ScanTest, RowsFollowTheProbeOrderWithDuSizesAndTheEndFrameAddsThemUp)
{
    file(u".cache/pip/wheels/a.whl"_s, 70000);
    // The file name holds a quote, a backslash and a line feed. It counts towards the size of its
    // probe but must not reach the output, where it could break the line.
    file(u".cache/pip/we\"ird\\na\nme/x"_s, 5000);
    file(u".npm/_cacache/index/f"_s, 30000);
    file(u"Downloads/big.iso"_s, 120000);
    file(u"Documents/notes.txt"_s, 9000);
    QFile::link(u"/nonexistent/target"_s, m_home.file(u".cache/yarn"_s));
    QFile::link(m_home.file(u"Documents"_s), m_home.file(u".cache/thumbnails"_s));

    const auto result = m_script.run({ u"scan-storage"_s });
    ASSERT_EQ(result.status, 0) << result.output.toStdString();
    const QStringList lines = result.output.split(u'\n', Qt::SkipEmptyParts);
    const auto all = frames(result.output);
    // One start frame, five rows and one end frame; the yarn link with no target adds none.
    ASSERT_EQ(all.size(), 7u) << result.output.toStdString();
    EXPECT_EQ(all.front()["phase"], "started");
    EXPECT_EQ(keys(all.front()).size(), 2u);
    expectKeyOrder(lines.first(), { u"timestamp"_s, u"phase"_s });
    EXPECT_TRUE(QString::fromStdString(all.front()["timestamp"].get<std::string>())
                    .contains(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s)));

    struct Row {
        QString relative;
        const char *label;
        bool actionable;
    };
    // The link to a missing target is skipped; the link to a folder is measured as a link.
    const Row expected[] = {
        { u".cache/pip"_s, "Pip cache", true },
        { u".npm/_cacache"_s, "npm cache", true },
        { u"Downloads"_s, "Downloads folder", true },
        { u".cache/thumbnails"_s, "Quick Look cache", true },
        { u"Documents"_s, "Documents folder", true },
    };
    qint64 total = 0;
    for (size_t i = 0; i < std::size(expected); ++i) {
        // Row 0 of the expected table is frame 1, since the start frame comes first.
        const json &row = all[i + 1];
        SCOPED_TRACE(expected[i].label);
        const QString path = m_home.file(expected[i].relative);
        EXPECT_EQ(row["path"], path.toStdString());
        EXPECT_EQ(row["label"], expected[i].label);
        EXPECT_EQ(row["actionable"], expected[i].actionable);
        // Compared with du on the same path, not with the bytes written above: disk use comes in
        // blocks and includes the folders.
        EXPECT_EQ(row["size_bytes"].get<qint64>(), ScriptFiles::duBytes(path));
        // The missing "phase" is what tells a row from the start and end frames.
        EXPECT_FALSE(row.contains("phase"));
        expectKeyOrder(lines[int(i) + 1], { u"path"_s, u"label"_s, u"size_bytes"_s, u"actionable"_s });
        total += row["size_bytes"].get<qint64>();
    }
    // Frame 4 is the thumbnails link to Documents. That folder holds a file of 9000 bytes, so a
    // size under 8192 can only be that of the link.
    EXPECT_LT(all[4]["size_bytes"].get<qint64>(), 8192) << "a link is not followed";
    const json &end = all.back();
    EXPECT_EQ(end["phase"], "done");
    EXPECT_EQ(end["probed"], 5);
    // Compared with the sum of the reported rows, so the total must cover exactly what the reader
    // has seen.
    EXPECT_EQ(end["total_bytes"].get<qint64>(), total);
    expectKeyOrder(lines.last(), { u"timestamp"_s, u"phase"_s, u"probed"_s, u"total_bytes"_s });
}

TEST_F(ScanTest, AHomeWithoutProbesGivesTwoFrames)
{
    const auto result = m_script.run({ u"scan-storage"_s });
    const auto all = frames(result.output);
    ASSERT_EQ(all.size(), 2u) << result.output.toStdString();
    EXPECT_EQ(all[1]["phase"], "done");
    EXPECT_EQ(all[1]["probed"], 0);
    EXPECT_EQ(all[1]["total_bytes"], 0);
}

// The cache folder's name holds quotes, a backslash, a line feed and a tab, and it is part of the
// reported path. An unescaped line feed would split the row, and both halves would fail to parse
// in `frames`.
TEST_F(ScanTest, AnOddCacheHomeStaysOneLineOfJson)
{
    const QString odd = m_home.file(u"odd \"q\" \\ line\nfeed\ttab"_s);
    file(u"odd \"q\" \\ line\nfeed\ttab/pip/x"_s, 4000);
    m_script.setEnv(u"XDG_CACHE_HOME"_s, odd);
    const auto result = m_script.run({ u"scan-storage"_s });
    const auto all = frames(result.output);
    ASSERT_EQ(all.size(), 3u) << result.output.toStdString();
    EXPECT_EQ(all[1]["path"], (odd + u"/pip"_s).toStdString());
}

TEST_F(ScanTest, TheFirstRowArrivesBeforeALaterProbeIsMeasured)
{
    file(u".cache/pip/x"_s, 4000);
    file(u"Documents/x"_s, 4000);
    // du of Documents waits until the reader has the first row; without it, Documents is not measured.
    m_script.fakeTool(u"DU"_s, uR"(case "$3" in
*/Documents) n=0; while [ ! -e "$HOME/first-row-read" ] && [ "$n" -lt 200 ]; do sleep 0.1; n=$((n + 1)); done
    [ -e "$HOME/first-row-read" ] || exit 1 ;;
esac
exec du "$@")"_s);
    // The reader swallows the start frame, prints the first row and only then creates the file
    // that the fake du waits for. Output held back until the end would never release it: after 200
    // waits of 0.1 s, about 20 s, du fails and the Documents row is missing. The three frames are
    // therefore two rows and the end frame.
    const auto result = m_script.eval(
        uR"(_main scan-storage | { IFS= read -r start; IFS= read -r row; printf '%s\n' "$row"; : >"$HOME/first-row-read"; cat; })"_s);
    const auto all = frames(result.output);
    ASSERT_EQ(all.size(), 3u) << result.output.toStdString();
    EXPECT_EQ(all[0]["label"], "Pip cache");
    EXPECT_EQ(all[1]["label"], "Documents folder");
    EXPECT_EQ(all[2]["probed"], 2);
}

struct WellKnownCase {
    const char *name;
    QString macRelative;
    QString linuxRelative; // empty: no equivalent here
    // GoogleTest finds this through the argument's type and prints the case name in messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const WellKnownCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class WellKnownTest : public ScriptCaseTest<WellKnownCase>
{
};

TEST_P(WellKnownTest, MapsToTheLinuxHomeOrNothing)
{
    const WellKnownCase &c = GetParam();
    // The path is put into the command text before the shell sees it. It lands inside double
    // quotes, so "Application Support" stays one argument.
    const auto result = m_script.eval(u"well_known_path \"$1\"; echo \" status=$?\""_s.replace(u"$1"_s, c.macRelative));
    // Without an equivalent the function must print nothing and return 1, so the output is the
    // status text alone. A path, when there is one, comes without a line feed and the status
    // follows on the same line.
    if (c.linuxRelative.isEmpty())
        EXPECT_EQ(result.output, u" status=1\n"_s);
    else
        EXPECT_EQ(result.output, m_home.file(c.linuxRelative) + u" status=0\n"_s);
}

// The mapping is more than a change of prefix: Yarn becomes lower case, Teams gains a folder level
// and the pnpm store moves below .local/share, while .npm and .cargo stay as they are. The last
// four have an empty target and expect status 1.
INSTANTIATE_TEST_SUITE_P(Service,
    WellKnownTest,
    ::testing::Values(WellKnownCase { "Caches", u"Library/Caches/pip"_s, u".cache/pip"_s },
        WellKnownCase { "Yarn", u"Library/Caches/Yarn"_s, u".cache/yarn"_s },
        WellKnownCase { "Homebrew", u"Library/Caches/Homebrew"_s, u".cache/Homebrew"_s },
        WellKnownCase { "QuickLook", u"Library/Caches/com.apple.QuickLook.thumbnailcache"_s, u".cache/thumbnails"_s },
        WellKnownCase { "Trash", u".Trash"_s, u".local/share/Trash/files"_s },
        WellKnownCase { "AppData", u"Library/Application Support/Code"_s, u".config/Code"_s },
        WellKnownCase {
            "Teams", u"Library/Application Support/Microsoft Teams"_s, u".config/Microsoft/Microsoft Teams"_s },
        WellKnownCase { "Npm", u".npm/_cacache"_s, u".npm/_cacache"_s },
        WellKnownCase { "Pnpm", u".pnpm-store"_s, u".local/share/pnpm/store"_s },
        WellKnownCase { "Cargo", u".cargo/registry/cache"_s, u".cargo/registry/cache"_s },
        WellKnownCase { "Gradle", u".gradle/caches"_s, u".gradle/caches"_s },
        WellKnownCase { "Documents", u"Documents"_s, u"Documents"_s },
        WellKnownCase { "Xcode", u"Library/Developer/Xcode/DerivedData"_s, {} },
        WellKnownCase { "IosBackups", u"Library/Application Support/MobileSync/Backup"_s, {} },
        WellKnownCase { "DiagnosticReports", u"Library/Logs/DiagnosticReports"_s, {} },
        WellKnownCase { "WhatsApp", u"Library/Application Support/WhatsApp"_s, {} }),
    CaseName {});

// A scan after moves to a real drive: a probe whose content already lives on the drive, as a
// link itself or as links in place of its files, is nothing to move again.
class ScanAfterMovesTest : public ScriptOnDriveTest
{
protected:
    QString file(const QString &relative, qint64 size)
    {
        return ScriptFiles::write(m_home.file(relative), size);
    }
    // The drive as the configuration names it: through a link to its mount point.
    QString configuredDrive() const
    {
        return m_home.file(u"Volumes/NVMe"_s);
    }
    // `relative`'s files copied to the drive under the per-computer folder, each one here a
    // link to its copy through `drive`, as a move leaves a folder it keeps.
    void linkedTree(const QString &relative, const QString &drive, const QStringList &files, qint64 size)
    {
        for (const QString &name : files) {
            ScriptFiles::write(m_drive.path() + u"/VELM-Lab/Home/"_s + relative + u'/' + name, size);
            const QString here = m_home.file(relative + u'/' + name);
            // Creating a link does not create its folder, and names such as "Sub/b.zip" need one.
            QDir().mkpath(QFileInfo(here).absolutePath());
            ASSERT_TRUE(QFile::link(drive + u"/VELM-Lab/Home/"_s + relative + u'/' + name, here)) << here.toStdString();
        }
    }
};

TEST_F(ScanAfterMovesTest, AFolderAlreadyOnTheDriveIsNotActionable)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    ASSERT_TRUE(QDir().mkpath(m_home.file(u"Volumes"_s)));
    ASSERT_TRUE(QFile::link(m_drive.path(), configuredDrive()));
    m_script.writeConfig(u"NVMe=\""_s + configuredDrive() + u"\"\n"_s);
    // Files at three depths, one with quotes and a line feed in its name, so links must be
    // recognised below the top level and whatever they are called.
    const QStringList files { u"a.iso"_s, u"Sub/b.zip"_s, u"Sub/Deeper/c \"d\"\ne.pdf"_s };

    // Every file a link to the drive, named as the configuration names it.
    linkedTree(u"Downloads"_s, configuredDrive(), files, 300000);
    // Links through the drive's real path, and a small file written since the move.
    linkedTree(u"Desktop"_s, m_drive.path(), files, 300000);
    // 6000 bytes stand against 3 x 300000 = 900000 already on the drive: so small a remainder must
    // not make the folder worth moving again.
    file(u"Desktop/.DS_Store"_s, 6000);
    // Links, and as much again saved here since.
    linkedTree(u"Documents"_s, m_drive.path(), { u"old.pdf"_s }, 300000);
    // 300000 bytes here equal the 300000 behind the link, so unlike the Desktop this folder still
    // has plenty to move.
    file(u"Documents/new.pdf"_s, 300000);
    // The folder itself a link to its copy on the drive.
    ScriptFiles::write(m_drive.path() + u"/VELM-Lab/Relocated/Code/state.db"_s, 400000);
    ASSERT_TRUE(QDir().mkpath(m_home.file(u".config"_s)));
    ASSERT_TRUE(QFile::link(m_drive.path() + u"/VELM-Lab/Relocated/Code"_s, m_home.file(u".config/Code"_s)));
    // Links to another folder of this disk.
    file(u"Elsewhere/cache.bin"_s, 300000);
    ASSERT_TRUE(QDir().mkpath(m_home.file(u".config/Slack"_s)));
    ASSERT_TRUE(QFile::link(m_home.file(u"Elsewhere/cache.bin"_s), m_home.file(u".config/Slack/cache.bin"_s)));
    // Links to a folder whose path only begins with the drive's.
    file(u"Volumes/NVMe-other/wheel.whl"_s, 300000);
    ASSERT_TRUE(QDir().mkpath(m_home.file(u".cache/pip"_s)));
    // The target begins with ".../NVMe" but goes on with "-other". A comparison of the bare prefix
    // would take it for the drive; only one that ends at a slash tells them apart.
    ASSERT_TRUE(QFile::link(configuredDrive() + u"-other/wheel.whl"_s, m_home.file(u".cache/pip/wheel.whl"_s)));
    // Plain files.
    file(u".npm/_cacache/index/f"_s, 30000);

    const auto result = m_script.run({ u"scan-storage"_s });
    ASSERT_EQ(result.status, 0) << result.output.toStdString();
    // The start and end frames have no "actionable" key and drop out here. Comparing the whole map
    // afterwards also catches a row that is missing or was not expected.
    std::map<std::string, bool> actionable;
    for (const json &frame : frames(result.output)) {
        if (frame.contains("actionable"))
            actionable[frame["label"].get<std::string>()] = frame["actionable"].get<bool>();
    }
    const std::map<std::string, bool> expected {
        { "Downloads folder", false },
        { "Desktop folder", false },
        { "Documents folder", true },
        { "VS Code app data", false },
        { "Slack app data", true },
        { "Pip cache", true },
        { "npm cache", true },
    };
    EXPECT_EQ(actionable, expected) << result.output.toStdString();
}

TEST_F(ScanTest, DiscoveryCountsOnlyTheSafeSubfolders)
{
    const QString a = m_home.file(u".cache/AppA"_s);
    file(u".cache/AppA/Cache/blob"_s, 50000);
    file(u".cache/AppA/Code Cache/js"_s, 20000);
    // Much larger than the two listed subfolders together, so counting the whole parent would show
    // at once in the byte check.
    file(u".cache/AppA/Profiles/big"_s, 300000);
    file(u".config/App \"B\" \\ x/Cache/x"_s, 9000);
    // A line feed cannot pass the newline-separated source list: that parent is left out (named
    // on standard error), the frames on standard output stay whole.
    file(u".config/Line\nFeed/Cache/x"_s, 9000);
    file(u".cache/NoSafe/data"_s, 9000);
    file(u"Extra/data"_s, 9000);
    // Joined to a parent, the empty entry would name the parent itself and count all of it,
    // Profiles included, so it has to be ignored. The file replaces the one from `SetUp`.
    m_script.writeConfig(u"APP_CACHE_SAFE_DIRS=(Cache \"\" \"Code Cache\")\nAPP_CACHE_PATHS=(\"$HOME/Extra\")\n"_s);

    // The two streams are kept apart because the skipped parent is named on standard error, and
    // that line would not parse as a frame.
    const auto result = m_script.runSeparated({ u"discover-sources"_s });
    ASSERT_EQ(result.status, 0) << result.output.toStdString() << result.errors.toStdString();
    EXPECT_TRUE(result.errors.contains(u"skip (name): "_s + m_home.file(u".config/Line?Feed"_s)))
        << result.errors.toStdString();
    const auto all = frames(result.output);
    // Start, AppA, App "B", Extra and end. NoSafe has no listed subfolder and gets no row, whereas
    // Extra, which has none either, is named in APP_CACHE_PATHS and appears with 0 bytes.
    ASSERT_EQ(all.size(), 5u) << result.output.toStdString();
    EXPECT_EQ(all[0]["phase"], "started");
    const json &appA = all[1];
    EXPECT_EQ(appA["path"], a.toStdString());
    EXPECT_EQ(appA["label"], "AppA");
    EXPECT_EQ(appA["bytes"].get<qint64>(),
        ScriptFiles::duBytes(a + u"/Cache"_s) + ScriptFiles::duBytes(a + u"/Code Cache"_s));
    // The time is that of the parent folder itself in whole seconds, not the newest time found
    // inside it.
    EXPECT_EQ(appA["mtime"].get<qint64>(), QFileInfo(a).lastModified().toSecsSinceEpoch());
    EXPECT_EQ(appA["category"], "appCache");
    EXPECT_EQ(appA["readable"], true);
    EXPECT_EQ(keys(appA).size(), 6u);
    expectKeyOrder(
        result.output.split(u'\n')[1], { u"path"_s, u"label"_s, u"bytes"_s, u"mtime"_s, u"category"_s, u"readable"_s });
    EXPECT_EQ(all[2]["label"], "App \"B\" \\ x");
    EXPECT_EQ(all[3]["path"], m_home.file(u"Extra"_s).toStdString());
    EXPECT_EQ(all[3]["bytes"], 0);
    EXPECT_EQ(all[3]["readable"], true);
    EXPECT_EQ(all[4]["phase"], "done");
    EXPECT_EQ(all[4]["sources"], 3);
}

TEST_F(ScanTest, DiscoveryWithoutParentsWritesStartAndEnd)
{
    const auto result = m_script.run({ u"discover-sources"_s });
    const auto all = frames(result.output);
    ASSERT_EQ(all.size(), 2u) << result.output.toStdString();
    EXPECT_EQ(all[1]["sources"], 0);
}

TEST_F(ScanTest, WithoutConfigurationNoFrameIsWritten)
{
    // `SetUp` has written a configuration, so it has to go before either command runs.
    QFile::remove(m_script.velmoraDir() + u"/velmora.conf"_s);
    for (const char *command : { "scan-storage", "discover-sources" }) {
        const auto result = m_script.run({ QString::fromLatin1(command) });
        EXPECT_EQ(result.status, 1) << command;
        // Both the start and the end frame carry "phase", so its absence shows that neither was
        // written; a plain message is still allowed.
        EXPECT_FALSE(result.output.contains(u"phase"_s)) << result.output.toStdString();
    }
}

// Needs an ordinary user, since root can read a folder of mode 000 and the source would count as
// readable.
TEST(ScanAsUserTest, AnUnreadableSafeSubfolderMakesTheSourceUnreadable)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    // The readable folder comes first in the list and the locked one second, so the later failure
    // has to mark the source without losing the bytes already counted. Standard error is dropped
    // to leave only frames for the parser.
    const TestUser::Outcome out = ScriptFiles::runAsTestUser(user, home, uR"(set -e
mkdir -p ~/.velmora ~/.cache/App/Cache/locked ~/.cache/App/Other
printf 'APP_CACHE_SAFE_DIRS=(Other Cache)\n' >~/.velmora/velmora.conf
echo data >~/.cache/App/Other/f
chmod 000 ~/.cache/App/Cache/locked
bash "$1" discover-sources 2>/dev/null)"_s);
    ASSERT_TRUE(out.finished);
    const auto all = frames(QString::fromUtf8(out.output));
    ASSERT_EQ(all.size(), 3u) << out.output.toStdString();
    EXPECT_EQ(all[1]["readable"], false);
    EXPECT_GT(all[1]["bytes"].get<qint64>(), 0) << "the readable safe subfolder still counts";
    EXPECT_EQ(all[2]["sources"], 1);
}
