// The drive inspector's window: what it draws for each state over a held script, and the
// whole road as a user takes it under Xvfb, with the real scripts on a loop drive, the real
// mount watcher and the recording notification server.
#include "Drives/Views/InspectWindowView.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStorageInfo>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "Drives/DriveSelectorModel.h"
#include "Drives/InspectModel.h"
#include "Drives/NVMeMountNotifier.h"
#include "Platform/Formatters.h"
#include "HeldScript.h"
#include "Platform/UserNotifier.h"
#include "Platform/Workspace.h"
#include "Service/StatusModel.h"
#include "Service/StatusModelReference.h"
#include "Support/DriveFixture.h"
#include "Support/PrivateSessionBus.h"
#include "Support/QtPrinters.h"
#include "Support/RecordingFileManager.h"
#include "Support/RecordingNotifications.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// The first fixture drives InspectWindowView over a script that answers only when the test says
// so, so each stage of a read, validation or claim can be looked at before it ends. The second
// swaps in the real script, a loop drive, a status model and the mount notices, and takes one
// window from unmarked to claimed to unplugged. Both go through ViewReader, which finds widgets by
// object name; renaming one in the view breaks these lookups. In the first fixture a read must be
// answered before the cards it fills can be checked.
constexpr int kInspectWindowViewWaitMs = 60000;

// The two flags are independent: record(false, true) is an unplugged drive whose marker details
// are still known. The fstab pin is not set here, so it keeps its default, which the view shows as
// "Not pinned".
NVMeInfo record(bool mounted, bool marker)
{
    NVMeInfo info;
    info.mount_path = u"/mnt/NVMe"_s;
    info.mounted = mounted;
    info.marker_ok = marker;
    info.filesystem = mounted ? u"ext4"_s : QString();
    info.volume_uuid = mounted ? u"0A1B-2C3D"_s : QString();
    info.device = mounted ? u"loop7"_s : QString();
    // The drive sizes stay unset without a mount, and that is what removes the "NVMe space" row.
    // The internal sizes below are set either way.
    if (mounted) {
        info.free_gb = 500;
        info.total_gb = 1000;
    }
    info.marker_initialized = marker ? u"2026-01-02T03:04:05Z"_s : QString();
    info.marker_host = marker ? u"Lab"_s : QString();
    info.internal_free_gb = 40;
    info.internal_total_gb = 250;
    return info;
}

// Gives the text as a clean script run prints it: the encoded record and one line break, with
// nothing before it. A line in front would make the strict reader refuse it.
QString output(const NVMeInfo &info)
{
    return QString::fromUtf8(info.encode()) + u'\n';
}

// Reads the view as the user does: by the names of its parts.
class ViewReader
{
public:
    // Keeps a reference only, so the view must outlive the reader. Nothing is cached: each call
    // searches the widget tree again, so one reader stays usable while the view swaps its cards.
    explicit ViewReader(const QWidget &view)
        : m_view(view)
    {
    }
    template <typename T> T *find(const QString &name) const
    {
        // Null when no child has that name and type. The tests rely on this to tell that a block
        // is not drawn at all.
        return m_view.findChild<T *>(name);
    }
    QString text(const QString &name) const
    {
        const QLabel *label = find<QLabel>(name);
        // A missing label reads the same as an empty one here. Use find() where the difference
        // matters.
        return label ? label->text() : QString();
    }
    QString symbol(const QString &name) const
    {
        const QLabel *label = find<QLabel>(name);
        // The icon's name is read from the label's "symbol" property, so the check needs no
        // comparison of pixels. A label without that property gives an empty string.
        return label ? label->property("symbol").toString() : QString();
    }
    // The detail rows' labels in order, and a row's whole value.
    QStringList rowLabels() const
    {
        QStringList labels;
        const QWidget *details = find<QWidget>(u"details"_s);
        if (!details)
            return labels;
        for (const QLabel *label : details->findChildren<QLabel *>()) {
            // Row labels are named "label." and row values "value.", so the prefix keeps the
            // values out of the list.
            if (label->objectName().startsWith(u"label."_s))
                labels << label->text();
        }
        return labels;
    }
    QString value(const QString &label) const
    {
        const QLabel *value = find<QLabel>(u"value."_s + label);
        // The value comes from the tooltip and not from the label's text, so a row has to set its
        // tooltip for these checks to see it.
        return value ? value->toolTip() : QString();
    }
    QColor valueColour(const QString &label) const
    {
        const QLabel *value = find<QLabel>(u"value."_s + label);
        // The colour is the one set in the label's own palette. A missing label gives an invalid
        // QColor, which differs from any real colour.
        return value ? value->palette().color(QPalette::WindowText) : QColor();
    }

private:
    const QWidget &m_view;
};

class InspectWindowViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        // The file manager has to be on the bus before a test clicks Show in Finder, since the
        // click ends as a call to this name.
        ASSERT_TRUE(m_bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &m_files));
        m_workspace = std::make_unique<Workspace>(m_bus.newClient());
        // No separate pointer to the model is kept; model() reaches it through the view.
        m_view = std::make_unique<InspectWindowView>(new InspectModel(m_script.call(), m_workspace.get()));
        m_view->resize(520, 600);
        m_view->show();
        // Appearing is what starts the first read, and mouse clicks need a window that is really
        // up, so the tests wait for it here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    InspectModel &model() const
    {
        return *m_view->model();
    }
    ViewReader read() const
    {
        return ViewReader(*m_view);
    }
    // Looks the button up at the moment of the click, as the body may have been redrawn since the
    // last one. The ASSERT leaves only this helper; the calling test carries on after a missing
    // button.
    void click(const QString &name)
    {
        QPushButton *button = read().find<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    TempHome m_home;
    PrivateSessionBus m_bus;
    RecordingFileManager m_files;
    std::unique_ptr<Workspace> m_workspace;
    HeldScript m_script;
    // Declared last so that it is destroyed first, while the script, the workspace and the bus
    // that its model uses still exist.
    std::unique_ptr<InspectWindowView> m_view;
};

// Walks through the three ways a read starts: the window appearing, appearing again after being
// hidden, and the Refresh button. Each must queue exactly one request.
TEST_F(InspectWindowViewTest, ReadsOnAppearingAndShowsWhatItCouldNotRead)
{
    // Appearing started the first read; until it ends, the progress line.
    ASSERT_EQ(m_script.pending(), 1u);
    // Request 0 is the oldest one waiting; its arguments show that the view asks for nvme-info and
    // nothing more.
    EXPECT_EQ(m_script.args(0), QStringList { u"nvme-info"_s });
    EXPECT_EQ(read().text(u"title"_s), u"Inspect NVMe"_s);
    EXPECT_EQ(read().find<QToolButton>(u"refresh"_s)->toolTip(), u"Refresh"_s);
    ASSERT_NE(read().find<QWidget>(u"loading"_s), nullptr);
    EXPECT_NE(read().find<QWidget>(u"loading"_s)->findChild<QProgressBar *>(), nullptr);
    WidgetChecks::saveScreenshot(*m_view, u"inspect-loading"_s);

    // The run ends with status 0, yet the warning line ahead of the record makes the output
    // unreadable. With no earlier record to fall back on, the view shows its message in place of
    // the cards.
    m_script.answer(0, 0, u"[12:00:00] warning: drive is slow\n"_s + output(record(true, true)));
    EXPECT_EQ(read().text(u"unreadable"_s), u"Could not read NVMe info."_s);
    EXPECT_EQ(read().find<QWidget>(u"statusCard"_s), nullptr);

    // Hidden and shown again: read afresh.
    m_view->hide();
    m_view->show();
    ASSERT_EQ(m_script.pending(), 1u);
    // The same record without the warning line is accepted, so the earlier failure came from that
    // line alone.
    m_script.answer(0, 0, output(record(true, true)));
    EXPECT_EQ(read().text(u"statusTitle"_s), u"Verified"_s);
    // The Refresh button reads again; a failed run keeps what is shown.
    QTest::mouseClick(read().find<QToolButton>(u"refresh"_s), Qt::LeftButton);
    ASSERT_EQ(m_script.pending(), 1u);
    // The second number is the exit status. Here the run itself fails, and the record read before
    // it must survive.
    m_script.answer(0, 1, u"ERROR: config not found"_s);
    EXPECT_EQ(read().text(u"statusTitle"_s), u"Verified"_s);
}

// Runs three states through one window, one after another, so each pass also proves that the parts
// of the state before it are gone. The second half checks how single values are worded and styled.
TEST_F(InspectWindowViewTest, TheThreeCardsAndTheirRows)
{
    const QStringList verifiedRows { u"Mount path"_s,
        u"Mounted"_s,
        u"Filesystem"_s,
        u"Device"_s,
        u"Volume UUID"_s,
        u"Marker file"_s,
        u"Initialized"_s,
        u"Host"_s,
        u"fstab pin"_s,
        u"NVMe space"_s,
        u"Internal"_s };
    const QStringList unmarkedRows { u"Mount path"_s,
        u"Mounted"_s,
        u"Filesystem"_s,
        u"Device"_s,
        u"Volume UUID"_s,
        u"Marker file"_s,
        u"fstab pin"_s,
        u"NVMe space"_s,
        u"Internal"_s };
    QStringList unpluggedRows = unmarkedRows;
    unpluggedRows.removeAll(u"NVMe space"_s);
    // `finder` says whether Show in Finder is enabled, and `claim` whether the claim block exists
    // at all.
    const struct {
        const char *name;
        NVMeInfo info;
        QString symbol;
        QString title;
        QColor colour;
        QStringList rows;
        bool finder;
        bool claim;
    } cases[] = {
        { "verified",
            record(true, true),
            u"checkmark.shield.fill"_s,
            u"Verified"_s,
            QColor(),
            verifiedRows,
            true,
            false },
        { "marker missing",
            record(true, false),
            u"exclamationmark.triangle.fill"_s,
            u"Mounted, marker missing"_s,
            QColor(),
            unmarkedRows,
            true,
            true },
        { "not mounted",
            record(false, true),
            u"xmark.circle.fill"_s,
            u"Not mounted"_s,
            QColor(),
            verifiedRows,
            false,
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case answers the read that showing the window started. Later cases find
        // nothing waiting and have to ask for a read themselves.
        if (m_script.pending() == 0)
            model().refresh();
        m_script.answer(0, 0, output(c.info));
        EXPECT_EQ(read().symbol(u"statusSymbol"_s), c.symbol);
        EXPECT_EQ(read().text(u"statusTitle"_s), c.title);
        // Compared with the record's own summary(), so this checks that the view passes it
        // through; the wording itself is pinned in NVMeInfoTest.
        EXPECT_EQ(read().text(u"summary"_s), c.info.summary());
        // The unmounted record carries no drive sizes, so its list has no "NVMe space" row.
        // "Initialized" and "Host" stay because that record still has its marker details.
        if (c.info.mounted)
            EXPECT_EQ(read().rowLabels(), c.rows);
        else
            EXPECT_EQ(read().rowLabels(),
                (QStringList { u"Mount path"_s,
                    u"Mounted"_s,
                    u"Filesystem"_s,
                    u"Device"_s,
                    u"Volume UUID"_s,
                    u"Marker file"_s,
                    u"Initialized"_s,
                    u"Host"_s,
                    u"fstab pin"_s,
                    u"Internal"_s }));
        // Showing the folder needs a mounted drive, while Validate stays available in all three
        // states, the unmounted one included.
        EXPECT_EQ(read().find<QPushButton>(u"showInFinder"_s)->isEnabled(), c.finder);
        EXPECT_TRUE(read().find<QPushButton>(u"validate"_s)->isEnabled());
        // Only the drive that is mounted without a marker offers the claim; the unplugged one does
        // not.
        EXPECT_EQ(read().find<QWidget>(u"claimBlock"_s) != nullptr, c.claim);
        // Blanks become hyphens for the file name: "marker missing" is saved as
        // inspect-marker-missing.
        WidgetChecks::saveScreenshot(*m_view, u"inspect-"_s + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
    // Values as the rows show them.
    model().refresh();
    // A mounted drive whose filesystem and device came back empty: both rows stay and show a dash
    // in place of a blank.
    NVMeInfo blanks = record(true, true);
    blanks.filesystem.clear();
    blanks.device.clear();
    m_script.answer(0, 0, output(blanks));
    EXPECT_EQ(read().value(u"Filesystem"_s), u"\u2014"_s);
    EXPECT_EQ(read().value(u"Device"_s), u"\u2014"_s);
    // Sizes step up at 1000 and not at 1024: total_gb 1000 reads "1 TB", while 500 stays "500 GB".
    EXPECT_EQ(read().value(u"NVMe space"_s), u"500 GB free of 1 TB"_s);
    EXPECT_EQ(read().value(u"Internal"_s), u"40 GB free of 250 GB"_s);
    EXPECT_EQ(read().value(u"Marker file"_s), u"Present"_s);
    EXPECT_EQ(read().value(u"fstab pin"_s), u"Not pinned"_s);
    // A marker that is present gets its own colour, unlike a plain row such as the mount path.
    EXPECT_NE(read().valueColour(u"Marker file"_s), read().valueColour(u"Mount path"_s));
    // The UUID in the monospaced font two points under the body text (11 under 13), the others
    // in the callout font.
    const QLabel *uuid = read().find<QLabel>(u"value.Volume UUID"_s);
    // QFontInfo describes the font that was really picked, so this fails if the requested family
    // is not there and a proportional one takes its place.
    EXPECT_TRUE(QFontInfo(uuid->font()).fixedPitch());
    // The size never drops below 6 points: a 13-point body gives 11, but a 7-point body gives 6
    // and not 5.
    EXPECT_EQ(uuid->font().pointSizeF(), std::max<qreal>(6, uuid->window()->font().pointSizeF() - 2));
    EXPECT_NE(read().find<QLabel>(u"value.Device"_s)->font(), read().find<QLabel>(u"value.Volume UUID"_s)->font());
}

// Follows the click through the workspace and over the private bus to the recording file manager.
TEST_F(InspectWindowViewTest, ShowInFinderRevealsTheMountPoint)
{
    m_script.answer(0, 0, output(record(true, true)));
    click(u"showInFinder"_s);
    // The call arrives through the event loop some time after the click, so the test has to wait
    // before it reads the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_files.shown.isEmpty(); }, kInspectWindowViewWaitMs));
    ASSERT_EQ(m_files.shown.first().size(), 1);
    // The file manager receives a URL; turning it back into a path keeps the check free of how the
    // URL is written.
    EXPECT_EQ(QUrl(m_files.shown.first().first()).toLocalFile(), u"/mnt/NVMe"_s);
}

// The verdict follows the exit status, 0 for "Valid" and 1 for "Invalid". The output loses blanks
// and line breaks at its two ends only: the double blank after VALID and the indented bullet under
// INVALID must come through untouched.
TEST_F(InspectWindowViewTest, TheValidationBlockShowsItsVerdictAndTrimmedText)
{
    m_script.answer(0, 0, output(record(true, true)));
    // Before the first validation there is no empty block, but none at all.
    EXPECT_EQ(read().find<QWidget>(u"validationResult"_s), nullptr);
    const struct {
        const char *name;
        int status;
        QString printed;
        QString verdict;
        QString shown;
    } cases[] = {
        { "valid",
            0,
            u"\n  VALID  \u2014 /mnt/NVMe is mounted, marker matches, no duplicates.\n\n"_s,
            u"Valid"_s,
            u"VALID  \u2014 /mnt/NVMe is mounted, marker matches, no duplicates."_s },
        { "invalid",
            1,
            u"INVALID:\n  \u2022 Marker file missing \u2014 wrong disk or not prepped\n"_s,
            u"Invalid"_s,
            u"INVALID:\n  \u2022 Marker file missing \u2014 wrong disk or not prepped"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The second pass clicks again with the first verdict still shown, so it also checks that
        // a new result replaces the old one.
        click(u"validate"_s);
        // While it runs, the button's label is a small progress indicator.
        EXPECT_NE(read().find<QPushButton>(u"validate"_s)->findChild<QProgressBar *>(u"busy"_s), nullptr);
        // Answered by command name and not by position, so the test does not depend on where the
        // request stands in the queue.
        ASSERT_TRUE(m_script.answer(u"validate"_s, c.status, c.printed));
        // A validation brings a fresh nvme-info read with it. It has to be answered too, or it
        // would still be waiting in the next case.
        ASSERT_TRUE(m_script.answer(u"nvme-info"_s, 0, output(record(true, true))));
        EXPECT_EQ(read().find<QPushButton>(u"validate"_s)->findChild<QProgressBar *>(u"busy"_s), nullptr);
        EXPECT_EQ(read().text(u"section.Validation result"_s), u"Validation result"_s);
        EXPECT_EQ(read().text(u"verdict"_s), c.verdict);
        EXPECT_EQ(read().text(u"validationOutput"_s), c.shown);
        WidgetChecks::saveScreenshot(*m_view, u"inspect-validation-"_s + QString::fromLatin1(c.name));
    }
}

// The bundle's prep script finds no drive at the reported path: the claim block keeps the red
// failure line, and the button is back once the refresh has ended.
TEST_F(InspectWindowViewTest, AFailedClaimShowsItsMessageInRed)
{
    // The marker must be missing here, otherwise the view draws no claim block and there is
    // nothing to click.
    m_script.answer(0, 0, output(record(true, false)));
    QPushButton *claim = read().find<QPushButton>(u"claim"_s);
    ASSERT_NE(claim, nullptr);
    EXPECT_EQ(claim->text(), u"Claim this drive (write marker)"_s);
    EXPECT_TRUE(claim->toolTip().startsWith(u"Writes .tandrel-managed into the working folder"_s));
    click(u"claim"_s);
    // While the claim runs the button is disabled, so a second click cannot start another. It is
    // looked up again in case the body was redrawn after the click.
    EXPECT_FALSE(read().find<QPushButton>(u"claim"_s)->isEnabled());
    EXPECT_EQ(read().text(u"busyTitle"_s), u"Claiming drive\u2026"_s);
    // The claim does not pass through the held script; it runs as a real process. The nvme-info
    // request that follows it is the sign that it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_script.pending() > 0; }, kInspectWindowViewWaitMs));
    // The refresh after the run: the body shows its progress line meanwhile.
    EXPECT_NE(read().find<QWidget>(u"loading"_s), nullptr);
    // The record still lacks the marker, so the claim block stays and has a place for the failure
    // line.
    ASSERT_TRUE(m_script.answer(u"nvme-info"_s, 0, output(record(true, false))));
    EXPECT_TRUE(read().find<QPushButton>(u"claim"_s)->isEnabled());
    // The prep script's exit status is quoted in the message, so another status there would change
    // this text.
    EXPECT_EQ(read().text(u"claimMessage"_s),
        u"Failed to write marker (exit 1). Try Choose Drive\u2026 from the popover instead."_s);
    EXPECT_EQ(read().symbol(u"claimMessageSymbol"_s), u"xmark.circle.fill"_s);
    // A failed claim ends with that one refresh. No validation is queued after it, unlike the
    // claim that succeeds in the end-to-end test.
    EXPECT_EQ(m_script.pending(), 0u);
    WidgetChecks::saveScreenshot(*m_view, u"inspect-claim-failed"_s);
}

// The user's road: the drive is mounted but unmarked; Inspect shows the orange card, the claim
// turns it "Verified" with a validation result; unplugging posts the disconnected notice, and
// Refresh then shows "Not mounted" with Show in Finder disabled.
class InspectEndToEndTest : public ::testing::Test
{
protected:
    // The order matters. The config has to name the drive before the script runs, the script has
    // to write its status before the model reads it, and the model has to be registered before the
    // mount notices are started, because they ask it which drive is managed.
    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(m_drive);
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        ASSERT_TRUE(m_server.serveOn(m_bus));
        ASSERT_TRUE(m_bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &m_files));
        // A fixed computer name makes the results predictable: it becomes the host in the marker
        // and the "VELM-Lab" folder on the drive.
        m_environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        m_script.writeConfig(u"NVMe=\""_s + m_drive.path() + u"\"\n"_s);
        ASSERT_TRUE(m_script.installForApplication(m_environment));
        // The service's status names the drive; the delegate's model has read it.
        ASSERT_EQ(m_script.run({ u"json"_s }).status, 0);
        bool read = false;
        m_model.refresh([&] { read = true; });
        // The refresh ends later through its callback. Only then does status() say whether the
        // file could be read, which the next line checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return read; }, kInspectWindowViewWaitMs));
        ASSERT_TRUE(m_model.status());
        // The notices reach the model through this shared reference and are not handed it
        // directly.
        statusModelReference() = &m_model;
        UserNotifier::Options options;
        options.connection = m_bus.newClient();
        options.recordPath = m_home.file(u".velmora/state/notifications-delivered.json"_s);
        m_notifier = std::make_unique<UserNotifier>(options);
        NVMeMountNotifier::Options notices;
        notices.notifier = m_notifier.get();
        m_notices = std::make_unique<NVMeMountNotifier>(notices);
        m_notices->start();
        m_workspace = std::make_unique<Workspace>(m_bus.newClient());
    }
    void TearDown() override
    {
        // The reference outlives the test, while m_model does not. Left set, it would point at a
        // destroyed model in the next test.
        statusModelReference() = nullptr;
    }
    // A successful claim is followed by a refresh and a validation, so waiting for the claim flag
    // alone could return before the verdict is there.
    bool idle(const InspectModel &model) const
    {
        return !model.isLoading() && !model.isValidating() && !model.isClaiming();
    }

    TempHome m_home;
    ScriptHarness m_script { m_home };
    ScopedEnvironment m_environment;
    DriveFixture m_drive;
    PrivateSessionBus m_bus;
    RecordingNotifications m_server;
    RecordingFileManager m_files;
    StatusModel m_model;
    std::unique_ptr<UserNotifier> m_notifier;
    // Holds a plain pointer to m_notifier, so it is declared after it and destroyed before it.
    std::unique_ptr<NVMeMountNotifier> m_notices;
    std::unique_ptr<Workspace> m_workspace;
};

TEST_F(InspectEndToEndTest, ClaimTheUnmarkedDriveThenUnplugIt)
{
    // This window runs the installed script in place of a held one, so from here on the results
    // come from real processes and the test waits for them.
    InspectWindowView view(new InspectModel(DriveSelectorModel::realScript(), m_workspace.get()));
    view.resize(520, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const ViewReader read(view);
    InspectModel &model = *view.model();
    // Showing the window has started the first read, and idle() turns true once that read has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(model); }, kInspectWindowViewWaitMs));
    ASSERT_EQ(read.text(u"statusTitle"_s), u"Mounted, marker missing"_s) << read.text(u"unreadable"_s).toStdString();
    EXPECT_EQ(read.text(u"summary"_s), u"Disk at "_s + m_drive.path() + u" is not the prepped NVMe"_s);
    QPushButton *claim = read.find<QPushButton>(u"claim"_s);
    ASSERT_NE(claim, nullptr);
    EXPECT_EQ(claim->text(), u"Claim this drive (write marker)"_s);
    WidgetChecks::saveScreenshot(view, u"inspect-e2e-unmarked"_s);

    QTest::mouseClick(claim, Qt::LeftButton);
    // The claim is under way as soon as the click returns, so the wait below cannot mistake the
    // time before it for its end.
    EXPECT_TRUE(model.isClaiming());
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(model); }, kInspectWindowViewWaitMs));
    EXPECT_EQ(model.claimSucceeded(), true) << model.claimMessage().toStdString();
    EXPECT_EQ(read.text(u"statusTitle"_s), u"Verified"_s);
    // The folder is made from the computer name set in SetUp: "Lab" gives VELM-Lab under the
    // drive's own path.
    EXPECT_EQ(read.text(u"summary"_s),
        u"UUID matches; marker file present at "_s + m_drive.path() + u"/VELM-Lab/.tandrel-managed"_s);
    // With the marker written the offer to claim has to go, otherwise the user could claim the
    // same drive twice.
    EXPECT_EQ(read.find<QWidget>(u"claimBlock"_s), nullptr);
    // Nobody clicked Validate: the successful claim started this validation itself. Its output is
    // printed if the verdict differs.
    EXPECT_EQ(read.text(u"verdict"_s), u"Valid"_s) << read.text(u"validationOutput"_s).toStdString();
    EXPECT_EQ(read.value(u"Host"_s), u"Lab"_s);
    // The summary's UUID is one the window shows, and the drive's size is the drive picker's
    // figure for it: the volume's bytes through the shared formatter.
    EXPECT_NE(read.value(u"Volume UUID"_s), u"\u2014"_s);
    // value() gives an empty string when the row is missing, so both the dash and the empty string
    // have to be ruled out.
    EXPECT_FALSE(read.value(u"Volume UUID"_s).isEmpty());
    // Must be read while the drive is still mounted; after the unplugging below the path no longer
    // leads to this volume.
    const QStorageInfo volume(m_drive.path());
    // Only the part after "free of" is compared. The free figure may change between the script's
    // reading and this one, the total does not.
    EXPECT_TRUE(read.value(u"NVMe space"_s)
                    .endsWith(u" free of "_s + Formatters::sharedByteCountFormatter().string(volume.bytesTotal())))
        << read.value(u"NVMe space"_s).toStdString();
    WidgetChecks::saveScreenshot(view, u"inspect-e2e-claimed"_s);

    ASSERT_TRUE(m_drive.unplug());
    // The notice takes the whole way from the mount watcher through the notifier and over the bus,
    // hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_server.shown.isEmpty(); }, kInspectWindowViewWaitMs));
    EXPECT_EQ(m_server.shown.first().summary, u"External drive disconnected"_s);
    // The notice names the drive by the last part of its mount path and not by the whole path.
    EXPECT_TRUE(
        m_server.shown.first().body.startsWith(QFileInfo(m_drive.path()).fileName() + u" is no longer connected."_s));
    QTest::mouseClick(read.find<QToolButton>(u"refresh"_s), Qt::LeftButton);
    // The click starts a new read, and the old "Verified" card may stay up until it ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(model); }, kInspectWindowViewWaitMs));
    EXPECT_EQ(read.text(u"statusTitle"_s), u"Not mounted"_s);
    EXPECT_EQ(read.text(u"summary"_s), u"Plug in the drive or click Remount in the menu bar app"_s);
    EXPECT_FALSE(read.find<QPushButton>(u"showInFinder"_s)->isEnabled());
    // An unplugged drive cannot be claimed, although its marker can no longer be seen either.
    EXPECT_EQ(read.find<QWidget>(u"claimBlock"_s), nullptr);
    // The last validation stays until the next one.
    EXPECT_EQ(read.text(u"verdict"_s), u"Valid"_s);
    WidgetChecks::saveScreenshot(view, u"inspect-e2e-unplugged"_s);
}

} // namespace
