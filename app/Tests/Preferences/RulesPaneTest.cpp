// The Rules pane over a real rules block: badges, floor warnings and raises, typed ages, the
// hard floor and its alert, the never-delete switch, automatic rules and the cloud section.
// After every rewrite the file must still be bash that gives the ages shown.
#include "Preferences/Views/RulesPane.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/CloudUsageProbe.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "CleanupRules/RulesArray.h"
#include "Cloud/CloudRoots.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformTools.h"
#include "Preferences/PreferencesModel.h"
#include "Preferences/Views/AutoRuleEditRow.h"
#include "Preferences/Views/CloudOptimisationSection.h"
#include "Preferences/Views/NumberField.h"
#include "Preferences/Views/RuleRowView.h"
#include "Support/FileChecks.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Upper limit for the polls in this file. QTest::qWaitFor returns as soon as its condition holds,
// so the full time is spent only when a check fails.
constexpr int kRulesWaitMs = 20000;

// Six rules with ages 30, 3, 2, 0, 10 and 45 against a floor of 7, so exactly the second, third
// and fourth lie below it. The last source is written with '\'' to get an apostrophe into a
// single-quoted bash string, and its backquotes must stay plain text. The comment inside the block
// is there to show that rewrites keep it.
const QByteArray kRulesConfig = "# Velmora service configuration\n"
                                "NVMe=/Volumes/NVMe\n"
                                "RULES=(\n"
                                "  'archive_old | $HOME/Documents/Projects | /Volumes/NVMe/Archive | 30'\n"
                                "  'archive_big | $HOME/Movies | /Volumes/NVMe/Big | 3 | 500'\n"
                                "  # a comment inside the block\n"
                                "  'delete_old | $HOME/Library/Caches/com.example | - | 2'\n"
                                "  'app_cache_clean | - | - | 0'\n"
                                "  'rsync_mirror | /srv/data | /Volumes/NVMe/Mirror | 10'\n"
                                "  'archive_old | $HOME/Bob'\\''s \"Files\" `x` | /Volumes/NVMe/B | 45'\n"
                                ")\n"
                                "MIN_AGE_HARD_FLOOR_DAYS=7\n";

// The sources and ages bash sees in the RULES array after sourcing the file, in order; none
// when the file is no longer valid bash.
using SourcedRules = QList<std::pair<QString, qint64>>;
std::optional<SourcedRules> sourcedRules(const QString &config)
{
    // The syntax check has to be a run of its own. In the second run the exit code is that of the
    // loop after `source`, so a file that fails to parse could still end with 0.
    QProcess check;
    check.start(PlatformTools::path(Tool::Bash), { u"-n"_s, config });
    if (!check.waitForFinished(10000) || check.exitCode() != 0)
        return std::nullopt;
    QProcess bash;
    // The argument after the script text becomes $0 and the config path becomes $1, so bash does
    // not parse the path as code.
    bash.start(PlatformTools::path(Tool::Bash),
        { u"-c"_s,
            u"source \"$1\" >/dev/null 2>&1; for r in \"${RULES[@]}\"; do printf '%s\\n' \"$r\"; done"_s,
            u"bash"_s,
            config });
    if (!bash.waitForFinished(10000) || bash.exitCode() != 0)
        return std::nullopt;
    SourcedRules rules;
    for (const QString &line : QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'|');
        // A large-file rule has a fifth field, so only fewer than four is an error. That gives no
        // value at all, which callers can tell from an empty but valid array.
        if (fields.size() < 4)
            return std::nullopt;
        // The hand-written lines keep "$HOME" literal inside single quotes for the service to
        // read; a rewritten line lets bash expand it.
        rules.append({ fields[1].trimmed().replace(u"$HOME"_s, QDir::homePath()), fields[3].trimmed().toLongLong() });
    }
    return rules;
}

// Builds the pane on real stores in a temporary home, with a hand-driven clock for delayed saves.
// A test first writes its configuration through openPane(), then acts on widgets and compares the
// model, the pane's rows and the file.
class RulesPaneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QDir(m_home.path()).mkpath(u".velmora/state"_s);
        m_store = std::make_unique<GeneratedRulesStore>(GeneratedRulesStore::standardUrl());
        BackgroundJobsStore::Options jobs = BackgroundJobsStore::Options::standard();
        // Keeps the jobs store from loading when it is constructed, so the tests start without
        // that work.
        jobs.loadAtStart = false;
        m_jobs = std::make_unique<BackgroundJobsStore>(jobs);
        CleanupCoordinator::Options options;
        options.store = m_store.get();
        options.jobs = m_jobs.get();
        // An already finished, empty result: the coordinator gets its answer at once and no disk
        // is searched.
        options.discover = [] {
            return QtFuture::makeReadyFuture(QList<CleanupSource>());
        };
        m_coordinator = std::make_unique<CleanupCoordinator>(std::move(options));
        // The configuration file has not been written yet at this point. openPane() writes it and
        // then makes the model read it.
        m_model = std::make_unique<PreferencesModel>(path(), &m_clock);
    }

    QString path() const
    {
        return m_home.file(u".velmora/velmora.conf"_s);
    }

    // The service script's cloud listing, as the real one prints it: label, tab, path.
    void listCloudRoots(const QList<std::pair<QString, QString>> &roots)
    {
        // Any other command ends with 64, so a wrong call cannot pass for an empty listing. Labels
        // and folders are put between single quotes as they are, so they must not contain an
        // apostrophe.
        QByteArray body = "[ \"$1\" = list-cloud-roots ] || exit 64\n";
        for (const auto &[label, folder] : roots)
            body += "printf '%s\\t%s\\n' '" + label.toUtf8() + "' '" + folder.toUtf8() + "'\n";
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u".velmora/velmora.sh"_s), body, 0755));
    }

    // The file has to be written before loadSettings(), and the settings loaded before the pane is
    // built on them. It may be called again in one test: the file is overwritten and a new pane
    // replaces the old one on the same model.
    void openPane(const QByteArray &config)
    {
        ASSERT_TRUE(TreeFiles::writeFile(path(), config, 0600));
        m_model->loadSettings();
        m_pane = std::make_unique<RulesPane>(
            *m_model, RulesPane::Stores { m_store.get(), m_coordinator.get(), &m_roots, &m_probe });
        m_pane->resize(760, 900);
        m_pane->show();
        // The tests type into fields and check visibility, so the window must really be on screen
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pane.get()));
    }

    // Gives null past the last row. Tests ask again after a change instead of keeping a pointer
    // from before it.
    RuleRowView *row(int index) const
    {
        const QList<RuleRowView *> rows = m_pane->ruleRows();
        return index < rows.size() ? rows[index] : nullptr;
    }

    QList<qint64> shownAges() const
    {
        // These are the stored ages, not the ones a rule will run with: a rule of 3 days under a
        // floor of 7 is listed as 3.
        QList<qint64> ages;
        for (const RuleRow &r : m_pane->rulesStore().rows())
            ages << r.ageDays;
        return ages;
    }

    // Empties the field and types key by key, as a user would, then commits with Return. With an
    // empty `text` this commits an emptied field, which some cases rely on.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        field->del();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The file is bash whose RULES sources and ages are those the pane shows.
    void expectFileMatchesPane()
    {
        // Must stop here when there is no value, because the optional is dereferenced below.
        // Sources are compared together with ages and in order, so a rewrite that put the right
        // age on the wrong rule would fail too.
        const std::optional<SourcedRules> rules = sourcedRules(path());
        ASSERT_TRUE(rules.has_value()) << FileChecks::contentOf(path()).toStdString();
        SourcedRules shown;
        for (const RuleRow &r : m_pane->rulesStore().rows())
            shown.append({ r.source, r.ageDays });
        EXPECT_EQ(*rules, shown);
    }

    TempHome m_home;
    ManualCareClock m_clock;
    std::unique_ptr<GeneratedRulesStore> m_store;
    std::unique_ptr<BackgroundJobsStore> m_jobs;
    std::unique_ptr<CleanupCoordinator> m_coordinator;
    CloudRoots m_roots;
    CloudUsageProbe m_probe;
    std::unique_ptr<PreferencesModel> m_model;
    std::unique_ptr<RulesPane> m_pane;
};

// Covers each kind of rule once as the pane first shows it, including an action it does not know,
// which is shown under its raw name.
TEST_F(RulesPaneTest, RowsShowTheirBadgesTitlesAndFloorWarnings)
{
    openPane(kRulesConfig);
    ASSERT_EQ(m_pane->ruleRows().size(), 6);
    EXPECT_FALSE(m_pane->showsLoadingPlaceholder());
    struct Expected {
        QString badge;
        QColor colour;
        QString title;
        QString detail;
        bool below;
    };
    // The last column is true for ages 3, 2 and 0, which are under the floor of 7. Only those rows
    // may have a warning and a raise button. Only the large-file rule has a detail line, made from
    // its fifth field.
    const Expected expected[] = {
        { u"Move (by age)"_s, QColor(0, 122, 255), u"Documents/Projects"_s, QString(), false },
        { u"Move (large files)"_s, QColor(0, 122, 255), u"Movies"_s, u"Only files larger than 500 MB"_s, true },
        { u"Delete"_s, QColor(255, 59, 48), u"Caches/com.example"_s, QString(), true },
        { u"Clean app caches"_s, QColor(175, 82, 222), u"All configured apps"_s, QString(), true },
        { u"rsync_mirror"_s, RuleRowView::tintColour(RuleRow { {}, u"x"_s }), u"/srv/data"_s, QString(), false },
        { u"Move (by age)"_s, QColor(0, 122, 255), u"Bob's \"Files\" `x`"_s, QString(), false },
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(row(i)->badgeText(), expected[i].badge);
        EXPECT_EQ(row(i)->badgeColour(), expected[i].colour);
        EXPECT_EQ(row(i)->title(), expected[i].title);
        EXPECT_EQ(row(i)->detail(), expected[i].detail);
        EXPECT_EQ(row(i)->warning(), expected[i].below ? u"Will run as 7d (floor)"_s : QString());
        EXPECT_EQ(row(i)->raiseButton() != nullptr, expected[i].below);
        if (row(i)->raiseButton())
            EXPECT_EQ(row(i)->raiseButton()->text(), u"Raise to 7d"_s);
    }
    ASSERT_NE(m_pane->raiseAllButton(), nullptr);
    // The count is that of the rows marked as below the floor, here three of six.
    EXPECT_EQ(m_pane->raiseAllButton()->text(), u"Raise 3 to 7d floor"_s);
    EXPECT_FALSE(FileChecks::contentOf(path()).isEmpty());
    EXPECT_EQ(FileChecks::contentOf(path()), kRulesConfig) << "showing the pane writes nothing";
}

TEST_F(RulesPaneTest, RaisingOneRowThenAllRewritesTheFileEachTime)
{
    openPane(kRulesConfig);
    QPushButton *raise = row(1)->raiseButton();
    ASSERT_NE(raise, nullptr);
    raise->click();
    // Only the clicked row changes, from 3 to 7. The ages 2 and 0 are still below the floor, which
    // is why the next button text counts two.
    EXPECT_EQ(shownAges(), QList<qint64>({ 30, 7, 2, 0, 10, 45 }));
    expectFileMatchesPane();
    EXPECT_EQ(row(1)->raiseButton(), nullptr);
    ASSERT_NE(m_pane->raiseAllButton(), nullptr);
    EXPECT_EQ(m_pane->raiseAllButton()->text(), u"Raise 2 to 7d floor"_s);

    m_pane->raiseAllButton()->click();
    // Raising lifts only what is below the floor: 2 and 0 become 7, while 10, 30 and 45 keep their
    // own ages.
    EXPECT_EQ(shownAges(), QList<qint64>({ 30, 7, 7, 7, 10, 45 }));
    expectFileMatchesPane();
    EXPECT_EQ(m_pane->raiseAllButton(), nullptr) << "no row is left below the floor";
    // The rewrite may replace rule lines only; the comment among them and the lines before the
    // block have to come through unchanged.
    EXPECT_TRUE(FileChecks::contentOf(path()).contains("# a comment inside the block\n"));
    EXPECT_TRUE(FileChecks::contentOf(path()).startsWith("# Velmora service configuration\nNVMe=/Volumes/NVMe\n"));
}

TEST_F(RulesPaneTest, ATypedAgeIsStoredAtLeastAtTheFloorAndBadTextIsRefused)
{
    openPane(kRulesConfig);
    struct Case {
        const char *typed;
        qint64 stored;
    };
    // The cases build on each other in one row, so their order matters. "2" is lifted to 7, "30"
    // is stored as typed, and each refused text after it must leave that 30 in place. The long
    // number does not fit 64 bits, and "1e3" is not read as 1000. The last case shows that the
    // field still accepts input after the refusals.
    const Case cases[] = {
        { "2", 7 },
        { "30", 30 },
        { "", 30 },
        { "-5", 30 },
        { "abc", 30 },
        { "99999999999999999999", 30 },
        { "1e3", 30 },
        { "8", 8 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        type(row(0)->ageField(), QString::fromLatin1(c.typed));
        EXPECT_EQ(shownAges().first(), c.stored);
        expectFileMatchesPane();
    }
}

TEST_F(RulesPaneTest, UnderAFloorOfZeroTheEffectiveFloorIsOne)
{
    QByteArray config = kRulesConfig;
    config.replace("MIN_AGE_HARD_FLOOR_DAYS=7", "MIN_AGE_HARD_FLOOR_DAYS=0");
    openPane(config);
    // A configured 0 still acts as 1. Of the six ages only the 0 in the fourth row is below that,
    // so the button counts one row.
    EXPECT_EQ(m_pane->effectiveFloor(), 1);
    EXPECT_EQ(row(3)->warning(), u"Will run as 1d (floor)"_s);
    ASSERT_NE(m_pane->raiseAllButton(), nullptr);
    EXPECT_EQ(m_pane->raiseAllButton()->text(), u"Raise 1 to 1d floor"_s);
}

// Goes through both answers to the alert and then two changes that need none. While the question
// is open the new value is only pending, and the model keeps the old one.
TEST_F(RulesPaneTest, LoweringTheHardFloorAsksFirst)
{
    openPane(kRulesConfig);
    QSignalSpy saved(m_model.get(), &PreferencesModel::saved);
    type(m_pane->hardFloorField(), u"6"_s);
    ASSERT_EQ(m_pane->pendingHardFloor(), 6);
    ASSERT_NE(m_pane->hardFloorAlert(), nullptr);
    EXPECT_TRUE(m_pane->hardFloorAlert()->isVisible());
    EXPECT_EQ(m_pane->hardFloorAlert()->text(), u"Lower the hard floor?"_s);
    EXPECT_TRUE(m_pane->hardFloorAlert()->informativeText().contains(u"Lowering it to 6 days lets"_s));
    EXPECT_EQ(m_model->hardFloorDays(), 7) << "nothing changes before the answer";
    // Buttons are found by object name, so their text can be checked separately.
    auto *keep = m_pane->hardFloorAlert()->findChild<QPushButton *>(u"keepHardFloor"_s);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->text(), u"Keep at 7 days"_s);
    keep->click();
    // The alert's answer may reach the pane only once events run, so this waits for the pending
    // value to go instead of reading it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pane->pendingHardFloor(); }, kRulesWaitMs));
    EXPECT_EQ(m_pane->hardFloorAlert(), nullptr);
    EXPECT_EQ(m_model->hardFloorDays(), 7);
    // Much longer than the 400 ms after which the other steps expect a save, so a save set off by
    // the refused change would show up in the count.
    m_clock.advance(1s);
    EXPECT_EQ(saved.count(), 0);

    type(m_pane->hardFloorField(), u"6"_s);
    ASSERT_NE(m_pane->hardFloorAlert(), nullptr);
    auto *lower = m_pane->hardFloorAlert()->findChild<QPushButton *>(u"lowerHardFloor"_s);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->text(), u"Lower to 6 days"_s);
    lower->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->hardFloorDays() == 6; }, kRulesWaitMs));
    EXPECT_EQ(m_pane->pendingHardFloor(), std::nullopt);
    EXPECT_EQ(m_pane->hardFloorNote(),
        u"Lowered below the 7-day default. Velmora may move files you edited within the last week."_s);
    // Changes reach the file after a delay measured on the manual clock. Until it is moved on,
    // only the model holds the 6.
    m_clock.advance(400ms);
    EXPECT_EQ(ConfigFile(path()).value(u"MIN_AGE_HARD_FLOOR_DAYS"_s), u"6"_s);
    expectFileMatchesPane();
    // The same rule of 3 days now runs as 6, so the warnings follow the new floor without the pane
    // being reopened.
    EXPECT_EQ(row(1)->warning(), u"Will run as 6d (floor)"_s);

    // Below 7 already: changes apply at once.
    type(m_pane->hardFloorField(), u"4"_s);
    EXPECT_EQ(m_model->hardFloorDays(), 4);
    EXPECT_EQ(m_pane->hardFloorAlert(), nullptr);
    type(m_pane->hardFloorField(), u"1000"_s);
    // Values above the range are cut to 365 instead of being refused. Raising the floor needs no
    // confirmation.
    EXPECT_EQ(m_model->hardFloorDays(), 365);
    EXPECT_EQ(m_pane->hardFloorAlert(), nullptr);
    EXPECT_EQ(m_pane->hardFloorNote(),
        u"Files modified within the last 365 days will never be moved or deleted, regardless of per-rule settings."_s);
}

TEST_F(RulesPaneTest, TheAlertTextsForOneDayAndMore)
{
    QByteArray config = kRulesConfig;
    // Starts above the 7-day default, so the alert's text can be told apart from one that merely
    // repeats the current floor.
    config.replace("MIN_AGE_HARD_FLOOR_DAYS=7", "MIN_AGE_HARD_FLOOR_DAYS=10");
    openPane(config);
    type(m_pane->hardFloorField(), u"0"_s);
    // The typed 0 is lifted to 1 before the question is asked, so the alert speaks of the value
    // that would really be stored.
    ASSERT_EQ(m_pane->pendingHardFloor(), 1);
    ASSERT_NE(m_pane->hardFloorAlert(), nullptr);
    EXPECT_EQ(m_pane->hardFloorAlert()->informativeText(),
        u"Velmora's default 7-day hard floor exists to protect files you may have edited recently. Lowering it to 1 "
        "day lets the daemon move or delete files modified within the last 1 day, based on your per-rule ages.\n\n"
        "Only lower this if you understand the risk and have independent backups."_s);
    EXPECT_EQ(m_pane->hardFloorAlert()->findChild<QPushButton *>(u"lowerHardFloor"_s)->text(), u"Lower to 1 days"_s);
    // Dismissed by any means, the pending value goes.
    m_pane->hardFloorAlert()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pane->pendingHardFloor(); }, kRulesWaitMs));
    EXPECT_EQ(m_model->hardFloorDays(), 10);
}

TEST_F(RulesPaneTest, NeverDeleteDimsDeleteRowsAndTheDeleteFloor)
{
    openPane(kRulesConfig);
    m_pane->neverDeleteSwitch()->click();
    EXPECT_TRUE(m_model->disableDelete());
    for (RuleRowView *view : m_pane->ruleRows()) {
        SCOPED_TRACE(view->badgeText().toStdString());
        // Only rows with the "Delete" badge are switched off. The row that cleans app caches stays
        // enabled at full opacity, like the moving rules.
        const bool deletes = view->badgeText() == u"Delete"_s;
        EXPECT_EQ(view->isEnabled(), !deletes);
        // The row's own figure and the effect installed on it are both checked, so that the
        // reported value and what is drawn cannot drift apart.
        EXPECT_DOUBLE_EQ(view->opacity(), deletes ? 0.4 : 1.0);
        if (deletes)
            EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect *>(view->graphicsEffect())->opacity(), 0.4);
    }
    EXPECT_FALSE(m_pane->deleteFloorLine()->isEnabled());
    EXPECT_DOUBLE_EQ(
        static_cast<QGraphicsOpacityEffect *>(m_pane->deleteFloorLine()->graphicsEffect())->opacity(), 0.5);
    m_clock.advance(400ms);
    EXPECT_EQ(ConfigFile(path()).value(u"DISABLE_DELETE"_s), u"1"_s);

    // Another setting is changed while deleting is off. The final file check then shows that
    // switching it back on does not lose the 14.
    type(m_pane->archiveFloorField(), u"14"_s);
    EXPECT_EQ(m_model->minArchiveDays(), 14);
    m_pane->neverDeleteSwitch()->click();
    EXPECT_TRUE(m_pane->deleteFloorLine()->isEnabled());
    EXPECT_TRUE(m_pane->ruleRows()[2]->isEnabled());
    m_clock.advance(400ms);
    EXPECT_EQ(ConfigFile(path()).value(u"MIN_ARCHIVE_DAYS"_s), u"14"_s);
    // Switching back writes an explicit 0; the key is not removed from the file.
    EXPECT_EQ(ConfigFile(path()).value(u"DISABLE_DELETE"_s), u"0"_s);
}

TEST_F(RulesPaneTest, AFileWithoutRulesKeepsThePlaceholder)
{
    // No rules array, an empty one, and bytes that are not valid UTF-8: all three must end in the
    // placeholder without rows or a raise button. Each round replaces the file and the pane.
    for (const QByteArray &config : { QByteArray("A=1\n"), QByteArray("RULES=(\n)\n"), QByteArray("\xff\xfe\n") }) {
        SCOPED_TRACE(config.toStdString());
        openPane(config);
        EXPECT_TRUE(m_pane->showsLoadingPlaceholder());
        EXPECT_TRUE(m_pane->ruleRows().isEmpty());
        EXPECT_EQ(m_pane->raiseAllButton(), nullptr);
    }
}

// Automatic rules live in the generated-rules store and not among the manual rows. Committing an
// age there has to update the store and then the automatic part of the configuration file.
TEST_F(RulesPaneTest, AutomaticRulesCommitOnlyWholeNumbersOfAtLeastOne)
{
    openPane(kRulesConfig);
    EXPECT_TRUE(m_pane->showsNoAutoRulesSentence());
    int reviews = 0;
    QObject observer;
    AppBus::shared().observe(u"velmora.openAutoRules"_s, &observer, [&](const BusNotification &) { ++reviews; });
    m_pane->reviewButton()->click();
    // Lets events run before the count is read, in case the bus delivers its notification through
    // the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(reviews, 1);

    GeneratedRule rule;
    rule.id = u"dev-cache"_s;
    rule.spec = RuleSpec { u"delete_old"_s, u"$HOME/Library/Caches/Tool"_s, u"-"_s, 5, QString() };
    rule.status = GeneratedRuleStatus::Auto;
    rule.tier = CleanupTier::One;
    // The pane is already open, so the new row has to come from the store's change and not from a
    // reload.
    m_store->merge({ rule });
    ASSERT_EQ(m_pane->autoRuleRows().size(), 1);
    EXPECT_FALSE(m_pane->showsNoAutoRulesSentence());
    AutoRuleEditRow *autoRow = m_pane->autoRuleRows().first();
    EXPECT_EQ(autoRow->badgeText(), u"Delete"_s);
    EXPECT_EQ(autoRow->title(), u"Tool"_s);
    // The rule is stored with "$HOME" as text, while the row shows the real folder.
    EXPECT_EQ(autoRow->displayPath(), m_home.path() + u"/Library/Caches/Tool"_s);
    EXPECT_EQ(autoRow->ageField()->text(), u"5"_s);

    // A refused text stays in the field for the user to correct, while the store keeps 5. Zero is
    // refused here, not lifted to the lowest allowed value as in the hard floor's field.
    for (const char *refused : { "0", "-3", "abc", "", "99999999999999999999" }) {
        SCOPED_TRACE(refused);
        type(m_pane->autoRuleRows().first()->ageField(), QString::fromLatin1(refused));
        EXPECT_EQ(m_store->activeRules().first().spec.ageDays, 5);
        EXPECT_EQ(m_pane->autoRuleRows().first()->ageField()->text(), QString::fromLatin1(refused)) << "stays as typed";
    }
    // The block for automatic rules has not been written yet: neither showing the rule nor the
    // refused ages touched the file.
    EXPECT_FALSE(FileChecks::contentOf(path()).contains("# >>> vl:auto-rules"));

    type(m_pane->autoRuleRows().first()->ageField(), u" 14 "_s);
    EXPECT_EQ(m_store->activeRules().first().spec.ageDays, 14);
    // Reads the file back separately from the pane. The automatic rule must be in its own list,
    // beside the six manual ones and not among them.
    RulesArray written(path());
    written.load();
    ASSERT_EQ(written.autoRows().size(), 1);
    EXPECT_EQ(written.autoRows().first().ageDays, 14);
    EXPECT_EQ(written.rows().size(), 6) << "the manual rules stay";
    type(m_pane->autoRuleRows().first()->ageField(), u"+3"_s);
    // Stored as 3 although the hard floor is 7. A manual row would have been lifted to 7, but here
    // the lower limit is 1.
    EXPECT_EQ(m_store->activeRules().first().spec.ageDays, 3);
    EXPECT_TRUE(sourcedRules(path()).has_value());
}

TEST_F(RulesPaneTest, TheLegacySwitchChoosesEveryDetectedProviderOnce)
{
    const QString icloud = m_home.file(u"Library/Mobile Documents"_s);
    const QString google = m_home.file(u"Google Drive"_s);
    const QString box = m_home.file(u"Box"_s);
    ASSERT_TRUE(QDir().mkpath(icloud));
    // Only this folder gets content, so its size can be checked against a known minimum.
    ASSERT_TRUE(TreeFiles::writeFile(icloud + u"/a.bin"_s, QByteArray(300000, 'a')));
    ASSERT_TRUE(QDir().mkpath(google));
    ASSERT_TRUE(QDir().mkpath(box));
    listCloudRoots({ { u"iCloud Drive"_s, icloud }, { u"Google Drive"_s, google }, { u"Box"_s, box } });
    // The old on/off key names no providers. It can only be turned into a choice once the listing
    // has arrived, hence the wait below.
    openPane(kRulesConfig + "INCLUDE_CLOUD_EVICT=true\n");
    CloudOptimisationSection *cloud = m_pane->cloudSection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud->providerSwitch(u"Box"_s) != nullptr; }, kRulesWaitMs));
    EXPECT_FALSE(cloud->showsNotice());
    EXPECT_EQ(m_model->enabledCloudProviders(), (std::set<QString> { u"Box"_s, u"Google Drive"_s, u"iCloud Drive"_s }));
    EXPECT_FALSE(m_model->pendingLegacyAllProviders());
    EXPECT_TRUE(cloud->providerSwitch(u"Box"_s)->isChecked());
    // With the three listed providers chosen there is nothing left for this button to add.
    EXPECT_FALSE(cloud->allButton()->isEnabled());
    m_clock.advance(400ms);
    // Names are written in the order of the set, by character code, so the capitals B and G come
    // before the small i.
    EXPECT_EQ(ConfigFile(path()).value(u"OPTIMISE_CLOUD_PROVIDERS"_s), u"Box,Google Drive,iCloud Drive"_s);

    // Measured with du: each folder gets its size, and the total covers them all.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !m_probe.isRefreshing() && !cloud->totalText().isEmpty(); }, kRulesWaitMs));
    // Two steps can lack a value: a path the probe does not know and a path without a measured
    // size both come out as no value.
    const std::optional<qint64> icloudBytes = m_probe.sizesByPath().value(icloud);
    ASSERT_TRUE(icloudBytes.has_value());
    // Disk use is counted in whole blocks, so it can exceed the file's length. With blocks of 4096
    // bytes, 300000 bytes take 74 blocks, or 303104 bytes.
    EXPECT_GE(*icloudBytes, 300000);
    EXPECT_EQ(cloud->sizeText(u"iCloud Drive"_s), CloudOptimisationSection::sizeString(*icloudBytes));
    EXPECT_TRUE(cloud->totalText().endsWith(u" of internal disk is currently caching cloud files"_s));

    // Recalculating shows the spinner in its place until du is done; the probe keeps the
    // sizes it has meanwhile.
    cloud->recalculateButton()->click();
    // Checked straight after the click, before events run, because the measurement of such small
    // folders may end quickly.
    EXPECT_TRUE(cloud->showsRecalculating());
    EXPECT_FALSE(cloud->recalculateButton()->isVisibleTo(cloud));
    EXPECT_FALSE(cloud->isMeasuring(u"iCloud Drive"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_probe.isRefreshing(); }, kRulesWaitMs));
    EXPECT_FALSE(cloud->showsRecalculating());
    EXPECT_FALSE(cloud->isMeasuring(u"iCloud Drive"_s));
    EXPECT_EQ(cloud->sizeText(u"iCloud Drive"_s), CloudOptimisationSection::sizeString(*icloudBytes));

    cloud->providerSwitch(u"Google Drive"_s)->click();
    EXPECT_EQ(m_model->enabledCloudProviders(), (std::set<QString> { u"Box"_s, u"iCloud Drive"_s }));
    EXPECT_TRUE(cloud->allButton()->isEnabled());
    EXPECT_TRUE(cloud->noneButton()->isEnabled());
    // Clearing the choice must also turn the old key to 0 in the file. If it stayed true, the next
    // start could take it as a wish for every provider again.
    cloud->noneButton()->click();
    EXPECT_TRUE(m_model->enabledCloudProviders().empty());
    EXPECT_FALSE(cloud->noneButton()->isEnabled());
    m_clock.advance(400ms);
    EXPECT_EQ(ConfigFile(path()).value(u"INCLUDE_CLOUD_EVICT"_s), u"0"_s);

    // A later list does not choose again.
    m_roots.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_probe.isRefreshing(); }, kRulesWaitMs));
    QCoreApplication::processEvents();
    // The first listing used up the old switch. If it were applied to each new listing, it would
    // undo the user's choice of none.
    EXPECT_TRUE(m_model->enabledCloudProviders().empty());
}

TEST_F(RulesPaneTest, AChosenProviderThatIsGoneKeepsAllDisabled)
{
    // The folders are listed but not created, so the probe has paths to measure and finds nothing
    // there.
    listCloudRoots({ { u"Dropbox"_s, m_home.file(u"Dropbox"_s) },
        { u"Box"_s, m_home.file(u"Box"_s) },
        { u"OneDrive"_s, m_home.file(u"OneDrive"_s) } });
    openPane(kRulesConfig + "OPTIMISE_CLOUD_PROVIDERS='Gone,Box,Dropbox'\n");
    CloudOptimisationSection *cloud = m_pane->cloudSection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud->providerSwitch(u"OneDrive"_s) != nullptr; }, kRulesWaitMs));
    EXPECT_FALSE(cloud->providerSwitch(u"OneDrive"_s)->isChecked());
    EXPECT_FALSE(cloud->allButton()->isEnabled()) << "three chosen, three listed";
    // A chosen provider that is not in the listing gets no switch, yet it still counts towards the
    // three chosen.
    EXPECT_EQ(cloud->providerSwitch(u"Gone"_s), nullptr);
    // None of the folders exists: du fails, and each cell keeps its spinner.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !m_probe.isRefreshing() && m_probe.sizesByPath().contains(m_home.file(u"Box"_s)); },
        kRulesWaitMs));
    for (const QString &label : { u"Dropbox"_s, u"Box"_s, u"OneDrive"_s })
        EXPECT_TRUE(cloud->isMeasuring(label)) << label.toStdString();
    EXPECT_TRUE(cloud->totalText().isEmpty()) << "nothing measured, no total";
    // The other button is disabled at this point and a click on it would do nothing, so the choice
    // is cleared first. Choosing the full list afterwards takes the names from the listing, which
    // drops "Gone" and adds "OneDrive".
    cloud->noneButton()->click();
    cloud->allButton()->click();
    EXPECT_EQ(m_model->enabledCloudProviders(), (std::set<QString> { u"Box"_s, u"Dropbox"_s, u"OneDrive"_s }));
}

TEST(CloudOptimisationSectionTest, SizesAreDecimalKilobytesToGigabytes)
{
    // Steps are of 1000, not 1024: 1500000 bytes are 1.5 MB. A fraction appears only when there is
    // one, so 2000000000 gives "2 GB", and thousands are grouped with a comma.
    const std::pair<qint64, QString> cases[] = {
        // Nothing cached reads as a figure in the smallest unit, like the others.
        { 0, u"0 KB"_s },
        { 300000, u"300 KB"_s },
        { 1500000, u"1.5 MB"_s },
        { 2000000000, u"2 GB"_s },
        // No terabytes: the count stays in gigabytes.
        { 3000000000000, u"3,000 GB"_s },
    };
    for (const auto &[bytes, text] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(CloudOptimisationSection::sizeString(bytes), text);
    }
}

} // namespace
