// The free-space run: its steps on a real drive, the report, the summary file and the hints.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "Service/ScriptFiles.h"
#include "Support/DriveFixture.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// The relocation test compares this list with the file's own line order using EXPECT_EQ, so a key
// that is added, dropped, renamed or moved in the summary must change at the same position here.
const QStringList kSummaryKeys { u"started_at"_s,
    u"finished_at"_s,
    u"before_free_gb"_s,
    u"after_free_gb"_s,
    u"delta_gb"_s,
    u"before_free_bytes"_s,
    u"after_free_bytes"_s,
    u"delta_bytes"_s,
    u"files_moved"_s,
    u"caches_cleaned"_s,
    u"bytes_moved"_s,
    u"bytes_cleaned"_s,
    u"cloud_evicted"_s,
    u"cloud_bytes_freed"_s,
    u"include_cloud_evict"_s,
    u"apps_gb"_s,
    u"documents_gb"_s,
    u"desktop_gb"_s,
    u"apfs_snapshot_count"_s,
    u"user_has_cache_rule"_s };

// The summary's keys in order, and its values by key.
QMap<QString, QString> summaryOf(const ScriptHarness &script, QStringList *order = nullptr)
{
    // A QMap sorts by key and so loses the order of the file; that is why a caller who cares about
    // order passes a list as well. A file that can't be read gives an empty map, and looking up an
    // absent key then gives an empty string, which fails a comparison with "0".
    QMap<QString, QString> values;
    for (const QString &line :
        script.readFile(script.statePath(u"last-free-space.txt"_s)).split(u'\n', Qt::SkipEmptyParts)) {
        // Only the first equals sign separates key from value, so a value that holds another one
        // stays whole.
        values.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        if (order)
            *order << line.section(u'=', 0, 0);
    }
    return values;
}

// Fixture for runs that start from a temporary home and, where the machine offers one, a drive. A
// test lays out files first, then writes the config, then runs the script, and reads the outcome
// from the output, the state files and what is left on disk.
class FreeSpaceTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // scutil would otherwise report the name of the machine running the tests. The fixed
        // answer Lab matches the end of the VELM-Lab folder made in withDrive.
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        // A fixed hour keeps the time of day at which the suite runs out of the results.
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
    }
    // Prepares the drive as a managed one: the working folder plus its marker file. Tests that
    // expect a relocation, or a rule to be applied in Step 1, call it before the run.
    void withDrive()
    {
        QDir().mkpath(m_drive.path() + u"/VELM-Lab"_s);
        ScriptFiles::write(m_drive.path() + u"/VELM-Lab/.tandrel-managed"_s, 10);
    }
    // Writes the whole config anew, so a second call replaces the first. The rules land inside the
    // RULES=( ) array and each needs its own quotes and line end; "extra" follows after the
    // closing bracket. The text is bash, so a $HOME inside a rule is left for the shell to expand.
    void configure(const QString &rules, const QString &extra = {})
    {
        // Without a drive the config names a folder in the home that is not created here, so the
        // script still gets a path, just one with nothing mounted at it.
        const QString nvme = m_drive.isAvailable() ? m_drive.path() : m_home.file(u"no-drive"_s);
        m_script.writeConfig(
            u"NVMe=\""_s + nvme + u"\"\nAPP_CACHE_SAFE_DIRS=(Cache)\nRULES=(\n"_s + rules + u")\n"_s + extra);
    }
    // Creates a file below the temporary home and returns its full path. The age in days is what
    // the rules' 30-day limits are tested against; 0 leaves it new.
    QString file(const QString &relative, qint64 size, int ageDays = 0)
    {
        return ScriptFiles::write(m_home.file(relative), size, ageDays);
    }
    QMap<QString, QString> summary(QStringList *order = nullptr) const
    {
        return summaryOf(m_script, order);
    }
    QString fileText(const QString &name) const
    {
        return m_script.readFile(m_script.statePath(name));
    }

    // May be unavailable on a given machine. Tests that can't do without it begin with
    // VELMORA_REQUIRE_DRIVE; the others must work either way.
    DriveFixture m_drive;
};

} // namespace

// The full run with both steps having work: one download 60 days old against a 30-day archive
// rule, and two cache files that no rule mentions. The report and the summary must therefore agree
// on 1 file moved and 2 caches cleaned.
TEST_F(FreeSpaceTest, RelocatesCleansAndSummarisesFromTheBatch)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    withDrive();
    const QString old = file(u"Downloads/old.iso"_s, 200000, 60);
    // Measured before the run, because the file is gone from this path afterwards. The expected
    // figure is the disk usage, which can differ from the 200000 bytes written.
    const qint64 oldBytes = ScriptFiles::duBytes(old);
    file(u".cache/AppA/Cache/c1"_s, 30000);
    file(u".cache/AppA/Cache/c2"_s, 30000);
    // Both cache files have the same size, so measuring one and doubling it gives the total the
    // summary should show.
    const qint64 cacheBytes = ScriptFiles::duBytes(m_home.file(u".cache/AppA/Cache/c1"_s)) * 2;
    configure(u"\"archive_old|$HOME/Downloads|Archive|30|\"\n"_s);
    // Nobody holds the file or the caches: the in-use probe's own answers are the conditions
    // tests' (a real lsof beside a loaded machine's other work can outlast the probe, which then
    // keeps the item).
    m_script.fakeTool(u"LSOF"_s, u"exit 1"_s);

    const auto result = m_script.run({ u"free-space"_s });
    ASSERT_EQ(result.status, 0) << result.output.toStdString();
    const QString out = result.output;
    EXPECT_TRUE(out.startsWith(u"Free Up Space — started at "_s)) << out.toStdString();
    // With no cloud setting in the config the run announces two steps, not three; the absence of
    // "Step 3/" below confirms it.
    EXPECT_TRUE(
        out.contains(u"\n"_s + QString(40, u'-') + u"\n\nStep 1/2 — Relocating rule-matched paths to NVMe\n"_s));
    EXPECT_TRUE(out.contains(u"\n\nStep 2/2 — Cleaning app caches\n"_s));
    EXPECT_FALSE(out.contains(u"Step 3/"_s));
    EXPECT_TRUE(out.contains(u"\n  Files relocated to NVMe: 1\n  App caches cleaned: 2\n"_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"\nFree Up Space — finished at "_s));
    // The free space is that of a real disk and can change under the test, so only the shape of
    // the line is checked: a signed number or ±0 for the difference.
    EXPECT_TRUE(
        out.contains(QRegularExpression(u"\n  Internal free: \\d+ GB → \\d+ GB  \\(Δ (\\+\\d+|-\\d+|±0) GB\\)\n"_s)));
    EXPECT_FALSE(out.contains(u"Nothing to do"_s));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_FALSE(QFile::exists(m_home.file(u".cache/AppA/Cache/c1"_s)));

    QStringList order;
    const auto values = summary(&order);
    // Checks the complete key list as well as its order, so an unexpected extra line in the
    // summary fails here too.
    EXPECT_EQ(order, kSummaryKeys);
    EXPECT_EQ(values[u"files_moved"_s], u"1"_s);
    EXPECT_EQ(values[u"bytes_moved"_s].toLongLong(), oldBytes);
    EXPECT_EQ(values[u"caches_cleaned"_s], u"2"_s);
    EXPECT_EQ(values[u"bytes_cleaned"_s].toLongLong(), cacheBytes);
    EXPECT_EQ(values[u"include_cloud_evict"_s], u"0"_s);
    EXPECT_EQ(values[u"user_has_cache_rule"_s], u"0"_s);
    EXPECT_EQ(values[u"cloud_evicted"_s], u"0"_s);
    // The actual amounts can't be predicted, but the three figures must fit together: the delta is
    // after minus before.
    EXPECT_EQ(values[u"delta_bytes"_s].toLongLong(),
        values[u"after_free_bytes"_s].toLongLong() - values[u"before_free_bytes"_s].toLongLong());
    EXPECT_TRUE(
        QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"_s).match(values[u"started_at"_s]).hasMatch());
    EXPECT_TRUE(fileText(u"last-auto-run"_s).endsWith(u" (free-space)\n"_s));
    EXPECT_TRUE(QFile::exists(m_script.statePath(u"status.json"_s)));
    // Step 2's batch replaced Step 1's: a rollback sees only the cleaned caches.
    EXPECT_EQ(fileText(u"last-batch.tsv"_s).count(u"delete-cache\t"_s), 2);
    // The file moved in Step 1 must not appear here, although it was counted in files_moved.
    EXPECT_FALSE(fileText(u"last-batch.tsv"_s).contains(u"move\t"_s));
}

// The only cache file is 1 day old and the rule asks for 30, so Step 1 cleans nothing. Step 2
// would normally clean caches of any age, but a user's own rule that was applied in Step 1 takes
// precedence, so the file survives and the count is 0.
TEST_F(FreeSpaceTest, ACacheRuleWithAnAgeFloorCleansNothingAndIsNotRepeated)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    withDrive();
    const QString fresh = file(u".cache/AppA/Cache/fresh"_s, 3000, 1);
    configure(u"\"app_cache_clean|-|-|30|\"\n"_s);
    const auto result = m_script.run({ u"free-space"_s });
    EXPECT_TRUE(result.output.contains(u"\n  (Step 1's app_cache_clean rule honoured the age floor — nothing eligible. "
                                       "Skipping fallback to preserve your settings.)\n"_s))
        << result.output.toStdString();
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_EQ(summary()[u"caches_cleaned"_s], u"0"_s);
    // Records that the rule exists, not that it cleaned something: here it is 1 beside a count of
    // 0.
    EXPECT_EQ(summary()[u"user_has_cache_rule"_s], u"1"_s);
    EXPECT_TRUE(result.output.contains(u"\n  Nothing to do — your system was already optimized.\n"_s));
}

// One cache file is past the 30-day floor (40 days) and one is not (1 day). A second pass in Step
// 2 would take the fresh one as well, so its survival together with a count of 1 shows that only
// the rule did the cleaning.
TEST_F(FreeSpaceTest, ACacheRuleThatCleanedIsNotRepeated)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    withDrive();
    file(u".cache/AppA/Cache/old"_s, 3000, 40);
    const QString fresh = file(u".cache/AppA/Cache/fresh"_s, 3000, 1);
    configure(u"\"app_cache_clean|-|-|30|\"\n"_s);
    const auto result = m_script.run({ u"free-space"_s });
    EXPECT_TRUE(result.output.contains(u"\n  (Already cleaned by the app_cache_clean rule in Step 1 — skipping.)\n"_s))
        << result.output.toStdString();
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_EQ(summary()[u"caches_cleaned"_s], u"1"_s);
}

// The same 30-day cache rule as above, but Step 1 is skipped without the drive and the rule is
// never applied. Step 2 then does clean, and takes the 1-day-old file. The archive rule has
// nowhere to move to, so the old download must stay.
TEST_F(FreeSpaceTest, WithoutTheDriveCachesAreStillCleanedAtAnyAge)
{
    const QString fresh = file(u".cache/AppA/Cache/fresh"_s, 3000, 1);
    const QString old = file(u"Downloads/old.iso"_s, 3000, 60);
    // Written before the drive is unplugged, so that the config names the real mount path. On a
    // machine with no drive, configure has already put in a path where nothing is mounted, which
    // tests the same situation.
    configure(u"\"app_cache_clean|-|-|30|\"\n\"archive_old|$HOME/Downloads|Archive|30|\"\n"_s);
    if (m_drive.isAvailable())
        m_drive.unplug();
    const auto result = m_script.run({ u"free-space"_s });
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output.contains(u"\n  NVMe not mounted — skipping relocation step.\n"_s))
        << result.output.toStdString();
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(old));
    EXPECT_EQ(summary()[u"caches_cleaned"_s], u"1"_s);
    EXPECT_EQ(summary()[u"files_moved"_s], u"0"_s);
    // A run that skipped relocation still succeeds and writes its summary, but it leaves no
    // last-auto-run stamp.
    EXPECT_FALSE(QFile::exists(m_script.statePath(u"last-auto-run"_s)));
}

// A pause stops the run after its heading: status 1, no cache touched, and neither the summary nor
// the last-auto-run stamp written, so a refused run can't be taken for a finished one.
TEST_F(FreeSpaceTest, APausedServiceRunsNothing)
{
    const QString fresh = file(u".cache/AppA/Cache/fresh"_s, 3000, 1);
    configure({});
    // Pausing is a separate process; the next run learns of it only through what was left in the
    // shared home.
    m_script.run({ u"pause"_s });
    const auto result = m_script.run({ u"free-space"_s });
    EXPECT_EQ(result.status, 1);
    const QStringList lines = result.output.split(u'\n', Qt::SkipEmptyParts);
    // Must be an ASSERT, since the lines are indexed right after it.
    ASSERT_EQ(lines.size(), 3) << result.output.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"Free Up Space — started at "_s));
    EXPECT_EQ(lines[1], QString(40, u'-'));
    EXPECT_EQ(lines[2], u"Manager is paused — resume it first to run actions."_s);
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_FALSE(QFile::exists(m_script.statePath(u"last-free-space.txt"_s)));
    EXPECT_FALSE(QFile::exists(m_script.statePath(u"last-auto-run"_s)));
}

// One setting of the cloud options and what the run should say. Texts in "present" may contain
// $HOME, which the test replaces; texts in "absent" are searched for exactly as written. The last
// two are summary values, compared as text.
struct CloudStepCase {
    const char *name;
    QString settings;
    bool withTool;
    QStringList present;
    QStringList absent;
    QString include;
    QString evicted;
    // Found by googletest when it prints a parameter, so a failure shows the case's name instead
    // of raw bytes.
    friend void PrintTo(const CloudStepCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class FreeSpaceCloudTest : public ScriptCaseTest<CloudStepCase>
{
};

// Every case sees the same two cloud roots, an empty iCloud Drive and a Dropbox holding one file
// of 5000 bytes. Only the settings and the presence of an eviction tool differ, so the differences
// in output come from those.
TEST_P(FreeSpaceCloudTest, TheProviderListAndTheLegacySwitchChooseTheRoots)
{
    const CloudStepCase &c = GetParam();
    QDir().mkpath(m_home.file(u"Library/Mobile Documents/com~apple~CloudDocs"_s));
    ScriptFiles::write(m_home.file(u"Library/CloudStorage/Dropbox/report.pdf"_s), 5000);
    if (c.withTool)
        m_script.fakeTool(u"FILEPROVIDERCTL"_s, u"[ $# -eq 0 ] && { echo '  evict <path>'; exit 64; }\nexit 0"_s);
    // The drive path doesn't exist and there are no rules, which keeps relocation out of these
    // cases.
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\nRULES=()\n"_s + c.settings);
    const auto result = m_script.run({ u"free-space"_s });
    EXPECT_EQ(result.status, 0);
    QString expanded = result.output;
    // The temporary home isn't known when the case table is built, so $HOME is filled in here, on
    // a copy because the case itself is const.
    for (const QString &line : c.present)
        EXPECT_TRUE(result.output.contains(QString(line).replace(u"$HOME"_s, m_home.path())))
            << line.toStdString() << "\n"
            << result.output.toStdString();
    for (const QString &line : c.absent)
        EXPECT_FALSE(result.output.contains(line)) << line.toStdString();
    const auto values = summaryOf(m_script);
    EXPECT_EQ(values[u"include_cloud_evict"_s], c.include);
    EXPECT_EQ(values[u"cloud_evicted"_s], c.evicted);
}

// "ItemsCompareExactly" matches no root: "dropbox" differs from Dropbox in case, and the item
// after the comma begins with a space. The include flag is still 1, because the cloud step was
// asked for even though nothing matched. In "AnEvictingToolCounts" 5000 bytes are far below a
// megabyte, so one file is counted beside ≈ 0 MB, and that one file is enough to suppress the
// "Nothing to do" note.
INSTANTIATE_TEST_SUITE_P(Service,
    FreeSpaceCloudTest,
    ::testing::Values(CloudStepCase { "OnlyTheListedProvider",
                          u"OPTIMISE_CLOUD_PROVIDERS=Dropbox\n"_s,
                          false,
                          { u"\nStep 3/3 — Optimising cloud storage locally\n  Providers enabled: Dropbox\n"_s,
                              u"\n\n  ─ iCloud Drive  (disabled in Preferences — skipped)\n"_s,
                              u"\n\n  ─ Dropbox\nskip (no tool): $HOME/Library/CloudStorage/Dropbox\n"_s,
                              u"\n  Cloud files evicted locally: 0  (≈ 0 MB freed)\n"_s },
                          { u"evicted: "_s },
                          u"1"_s,
                          u"0"_s },
        CloudStepCase { "ItemsCompareExactly",
            u"OPTIMISE_CLOUD_PROVIDERS='dropbox, iCloud Drive'\n"_s,
            false,
            { u"  ─ Dropbox  (disabled in Preferences — skipped)\n"_s,
                u"  ─ iCloud Drive  (disabled"_s,
                u"\n  No enabled providers matched any detected cloud root — skipping.\n"_s },
            {},
            u"1"_s,
            u"0"_s },
        CloudStepCase { "LegacySwitchTakesEveryRoot",
            u"INCLUDE_CLOUD_EVICT=1\n"_s,
            false,
            { u"  Providers enabled: (all detected — legacy INCLUDE_CLOUD_EVICT=1)\n"_s,
                u"\n\n  ─ iCloud Drive\nskip (no tool): $HOME/Library/Mobile Documents/com~apple~CloudDocs\n"_s,
                u"\n\n  ─ Dropbox\nskip (no tool): "_s },
            {},
            u"1"_s,
            u"0"_s },
        CloudStepCase { "NeitherSettingGivesTwoSteps",
            u"INCLUDE_CLOUD_EVICT=0\n"_s,
            false,
            { u"Step 2/2 — Cleaning app caches\n"_s,
                u"\n  Nothing to do — your system was already optimized.\n"
                "  (Your rules matched no eligible files, and no app caches\n   needed cleanup.)\n"_s },
            { u"Step 3/"_s, u"Cloud files evicted"_s },
            u"0"_s,
            u"0"_s },
        CloudStepCase { "AnEvictingToolCounts",
            u"OPTIMISE_CLOUD_PROVIDERS=Dropbox\n"_s,
            true,
            { u"evicted: $HOME/Library/CloudStorage/Dropbox/report.pdf (5000 bytes)\n"_s,
                u"\n  Cloud files evicted locally: 1  (≈ 0 MB freed)\n"_s },
            { u"Nothing to do"_s },
            u"1"_s,
            u"1"_s }),
    CaseName {});

// The cloud step is switched on, but this home has no cloud folder, so the step reports that and
// the run goes on.
TEST_F(FreeSpaceTest, NoCloudRootsSaySo)
{
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\nINCLUDE_CLOUD_EVICT=1\n"_s);
    const auto result = m_script.run({ u"free-space"_s });
    EXPECT_TRUE(result.output.contains(u"\n  No cloud storage providers detected — skipping.\n"_s))
        << result.output.toStdString();
    // The closing note gains this clause when the cloud step was on; in
    // "NeitherSettingGivesTwoSteps" it ends after the app caches.
    EXPECT_TRUE(result.output.contains(u"  and no cloud files were downloaded locally.)\n"_s));
}

// Disk figures forced through the tool overrides: du answers for the measured folders,
// tmutil lists snapshots, diskutil gives the free space before and after.
struct HintCase {
    const char *name;
    int appsGiB;
    int documentsGiB;
    int snapshots;
    QStringList hints;
    friend void PrintTo(const HintCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class HintTest : public ScriptCaseTest<HintCase>
{
};

// The cases sit on both sides of each limit: folders at 29 GB give no hint and at 30 they do; 4
// snapshots give none and 5 do.
TEST_P(HintTest, EachHintAppearsAtItsThresholdUnderOneHeader)
{
    const HintCase &c = GetParam();
    const QString apps = m_home.file(u"Applications"_s);
    QDir().mkpath(apps);
    QDir().mkpath(m_home.file(u"Documents"_s));
    QDir().mkpath(m_home.file(u"Desktop"_s));
    m_script.setEnv(u"VL_APPS_DIR"_s, apps);
    // Answers by the third argument, so it relies on du being called with two options before the
    // path. Figures are in KiB: 30 GB becomes 30 * 1048576 = 31457280. Documents gets 5 KiB more,
    // which must not change the whole number reported. Any other path goes to the real du.
    m_script.fakeTool(u"DU"_s,
        u"case \"$3\" in\n*/Applications) echo \"$(("_s + QString::number(c.appsGiB)
            + u" * 1048576))\t$3\" ;;\n*/Documents) echo \"$(("_s + QString::number(c.documentsGiB)
            + u" * 1048576 + 5))\t$3\" ;;\n*/Desktop) echo \"$((7 * 1048576))\t$3\" ;;\n*) exec du \"$@\" ;;\nesac"_s);
    // The heading and the update snapshot added below are decoys: with 4 snapshots the tool prints
    // 6 lines, and the summary must still say 4.
    QString snapshots = u"echo 'Snapshots for disk /:'\n"_s;
    // The loop number becomes the last digit of the day, so the names stay well formed for up to 9
    // snapshots.
    for (int i = 0; i < c.snapshots; ++i)
        snapshots += u"echo com.apple.TimeMachine.2026-12-0"_s + QString::number(i + 1) + u"-101010.local\n"_s;
    m_script.fakeTool(u"TMUTIL"_s, snapshots + u"echo com.apple.os.update-1\n"_s);
    // Counts its own calls in a file, since each call is a new process. The first two answer
    // 50000000000 bytes and later ones 52000000000, so the reading before the work must be done
    // within two calls. The difference is exactly 2000000000 bytes, reported as +2 GB.
    m_script.fakeTool(u"DISKUTIL"_s,
        u"n=$(( $(cat \"$HOME/du-n\" 2>/dev/null || echo 0) + 1 )); echo $n >\"$HOME/du-n\"\n"
        "if [ \"$n\" -le 2 ]; then b=50000000000; else b=52000000000; fi\n"
        "echo \"   Volume Available Space:   50.0 GB ($b Bytes)\"\necho \"      (Important: $b Bytes, 50.0 GB)\""_s);
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s);
    const auto result = m_script.run({ u"free-space"_s });
    EXPECT_EQ(result.status, 0);
    const QString header = u"\nWant more space? A few places Velmora can't reach automatically:\n"_s;
    // However many hints apply, the header is printed once, and without hints not at all.
    EXPECT_EQ(result.output.count(header), c.hints.isEmpty() ? 0 : 1) << result.output.toStdString();
    for (const QString &hint : c.hints)
        EXPECT_TRUE(result.output.contains(hint)) << hint.toStdString() << "\n" << result.output.toStdString();
    // One bullet per hint; the other expected texts are lines inside a hint.
    const auto bullets =
        std::count_if(c.hints.begin(), c.hints.end(), [](const QString &text) { return text.startsWith(u"  • "_s); });
    // Catches a hint nobody expected. "DocumentsAtThirty" lists three texts but only the first
    // starts with a bullet, so exactly one bullet may appear in its output.
    EXPECT_EQ(result.output.count(u"  • "_s), bullets);
    EXPECT_TRUE(result.output.contains(u"  Internal free: 50 GB → 52 GB  (Δ +2 GB)\n"_s))
        << result.output.toStdString();
    const auto values = summaryOf(m_script);
    EXPECT_EQ(values[u"apps_gb"_s], QString::number(c.appsGiB));
    EXPECT_EQ(values[u"documents_gb"_s], QString::number(c.documentsGiB));
    EXPECT_EQ(values[u"desktop_gb"_s], u"7"_s);
    EXPECT_EQ(values[u"apfs_snapshot_count"_s], QString::number(c.snapshots));
    EXPECT_EQ(values[u"delta_gb"_s], u"2"_s);
    EXPECT_EQ(values[u"delta_bytes"_s], u"2000000000"_s);
}

INSTANTIATE_TEST_SUITE_P(Service,
    HintTest,
    ::testing::Values(HintCase { "NoneBelowThresholds", 29, 29, 4, {} },
        HintCase { "AppsOnly",
            40,
            0,
            4,
            { u"  • /Applications uses 40 GB — open Velmora → Apps to relocate large apps to NVMe.\n"_s } },
        HintCase { "DocumentsAtThirty",
            0,
            30,
            0,
            { u"  • Documents uses 30 GB. Two ways to reclaim it:\n      a) Open Velmora → Tier, navigate left to ~/Documents,\n"_s,
                u"         \"Optimise Mac Storage\" on. macOS will evict downloaded copies\n"_s,
                u"         subcommand the daemon used to drive.\n"_s } },
        HintCase { "AllThree",
            30,
            31,
            5,
            { u"  • /Applications uses 30 GB"_s,
                u"  • Documents uses 31 GB."_s,
                u"  • 5 APFS local snapshots present (often the bulk of System Data).\n"
                "    Run:  sudo tmutil thinlocalsnapshots / 999999999999 4\n"
                "    to thin every snapshot older than 4 hours.\n"_s } }),
    CaseName {});

// Sets no TMUTIL of its own, so it checks the answer that other tests get by default: a successful
// listing with its heading and no snapshot. Without that, their snapshot counts could depend on
// the machine.
TEST_F(FreeSpaceTest, TheTmutilStandInListsNoSnapshots)
{
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s);
    // eval loads the script first, so $TMUTIL here is the tool as the script itself resolved it.
    const auto listing = m_script.eval(u"\"$TMUTIL\" listlocalsnapshots /; echo \"status=$?\""_s);
    EXPECT_EQ(listing.output, u"Snapshots for disk /:\nstatus=0\n"_s);
    m_script.run({ u"free-space"_s });
    EXPECT_EQ(summary()[u"apfs_snapshot_count"_s], u"0"_s);
    EXPECT_EQ(summary()[u"apps_gb"_s], u"0"_s) << "no /Applications here";
}

// Covers no change and a loss; the gain, +2, is checked by HintTest. A rise of 400000000 bytes is
// less than a whole GB, so it shows as ±0 in the report and plain 0 in the summary, while
// delta_bytes keeps the exact amount.
TEST_F(FreeSpaceTest, TheDeltaLabelShowsAGainALossOrNone)
{
    struct Case {
        const char *after;
        const char *line;
        const char *deltaGb;
    };
    const Case cases[] = {
        { "50400000000", "  Internal free: 50 GB → 50 GB  (Δ ±0 GB)\n", "0" },
        { "47000000000", "  Internal free: 50 GB → 47 GB  (Δ -3 GB)\n", "-3" },
    };
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Both cases share one home, so the call counter has to start over. Otherwise the second
        // case would begin beyond its two "before" calls and read 47 GB both times.
        QFile::remove(m_home.file(u"df-n"_s));
        m_script.fakeTool(u"DISKUTIL"_s,
            u"n=$(( $(cat \"$HOME/df-n\" 2>/dev/null || echo 0) + 1 )); echo $n >\"$HOME/df-n\"\n"
            "if [ \"$n\" -le 2 ]; then b=50000000000; else b="_s
                + QString::fromLatin1(c.after)
                + u"; fi\necho \"   Volume Available Space:   50.0 GB ($b Bytes)\"\necho \"      (Important: $b Bytes, 50.0 GB)\""_s);
        const auto result = m_script.run({ u"free-space"_s });
        // The expected line holds Δ, ± and an arrow, so it must be decoded as UTF-8; the other
        // fields are plain digits.
        EXPECT_TRUE(result.output.contains(QString::fromUtf8(c.line))) << result.output.toStdString();
        EXPECT_EQ(summary()[u"delta_gb"_s], QString::fromLatin1(c.deltaGb));
        EXPECT_EQ(summary()[u"delta_bytes"_s], QString::number(QByteArray(c.after).toLongLong() - 50000000000LL));
    }
}
