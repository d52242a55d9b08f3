/*
 * Checks how CleanupDiscovery turns a found folder into a cleanup rule: classify gives a tier and
 * a reason, and makeRule takes both and returns a rule or nothing. A table of cases runs that
 * chain with a fixed home, clock and set of rows, so the results do not depend on the machine.
 * Further tests cover folders that existing rules already handle, a substitute table and the
 * built-in rows. Where Q_OS_MACOS is not defined, two more check the table derived from the
 * environment, which has to be set up first.
 */
#include "CleanupRules/CleanupDiscovery.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
// Well above the 52428800 bytes at which the cases below start to get a rule, so a case that keeps
// this default never loses its rule through size.
constexpr qint64 kGigabytes2 = 2000000000;

// These texts are compared word for word with what classify returns. They have to stay above
// kSynthesisCases, which copies them during start-up: objects at namespace scope in one file are
// initialized from top to bottom.
const QString kLeftAlone = u"On an external or system location — left alone."_s;
const QString kAppCache = u"App cache — your apps rebuild it automatically, so it's safe to clear."_s;
const QString kDevCacheReview = u"Developer cache — usually safe, but surfaced for your review first."_s;
const QString kDevData =
    u"Large developer data — moved to your external drive and linked back, so your tools keep working."_s;
const QString kDevCacheSafe = u"Developer cache that rebuilds on demand — safe to clear."_s;
const QString kCache = u"Cache folder — apps rebuild it as needed. Safe to clear; surfaced for your review."_s;
const QString kUserFolder =
    u"Holds your personal files — only ever archived (moved), never deleted, and only if you approve."_s;
const QString kClutter = u"Regenerable system clutter — safe to clear after it ages."_s;
const QString kUnknown = u"Couldn't categorize this — surfaced for your review, never auto-applied."_s;

// The rows as macOS has them, for a home of /Users/u.
CleanupDiscovery::Context macContext()
{
    // Names devCacheTable directly rather than the table of the running platform, which lets the
    // Library paths match on other systems too.
    return { u"/Users/u"_s, CleanupDiscovery::devCacheTable(), [] {
                return kNow;
            } };
}

CleanupSource source(const QString &path, CleanupCategory category, qint64 bytes = kGigabytes2)
{
    // The name is the last path component, so /Users/u/Old Projects is named Old Projects, the
    // stem of the destination expected for it.
    return CleanupSource { path, path.section(u'/', -1), bytes, kNow.addDays(-40), category, std::nullopt, true };
}

// One folder and what should come of it. The source goes to classify, which has to give tier and
// reason; those go on to makeRule, which has to give spec and status.
struct SynthesisCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and wants no duplicates.
    const char *name;
    CleanupSource source;
    // Holds back a rule that would otherwise apply at once: the two DerivedData cases differ in
    // this flag alone and end as Auto and Proposed.
    bool proposeOnly;
    CleanupTier tier;
    QString reason;
    // Empty action: no rule.
    RuleSpec spec;
    // Not compared when spec has an empty action, since the test returns before reaching it.
    GeneratedRuleStatus status;

    // GoogleTest finds this through argument-dependent lookup and prints the name of a failing
    // case instead of the raw bytes of the struct.
    friend void PrintTo(const SynthesisCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The age comes from the matching row if there is one. Homebrew is found as a plain Cache and
// keeps that category's tier and reason, yet takes 14 days from its row, while com.example.Big has
// no row and gets 30. The size floor is inclusive: 52428800 bytes, or 50 * 1024 * 1024, makes a
// rule and 52428799 does not, though tier and reason are the same for both. An app cache gets no
// rule even at 1 TiB.
const SynthesisCase kSynthesisCases[] = {
    { "DerivedData",
        source(u"/Users/u/Library/Developer/Xcode/DerivedData"_s, CleanupCategory::DevCache),
        false,
        CleanupTier::One,
        kDevCacheSafe,
        { u"delete_old"_s, u"$HOME/Library/Developer/Xcode/DerivedData"_s, u"_N/A"_s, 14, {} },
        GeneratedRuleStatus::Auto },
    { "DerivedDataProposeOnly",
        source(u"/Users/u/Library/Developer/Xcode/DerivedData"_s, CleanupCategory::DevCache),
        true,
        CleanupTier::One,
        kDevCacheSafe,
        { u"delete_old"_s, u"$HOME/Library/Developer/Xcode/DerivedData"_s, u"_N/A"_s, 14, {} },
        GeneratedRuleStatus::Proposed },
    { "Gradle",
        source(u"/Users/u/.gradle/caches"_s, CleanupCategory::DevCache),
        false,
        CleanupTier::Two,
        kDevCacheReview,
        { u"delete_old"_s, u"$HOME/.gradle/caches"_s, u"_N/A"_s, 30, {} },
        GeneratedRuleStatus::Proposed },
    { "Docker",
        source(u"/Users/u/Library/Containers/com.docker.docker/Data"_s, CleanupCategory::DevCache),
        false,
        CleanupTier::Two,
        kDevData,
        { u"archive_old"_s, u"$HOME/Library/Containers/com.docker.docker/Data"_s, u"Docker-Data"_s, 7, {} },
        GeneratedRuleStatus::Proposed },
    { "DevCacheWithoutRow",
        source(u"/Users/u/.cache/zig"_s, CleanupCategory::DevCache),
        false,
        CleanupTier::Two,
        kDevCacheReview,
        { u"delete_old"_s, u"$HOME/.cache/zig"_s, u"_N/A"_s, 30, {} },
        GeneratedRuleStatus::Proposed },
    { "CacheWithoutRow",
        source(u"/Users/u/Library/Caches/com.example.Big"_s, CleanupCategory::Cache),
        false,
        CleanupTier::Two,
        kCache,
        { u"delete_old"_s, u"$HOME/Library/Caches/com.example.Big"_s, u"_N/A"_s, 30, {} },
        GeneratedRuleStatus::Proposed },
    { "CacheWithRow",
        source(u"/Users/u/Library/Caches/Homebrew"_s, CleanupCategory::Cache),
        false,
        CleanupTier::Two,
        kCache,
        { u"delete_old"_s, u"$HOME/Library/Caches/Homebrew"_s, u"_N/A"_s, 14, {} },
        GeneratedRuleStatus::Proposed },
    { "ExactlyFiftyMiB",
        source(u"/Users/u/.npm/_cacache"_s, CleanupCategory::DevCache, 52428800),
        false,
        CleanupTier::One,
        kDevCacheSafe,
        { u"delete_old"_s, u"$HOME/.npm/_cacache"_s, u"_N/A"_s, 30, {} },
        GeneratedRuleStatus::Auto },
    { "OneByteShort",
        source(u"/Users/u/.npm/_cacache"_s, CleanupCategory::DevCache, 52428799),
        false,
        CleanupTier::One,
        kDevCacheSafe,
        {},
        GeneratedRuleStatus::Auto },
    { "AppCacheNever",
        source(u"/Users/u/Library/Caches/com.example.App"_s, CleanupCategory::AppCache, 1LL << 40),
        false,
        CleanupTier::One,
        kAppCache,
        {},
        GeneratedRuleStatus::Auto },
    { "OutsideHome",
        source(u"/opt/cache/npm"_s, CleanupCategory::DevCache),
        false,
        CleanupTier::Four,
        kLeftAlone,
        {},
        GeneratedRuleStatus::Auto },
    { "External",
        source(u"/Users/u/Volumes/x"_s, CleanupCategory::ExternalVolume),
        false,
        CleanupTier::Four,
        kLeftAlone,
        {},
        GeneratedRuleStatus::Auto },
    { "Unknown",
        source(u"/Users/u/stuff"_s, CleanupCategory::Unknown),
        false,
        CleanupTier::Three,
        kUnknown,
        {},
        GeneratedRuleStatus::Proposed },
    { "UserFolder",
        source(u"/Users/u/Old Projects"_s, CleanupCategory::UserFolder),
        false,
        CleanupTier::Three,
        kUserFolder,
        { u"archive_old"_s, u"$HOME/Old Projects"_s, u"Old Projects-Archive"_s, 90, {} },
        GeneratedRuleStatus::Proposed },
    { "Trash",
        source(u"/Users/u/.Trash"_s, CleanupCategory::Trash),
        false,
        CleanupTier::Two,
        kClutter,
        { u"delete_old"_s, u"$HOME/.Trash"_s, u"_N/A"_s, 30, {} },
        GeneratedRuleStatus::Proposed },
    { "Logs",
        source(u"/Users/u/Library/Logs"_s, CleanupCategory::Logs),
        false,
        CleanupTier::Two,
        kClutter,
        { u"delete_old"_s, u"$HOME/Library/Logs"_s, u"_N/A"_s, 30, {} },
        GeneratedRuleStatus::Proposed },
    // The home is a plain prefix for classification, but only a whole home becomes $HOME.
    { "SiblingOfHome",
        source(u"/Users/u2/.gradle/caches"_s, CleanupCategory::DevCache),
        false,
        CleanupTier::Two,
        kDevCacheReview,
        { u"delete_old"_s, u"/Users/u2/.gradle/caches"_s, u"_N/A"_s, 30, {} },
        GeneratedRuleStatus::Proposed },
    { "HomeInsideThePath",
        source(u"/Users/u/x/Users/u/.gradle/caches"_s, CleanupCategory::DevCache),
        false,
        CleanupTier::Two,
        kDevCacheReview,
        { u"delete_old"_s, u"$HOME/x/Users/u/.gradle/caches"_s, u"_N/A"_s, 30, {} },
        GeneratedRuleStatus::Proposed },
};

class SynthesisTest : public ::testing::TestWithParam<SynthesisCase>
{
};

} // namespace

// Passes makeRule the tier and reason that classify really returned, not the expected ones, so the
// two steps are tested as a chain.
TEST_P(SynthesisTest, ClassifiesAndMakesThePartsRule)
{
    const SynthesisCase &c = GetParam();
    const auto [tier, reason] = CleanupDiscovery::classify(c.source, macContext());
    EXPECT_EQ(tier, c.tier);
    EXPECT_EQ(reason, c.reason);
    const std::optional<GeneratedRule> made =
        CleanupDiscovery::makeRule(c.source, tier, reason, {}, c.proposeOnly, macContext());
    if (c.spec.action.isEmpty()) {
        EXPECT_EQ(made, std::nullopt);
        return;
    }
    ASSERT_TRUE(made.has_value());
    // The id is the path as found, while the spec has the home replaced: /Users/u/.Trash against
    // $HOME/.Trash.
    EXPECT_EQ(made->id, c.source.path);
    EXPECT_EQ(made->spec, c.spec);
    EXPECT_EQ(made->tier, c.tier);
    EXPECT_EQ(made->reason, c.reason);
    EXPECT_EQ(made->status, c.status);
    EXPECT_EQ(made->bytes, c.source.bytes);
    EXPECT_EQ(made->generatedAt, kNow);
    EXPECT_EQ(made->dismissedAt, std::nullopt);
    EXPECT_EQ(made->dismissedAtBytes, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(CleanupRules, SynthesisTest, ::testing::ValuesIn(kSynthesisCases), [](const auto &info) {
    return std::string(info.param.name);
});

// Cover is judged by whole path components, not by characters: a rule on pip covers that folder
// and what lies below it, but not pipx, although that name starts with pip.
TEST(SynthesisCoverageTest, AFolderARuleAlreadyCoversGetsNoRule)
{
    const struct {
        const char *name;
        QString path;
        QSet<QString> existing;
        bool rule;
    } cases[] = {
        { "below a covered folder", u"/Users/u/Library/Caches/pip"_s, { u"/Users/u/Library/Caches"_s }, false },
        { "the covered folder itself", u"/Users/u/Library/Caches"_s, { u"/Users/u/Library/Caches"_s }, false },
        { "a name sharing the prefix", u"/Users/u/Library/Caches/pipx"_s, { u"/Users/u/Library/Caches/pip"_s }, true },
        { "nothing covered", u"/Users/u/Library/Caches/pip"_s, {}, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CleanupSource s = source(c.path, CleanupCategory::Cache);
        // Tier, reason and size are the same for each case, so the path and the set of existing
        // folders alone decide between a rule and none.
        EXPECT_EQ(CleanupDiscovery::makeRule(s, CleanupTier::Two, kCache, c.existing, false, macContext()).has_value(),
            c.rule);
    }
}

// An archiving row without review applies at once; a row age below a week is raised to one.
TEST(SynthesisCoverageTest, RowsOfAnotherTableFollowTheSameRules)
{
    CleanupDiscovery::Context context = macContext();
    // Both rows match the end of /Users/u/big/data, so their order matters: the first match wins
    // and the result is archive_old to Big, not delete_old. Its age of 3 days comes out as 7, and
    // its last flag, false, means no review, hence tier One and status Auto.
    context.table = { DevCacheDef { u"big/data"_s, u"Big data"_s, u"archive_old"_s, u"Big"_s, 3, false },
        DevCacheDef { u"data"_s, u"Any data"_s, u"delete_old"_s, u"_N/A"_s, 5, false } };
    const CleanupSource s = source(u"/Users/u/big/data"_s, CleanupCategory::DevCache);
    const auto [tier, reason] = CleanupDiscovery::classify(s, context);
    EXPECT_EQ(tier, CleanupTier::One);
    EXPECT_EQ(reason, kDevData);
    const auto made = CleanupDiscovery::makeRule(s, tier, reason, {}, false, context);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->spec, (RuleSpec { u"archive_old"_s, u"$HOME/big/data"_s, u"Big"_s, 7, {} }));
    EXPECT_EQ(made->status, GeneratedRuleStatus::Auto);
    // This path ends in data but not in big/data, so the lookup passes over the first row and
    // takes the second.
    EXPECT_EQ(CleanupDiscovery::devCacheDef(u"/Users/u/more/data"_s, context)->label, u"Any data"_s);
}

TEST(DevCacheTableTest, HoldsTheTwentySixRowsAndLooksUpTheFirstMatch)
{
    const QList<DevCacheDef> &table = CleanupDiscovery::devCacheTable();
    // An ASSERT, because rows 0, 10 and 25 are read by index next. Adding a row changes this count
    // and may shift those positions.
    ASSERT_EQ(table.size(), 26);
    EXPECT_EQ(table[0], (DevCacheDef { u".npm/_cacache"_s, u"npm cache"_s, u"delete_old"_s, u"_N/A"_s, 30, false }));
    EXPECT_EQ(
        table[10], (DevCacheDef { u".m2/repository"_s, u"Maven repository"_s, u"delete_old"_s, u"_N/A"_s, 45, true }));
    EXPECT_EQ(table[25],
        (DevCacheDef { u"Library/Containers/com.docker.docker/Data"_s,
            u"Docker data"_s,
            u"archive_old"_s,
            u"Docker-Data"_s,
            7,
            true }));
    for (const DevCacheDef &row : table) {
        EXPECT_GE(row.ageDays, 7) << row.suffix.toStdString();
        // Compares two truth values, so it fails both for a deleting row that names a destination
        // and for an archiving row that has none.
        EXPECT_EQ(row.dest == u"_N/A"_s, row.action == u"delete_old"_s) << row.suffix.toStdString();
    }
    const auto context = macContext();
    EXPECT_EQ(CleanupDiscovery::devCacheDef(u"/Users/u/.cache/pip"_s, context)->suffix, u".cache/pip"_s);
    EXPECT_EQ(CleanupDiscovery::devCacheDef(u"/Users/u/.cache/Homebrew"_s, context)->suffix, u".cache/Homebrew"_s);
    // The pip row does not match, since the path has to end with the suffix and this one ends in
    // pipx.
    EXPECT_EQ(CleanupDiscovery::devCacheDef(u"/Users/u/Library/Caches/pipx"_s, context), std::nullopt);
    // A plain suffix: any folder whose path ends so matches.
    EXPECT_EQ(CleanupDiscovery::devCacheDef(u"/Volumes/X/.m2/repository"_s, context)->label, u"Maven repository"_s);
}

#ifndef Q_OS_MACOS
// Here the rows name the folders where this platform keeps them, and only those it has.
TEST(EffectiveTableTest, NamesEachFolderWhereThisPlatformKeepsIt)
{
    TempHome home;
    ScopedEnvironment environment;
    // With both unset the XDG defaults apply, ~/.cache and ~/.local/share, which is where the
    // expected list has its folders. This has to come before Context::current(), or values from
    // the machine running the test could end up in the table.
    environment.unset("XDG_CACHE_HOME");
    environment.unset("XDG_DATA_HOME");
    const CleanupDiscovery::Context context = CleanupDiscovery::Context::current();
    EXPECT_EQ(context.home, home.path());
    QStringList suffixes;
    for (const DevCacheDef &row : context.table) {
        suffixes << row.suffix;
        EXPECT_FALSE(row.suffix.startsWith(u"Library/"_s)) << row.suffix.toStdString();
    }
    EXPECT_EQ(suffixes,
        (QStringList { u".npm/_cacache"_s,
            u".local/share/pnpm/store"_s,
            u".cargo/registry/cache"_s,
            u".cache/Homebrew"_s,
            u".cache/pip"_s,
            u".cache/yarn"_s,
            u".cache/CocoaPods"_s,
            u".cache/go-build"_s,
            u".cache/ms-playwright"_s,
            u".cache/deno"_s,
            u".gradle/caches"_s,
            u".docker/desktop/vms"_s }));

    // ~/.cache/Homebrew is the Homebrew row, once, with its own age.
    const CleanupSource brew = source(home.file(u".cache/Homebrew"_s), CleanupCategory::DevCache);
    const auto [tier, reason] = CleanupDiscovery::classify(brew);
    EXPECT_EQ(tier, CleanupTier::One);
    const auto made = CleanupDiscovery::makeRule(brew, tier, reason, {}, false);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->spec, (RuleSpec { u"delete_old"_s, u"$HOME/.cache/Homebrew"_s, u"_N/A"_s, 14, {} }));
    EXPECT_EQ(made->status, GeneratedRuleStatus::Auto);
    EXPECT_EQ(CleanupDiscovery::devCacheDef(home.file(u".cache/Homebrew"_s))->label, u"Homebrew cache"_s);
    // A folder with no row here is a plain developer cache, reviewed first.
    EXPECT_EQ(CleanupDiscovery::classify(source(home.file(u".m2/repository"_s), CleanupCategory::DevCache)).second,
        kDevCacheReview);
}

// A cache home outside the home keeps its rows, by absolute path.
TEST(EffectiveTableTest, FollowsACacheHomeOutsideTheHome)
{
    TempHome home;
    TempHome elsewhere;
    ScopedEnvironment environment;
    environment.set("HOME", home.path());
    environment.set("XDG_CACHE_HOME", elsewhere.file(u"c"_s));
    const QList<DevCacheDef> table = CleanupDiscovery::effectiveDevCacheTable(home.path());
    const auto found =
        std::find_if(table.begin(), table.end(), [](const DevCacheDef &row) { return row.label == u"Yarn cache"_s; });
    // Stops here if the row is gone, as found would then be the end iterator and must not be
    // dereferenced.
    ASSERT_NE(found, table.end());
    // An absolute path still works as a suffix, since the folder's full path ends with itself.
    EXPECT_EQ(found->suffix, elsewhere.file(u"c/yarn"_s));
}
#endif
