/*
 * Tests the store of generated rules against a real file in a temporary home: loading, merging,
 * changing single rules, telling observers, and resetting. Rules built by the helpers are saved by
 * one store through merge(), and a second store opened on the same file shows what reached the
 * disk, so memory and file can be compared. The time comes from m_now, which the stores read
 * through a lambda, so dismissal dates and ages are exact.
 */
#include "CleanupRules/GeneratedRulesStore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// generatedAt lies ten days before kNow, so the merge tests can tell a kept date from that of a
// new proposal, which they set to kNow. The id also names the folder in the source, so rules with
// different ids have different specs.
GeneratedRule rule(const QString &id, GeneratedRuleStatus status, qint64 bytes, CleanupTier tier = CleanupTier::Two)
{
    return GeneratedRule { id,
        RuleSpec { u"delete_old"_s, u"$HOME/"_s + id, u"_N/A"_s, 30, {} },
        tier,
        u"reason of "_s + id,
        status,
        bytes,
        kNow.addDays(-10),
        std::nullopt,
        std::nullopt };
}

// Fills both dismissal fields, as dismiss() does. rule() leaves them empty even when it is given
// the Dismissed status.
GeneratedRule dismissed(const QString &id, qint64 atBytes, const QDateTime &at)
{
    GeneratedRule r = rule(id, GeneratedRuleStatus::Dismissed, atBytes);
    r.dismissedAtBytes = atBytes;
    r.dismissedAt = at;
    return r;
}

QStringList ids(const QList<GeneratedRule> &rules)
{
    QStringList list;
    for (const GeneratedRule &r : rules)
        list << r.id;
    return list;
}

class GeneratedRulesStoreTest : public ::testing::Test
{
protected:
    QString url() const
    {
        return m_home.file(u".velmora/state/generated-rules.json"_s);
    }
    // Each call makes a store that loads the file afresh. The lambda reads m_now when it is
    // called, so a test can move the time after opening.
    std::unique_ptr<GeneratedRulesStore> open()
    {
        return std::make_unique<GeneratedRulesStore>(url(), [this] { return m_now; });
    }
    // A store that has saved these rules, opened afresh.
    std::unique_ptr<GeneratedRulesStore> storeWith(const QList<GeneratedRule> &rules)
    {
        {
            // The writer is gone before the file is opened again, so the returned store knows only
            // what was saved. merge() orders by size, largest first, so indexes into rules()
            // follow the sizes and not the order of the argument.
            auto writer = open();
            writer->merge(rules);
        }
        return open();
    }
    void writeFile(const QByteArray &data)
    {
        QDir().mkpath(m_home.file(u".velmora/state"_s));
        QFile file(url());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QByteArray fileBytes() const
    {
        // Gives no bytes for an empty file as well as for one that can't be opened, so a test that
        // needs the difference has to check that the file exists.
        QFile file(url());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    nlohmann::json fileJson() const
    {
        // The last argument turns exceptions off: text that isn't JSON gives a discarded value,
        // which fails the comparison instead of throwing out of the test.
        return nlohmann::json::parse(fileBytes().toStdString(), nullptr, false);
    }
    QStringList setAside() const
    {
        return QDir(m_home.file(u".velmora/state"_s))
            .entryList({ u"generated-rules.json.unreadable-*"_s }, QDir::Files | QDir::Hidden);
    }

    TempHome m_home;
    QDateTime m_now = kNow;
};

} // namespace

TEST_F(GeneratedRulesStoreTest, WithoutAFileItStartsEmptyAndTheFirstSaveMakesTheFolders)
{
    auto store = open();
    EXPECT_TRUE(store->rules().isEmpty());
    // Opening a store writes nothing; the folder appears with the first save.
    EXPECT_FALSE(QFileInfo::exists(m_home.file(u".velmora/state"_s)));
    store->save();
    EXPECT_EQ(fileJson(), nlohmann::json::array());
    struct stat facts {
    };
    ASSERT_EQ(::stat(QFile::encodeName(url()).constData(), &facts), 0);
    // The mask 07777 drops the file type from st_mode and keeps the permission bits. 0600 lets
    // only the owner read and write the file; the folder below needs 0700 so that its owner can
    // also enter it.
    EXPECT_EQ(facts.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(m_home.file(u".velmora/state"_s)).constData(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0700u);
}

// Pretty-printed, keys sorted, dates in seconds since 2001-01-01 UTC, absent dismissals left out.
TEST_F(GeneratedRulesStoreTest, TheFileHoldsTheRulesInTheirWrittenForm)
{
    // The two dates lie on either side of the reference date. 2001-01-02 at half a second past
    // midnight is 86400 + 0.5 = 86400.5, and 2000-12-31 is one day before it, -86400.
    GeneratedRule first = rule(u"a"_s, GeneratedRuleStatus::Auto, 900, CleanupTier::One);
    first.generatedAt = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC);
    GeneratedRule second = dismissed(u"b"_s, 100, QDateTime(QDate(2000, 12, 31), QTime(0, 0), Qt::UTC));
    auto store = open();
    // The smaller rule is passed first. The merge orders by size, so the one of 900 bytes becomes
    // json[0] and the one of 100 bytes json[1].
    store->merge({ second, first });
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.contains("\n  {\n    \"bytes\": 900,\n    \"generatedAt\": 86400.5,\n    \"id\": \"a\",\n"))
        << bytes.toStdString();
    const nlohmann::json json = fileJson();
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 2u);
    EXPECT_FALSE(json[0].contains("dismissedAt"));
    EXPECT_FALSE(json[0].contains("dismissedAtBytes"));
    EXPECT_EQ(json[0]["tier"], 1);
    EXPECT_EQ(json[0]["status"], "auto");
    EXPECT_EQ(json[0]["spec"],
        (nlohmann::json { { "action", "delete_old" },
            { "ageDays", 30 },
            { "dest", "_N/A" },
            { "extras", "" },
            { "source", "$HOME/a" } }));
    EXPECT_EQ(json[1]["dismissedAt"], -86400.0);
    EXPECT_EQ(json[1]["dismissedAtBytes"], 100);
    // And it reads back equal.
    EXPECT_EQ(open()->rules(), store->rules());
}

// Each damaged rule costs only itself; what could not be read is kept aside once.
TEST_F(GeneratedRulesStoreTest, DamagedRulesAreSkippedAndTheFileIsKeptAsideOnce)
{
    nlohmann::json good1 = rule(u"g1"_s, GeneratedRuleStatus::Proposed, 5).toJson();
    // A key the store doesn't know is no damage: the rule loads, and the key is lost when the
    // store writes its own form.
    good1["unknownKey"] = "dropped at the next save";
    const nlohmann::json good2 = rule(u"g2"_s, GeneratedRuleStatus::Approved, 7).toJson();
    nlohmann::json paused = rule(u"p"_s, GeneratedRuleStatus::Proposed, 6).toJson();
    paused["status"] = "paused";
    nlohmann::json tier5 = rule(u"t"_s, GeneratedRuleStatus::Proposed, 6).toJson();
    tier5["tier"] = 5;
    // The indent of 1 differs from the store's own layout, which indents by two, so a rewrite
    // during loading would show in the byte comparison below.
    const QByteArray original = QByteArray::fromStdString(nlohmann::json { good1, paused, tier5, good2 }.dump(1));
    writeFile(original);

    auto store = open();
    EXPECT_EQ(ids(store->rules()), (QStringList { u"g1"_s, u"g2"_s }));
    EXPECT_EQ(fileBytes(), original) << "nothing is written before a change";
    store->setStatus(GeneratedRuleStatus::Approved, u"g1"_s);
    const QStringList aside = setAside();
    // Two of the four rules can't be read, yet one copy of the whole file is kept. It is made by
    // the first change, before the readable rules replace the content.
    ASSERT_EQ(aside.size(), 1);
    const QString asidePath = m_home.file(u".velmora/state/"_s + aside.first());
    QFile kept(asidePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), original);
    struct stat facts {
    };
    ASSERT_EQ(::stat(QFile::encodeName(asidePath).constData(), &facts), 0);
    // The copy holds the same rules as the file, so it has to be just as private.
    EXPECT_EQ(facts.st_mode & 07777, 0600u);
    EXPECT_FALSE(fileBytes().contains("unknownKey"));
    EXPECT_EQ(ids(open()->rules()), (QStringList { u"g1"_s, u"g2"_s }));
    store->dismiss(u"g2"_s);
    EXPECT_EQ(setAside().size(), 1) << "kept once, not at every save";
}

TEST_F(GeneratedRulesStoreTest, AFileThatIsNoArrayOfRulesLoadsNothingAndIsKeptAside)
{
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        { "not JSON", "{ this is not json" },
        { "an object", R"({"id":"x"})" },
        { "a number", "42" },
        { "empty", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one home. Copies left by the case before would raise the count checked
        // below above 1.
        for (const QString &name : setAside())
            QFile::remove(m_home.file(u".velmora/state/"_s + name));
        writeFile(c.content);
        auto store = open();
        EXPECT_TRUE(store->rules().isEmpty());
        store->merge({ rule(u"n"_s, GeneratedRuleStatus::Proposed, 1) });
        // Even the empty file counts as unreadable and is kept, because a store without rules
        // writes an empty array, not zero bytes.
        EXPECT_EQ(setAside().size(), 1);
        EXPECT_EQ(ids(open()->rules()), QStringList { u"n"_s });
    }
}

TEST_F(GeneratedRulesStoreTest, ARuleWithoutDismissalKeysLoadsWithNeither)
{
    nlohmann::json plain = rule(u"a"_s, GeneratedRuleStatus::Proposed, 1).toJson();
    nlohmann::json nulls = rule(u"b"_s, GeneratedRuleStatus::Proposed, 1).toJson();
    // For these two keys null reads like an absent key, so the rule isn't damaged and nothing is
    // set aside.
    nulls["dismissedAt"] = nullptr;
    nulls["dismissedAtBytes"] = nullptr;
    writeFile(QByteArray::fromStdString(nlohmann::json { plain, nulls }.dump()));
    auto store = open();
    ASSERT_EQ(store->rules().size(), 2);
    for (const GeneratedRule &r : store->rules()) {
        EXPECT_EQ(r.dismissedAt, std::nullopt);
        EXPECT_EQ(r.dismissedAtBytes, std::nullopt);
    }
    EXPECT_TRUE(setAside().isEmpty());
}

TEST_F(GeneratedRulesStoreTest, AnEmptyBatchKeepsEveryRuleOrderedBySize)
{
    auto store = storeWith({ rule(u"small"_s, GeneratedRuleStatus::Proposed, 10),
        rule(u"big"_s, GeneratedRuleStatus::Approved, 1000),
        rule(u"mid"_s, GeneratedRuleStatus::Dismissed, 100) });
    // With the file gone, the last check passes only if merging an empty batch saves as well.
    QFile::remove(url());
    store->merge({});
    EXPECT_EQ(ids(store->rules()), (QStringList { u"big"_s, u"mid"_s, u"small"_s }));
    EXPECT_EQ(ids(open()->rules()), (QStringList { u"big"_s, u"mid"_s, u"small"_s }));
}

TEST_F(GeneratedRulesStoreTest, MergingFollowsEachStoredRulesDecision)
{
    GeneratedRule approved = rule(u"approved"_s, GeneratedRuleStatus::Approved, 10, CleanupTier::Two);
    GeneratedRule waiting = rule(u"waiting"_s, GeneratedRuleStatus::Proposed, 20);
    GeneratedRule untouched = rule(u"untouched"_s, GeneratedRuleStatus::Auto, 30);
    auto store = storeWith({ approved, waiting, untouched });

    // Differs from the stored rule in status, size, tier, age, reason and date, so each kept or
    // replaced field can be told from the other.
    GeneratedRule newApproved = rule(u"approved"_s, GeneratedRuleStatus::Proposed, 500, CleanupTier::Three);
    newApproved.spec.ageDays = 45;
    newApproved.reason = u"new reason"_s;
    newApproved.generatedAt = kNow;
    GeneratedRule newWaiting = rule(u"waiting"_s, GeneratedRuleStatus::Auto, 40, CleanupTier::One);
    newWaiting.generatedAt = kNow;
    GeneratedRule fresh = rule(u"fresh"_s, GeneratedRuleStatus::Proposed, 5);
    store->merge({ newApproved, newWaiting, fresh });

    const QList<GeneratedRule> &rules = store->rules();
    // Ordered by the sizes after the merge: 500, 40, 30 and 5. Before it the order was untouched,
    // waiting, approved with 30, 20 and 10.
    ASSERT_EQ(ids(rules), (QStringList { u"approved"_s, u"waiting"_s, u"untouched"_s, u"fresh"_s }));
    // An active rule keeps its decision, tier and date and takes the new spec, reason and size.
    EXPECT_EQ(rules[0].status, GeneratedRuleStatus::Approved);
    EXPECT_EQ(rules[0].tier, CleanupTier::Two);
    EXPECT_EQ(rules[0].generatedAt, approved.generatedAt);
    EXPECT_EQ(rules[0].spec, newApproved.spec);
    EXPECT_EQ(rules[0].reason, u"new reason"_s);
    EXPECT_EQ(rules[0].bytes, 500);
    // A waiting suggestion becomes the newest proposal, status included.
    EXPECT_EQ(rules[1], newWaiting);
    // A rule the batch does not name stays as it was.
    EXPECT_EQ(rules[2], untouched);
    EXPECT_EQ(rules[3], fresh);
    // Approved and Auto count as active. The waiting rule took over the Auto status from its new
    // proposal, so its spec is in this list and it is no longer among the proposals.
    EXPECT_EQ(store->activeSpecs(), (QList<RuleSpec> { newApproved.spec, newWaiting.spec, untouched.spec }));
    EXPECT_EQ(ids(store->proposedRules()), QStringList { u"fresh"_s });
}

TEST_F(GeneratedRulesStoreTest, ADismissedRuleComesBackOnlyWhenOldOrTripled)
{
    // A dismissed rule returns at three times its dismissed size or after more than 182 days. From
    // 100000000 bytes, 299999999 is too small and 300000000 enough; 182 * 86400 = 15724800 seconds
    // is too early and one second more enough. Zero bytes can't triple, so there only age counts.
    // In the last case three times the size is 12000000000000000000, beyond the qint64 maximum of
    // 9223372036854775807; a product that wrapped to a negative number would bring the rule back
    // by mistake.
    const struct {
        const char *name;
        qint64 dismissedBytes;
        qint64 secondsAgo;
        qint64 proposalBytes;
        bool returns;
    } cases[] = {
        { "two days ago, not yet three times", 100000000, 2 * 86400, 299999999, false },
        { "two days ago, three times", 100000000, 2 * 86400, 300000000, true },
        { "exactly 182 days ago", 100000000, 15724800, 100, false },
        { "a second more than 182 days ago", 100000000, 15724801, 100, true },
        { "dismissed at 0 bytes, huge now", 0, 86400, 9000000000000, false },
        { "dismissed at 0 bytes, long ago", 0, 15724801, 1, true },
        { "near the 64-bit limit", 4000000000000000000, 86400, 9223372036854775807, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // storeWith() loads what is on disk before it merges, so the rule left by the case before
        // has to go first.
        QFile::remove(url());
        const GeneratedRule stored = dismissed(u"d"_s, c.dismissedBytes, kNow.addSecs(-c.secondsAgo));
        auto store = storeWith({ stored });
        // Differs from the stored rule in status, tier, date and dismissal fields, so comparing
        // whole rules shows which of the two was kept.
        GeneratedRule proposal = rule(u"d"_s, GeneratedRuleStatus::Auto, c.proposalBytes, CleanupTier::One);
        proposal.generatedAt = kNow;
        store->merge({ proposal });
        ASSERT_EQ(store->rules().size(), 1);
        EXPECT_EQ(store->rules()[0], c.returns ? proposal : stored);
    }
}

TEST_F(GeneratedRulesStoreTest, OneRuleChangesInPlaceOnTheInjectedClock)
{
    auto store = storeWith({ rule(u"a"_s, GeneratedRuleStatus::Auto, 30),
        rule(u"b"_s, GeneratedRuleStatus::Proposed, 20),
        rule(u"c"_s, GeneratedRuleStatus::Approved, 10) });
    // Set after the store was opened: the dismissal must take the time at which it happens, not
    // the time of opening.
    m_now = kNow.addSecs(1234);
    store->dismiss(u"b"_s);
    EXPECT_EQ(store->rules()[1].status, GeneratedRuleStatus::Dismissed);
    EXPECT_EQ(store->rules()[1].dismissedAt, m_now);
    EXPECT_EQ(store->rules()[1].dismissedAtBytes, 20);
    EXPECT_EQ(open()->rules(), store->rules());

    store->restore(u"b"_s);
    // Dismissing and restoring leave the rule at its index; these changes don't sort the list
    // again.
    EXPECT_EQ(ids(store->rules()), (QStringList { u"a"_s, u"b"_s, u"c"_s }));
    EXPECT_EQ(store->rules()[1].status, GeneratedRuleStatus::Proposed);
    EXPECT_EQ(store->rules()[1].dismissedAt, std::nullopt);
    EXPECT_EQ(store->rules()[1].dismissedAtBytes, std::nullopt);

    // Setting the status directly doesn't record a dismissal: the date stays empty, unlike after
    // dismiss().
    store->setStatus(GeneratedRuleStatus::Dismissed, u"c"_s);
    EXPECT_EQ(store->rules()[2].status, GeneratedRuleStatus::Dismissed);
    EXPECT_EQ(store->rules()[2].dismissedAt, std::nullopt);

    // Ages below one day are raised to 1, so 0 and -5 are both stored as 1, while 14 stays as
    // given and 1 is the lowest value kept.
    for (const auto &[days, stored] : { std::pair(0, 1), std::pair(-5, 1), std::pair(14, 14), std::pair(1, 1) }) {
        store->setAgeDays(days, u"a"_s);
        EXPECT_EQ(store->rules()[0].spec.ageDays, stored) << days;
    }
    EXPECT_EQ(open()->rules(), store->rules());
}

TEST_F(GeneratedRulesStoreTest, AnUnknownIdChangesNothingAndSavesNothing)
{
    auto store = storeWith({ rule(u"a"_s, GeneratedRuleStatus::Proposed, 1) });
    const QByteArray before = fileBytes();
    // With the file removed, a save by one of the four calls would bring it back and be noticed.
    QFile::remove(url());
    QSignalSpy will(store.get(), &GeneratedRulesStore::rulesWillChange);
    int observed = 0;
    store->observeChanges([&observed] { ++observed; });
    store->dismiss(u"nope"_s);
    store->restore(u"nope"_s);
    store->setStatus(GeneratedRuleStatus::Approved, u"nope"_s);
    store->setAgeDays(3, u"nope"_s);
    EXPECT_EQ(will.count(), 0);
    EXPECT_EQ(observed, 0);
    EXPECT_FALSE(QFile::exists(url()));
    EXPECT_EQ(ids(store->rules()), QStringList { u"a"_s });
    EXPECT_FALSE(before.isEmpty());
}

// Observers hear of a change before it happens; the notification centre's observer after.
TEST_F(GeneratedRulesStoreTest, ObserversAreToldBeforeAndAfterEveryChange)
{
    auto store = open();
    QList<qsizetype> sizesBefore;
    // Reads the list inside the signal, so it sees the state before the change.
    QObject::connect(
        store.get(), &GeneratedRulesStore::rulesWillChange, store.get(), [&] { sizesBefore << store->rules().size(); });
    QList<qsizetype> sizesAfter;
    // Counts just the rules that still wait for a decision, so a dismissal lowers the number
    // although the rule stays in the list.
    store->observeChanges([&] { sizesAfter << store->proposedRuleBytes().size(); });
    store->merge({ rule(u"a"_s, GeneratedRuleStatus::Proposed, 1), rule(u"b"_s, GeneratedRuleStatus::Proposed, 2) });
    store->dismiss(u"a"_s);
    store->reset();
    // No rules before the merge, two before the dismissal, and still two before the reset, since a
    // dismissed rule is kept.
    EXPECT_EQ(sizesBefore, (QList<qsizetype> { 0, 2, 2 }));
    EXPECT_EQ(sizesAfter, (QList<qsizetype> { 2, 1, 0 }));
    // An empty function takes the observer off, so the merge after it leaves the count at three.
    store->observeChanges({});
    store->merge({});
    EXPECT_EQ(sizesAfter.size(), 3);
}

TEST_F(GeneratedRulesStoreTest, ResetEmptiesTheListAndDeletesTheFile)
{
    auto store = storeWith({ rule(u"a"_s, GeneratedRuleStatus::Auto, 1) });
    store->reset();
    EXPECT_TRUE(store->rules().isEmpty());
    EXPECT_FALSE(QFile::exists(url()));
    // Resetting again, with no rules and no file, has to work just the same.
    store->reset();
    EXPECT_TRUE(store->rules().isEmpty());
    EXPECT_FALSE(QFile::exists(url()));
}

// Possible only by hand: both load, single-rule changes take the first, the merge keeps it.
TEST_F(GeneratedRulesStoreTest, TwoRulesWithOneIdLoadAndTheFirstIsActedOn)
{
    GeneratedRule first = rule(u"dup"_s, GeneratedRuleStatus::Proposed, 10);
    GeneratedRule second = rule(u"dup"_s, GeneratedRuleStatus::Approved, 99);
    writeFile(QByteArray::fromStdString(nlohmann::json { first.toJson(), second.toJson() }.dump()));
    auto store = open();
    // Loading neither removes a repeated id nor sorts by size: the rule of 10 bytes stays ahead of
    // the one of 99.
    ASSERT_EQ(store->rules().size(), 2);
    store->setAgeDays(60, u"dup"_s);
    EXPECT_EQ(store->rules()[0].spec.ageDays, 60);
    EXPECT_EQ(store->rules()[1].spec.ageDays, 30);
    store->merge({});
    // Even a merge with no new rules drops the repeated id. The first one stays, with its 10 bytes
    // and the age of 60 set above, though the other was larger and approved.
    ASSERT_EQ(store->rules().size(), 1);
    EXPECT_EQ(store->rules()[0].bytes, 10);
    EXPECT_EQ(store->rules()[0].spec.ageDays, 60);
}

TEST_F(GeneratedRulesStoreTest, AFolderInTheFilesPlaceMakesSavesFailQuietly)
{
    // mkpath makes a folder at the path of the JSON file itself, so the store can neither read it
    // nor put a file there.
    ASSERT_TRUE(QDir().mkpath(url()));
    auto store = open();
    store->merge({ rule(u"a"_s, GeneratedRuleStatus::Proposed, 1) });
    // The failed save doesn't undo the change in memory.
    EXPECT_EQ(ids(store->rules()), QStringList { u"a"_s });
    EXPECT_TRUE(QFileInfo(url()).isDir());
    store->reset();
    // reset() must leave the folder in place too, as it isn't the store's file.
    EXPECT_TRUE(QFileInfo(url()).isDir());
}
