/*
 * Drives the notifications pane by mouse and keyboard against a local HTTP server, with a fetcher
 * and a logger that belong to the test. A served manifest goes through the refresh button into the
 * fetcher; the logger reads its targets there, and the section derives its state from them: not
 * targeted, ready to turn on, or log push. Consent is stored as the current PIN, so a rotation
 * ends it. Tests of the push block first bring the section into log push through enterLogPush, and
 * panes must be closed before the objects they refer to.
 */
#include "Preferences/Views/NotificationsPane.h"

#include <memory>
#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugPin.h"
#include "Diagnostics/DiagnosticsFixture.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Foundation/Relauncher.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Preferences/PreferencesModel.h"
#include "Preferences/Views/DebugConsentSheet.h"
#include "Preferences/Views/DebugPushBlock.h"
#include "Preferences/Views/DiagnosticsSection.h"
#include "Preferences/Views/SaveStatusFooter.h"
#include "Ruzoda/HelperChannel.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"
#include "Support/XClipboard.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;
using Kind = DebugTargetingStatus::Kind;
using State = DiagnosticsSection::State;

namespace
{

using Entry = ManifestV2::DebugTargetEntry;

// On its box, where the user clicks a checkbox.
void clickSwitch(QCheckBox &box)
{
    // A plain mouseClick aims at the centre of the widget, which in a wide checkbox can lie beyond
    // the part that reacts. Eight pixels from the left edge, at half height, lands on the box.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, box.height() / 2));
}

// The pane over a fetcher and a logger of the test's, against the local service.
class NotificationsPaneTest : public DiagnosticsFixture
{
public:
    // A body signed with the bundle's key, with these debug_targets (none: no field).
    QByteArray withTargets(const std::optional<QByteArray> &targets) const
    {
        return signedManifest(false, false, false, targets);
    }

protected:
    void SetUp() override
    {
        DiagnosticsFixture::SetUp();
        // Made once the bundle names its signing key.
        m_fetcher = std::make_unique<ManifestFetcherV2>();
        LocalDebugLogger::Services logger = LocalDebugLogger::Services::standard();
        // Reads the fetcher at each call, so the logger sees a refreshed list without being
        // rebuilt. No manifest and a manifest without the field both come out as no value, while
        // an empty list stays a list.
        logger.currentTargets = [this]() -> std::optional<QList<Entry>> {
            return m_fetcher->manifest() ? m_fetcher->manifest()->debugTargets : std::nullopt;
        };
        logger.channel = &m_channel;
        m_logger = std::make_unique<LocalDebugLogger>(std::move(logger));
        ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora"_s)));
        // The file has to exist before the settings are loaded. Its one line has nothing to do
        // with notifications, and the save test expects to find it unchanged at the top.
        ASSERT_TRUE(TreeFiles::writeFile(config(), "NVMe=/Volumes/NVMe\n", 0600));
        m_model = std::make_unique<PreferencesModel>(config());
        m_model->loadSettings();
    }

    void TearDown() override
    {
        // The panes refer to the model, the fetcher and the logger, so they are closed while those
        // still exist.
        m_panes.clear();
    }

    QString config() const
    {
        return m_home.file(u".velmora/velmora.conf"_s);
    }

    // The fixture keeps ownership. The returned pointer stays valid when more panes are opened,
    // because a growing vector moves the smart pointers and not the panes.
    NotificationsPane *openPane()
    {
        auto pane = std::make_unique<NotificationsPane>(
            *m_model, NotificationsPane::Stores { m_fetcher.get(), m_logger.get() });
        pane->resize(640, 900);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        m_panes.push_back(std::move(pane));
        return m_panes.back().get();
    }

    // Serves `targets` (a debug_targets array, none: no field) and refreshes through the button.
    void refreshWith(DiagnosticsSection &section, const std::optional<QByteArray> &targets)
    {
        serveManifest(withTargets(targets));
        refresh(section);
    }

    void refresh(DiagnosticsSection &section)
    {
        QTest::mouseClick(section.refreshButton(), Qt::LeftButton);
        // The flag must be up as soon as the click returns. Otherwise the wait below could end
        // before the refresh had begun, and the caller would judge the old manifest.
        ASSERT_TRUE(section.isRefreshingManifest());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !section.isRefreshingManifest(); }, 30000));
    }

    // Sealed for the PIN that holds at the time of the call. A list made before a rotation
    // therefore belongs to the old PIN, which the switch-off test uses.
    QByteArray targetedList() const
    {
        return PinSealer::targetsJson({ PinSealer::seal(applicationID(), currentDebugPIN()) });
    }

    QList<LocalHttpServer::Request> requestsFor(const QByteArray &path) const
    {
        QList<LocalHttpServer::Request> found;
        for (const LocalHttpServer::Request &request : m_server.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    // Consent for the current PIN and a targeted manifest: the capture runs, the push block shows.
    void enterLogPush(DiagnosticsSection &section)
    {
        // Consent goes in before the refresh, so the targeted manifest finds both conditions met
        // and the capture starts without a click on Continue. Without stored consent the same
        // manifest would stop at ReadyToTurnOn.
        UserDefaults::shared().setValue(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey), currentDebugPIN());
        refreshWith(section, targetedList());
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_logger->isActive(); }, 10000));
        // Waited for separately from the active flag, since the tests that follow look at the
        // folder on disk.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(LocalDebugLogger::captureFolder()); }, 10000));
        ASSERT_EQ(section.state(), State::LogPushTargeted);
        ASSERT_TRUE(section.pushBlock()->isVisible());
        ASSERT_FALSE(section.statusBlock()->isVisible());
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // panes go before the model and the logger, and the logger before the channel and the fetcher
    // that it uses.
    std::unique_ptr<ManifestFetcherV2> m_fetcher;
    // A channel with no daemon: a restart asked of it does nothing.
    QObject m_channelContext;
    HelperChannel m_channel { &m_channelContext };
    std::unique_ptr<LocalDebugLogger> m_logger;
    std::unique_ptr<PreferencesModel> m_model;
    std::vector<std::unique_ptr<NotificationsPane>> m_panes;
};

TEST_F(NotificationsPaneTest, TheSwitchWritesNotifyOnOkRunAndTheFooterConfirmsTheSave)
{
    NotificationsPane *pane = openPane();
    EXPECT_FALSE(pane->notifySwitch()->isChecked()) << "a file without the key reads off";
    EXPECT_EQ(pane->footer()->statusText(), u"Changes apply automatically"_s);
    EXPECT_EQ(pane->footer()->statusSymbol(), u"checkmark.seal"_s);
    EXPECT_EQ(pane->footer()->revertButton(), nullptr);

    clickSwitch(*pane->notifySwitch());
    EXPECT_TRUE(m_model->notifyOnOkRun());
    // The model changes with the click, but the file is written later, so the test waits for the
    // content and reads the footer after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileChecks::contentOf(config()).contains("NOTIFY_ON_OK_RUN=1"); }, 10000))
        << FileChecks::contentOf(config()).toStdString();
    ASSERT_TRUE(m_model->savedFeedback());
    EXPECT_EQ(pane->footer()->statusText(), *m_model->savedFeedback());
    EXPECT_EQ(pane->footer()->statusSymbol(), u"checkmark.circle.fill"_s);

    clickSwitch(*pane->notifySwitch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileChecks::contentOf(config()).contains("NOTIFY_ON_OK_RUN=0"); }, 10000))
        << FileChecks::contentOf(config()).toStdString();
    // The old value has to be replaced and not followed by a second line, and the unrelated first
    // line must survive both saves.
    EXPECT_FALSE(FileChecks::contentOf(config()).contains("NOTIFY_ON_OK_RUN=1"));
    EXPECT_TRUE(FileChecks::contentOf(config()).startsWith("NVMe=/Volumes/NVMe\n"));
}

TEST_F(NotificationsPaneTest, AFailedSaveShowsNoErrorInTheShortFooter)
{
    NotificationsPane *pane = openPane();
    // A folder where the file should be: the save cannot replace it.
    ASSERT_TRUE(QFile::remove(config()));
    ASSERT_TRUE(QDir().mkpath(config()));
    clickSwitch(*pane->notifySwitch());
    // Waiting for the error proves that the save was tried and failed. Without it the unchanged
    // footer would also match a save that had not run yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->lastApplyError().has_value(); }, 10000));
    EXPECT_EQ(pane->footer()->statusText(), u"Changes apply automatically"_s);
    EXPECT_EQ(pane->footer()->statusSymbol(), u"checkmark.seal"_s);
}

TEST_F(NotificationsPaneTest, TheIdAndPinShowAndCopyToTheRealClipboard)
{
    // The clipboard is read through outside help, so a missing piece stops the test here with its
    // reason, before a paste can fail for no visible cause.
    ASSERT_FALSE(XClipboard::missing()) << *XClipboard::missing();
    NotificationsPane *pane = openPane();
    DiagnosticsSection &section = *pane->diagnostics();
    const QString id = section.applicationIDLabel()->text();
    EXPECT_TRUE(QRegularExpression(u"^appid:[0-9a-f]{32}$"_s).match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(id, applicationID());
    const QString pin = currentDebugPIN();
    ASSERT_TRUE(QRegularExpression(u"^[0-9]{8}$"_s).match(pin).hasMatch());
    // A PIN of 12345678 has to read 1234 5678 on the label.
    EXPECT_EQ(section.pinLabel()->text(), pin.left(4) + u' ' + pin.right(4));

    QTest::mouseClick(section.copyPINButton(), Qt::LeftButton);
    EXPECT_EQ(XClipboard::paste(), pin.toUtf8()) << "the digits without the display blank";
    // Copied second, so the paste also shows that the ID has replaced the PIN on the clipboard.
    QTest::mouseClick(section.copyIDButton(), Qt::LeftButton);
    EXPECT_EQ(XClipboard::paste(), id.toUtf8());
}

TEST_F(NotificationsPaneTest, EveryOpenPaneFollowsARotationAndCancellingChangesNothing)
{
    NotificationsPane *first = openPane();
    NotificationsPane *second = openPane();
    // Stored so that both outcomes can be told apart: cancelling has to leave the consent in
    // place, confirming has to remove it.
    UserDefaults::shared().setValue(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey), currentDebugPIN());
    const QString before = currentDebugPIN();

    QTest::mouseClick(first->diagnostics()->rotateButton(), Qt::LeftButton);
    QMessageBox *alert = first->diagnostics()->alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), u"Rotate Application PIN?"_s);
    QTest::mouseClick(alert->findChild<QPushButton *>(u"rotateAlert.cancel"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->diagnostics()->alert() == nullptr; }, 5000));
    EXPECT_EQ(currentDebugPIN(), before);
    EXPECT_TRUE(UserDefaults::shared().contains(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey)));

    QTest::mouseClick(first->diagnostics()->rotateButton(), Qt::LeftButton);
    // Fetched again, because the box of the first round is gone once alert() has returned null.
    alert = first->diagnostics()->alert();
    ASSERT_NE(alert, nullptr);
    QTest::mouseClick(alert->findChild<QPushButton *>(u"rotateAlert.confirm"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentDebugPIN() != before; }, 5000));
    const QString rotated = currentDebugPIN();
    const QString shown = rotated.left(4) + u' ' + rotated.right(4);
    EXPECT_EQ(first->diagnostics()->pinLabel()->text(), shown);
    EXPECT_EQ(second->diagnostics()->pinLabel()->text(), shown);
    EXPECT_FALSE(UserDefaults::shared().contains(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey)));

    // A rotation made elsewhere (a switch-off from the popover) shows in both at once.
    const QString elsewhere = rotateDebugPIN();
    // No wait comes between the rotation and these checks, so both panes have to follow within the
    // call itself.
    EXPECT_EQ(first->diagnostics()->pin(), elsewhere);
    EXPECT_EQ(second->diagnostics()->pinLabel()->text(), elsewhere.left(4) + u' ' + elsewhere.right(4));
}

TEST_F(NotificationsPaneTest, RestartAsksFirstThenReopensTheBundleThroughItsScriptAndQuits)
{
    // The bundle reopens through a recorder in place of the open stand-in; the quit is counted.
    const QString record = m_home.file(u"opened"_s);
    const QString recorder = m_home.file(u"open-recorder"_s);
    // The recorder writes each of its arguments on a line of its own and appends to the record.
    // One opening with one argument thus leaves one line, and a second opening would show as
    // another.
    ASSERT_TRUE(
        TreeFiles::writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.toUtf8() + "'\n", 0755));
    PlatformTools::setToolPathForTesting(Tool::Open, recorder);
    int quits = 0;
    Relauncher::setQuitRequest([&quits] { ++quits; });
    // Both settings outlive the test, and the quit request holds a reference to a local counter.
    // The guard resets them even when a failed ASSERT leaves the test early.
    const auto restore = qScopeGuard([] {
        PlatformTools::setToolPathForTesting(Tool::Open, std::nullopt);
        Relauncher::setQuitRequest({});
    });
    NotificationsPane *pane = openPane();
    DiagnosticsSection &section = *pane->diagnostics();
    const QString temporary = PlatformPaths::temporaryFolder();

    QTest::mouseClick(section.restartButton(), Qt::LeftButton);
    ASSERT_NE(section.alert(), nullptr);
    EXPECT_EQ(section.alert()->text(), u"Restart Velmora?"_s);
    QTest::mouseClick(section.alert()->findChild<QPushButton *>(u"restartAlert.cancel"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return section.alert() == nullptr; }, 5000));
    // This has to be checked before the confirmed round, which puts its script into that folder.
    EXPECT_FALSE(QFileInfo::exists(temporary)) << "Cancel writes no script";
    EXPECT_EQ(quits, 0);

    QTest::mouseClick(section.restartButton(), Qt::LeftButton);
    ASSERT_NE(section.alert(), nullptr);
    QTest::mouseClick(section.alert()->findChild<QPushButton *>(u"restartAlert.confirm"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 10000));
    // The script works in a process of its own, so its record can come after the quit request.
    // Comparing the whole content also rules out a second opening or an extra argument.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return FileChecks::contentOf(record) == PlatformPaths::bundlePath().toUtf8() + '\n'; }, 30000))
        << FileChecks::contentOf(record).toStdString();
    // The log is read after the relaunch script has gone from the folder, when its work is over.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QDir(temporary).entryList({ u"vl-relaunch-*"_s }, QDir::Files).isEmpty(); }, 30000));
    EXPECT_TRUE(FileChecks::contentOf(m_home.file(u".velmora/state/relaunch.log"_s))
                    .endsWith("] relaunching " + PlatformPaths::bundlePath().toUtf8() + '\n'));
    EXPECT_EQ(quits, 1);
}

// One row of the status table. The body is a function and not a value because the table is built
// before any fixture exists, while sealing needs the application ID and the PIN that hold during
// the test.
struct StatusCase {
    const char *name;
    // The served body; none: nothing is fetched.
    std::function<std::optional<QByteArray>(const NotificationsPaneTest &)> body;
    // The PIN changes after sealing and before the fetch.
    bool rotateFirst;
    Kind kind;
    const char *symbol;
    const char *title;
    State state;
    // The fetch fails and its error shows in red.
    bool failed;
};

// GoogleTest finds this overload through the type's namespace and prints the name of the case.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

class NotificationsPaneStatus : public NotificationsPaneTest, public testing::WithParamInterface<StatusCase>
{
};

QByteArray statusTargets(const QList<Entry> &entries)
{
    return PinSealer::targetsJson(entries);
}

// Works on its own copy and replaces just the nonce of the PIN. The rest of the entry stays as it
// was sealed, so the install is still found on the list but its PIN cannot be read:
// PinEntryUnreadable, and not NotOnList.
Entry tamperedEntry(Entry entry)
{
    entry.pinNonce = QString::fromLatin1(QByteArray(16, 'A'));
    return entry;
}

// The rows run from nothing fetched, through each kind of target list, to bodies that are refused.
// Targeted still carries the title Not enabled, because being listed is not consent: its state is
// ReadyToTurnOn, and the upload stays off until the user continues. The refused bodies end as
// NoManifest, like the first row, and differ from it by the visible error.
const StatusCase kStatusCases[] = {
    { "NoManifest",
        [](auto &) { return std::nullopt; },
        false,
        Kind::NoManifest,
        "info.circle",
        "Debug uploads · Not enabled",
        State::NotTargeted,
        false },
    { "NoTargetsField",
        [](auto &t) { return t.withTargets(std::nullopt); },
        false,
        Kind::NoDebugTargetsField,
        "info.circle",
        "Debug uploads · Not enabled",
        State::NotTargeted,
        false },
    { "EmptyList",
        [](auto &t) { return t.withTargets(QByteArray("[]")); },
        false,
        Kind::NoTargets,
        "info.circle",
        "Debug uploads · Not enabled",
        State::NotTargeted,
        false },
    { "Targeted",
        [](auto &t) { return t.withTargets(statusTargets({ PinSealer::seal(applicationID(), currentDebugPIN()) })); },
        false,
        Kind::Targeted,
        "checkmark.circle.fill",
        "Debug uploads · Not enabled",
        State::ReadyToTurnOn,
        false },
    { "UnderAnOlderPin",
        [](auto &t) { return t.withTargets(statusTargets({ PinSealer::seal(applicationID(), currentDebugPIN()) })); },
        true,
        Kind::PinMismatch,
        "exclamationmark.triangle.fill",
        "Debug uploads · Action needed",
        State::NotTargeted,
        false },
    { "UnreadablePin",
        [](auto &t) {
            // The entry is sealed correctly first and damaged afterwards, so nothing but the nonce
            // can cause the result.
            return t.withTargets(statusTargets({ tamperedEntry(PinSealer::seal(applicationID(), currentDebugPIN())) }));
        },
        false,
        Kind::PinEntryUnreadable,
        "exclamationmark.octagon.fill",
        "Debug uploads · Action needed",
        State::NotTargeted,
        false },
    { "TwoOtherInstalls",
        [](auto &t) {
            // Both entries are sound but carry other application IDs. Their number, two, comes
            // back in the sentence that is checked at the end of the test.
            return t.withTargets(
                statusTargets({ PinSealer::seal(u"appid:0000000000000000000000000000aaaa"_s, u"11112222"_s),
                    PinSealer::seal(u"appid:0000000000000000000000000000bbbb"_s, u"33334444"_s) }));
        },
        false,
        Kind::NotOnList,
        "exclamationmark.triangle.fill",
        "Debug uploads · Action needed",
        State::NotTargeted,
        false },
    // Bad input: nothing is published, the error shows.
    { "Unsigned",
        [](auto &) { return ManifestSigner::body(u"3.1.0"_s); },
        false,
        Kind::NoManifest,
        "info.circle",
        "Debug uploads · Not enabled",
        State::NotTargeted,
        true },
    { "SignedWithAnotherKey",
        [](auto &) { return ManifestSigner::sign(ManifestSigner::body(u"3.1.0"_s), ManifestSigner::freshKey()); },
        false,
        Kind::NoManifest,
        "info.circle",
        "Debug uploads · Not enabled",
        State::NotTargeted,
        true },
    { "Malformed",
        [](auto &) { return QByteArray("{\"version\": "); },
        false,
        Kind::NoManifest,
        "info.circle",
        "Debug uploads · Not enabled",
        State::NotTargeted,
        true },
};

TEST_P(NotificationsPaneStatus, TheStatusBlockShowsTheKindsSymbolTitleAndSentence)
{
    const StatusCase &c = GetParam();
    NotificationsPane *pane = openPane();
    DiagnosticsSection &section = *pane->diagnostics();
    // The order matters: the body is sealed first, then the PIN may change, then the body is
    // served. With the rotation first, UnderAnOlderPin would be sealed for the new PIN and come
    // out as Targeted.
    const std::optional<QByteArray> body = c.body(*this);
    if (c.rotateFirst)
        rotateDebugPIN();
    // Without a body the refresh button is not touched, so the row also covers the text for a
    // manifest that has not been fetched.
    if (body) {
        serveManifest(*body);
        refresh(section);
    }
    // Asked directly, from the same fetcher and logger that the pane uses. Its kind is checked
    // against the table, and its message then serves as the expected text for the labels.
    const DebugTargetingStatus status = DebugLogUploader::debugTargetingStatus({ *m_fetcher, *m_logger });
    EXPECT_EQ(status.kind, c.kind);
    EXPECT_EQ(section.statusSymbolName(), QString::fromUtf8(c.symbol));
    EXPECT_EQ(section.statusTitle()->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(section.statusSentence()->text(), status.message());
    EXPECT_EQ(section.state(), c.state);
    EXPECT_TRUE(section.statusBlock()->isVisible());
    // The consent card belongs to ReadyToTurnOn alone, and the push block stays hidden in all
    // rows, since none of them stores consent.
    EXPECT_EQ(section.consentCard()->isVisible(), c.state == State::ReadyToTurnOn);
    EXPECT_FALSE(section.pushBlock()->isVisible());
    // The fetcher stamps every judged attempt, a refused one too.
    EXPECT_EQ(section.manifestLine()->text(),
        body ? u"Last manifest check: just now"_s : u"Manifest has not been fetched yet."_s);
    EXPECT_EQ(section.lastErrorLabel()->isVisible(), c.failed);
    if (c.failed)
        EXPECT_FALSE(section.lastErrorLabel()->text().isEmpty());
    // After a refresh the note repeats the status sentence, for a refused body as well as for an
    // accepted one.
    if (body)
        EXPECT_EQ(section.refreshNote(), std::optional<QString>(status.message()));
    if (c.kind == Kind::NotOnList)
        EXPECT_EQ(status.message(),
            u"Manifest received but your Application ID is not on the list (2 other installs are targeted). Re-share your CURRENT ID with support."_s);
}

// The names become part of the test names, so they have to be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Statuses,
    NotificationsPaneStatus,
    testing::ValuesIn(kStatusCases),
    [](const testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST_F(NotificationsPaneTest, ASecondRefreshWhileOneRunsStartsNothing)
{
    NotificationsPane *pane = openPane();
    DiagnosticsSection &section = *pane->diagnostics();
    // An answer that hangs keeps the first refresh running for as long as the checks need, with no
    // race against a fast reply.
    m_server.enqueue({ .path = u"/manifest.json"_s, .hang = true });
    QTest::mouseClick(section.refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_TRUE(section.isRefreshingManifest());
    EXPECT_FALSE(section.refreshButton()->isEnabled());
    EXPECT_EQ(section.refreshButton()->text(), u"Refreshing…"_s);
    QTest::mouseClick(section.refreshButton(), Qt::LeftButton);
    // The click before this meets a disabled button. The direct call goes past the button and
    // shows that the section itself also refuses a second refresh.
    section.refreshManifest();
    EXPECT_TRUE(m_fetcher->inFlight());
    // Ending the hung answer ends the one refresh; no second request was made.
    m_server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section.isRefreshingManifest(); }, 30000));
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_TRUE(section.refreshButton()->isEnabled());
    EXPECT_EQ(section.refreshButton()->text(), u"Refresh manifest"_s);
}

TEST_F(NotificationsPaneTest, ContinuingGivesConsentAndStartsTheCapture)
{
    NotificationsPane *pane = openPane();
    DiagnosticsSection &section = *pane->diagnostics();
    refreshWith(section, targetedList());
    ASSERT_EQ(section.state(), State::ReadyToTurnOn);
    // Being on the list is not enough to start a capture: the logger waits for consent, which the
    // next click gives.
    EXPECT_FALSE(m_logger->isActive());
    QTest::mouseClick(section.continueButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_logger->isActive(); }, 10000));
    EXPECT_EQ(section.state(), State::LogPushTargeted);
    EXPECT_TRUE(section.pushBlock()->isVisible());
    // The consent is the PIN itself and not a yes or no, which ties it to the PIN the user saw.
    EXPECT_EQ(UserDefaults::shared().value(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey)).toString(),
        currentDebugPIN());
}

// The parameter says whether the service answers (true) or has been stopped (false).
class NotificationsPaneSwitchOff : public NotificationsPaneTest, public testing::WithParamInterface<bool>
{
};

TEST_P(NotificationsPaneSwitchOff, SwitchOffClearsTheCaptureAndRotatesThePinWhateverTheServiceDoes)
{
    const bool serviceUp = GetParam();
    NotificationsPane *pane = openPane();
    DiagnosticsSection &section = *pane->diagnostics();
    // A failed ASSERT inside the helper leaves just the helper. This wrapper ends the test as
    // well, so the steps below do not run on a section that never reached log push.
    ASSERT_NO_FATAL_FAILURE(enterLogPush(section));
    const QString before = currentDebugPIN();
    // The service is stopped here and not earlier, because entering log push needs a manifest from
    // it. In the other branch the list is sealed now, for the PIN that is about to be replaced, so
    // the refetched manifest ends as PinMismatch.
    if (serviceUp) {
        m_server.enqueue({ .status = 200, .body = "{\"ok\":true}", .path = u"/api/debug/disable"_s });
        serveManifest(withTargets(targetedList()));
    } else {
        m_server.stop();
    }
    QTest::mouseClick(section.pushBlock()->switchOffButton(), Qt::LeftButton);
    // Checked straight after the click: the work has to be still under way when the click returns,
    // with the button locked against a second press.
    EXPECT_TRUE(section.isDisablingLogPush());
    EXPECT_FALSE(section.pushBlock()->switchOffButton()->isEnabled());
    EXPECT_EQ(section.pushBlock()->switchOffButton()->text(), u"Switching OFF…"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section.isDisablingLogPush(); }, 30000));

    EXPECT_FALSE(QFileInfo::exists(LocalDebugLogger::captureFolder()));
    EXPECT_FALSE(m_logger->isActive());
    const QString after = currentDebugPIN();
    EXPECT_NE(after, before);
    EXPECT_EQ(section.pin(), after);
    EXPECT_EQ(section.pinLabel()->text(), after.left(4) + u' ' + after.right(4));
    // Both branches end here, since a list sealed for the old PIN no longer matches the new one.
    EXPECT_EQ(section.state(), State::NotTargeted);
    if (serviceUp) {
        const QList<LocalHttpServer::Request> disables = requestsFor("/api/debug/disable");
        ASSERT_EQ(disables.size(), 1);
        EXPECT_EQ(disables.first().body, "{\"application_id\":\"" + applicationID().toUtf8() + "\"}");
        EXPECT_EQ(DebugLogUploader::debugTargetingStatus({ *m_fetcher, *m_logger }).kind, Kind::PinMismatch);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Service, NotificationsPaneSwitchOff, testing::Values(true, false), [](const testing::TestParamInfo<bool> &info) {
        return std::string(info.param ? "Up" : "Stopped");
    });

// As the unprivileged user, with a part of the capture that cannot be removed: the switch-off
// still stops the capture and rotates the PIN.
TEST_F(NotificationsPaneTest, ACaptureThatCannotBeRemovedStillRotatesThePin)
{
    // The first run starts this same test again as the other user, takes over its exit code and
    // returns. The run with isChild() true does the work below. Root would not do, as it can
    // delete files whatever the mode of their folder.
    if (!TestUser::isChild()) {
        TestUser user;
        VELMORA_REQUIRE_TEST_USER(user);
        TestUser::Home home(user);
        const TestUser::Outcome outcome = user.runCurrentTest(home);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
        return;
    }
    NotificationsPane *pane = openPane();
    DiagnosticsSection &section = *pane->diagnostics();
    ASSERT_NO_FATAL_FAILURE(enterLogPush(section));
    const QString stuck = LocalDebugLogger::captureFolder() + u"/stuck"_s;
    ASSERT_TRUE(QDir().mkpath(stuck));
    ASSERT_TRUE(TreeFiles::writeFile(stuck + u"/snapshot.json"_s, "{}", 0600));
    // Deleting a file needs write permission on its folder, not on the file. Read and execute
    // alone leave the snapshot visible but not removable.
    ASSERT_TRUE(QFile::setPermissions(stuck, QFile::ReadOwner | QFile::ExeOwner));
    // Gives the write permission back at the end, also after a failed ASSERT, so that the
    // temporary home can be cleared away.
    const auto reopen =
        qScopeGuard([&] { QFile::setPermissions(stuck, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    const QString before = currentDebugPIN();
    // Stopped as well, so neither the failed removal nor the silent service may hold up the
    // rotation.
    m_server.stop();
    QTest::mouseClick(section.pushBlock()->switchOffButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section.isDisablingLogPush(); }, 30000));
    EXPECT_TRUE(QFileInfo::exists(stuck + u"/snapshot.json"_s)) << "the removal did fail";
    EXPECT_FALSE(m_logger->isActive());
    EXPECT_NE(currentDebugPIN(), before);
    EXPECT_EQ(section.pin(), currentDebugPIN());
    EXPECT_EQ(section.state(), State::NotTargeted);
}

// Opens the consent sheet through the push button.
DebugConsentSheet *openSheet(DebugPushBlock &block)
{
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The result
    // can therefore be null, and callers have to check it before use.
    QTest::mouseClick(block.pushButton(), Qt::LeftButton);
    DebugConsentSheet *sheet = block.consentSheet();
    EXPECT_NE(sheet, nullptr);
    if (sheet)
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    return sheet;
}

TEST_F(NotificationsPaneTest, AgreeNeedsAllThreeTicksAndEscapeOrCancelOnlyClose)
{
    NotificationsPane *pane = openPane();
    DiagnosticsSection &section = *pane->diagnostics();
    ASSERT_NO_FATAL_FAILURE(enterLogPush(section));
    DebugPushBlock &block = *section.pushBlock();
    block.noteField()->setText(u"keep me"_s);
    // Entering log push has already made requests, so the count is remembered here and compared at
    // the end, not against zero.
    const qsizetype requests = m_server.requestCount();

    DebugConsentSheet *sheet = openSheet(block);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->agreeButton()->isEnabled());
    clickSwitch(*sheet->termsBox());
    clickSwitch(*sheet->disclaimerBox());
    EXPECT_TRUE(sheet->termsBox()->isChecked());
    EXPECT_FALSE(sheet->agreeButton()->isEnabled()) << "two of three";
    // With two of three boxes ticked Agree is disabled, so Return has nothing to press and the
    // sheet must stay open. Escape then closes the same sheet, and the note outside it is kept.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(block.consentSheet(), sheet) << "Return does nothing while Agree is disabled";
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.consentSheet() == nullptr; }, 5000));
    EXPECT_EQ(block.noteField()->text(), u"keep me"_s);
    EXPECT_FALSE(block.uploadFeedback());
    EXPECT_FALSE(block.isUploading());

    sheet = openSheet(block);
    ASSERT_NE(sheet, nullptr);
    for (QCheckBox *box : { sheet->termsBox(), sheet->disclaimerBox(), sheet->confidentialityBox() })
        EXPECT_FALSE(box->isChecked()) << "every push asks again";
    for (QCheckBox *box : { sheet->termsBox(), sheet->disclaimerBox(), sheet->confidentialityBox() })
        clickSwitch(*box);
    EXPECT_TRUE(sheet->agreeButton()->isEnabled());
    // All three boxes are ticked and Agree is enabled at this point, so the test shows that Cancel
    // sends nothing even when pushing was possible.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.consentSheet() == nullptr; }, 5000));
    EXPECT_FALSE(block.isUploading());
    EXPECT_EQ(m_server.requestCount(), requests) << "nothing was sent";
    EXPECT_TRUE(QFileInfo::exists(LocalDebugLogger::captureFolder()));
}

// One row of the push table: what the user types, what the service answers, and what must then be
// sent and shown. The typed note and the sent note are separate because a blank note is not sent
// at all.
struct PushCase {
    const char *name;
    const char *note;
    int status;
    QByteArray reply;
    // The result row: the size line after a success, else the failure's sentence.
    const char *result;
    bool uploaded;
    // The note as sent; none: no note.
    std::optional<QString> sentNote;
};

void PrintTo(const PushCase &c, std::ostream *os)
{
    *os << c.name;
}

// 2516582 bytes divided by 1048576 gives 2.4 MB, and 1023 bytes stay in bytes. A status of 200
// alone is no success: NotJson has it and still fails, because the reply cannot be read.
// ServerError shows the status together with the body it received.
const PushCase kPushCases[] = {
    { "Uploaded",
        "  ticket 42",
        200,
        R"({"ok":true,"log_id":"log-7f3a","size_bytes":2516582,"sha256":"ab12","expires_at":"2027-06-19T00:00:00Z"})",
        "Uploaded — 2.4 MB",
        true,
        u"  ticket 42"_s },
    { "BlankNoteSendsNone",
        " \t  ",
        200,
        R"({"ok":true,"log_id":"log-1","size_bytes":1023,"sha256":"ab12","expires_at":"2027-06-19T00:00:00Z"})",
        "Uploaded — 1023 B",
        true,
        std::nullopt },
    { "Forbidden",
        "why",
        403,
        "{\"ok\":false}",
        "Upload rejected: This install is not currently allowed to upload debug logs. Contact support to enable it.",
        false,
        u"why"_s },
    { "NotJson", "", 200, "<html>ok</html>", "Server returned an unexpected response.", false, std::nullopt },
    { "ServerError",
        "",
        500,
        "down for maintenance",
        "Server returned HTTP 500: down for maintenance",
        false,
        std::nullopt },
};

class NotificationsPanePush : public NotificationsPaneTest, public testing::WithParamInterface<PushCase>
{
};

TEST_P(NotificationsPanePush, AgreeAndPushSendsTheBundleAndShowsTheReceiptOrTheReason)
{
    const PushCase &c = GetParam();
    NotificationsPane *pane = openPane();
    DiagnosticsSection &section = *pane->diagnostics();
    ASSERT_NO_FATAL_FAILURE(enterLogPush(section));
    DebugPushBlock &block = *section.pushBlock();
    block.noteField()->setText(QString::fromUtf8(c.note));
    // Queued before the sheet opens, since the upload starts with the click on Agree and would
    // otherwise find no answer waiting.
    m_server.enqueue({ .status = c.status, .body = c.reply, .path = u"/api/debug/upload"_s });
    // The refresh after a success.
    serveManifest(withTargets(targetedList()));

    DebugConsentSheet *sheet = openSheet(block);
    ASSERT_NE(sheet, nullptr);
    for (QCheckBox *box : { sheet->termsBox(), sheet->disclaimerBox(), sheet->confidentialityBox() })
        clickSwitch(*box);
    QTest::mouseClick(sheet->agreeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.consentSheet() == nullptr; }, 5000));
    // The sheet has closed while the upload is still running, so the progress shows in the block
    // itself: button and note field are locked until the answer is in.
    EXPECT_TRUE(block.isUploading());
    EXPECT_FALSE(block.pushButton()->isEnabled());
    EXPECT_FALSE(block.noteField()->isEnabled());
    EXPECT_EQ(block.pushButton()->text(), u"Uploading…"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !block.isUploading(); }, 60000));

    const QList<LocalHttpServer::Request> uploads = requestsFor("/api/debug/upload");
    ASSERT_EQ(uploads.size(), 1);
    const LocalHttpServer::Request &request = uploads.first();
    EXPECT_TRUE(request.body.startsWith("\x1f\x8b")) << "a gzip member";
    EXPECT_EQ(request.header("Content-Type"), "application/gzip");
    EXPECT_EQ(request.header("X-Application-ID"), applicationID().toUtf8());
    EXPECT_EQ(request.header("X-App-Version"), "3.1.0");
    EXPECT_FALSE(request.header("X-OS-Version").isEmpty());
    EXPECT_FALSE(request.header("X-Arch").isEmpty());
    // A note of blanks and a tab counts as no note, so the header has to be missing and not just
    // empty.
    EXPECT_EQ(request.hasHeader("X-Client-Note"), c.sentNote.has_value());
    // The bundle's record keeps the note untrimmed (a header loses its leading blanks).
    const QString sent = m_home.file(u"sent.tar.gz"_s);
    ASSERT_TRUE(TreeFiles::writeFile(sent, request.body));
    QString record;
    // Unpacks the one record from the uploaded archive straight to the output. Parsing runs
    // without exceptions, so broken JSON gives a value that is not an object and stops the test at
    // the ASSERT below.
    ASSERT_TRUE(TreeFiles::run(u"tar"_s, { u"-xzOf"_s, sent, u"manifest.json"_s }, &record));
    const nlohmann::json parsed = nlohmann::json::parse(record.toStdString(), nullptr, false);
    ASSERT_TRUE(parsed.is_object());
    if (c.sentNote)
        EXPECT_EQ(QString::fromStdString(parsed.value("client_note", "")), *c.sentNote);
    else
        EXPECT_TRUE(!parsed.contains("client_note") || parsed["client_note"].is_null()) << record.toStdString();

    // Stops here if there is no feedback, because the lines below read through it.
    ASSERT_TRUE(block.uploadFeedback());
    EXPECT_EQ(block.uploadFeedback()->kind,
        c.uploaded ? DebugPushBlock::DebugFeedback::Kind::Uploaded : DebugPushBlock::DebugFeedback::Kind::Failed);
    if (c.uploaded) {
        const nlohmann::json reply = nlohmann::json::parse(c.reply.toStdString());
        EXPECT_EQ(block.resultTitle()->text(), QString::fromUtf8(c.result));
        EXPECT_EQ(block.resultLogID()->text(), u"Log ID: "_s + QString::fromStdString(reply["log_id"]));
        EXPECT_EQ(block.resultRetention()->text(), u"Retained until 2027-06-19T00:00:00Z"_s);
        // A success empties the field, so the next push does not carry an old note. A failure
        // keeps the text as it was typed, blanks included.
        EXPECT_TRUE(block.noteField()->text().isEmpty());
        // The consent given for this PIN holds: the refreshed manifest still lists the install,
        // so capture resumes and the receipt stays on screen.
        EXPECT_EQ(UserDefaults::shared().value(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey)).toString(),
            currentDebugPIN());
        EXPECT_TRUE(m_logger->isActive());
        EXPECT_EQ(section.state(), State::LogPushTargeted);
        EXPECT_TRUE(block.resultRow()->isVisible());
    } else {
        EXPECT_EQ(block.failureLabel()->text(), QString::fromUtf8(c.result));
        EXPECT_EQ(block.noteField()->text(), QString::fromUtf8(c.note)) << "the note stays for another try";
        // A failed upload must not cost the user the capture: folder and push block are still
        // there for a second attempt.
        EXPECT_TRUE(QFileInfo::exists(LocalDebugLogger::captureFolder()));
        EXPECT_TRUE(section.pushBlock()->isVisible());
        EXPECT_TRUE(block.resultRow()->isVisible());
    }
    // Holds after both outcomes, so a finished push leaves the way open for another.
    EXPECT_TRUE(block.pushButton()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Pushes, NotificationsPanePush, testing::ValuesIn(kPushCases), [](const testing::TestParamInfo<PushCase> &info) {
        return std::string(info.param.name);
    });

} // namespace
