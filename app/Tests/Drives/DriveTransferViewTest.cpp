// The drive transfer window over a canned service script in the test's HOME: what each answer
// of the service shows, and which commands the window runs (the script logs every call).
#include "Drives/Views/DriveTransferView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "Drives/DriveTransferModel.h"
#include "Drives/DriveTransferPicker.h"
#include "Drives/Views/SwitchConfirmation.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::saveScreenshot;

namespace
{

// Upper bound for a single wait. qWaitFor returns as soon as its condition holds, so the long
// limit only costs time when a test is failing.
constexpr int kDriveTransferViewWaitMs = 20000;

// Answers from files under ~/canned, logs each call's arguments in brackets, one call a line.
// A check of a drive whose path holds "Held" waits until ~/canned/release exists, and marks
// ~/canned/answered.<name> once it has answered.
const char *const kCannedScript = R"(#!/bin/bash
line=""
for a in "$@"; do line="$line[$a]"; done
printf '%s\n' "$line" >> "$HOME/calls.log"
canned="$HOME/canned"
case "$1" in
list-drives) cat "$canned/list-drives" ;;
transfer-check)
    case "$2" in *Held*) while [ ! -e "$canned/release" ]; do sleep 0.02; done ;; esac
    name="check.${2##*/}"
    if [ -f "$canned/$name" ]; then cat "$canned/$name"; else cat "$canned/check"; fi
    : > "$canned/answered.${2##*/}" ;;
benchmark)
    # With ~/canned/hold-benchmark: releases the held check and answers only after it has.
    if [ -e "$canned/hold-benchmark" ]; then
        : > "$canned/release"
        while [ ! -e "$canned/answered.Held" ]; do sleep 0.02; done
        sleep 0.2
    fi
    cat "$canned/benchmark" 2>/dev/null || { echo '{"error":"Path does not exist"}'; exit 1; } ;;
transfer-start)
    cat "$canned/start"
    [ -f "$canned/job" ] && cp "$canned/job" "$HOME/.velmora/state/transfer-job.json" ;;
transfer-dismiss)
    rm -f "$HOME/.velmora/state/transfer-job.json"
    echo "Transfer cleared." ;;
*) echo "unknown"; exit 64 ;;
esac
)";

// One entry of the service's drive list. The strings go into the JSON as they are, so a caller
// must already have escaped quotes and backslashes for JSON. The sizes are fixed: 1023 MB free of
// 953869 MB.
QString driveJson(const QString &name, const QString &path, const QString &location, bool current, bool marker)
{
    // All five values go in with one arg() call, which replaces the markers in a single pass, so a
    // "%1" inside a drive name would stay as it is. The two flags are written without quotes to
    // make them JSON booleans.
    return uR"({"name":"%1","path":"%2","filesystem":"ext4","protocol":"USB","removable":"Removable",)"
           uR"("location":"%3","device":"sdb1","uuid":"U","free_mb":1023,"total_mb":953869,"is_current":%4,)"
           uR"("has_marker":%5})"_s.arg(
               name, path, location, current ? u"true"_s : u"false"_s, marker ? u"true"_s : u"false"_s);
}

QString checkJson(const QString &verdict, const QString &reasons = {}, const QString &warnings = {})
{
    return uR"({"verdict":"%1","assessVerdict":"ok","freeBytes":64424509440,"sourceBytes":2600000000,)"
           uR"("destHasVelm":false,"reasons":[%2],"warnings":[%3]})"_s.arg(verdict, reasons, warnings)
        + u'\n';
}

// A speed test answer. The verdict is the caller's choice and is not worked out from the speeds,
// so a test has to pass numbers that fit it: 30 MB/s write lies between the minimum of 25 and the
// warning level of 80, which suits "warn".
QString benchJson(const QString &verdict, int write = 310, int read = 880)
{
    return uR"({"size_mb":4,"write_mbps":%1,"read_mbps":%2,"min_read_mbps":40,"min_write_mbps":25,)"
           uR"("warn_read_mbps":120,"warn_write_mbps":80,"verdict":"%3","notes":[]})"_s.arg(write)
               .arg(read)
               .arg(verdict)
        + u'\n';
}

// Three drives for the lists: one excluded because it is the current drive, although it is
// external, one excluded because it is internal, and one that can be chosen.
const QString kCurrent = driveJson(u"NVMe"_s, u"/mnt/NVMe"_s, u"External"_s, true, true);
const QString kInternal = driveJson(u"Macintosh HD"_s, u"/"_s, u"Internal"_s, false, false);
const QString kOther = driveJson(u"Fast"_s, u"/mnt/Fast"_s, u"External"_s, false, false);

// Gives each test a fresh home with the canned script installed, one model, and a window that
// open() can replace. Tests write the answers first, then open the window and act on it, and
// finally compare what it shows with the calls the script logged.
class DriveTransferViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The state folder has to exist before a test runs: writeJob() puts the job file there,
        // and the script's transfer-start may copy one into it.
        ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora/state"_s)));
        ASSERT_TRUE(QDir().mkpath(m_home.file(u"canned"_s)));
        // Mode 0700 makes the script executable, so that it can be run directly through its
        // shebang line.
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u".velmora/velmora.sh"_s), kCannedScript, 0700));
        m_model.setPollInterval(std::chrono::milliseconds(50));
    }

    // Sets the answer the script prints for a command. The script reads the file anew on every
    // call, so a test can change an answer while the window is open. A failed ASSERT here leaves
    // only this helper; the test itself goes on with the failure recorded.
    void can(const QString &name, const QString &text)
    {
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"canned/"_s + name), text.toUtf8()));
    }
    void listDrives(const QStringList &drives)
    {
        can(u"list-drives"_s, u'[' + drives.join(u',') + u"]\n"_s);
    }
    // Puts a job in place as if the service had written it. It is the same file that the script's
    // transfer-dismiss deletes.
    void writeJob(const QString &json)
    {
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u".velmora/state/transfer-job.json"_s), json.toUtf8()));
    }
    // Every call so far, oldest first, such as "[transfer-check][/mnt/Fast][transfer]". A log that
    // does not exist yet means no calls, which lets tests poll this inside a wait. The script logs
    // a call before it answers, so an entry here does not mean that the window already has the
    // answer.
    QStringList calls() const
    {
        QFile log(m_home.file(u"calls.log"_s));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Only the command names, in order. From "[benchmark][/mnt/Fast]" the part before the first
    // "]" is "[benchmark", and mid(1) drops the bracket.
    QStringList commands() const
    {
        QStringList first;
        for (const QString &call : calls())
            first.append(call.section(u']', 0, 0).mid(1));
        return first;
    }

    // Shows a new window on the same model and returns once its drive list has loaded. A window
    // from an earlier call is destroyed here, so pointers to its widgets and the picker()
    // reference must not be kept across calls. Each opening costs one list-drives call, which the
    // tests that compare the exact commands count on.
    void open(TransferMode mode)
    {
        m_view = std::make_unique<DriveTransferView>(mode, &m_model, nullptr);
        m_view->resize(680, 520);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker().isLoading(); }, kDriveTransferViewWaitMs));
    }
    DriveTransferPicker &picker() const
    {
        return m_view->picker();
    }
    // Looks through all descendants of the window by type and object name, and gives nullptr if
    // nothing matches. The object names are therefore part of what the tests rely on; renaming one
    // in the view breaks them.
    template <typename T> T *find(const QString &name) const
    {
        return m_view->findChild<T *>(name);
    }
    // Object name of the page on show: the tests know "picker", "progress" and "finished". Empty
    // if the window has no page stack.
    QString stage() const
    {
        const QStackedWidget *stages = find<QStackedWidget>(u"stages"_s);
        return stages ? stages->currentWidget()->objectName() : QString();
    }
    // Clicks the list row of the drive at `path` and waits for its check to end.
    void choose(const QString &path)
    {
        // Row positions depend on which drives the window leaves out, so the row is found by the
        // path stored under Qt::UserRole.
        QListWidget *list = find<QListWidget>(u"drives"_s);
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole).toString() == path) {
                // The click goes to the viewport, because that is the widget that receives a
                // list's mouse events and visualItemRect() is in its coordinates.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
                break;
            }
        }
        // If no row had the path, nothing was clicked and the test fails here instead of waiting
        // for a check that never started.
        ASSERT_EQ(picker().selectedPath(), path);
        // isChecking() stays true through the speed test as well as the check, so both results are
        // in when this returns.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker().isChecking(); }, kDriveTransferViewWaitMs));
    }
    // The detail panel's rows: symbol and text.
    QStringList detailRows() const
    {
        // One string per row, such as "internaldrive Needs about 3 GB · 64 GB free on this drive".
        // Tests compare the whole list, so an extra, missing or moved row fails them. Without a
        // panel the list is empty.
        QStringList rows;
        QWidget *panel = find<QWidget>(u"panel"_s);
        if (!panel)
            return rows;
        for (QWidget *row : panel->findChildren<QWidget *>(u"info"_s)) {
            rows.append(row->property("symbol").toString() + u' ' + row->findChild<QLabel *>(u"text"_s)->text());
        }
        return rows;
    }
    QPushButton *start() const
    {
        return find<QPushButton>(u"start"_s);
    }

    // The order matters: members are destroyed from last to first, so the window goes before the
    // model it points to, and the model before the home it works in.
    TempHome m_home;
    DriveTransferModel m_model;
    std::unique_ptr<DriveTransferView> m_view;
};

TEST_F(DriveTransferViewTest, CurrentAndInternalDrivesAreNeverListed)
{
    listDrives({ kCurrent, kInternal });
    for (const TransferMode mode : { TransferMode::Transfer, TransferMode::Backup }) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        open(mode);
        EXPECT_EQ(stage(), u"picker"_s);
        QWidget *empty = find<QWidget>(u"emptyState"_s);
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isVisible());
        EXPECT_EQ(find<QLabel>(u"emptyTitle"_s)->text(), u"No Drive Available"_s);
        EXPECT_EQ(find<QLabel>(u"emptyLine"_s)->text(),
            mode == TransferMode::Backup ? u"Plug in an external drive to back up to."_s
                                         : u"Plug in an external drive to transfer to."_s);
        EXPECT_EQ(
            find<QLabel>(u"title"_s)->text(), mode == TransferMode::Backup ? u"Backup Drive"_s : u"Transfer Drive"_s);
        EXPECT_EQ(start()->text(), mode == TransferMode::Backup ? u"Back Up…"_s : u"Transfer…"_s);
        EXPECT_FALSE(start()->isEnabled());
        saveScreenshot(*m_view, u"drive-transfer-empty-"_s + rawValue(mode));
    }
    // The exact list also shows that, with no drive to choose, neither opening ran a check or a
    // speed test.
    EXPECT_EQ(commands(), (QStringList { u"list-drives"_s, u"list-drives"_s }));
}

TEST_F(DriveTransferViewTest, RowsShowSizesMarkerAndOddNamesAsPlainText)
{
    // Escaped twice, for C++ and for JSON: the string holds \"T7\" with the backslashes, and the
    // window must show "T7" without them. The tags and $(x) would show up changed if the name were
    // treated as rich text or passed through a shell.
    const QString odd = u"<b>Fast</b> \\\"T7\\\" & 'co' $(x)"_s;
    listDrives({ kCurrent,
        driveJson(u"Set"_s, u"/mnt/Set"_s, u"External"_s, false, true),
        driveJson(odd, u"/mnt/Odd \\\"1\\\""_s, u"Disk Image"_s, false, false) });
    open(TransferMode::Transfer);
    QListWidget *list = find<QListWidget>(u"drives"_s);
    ASSERT_NE(list, nullptr);
    // Three drives were listed, but the current one has no row.
    ASSERT_EQ(list->count(), 2);
    QWidget *set = find<QWidget>(u"row./mnt/Set"_s);
    QWidget *other = find<QWidget>(u"row./mnt/Odd \"1\""_s);
    ASSERT_TRUE(set && other);
    EXPECT_EQ(set->findChild<QLabel *>(u"marker"_s)->text(), u"Already set up"_s);
    EXPECT_EQ(other->findChild<QLabel *>(u"marker"_s), nullptr);
    // Sizes are divided by 1024 and rounded down: 1023 MB gives 0 GB, and 953869 MB is 931.5,
    // shown as 931.
    EXPECT_EQ(set->findChild<QLabel *>(u"detail"_s)->text(), u"0 GB free of 931 GB · ext4"_s);
    QLabel *name = other->findChild<QLabel *>(u"name"_s);
    EXPECT_EQ(name->text(), u"<b>Fast</b> \"T7\" & 'co' $(x)"_s);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(m_view->findChild<QWidget *>(u"detail"_s)->isVisible(), false) << "nothing selected";
    saveScreenshot(*m_view, u"drive-transfer-list"_s);

    // The destination reaches the script as one argument.
    can(u"check"_s, checkJson(u"ok"_s));
    can(u"benchmark"_s, benchJson(u"ok"_s));
    choose(u"/mnt/Odd \"1\""_s);
    EXPECT_TRUE(calls().contains(u"[transfer-check][/mnt/Odd \"1\"][transfer]"_s)) << calls().join(u'\n').toStdString();
    EXPECT_TRUE(calls().contains(u"[benchmark][/mnt/Odd \"1\"]"_s));

    // A listing the window cannot read keeps the list it has.
    can(u"list-drives"_s, u"[12:00:00] warning: odd\n["_s + kOther + u"]\n"_s);
    QTest::mouseClick(find<QPushButton>(u"refresh"_s), Qt::LeftButton);
    // The second list-drives is logged before its answer arrives, so the count alone would end the
    // wait too early; loading and the new check must be over too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return commands().count(u"list-drives"_s) == 2 && !picker().isLoading() && !picker().isChecking(); },
        kDriveTransferViewWaitMs));
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(commands().count(u"transfer-check"_s), 2) << "the selected drive is checked again";
}

TEST_F(DriveTransferViewTest, ABlockedDriveIsNotBenchmarkedAndCannotStart)
{
    listDrives({ kCurrent, kOther });
    can(u"check"_s,
        checkJson(u"block"_s,
            u"\"This drive already has a Velmora folder for this Mac. Choose a different drive.\","
            u"\"Not enough free space on the destination drive for everything on your current drive.\""_s));
    // A speed test answer is ready, so its absence from the calls below is the window's decision
    // and not a missing file.
    can(u"benchmark"_s, benchJson(u"ok"_s));
    open(TransferMode::Transfer);
    choose(u"/mnt/Fast"_s);
    // The headline comes first, then each reason on its own row, then the space row. There is no
    // speed row.
    EXPECT_EQ(detailRows(),
        (QStringList { u"xmark.octagon.fill This drive can't be used."_s,
            u"xmark.octagon.fill This drive already has a Velmora folder for this Mac. Choose a different drive."_s,
            u"xmark.octagon.fill Not enough free space on the destination drive for everything on your current drive."_s,
            u"internaldrive Needs about 3 GB · 64 GB free on this drive"_s }));
    EXPECT_FALSE(start()->isEnabled());
    EXPECT_EQ(commands(), (QStringList { u"list-drives"_s, u"transfer-check"_s })) << "no benchmark";
    saveScreenshot(*m_view, u"drive-transfer-blocked"_s);
}

// One confirmation case: the two answers of the service and the exact text the box must then show.
struct PromptCase {
    // Used as the test's suffix and in the screenshot names, so it has to be unique and made of
    // letters, digits or underscores.
    const char *name;
    QString check;
    QString benchmark;
    QString message;

    // googletest finds this by argument-dependent lookup and prints the name in failure messages,
    // instead of the raw bytes of the struct.
    friend void PrintTo(const PromptCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// ::testing::Test base next to the fixture's own.
class DriveTransferPromptTest : public DriveTransferViewTest, public ::testing::WithParamInterface<PromptCase>
{
};

TEST_P(DriveTransferPromptTest, TheConfirmationSaysWhatThereIsAndStartsOnlyWhenConfirmed)
{
    const PromptCase &c = GetParam();
    listDrives({ kCurrent, kOther });
    can(u"check"_s, c.check);
    can(u"benchmark"_s, c.benchmark);
    can(u"start"_s, u"[12:00:00] backup\nTransfer started.\n"_s);
    open(TransferMode::Backup);
    choose(u"/mnt/Fast"_s);
    saveScreenshot(*m_view, u"drive-transfer-detail-"_s + QString::fromUtf8(c.name));
    // Holds for every case, including the one whose speed test says "block": a bad speed only
    // leads to the question, while a blocked check disables the button.
    ASSERT_TRUE(start()->isEnabled());
    QTest::mouseClick(start(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->confirmation() && m_view->confirmation()->isVisible(); }, kDriveTransferViewWaitMs));
    SwitchConfirmation *box = m_view->confirmation();
    EXPECT_EQ(box->title(), u"Continue anyway?"_s);
    EXPECT_EQ(box->message(), c.message);
    EXPECT_EQ(box->confirmButton()->text(), u"Back Up Anyway"_s);
    saveScreenshot(*box, u"drive-transfer-confirm-"_s + QString::fromUtf8(c.name));
    // Cancelling comes first, so that the log can show that no start was sent before the second,
    // confirmed attempt.
    QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker().showsContinuePrompt(); }, kDriveTransferViewWaitMs));
    EXPECT_FALSE(commands().contains(u"transfer-start"_s));

    QTest::mouseClick(start(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->confirmation() != nullptr; }, kDriveTransferViewWaitMs));
    QTest::mouseClick(m_view->confirmation()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return commands().contains(u"transfer-start"_s) && !picker().isStarting(); }, kDriveTransferViewWaitMs));
    // The closing 1 does not stand for the confirmation: AFailedSpeedTestCountsAsOk expects it
    // too, and there no question is asked.
    EXPECT_TRUE(calls().contains(u"[transfer-start][backup][/mnt/Fast][1]"_s)) << calls().join(u'\n').toStdString();
    // With no canned job file the script ends with exit code 1 even here, so success has to be
    // read from the "Transfer started." text, which may follow other lines.
    EXPECT_FALSE(picker().startError()) << "the answer said it started";
}

// The speed named is the write speed: both cases that expect this line have 30 MB/s write, with
// different read speeds.
const QString kSlowLine = u"This drive is slow (30 MB/s write). The copy may take a while."_s;

// Covers the ways to the question: a check that warns without giving a text, which leaves the
// message empty; a good check with a slow speed test; and both together, where the lines come as
// reasons, warnings, then speed, with markup kept as plain text.
INSTANTIATE_TEST_SUITE_P(Drives,
    DriveTransferPromptTest,
    ::testing::Values(PromptCase { "WarnWithNothingToSay", checkJson(u"warn"_s), benchJson(u"ok"_s), QString() },
        PromptCase { "OkButSlow", checkJson(u"ok"_s), benchJson(u"warn"_s, 30, 90), kSlowLine },
        PromptCase { "WarnWithEverything",
            checkJson(u"warn"_s, u"\"R <b>1</b>\""_s, u"\"W \\\"2\\\"\""_s),
            benchJson(u"block"_s, 30, 20),
            u"R <b>1</b>\nW \"2\"\n"_s + kSlowLine }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DriveTransferViewTest, WithoutARecordTheStartButtonDoesNothing)
{
    listDrives({ kCurrent, kOther });
    // Plain text with no JSON in it, so the picker ends up with no check record.
    can(u"check"_s, u"[12:00:00] ERROR: config not found at ~/.velmora/velmora.conf. Run install-service.sh.\n"_s);
    // The same slow result brings up the question in the OkButSlow case, so its absence below
    // comes from the missing check alone.
    can(u"benchmark"_s, benchJson(u"warn"_s, 30, 90));
    open(TransferMode::Transfer);
    choose(u"/mnt/Fast"_s);
    EXPECT_EQ(commands(), (QStringList { u"list-drives"_s, u"transfer-check"_s, u"benchmark"_s }))
        << "the benchmark still runs";
    EXPECT_TRUE(detailRows().isEmpty()) << "not even the speed row";
    ASSERT_TRUE(start()->isEnabled());
    // The press is answered at once: nothing to wait for.
    QTest::mouseClick(start(), Qt::LeftButton);
    EXPECT_FALSE(picker().showsContinuePrompt());
    EXPECT_EQ(m_view->confirmation(), nullptr);
    EXPECT_FALSE(commands().contains(u"transfer-start"_s));
}

// The service's error reply for a drive too full for the test file: no speed row, and the
// missing speed test does not hold the start back.
TEST_F(DriveTransferViewTest, AFailedSpeedTestCountsAsOk)
{
    // No benchmark file is written in this test, so the script prints its error object and exits
    // with 1.
    listDrives({ kCurrent, kOther });
    can(u"check"_s, checkJson(u"ok"_s));
    can(u"start"_s, u"Transfer started.\n"_s);
    open(TransferMode::Transfer);
    choose(u"/mnt/Fast"_s);
    EXPECT_FALSE(picker().benchmark());
    EXPECT_EQ(detailRows(),
        (QStringList { u"checkmark.seal.fill This drive looks good."_s,
            u"internaldrive Needs about 3 GB · 64 GB free on this drive"_s }));
    QTest::mouseClick(start(), Qt::LeftButton);
    EXPECT_FALSE(picker().showsContinuePrompt());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return commands().contains(u"transfer-start"_s) && !picker().isStarting(); }, kDriveTransferViewWaitMs));
    EXPECT_TRUE(calls().contains(u"[transfer-start][transfer][/mnt/Fast][1]"_s)) << calls().join(u'\n').toStdString();
}

TEST_F(DriveTransferViewTest, ARefusedStartShowsTheServicesTextInRed)
{
    listDrives({ kCurrent, kOther });
    can(u"check"_s, checkJson(u"ok"_s));
    can(u"benchmark"_s, benchJson(u"ok"_s));
    // The blank first line must not reach the footer, which shows the text trimmed.
    can(u"start"_s, u"\nA transfer is already in progress.\n"_s);
    open(TransferMode::Transfer);
    choose(u"/mnt/Fast"_s);
    EXPECT_EQ(detailRows(),
        (QStringList { u"checkmark.seal.fill This drive looks good."_s,
            u"speedometer Speed: 310 MB/s write · 880 MB/s read"_s,
            u"internaldrive Needs about 3 GB · 64 GB free on this drive"_s }));
    // Return pressed on the window starts the transfer, just like a click on the button.
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker().startError().has_value(); }, kDriveTransferViewWaitMs));
    QLabel *footer = find<QLabel>(u"startError"_s);
    EXPECT_TRUE(footer->isVisible());
    EXPECT_EQ(footer->text(), u"A transfer is already in progress."_s);
    EXPECT_EQ(footer->palette().color(QPalette::WindowText), InspectorPalette::red());
    EXPECT_TRUE(start()->isEnabled()) << "the user may try again";
    saveScreenshot(*m_view, u"drive-transfer-refused"_s);

    // Markup and line breaks stay text, on two lines at most.
    can(u"start"_s, u"<b>Busy</b> \"now\"\nsecond line\nthird line\nfourth line\n"_s);
    QTest::mouseClick(start(), Qt::LeftButton);
    // The first refusal may still be set at this point, so the wait is for the new text and not
    // for just any error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker().startError() && picker().startError()->startsWith(u"<b>"_s); },
        kDriveTransferViewWaitMs));
    // The label keeps all four lines as its text; only its height is held to two, as checked
    // below.
    EXPECT_EQ(footer->text(), u"<b>Busy</b> \"now\"\nsecond line\nthird line\nfourth line"_s);
    EXPECT_EQ(footer->textFormat(), Qt::PlainText);
    EXPECT_LE(footer->height(), 2 * footer->fontMetrics().lineSpacing());
}

TEST_F(DriveTransferViewTest, ReopeningDuringACopyShowsTheProgressAtOnce)
{
    listDrives({ kCurrent, kOther });
    // 1500000001 bytes is just over 1.5 GB, so it shows as 2 whichever way an exact half is
    // rounded. 7380 seconds are 2 × 3600 + 3 × 60, shown as "2h 3m". The rate is shown as the
    // service wrote it.
    writeJob(uR"({"kind":"transfer","phase":"copying","bytesDone":1500000001,"bytesTotal":10000000000,"percent":15,)"
             uR"("rate":"12.40MB/s","etaSeconds":7380,"currentFile":"Home/Documents/a very long name.bin"})"_s);
    // The job is a transfer in both rounds, yet the title differs: during the copy it follows the
    // window's mode, unlike the finished page, which follows the job's kind.
    for (const TransferMode mode : { TransferMode::Backup, TransferMode::Transfer }) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        open(mode);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == u"progress"_s; }, kDriveTransferViewWaitMs));
        EXPECT_EQ(find<QLabel>(u"phaseTitle"_s)->text(),
            mode == TransferMode::Backup ? u"Backing up…"_s : u"Copying to the new drive…"_s);
        EXPECT_EQ(find<QWidget>(u"copied"_s)->findChild<QLabel *>(u"value"_s)->text(), u"2 / 10 GB"_s);
        EXPECT_EQ(find<QWidget>(u"speed"_s)->findChild<QLabel *>(u"value"_s)->text(), u"12.40MB/s"_s);
        EXPECT_EQ(find<QWidget>(u"timeLeft"_s)->findChild<QLabel *>(u"value"_s)->text(), u"2h 3m"_s);
        EXPECT_EQ(find<QLabel>(u"currentFile"_s)->toolTip(), u"Home/Documents/a very long name.bin"_s);
        EXPECT_TRUE(find<QPushButton>(u"pause"_s)->isVisible());
        EXPECT_FALSE(find<QPushButton>(u"resume"_s)->isVisible());
        EXPECT_TRUE(find<QPushButton>(u"cancel"_s)->isVisible());
        saveScreenshot(*m_view, u"drive-transfer-reopened-"_s + rawValue(mode));
    }
}

TEST_F(DriveTransferViewTest, AFinishedBackupWithoutItsFolderHasNoRevealButton)
{
    listDrives({ kCurrent, kOther });
    struct Case {
        const char *name;
        QString job;
        QString title;
        bool reveal;
    };
    // The reveal button needs a backup with both destRoot and velmName. The first two cases each
    // leave one out, and the last has both but is a transfer.
    const Case cases[] = {
        { "BackupWithoutDestRoot",
            uR"({"kind":"backup","phase":"done","velmName":"VELM-Lab"})"_s,
            u"Backup complete"_s,
            false },
        { "BackupWithoutName",
            uR"({"kind":"backup","phase":"done","destRoot":"/mnt/Fast"})"_s,
            u"Backup complete"_s,
            false },
        { "Backup",
            uR"({"kind":"backup","phase":"done","destRoot":"/mnt/Fast","velmName":"VELM-Lab"})"_s,
            u"Backup complete"_s,
            true },
        { "Transfer",
            uR"({"kind":"transfer","phase":"done","destRoot":"/mnt/Fast","velmName":"VELM-Lab"})"_s,
            u"Now using the new drive"_s,
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeJob(c.job);
        // The window's mode does not matter: the job's kind does.
        open(TransferMode::Transfer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == u"finished"_s; }, kDriveTransferViewWaitMs));
        EXPECT_EQ(find<QLabel>(u"finishedTitle"_s)->text(), c.title);
        EXPECT_EQ(find<QPushButton>(u"reveal"_s)->isVisible(), c.reveal);
    }
}

// Done on the finished stage clears the job through the service, in either kind: the window
// goes back to the drive list, and so does the next opening.
TEST_F(DriveTransferViewTest, DoneClearsAFinishedJobAndTheListComesBack)
{
    listDrives({ kCurrent, kOther });
    for (const char *kind : { "backup", "transfer" }) {
        SCOPED_TRACE(kind);
        writeJob(uR"({"kind":"%1","phase":"done","destRoot":"/mnt/Fast","velmName":"VELM-Lab"})"_s.arg(
            QString::fromLatin1(kind)));
        open(TransferMode::Transfer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == u"finished"_s; }, kDriveTransferViewWaitMs));
        QPushButton *done = find<QPushButton>(u"done"_s);
        ASSERT_NE(done, nullptr);
        ASSERT_TRUE(done->isVisible());
        QTest::mouseClick(done, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == u"picker"_s; }, kDriveTransferViewWaitMs));
        EXPECT_TRUE(calls().contains(u"[transfer-dismiss]"_s)) << calls().join(u'\n').toStdString();
        EXPECT_FALSE(QFile::exists(m_home.file(u".velmora/state/transfer-job.json"_s)));
        // A new window on the same model must not bring the finished page back, so the model has
        // to have let go of the job too, not just the old window.
        open(TransferMode::Backup);
        EXPECT_EQ(stage(), u"picker"_s);
        EXPECT_NE(find<QListWidget>(u"drives"_s)->count(), 0);
    }
}

// A check that ends after the selection moved on changes nothing shown.
TEST_F(DriveTransferViewTest, ALateAnswerForAnEarlierDriveIsDropped)
{
    // The current drive gets no row, so the held drive is row 0, which the direct click below
    // relies on.
    listDrives({ kCurrent, driveJson(u"Held"_s, u"/mnt/Held"_s, u"External"_s, false, false), kOther });
    // The script prefers the answer file named after the last part of the path, so the two drives
    // can get different verdicts.
    can(u"check.Held"_s, checkJson(u"block"_s, u"\"held\""_s));
    can(u"check.Fast"_s, checkJson(u"ok"_s));
    can(u"benchmark"_s, benchJson(u"ok"_s));
    // The second drive's speed test answers only after the first drive's check has.
    can(u"hold-benchmark"_s, u"yes"_s);
    open(TransferMode::Transfer);
    QListWidget *list = find<QListWidget>(u"drives"_s);
    // Clicked directly, because choose() would wait for a check that cannot end until the second
    // drive's speed test releases it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    // The first check must be running before the selection moves on, otherwise there would be no
    // late answer to drop.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return calls().contains(u"[transfer-check][/mnt/Held][transfer]"_s); }, kDriveTransferViewWaitMs));
    // The second drive's speed test releases the held check, waits until it has answered and then
    // pauses 0.2 s, so the late answer reaches the window while this drive is still being checked.
    // That needs the older call to be left running: if it were killed on the new selection, the
    // speed test would never answer and choose() would time out.
    choose(u"/mnt/Fast"_s);
    ASSERT_TRUE(QFile::exists(m_home.file(u"canned/answered.Held"_s)));
    ASSERT_TRUE(picker().check());
    // The held drive answered "block". Had that answer been taken, the verdict, the start button
    // and the first detail row would all show it.
    EXPECT_EQ(picker().check()->verdict, u"ok"_s);
    EXPECT_TRUE(picker().benchmark());
    EXPECT_TRUE(start()->isEnabled());
    EXPECT_EQ(detailRows().value(0), u"checkmark.seal.fill This drive looks good."_s);
}

} // namespace
