// The Zozi Zore settings pane: the manifest's say, the bound settings and their fallbacks, the
// count and clear-all, the shortcut pickers' conflict rule, the edge choice and Penwick's state.
#include "Preferences/Views/JunkPane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "Junk/GlobalHotKey.h"
#include "Junk/JunkAssistant.h"
#include "Junk/JunkSwitches.h"
#include "JunkStoreFixture.h"
#include "Platform/Picture.h"
#include "Platform/UserDefaults.h"
#include "Support/LocalHttpServer.h"
#include "Support/RealPointer.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper bound for each wait on an event. The waits return as soon as their condition holds, so a
// passing run does not spend this time.
constexpr int kPaneWaitMs = 20000;
using Action = JunkHotKeys::Action;

// Replaces the manifest's answer alone. The local switch still comes from the real function, so a
// click on the pane's toggle is read back through the stored setting, as in the program.
class PaneTestSwitches final : public JunkSwitches
{
public:
    // Empty means the manifest says nothing, which is a different state from false. Set it before
    // showPane, because the pane gets a pointer to this object.
    std::optional<bool> manifest;
    std::optional<bool> manifestJunkFlag() const override
    {
        return manifest;
    }
    std::optional<bool> junkEnabledLocally() const override
    {
        // The leading colons are needed: without them the name would find this method and call it
        // without end.
        return ::junkEnabledLocally();
    }
};

QStringList paneMenuTexts(const QComboBox *menu)
{
    QStringList texts;
    for (int i = 0; i < menu->count(); ++i)
        texts.append(menu->itemText(i));
    return texts;
}

// Answers the next modal dialog with the button of that text, once it shows.
void answerPaneDialog(const QString &button)
{
    // Start this before the click that opens the dialog. That click returns only after the answer,
    // so the timer has to fire from the dialog's own event loop. The application owns the timer
    // because it must outlive this function.
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button] {
        auto *dialog = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // No message box yet, or one not yet on screen: try again at the next tick.
        if (!dialog || !dialog->isVisible())
            return;
        for (QAbstractButton *candidate : dialog->buttons()) {
            if (candidate->text() == button) {
                // The deletion is deferred, so the timer and the lambda's captures stay valid
                // during the click below. It also ends the polling, so each call answers one
                // dialog.
                poll->deleteLater();
                candidate->click();
                return;
            }
        }
    });
    // The button text must match exactly. With no match the dialog stays open and the polling goes
    // on.
    poll->start(20);
}

// Owns everything the pane points to. The pane gets raw pointers, so it must die before the
// fixture's members; each case keeps it in a local variable for that reason.
class JunkPaneTest : public JunkStoreFixture
{
protected:
    void SetUp() override
    {
        m_store = makeStore();
        ASSERT_TRUE(m_server.isListening());
        // Points the Penwick check at the local server. This has to be stored before a pane
        // exists, so that no check can go to another address.
        UserDefaults::shared().setValue(
            QString::fromLatin1(JunkAssistant::kEndpointKey), m_server.url(u"/api/notes"_s).toString());
    }

    // Replaces both hot key objects on every call, so a pane from an earlier call must be gone by
    // then. The cases that loop declare the pane inside the loop body, which ends its life before
    // the next call.
    std::unique_ptr<JunkPane> showPane()
    {
        m_apps = std::make_unique<GlobalHotKey>();
        m_hotKeys = std::make_unique<JunkHotKeys>();
        JunkPane::Services services;
        services.hotKeys = m_hotKeys.get();
        services.appsHotKey = m_apps.get();
        services.store = m_store.get();
        services.assistant = &m_assistant;
        services.switches = &m_switches;
        // Both callbacks only note that they ran, so a case can compare the order and the number
        // of calls.
        services.applyGate = [this] {
            m_calls.append(u"applyGate"_s);
        };
        services.rebuildCurtain = [this] {
            m_calls.append(u"rebuild"_s);
            // Read at the moment of the call, which shows whether the new edge was stored before
            // the rebuild began.
            m_edgeAtRebuild = UserDefaults::shared().value(u"JunkCurtainEdge"_s).toString();
        };
        auto pane = std::make_unique<JunkPane>(services);
        pane->resize(640, 1100);
        pane->show();
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        return pane;
    }
    void addText(int count)
    {
        // Numbers start at 0, so addText(80) adds "scrap 0" to "scrap 79". The lower numbers sort
        // first in the store.
        for (int i = 0; i < count; ++i)
            m_store->add(textScrap(u"scrap %1"_s.arg(i), i));
    }

    std::unique_ptr<JunkStore> m_store;
    LocalHttpServer m_server { LocalHttpServer::Scheme::Http };
    JunkAssistant m_assistant;
    PaneTestSwitches m_switches;
    std::unique_ptr<GlobalHotKey> m_apps;
    std::unique_ptr<JunkHotKeys> m_hotKeys;
    // Calls in order of arrival. Cases compare the whole list, so a surplus call fails as well as
    // a missing one.
    QStringList m_calls;
    QString m_edgeAtRebuild;
};

// The toggle is checked unless the manifest or the local switch says false, and it can be clicked
// unless the manifest says false. The boxes follow the checked state.
TEST_F(JunkPaneTest, TheManifestAndTheLocalSwitchDecideTheMainToggleAndTheBoxes)
{
    struct Case {
        const char *name;
        std::optional<bool> manifest, local;
        bool checked, toggleEnabled;
        QString symbol, line;
    };
    // The second case has the manifest's false win over a local true. In the third the manifest's
    // true does not lift a local false, so the toggle is unchecked but can still be clicked.
    const Case cases[] = {
        { "nothing set", std::nullopt, std::nullopt, true, true, {}, {} },
        { "manifest off",
            false,
            true,
            false,
            false,
            u"xmark.seal"_s,
            u"Turned off for all Macs by the app manifest."_s },
        { "manifest on, local off",
            true,
            false,
            false,
            true,
            u"checkmark.seal"_s,
            u"Also enabled for everyone via the app manifest."_s },
        { "local off", std::nullopt, false, false, true, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_switches.manifest = c.manifest;
        // Settings last from one case to the next, so an unset switch has to be removed; otherwise
        // "local off" and "nothing set" could not be told apart.
        if (c.local)
            UserDefaults::shared().setValue(u"JunkEnabledLocally"_s, *c.local);
        else
            UserDefaults::shared().remove(u"JunkEnabledLocally"_s);
        auto pane = showPane();
        EXPECT_EQ(pane->mainToggle()->text(), u"Enable Zozi Zore on this Mac"_s);
        EXPECT_EQ(pane->mainToggle()->isChecked(), c.checked);
        EXPECT_EQ(pane->mainToggle()->isEnabled(), c.toggleEnabled);
        EXPECT_EQ(pane->manifestLabel()->isVisible(), !c.line.isEmpty());
        if (!c.line.isEmpty())
            EXPECT_EQ(pane->manifestLabel()->text(), c.line);
        EXPECT_EQ(pane->manifestSymbol(), c.symbol);
        QStringList titles;
        // Collecting the names while checking the state also pins the order of the boxes for the
        // comparison below.
        for (QGroupBox *box : pane->settingBoxes()) {
            titles.append(box->objectName());
            EXPECT_EQ(box->isEnabled(), c.checked) << box->objectName().toStdString();
        }
        EXPECT_EQ(
            titles, (QStringList { u"Capturing"_s, u"Shortcuts"_s, u"Edge curtain"_s, u"Storage"_s, u"Penwick"_s }));
    }
}

// Switching off stores an explicit false and switching on an explicit true.
TEST_F(JunkPaneTest, TheMainToggleWritesTheSwitchAndAppliesTheGate)
{
    auto pane = showPane();
    pane->mainToggle()->click();
    EXPECT_EQ(UserDefaults::shared().value(u"JunkEnabledLocally"_s), QVariant(false)) << "written, not removed";
    EXPECT_FALSE(pane->settingBoxes().front()->isEnabled());
    pane->mainToggle()->click();
    EXPECT_EQ(UserDefaults::shared().value(u"JunkEnabledLocally"_s), QVariant(true));
    EXPECT_TRUE(pane->settingBoxes().front()->isEnabled());
    // One call for each click, and none from merely opening the pane.
    EXPECT_EQ(m_calls, (QStringList { u"applyGate"_s, u"applyGate"_s }));
}

// The label is read straight after each change, with no wait, so the pane must update within the
// store's own call.
TEST_F(JunkPaneTest, TheCountFollowsTheStoreAndClearAllAsksFirst)
{
    auto pane = showPane();
    EXPECT_EQ(pane->countLabel()->text(), u"0 scraps on the board"_s);
    EXPECT_FALSE(pane->clearAllButton()->isEnabled());
    addText(1);
    EXPECT_EQ(pane->countLabel()->text(), u"1 scrap on the board"_s);
    // Stays empty until the callback runs, which keeps "not finished" apart from "failed".
    std::optional<bool> added;
    m_store->addImage(mediaDir(),
        QUuid::createUuid(),
        Picture::filled(64, 48, 0xff3366cc),
        u"picture"_s,
        JunkStore::kThumbMax,
        JunkSource::Clipboard,
        JunkTTL::h1,
        false,
        std::nullopt,
        std::nullopt,
        [&](bool result) { added = result; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.has_value(); }, kPaneWaitMs));
    ASSERT_TRUE(*added);
    // Finishes the store's pending writes before the media folder is looked at.
    ASSERT_TRUE(m_store->flushNow(std::chrono::seconds(30)));
    EXPECT_EQ(pane->countLabel()->text(), u"2 scraps on the board"_s);
    // Without a file here, the check for an empty folder at the end would prove nothing.
    ASSERT_FALSE(QDir(mediaDir()).entryList(QDir::Files).isEmpty());

    // Cancel must leave both scraps, the text and the picture, in place.
    answerPaneDialog(u"Cancel"_s);
    pane->clearAllButton()->click();
    EXPECT_EQ(m_store->items().size(), 2);

    answerPaneDialog(u"Clear all"_s);
    pane->clearAllButton()->click();
    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_EQ(pane->countLabel()->text(), u"0 scraps on the board"_s);
    EXPECT_FALSE(pane->clearAllButton()->isEnabled());
    // Clearing reaches the disk too: neither a saved line nor a media file may be left.
    EXPECT_TRUE(savedLines(*m_store).isEmpty());
    EXPECT_TRUE(QDir(mediaDir()).entryList(QDir::Files).isEmpty());
}

// Each picker treats an unknown value in its own way: 275 shows as 250, "fortnight" as one day,
// and the edge "left" selects nothing.
TEST_F(JunkPaneTest, StoredValuesOutsideTheChoicesShowTheirFallbacks)
{
    UserDefaults::shared().setValue(u"JunkMaxItems"_s, 275);
    UserDefaults::shared().setValue(u"JunkDefaultTTL"_s, u"fortnight"_s);
    UserDefaults::shared().setValue(u"JunkMaxFilesPerScrap"_s, 300);
    UserDefaults::shared().setValue(u"JunkCurtainEdge"_s, u"left"_s);
    auto pane = showPane();
    EXPECT_EQ(pane->limitMenu()->currentText(), u"250"_s);
    EXPECT_EQ(UserDefaults::shared().value(u"JunkMaxItems"_s), QVariant(275)) << "left until a choice";
    EXPECT_EQ(pane->lifetimeMenu()->currentText(), u"1 day"_s);
    // An unknown stored lifetime adds no entry of its own. Adding or removing a lifetime changes
    // this number.
    EXPECT_EQ(pane->lifetimeMenu()->count(), 23);
    EXPECT_EQ(pane->filesLabel()->text(), u"300 files"_s) << "shown unclamped";
    EXPECT_EQ(pane->edgeMenu()->currentIndex(), -1);

    const int week = pane->lifetimeMenu()->findText(u"1 week"_s);
    ASSERT_GE(week, 0);
    pane->lifetimeMenu()->setCurrentIndex(week);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the case emits it by
    // hand. The other picker cases do the same.
    Q_EMIT pane->lifetimeMenu()->activated(week);
    EXPECT_EQ(UserDefaults::shared().value(u"JunkDefaultTTL"_s), QVariant(u"w1"_s));

    // The step comes before the clamp: 300 less one step is still above the limit, so 250 is
    // stored. Clamping first and then stepping would end below 250.
    pane->filesDown()->click();
    EXPECT_EQ(UserDefaults::shared().value(u"JunkMaxFilesPerScrap"_s), QVariant(250)) << "clamped on the change";
    EXPECT_FALSE(pane->filesUp()->isEnabled());
    // Written behind the pane's back. The pane has to notice at once, as 5 is the lowest value and
    // the down button must go dead.
    UserDefaults::shared().setValue(u"JunkMaxFilesPerScrap"_s, 5);
    EXPECT_FALSE(pane->filesDown()->isEnabled());
    pane->filesUp()->click();
    EXPECT_EQ(UserDefaults::shared().value(u"JunkMaxFilesPerScrap"_s), QVariant(10));
}

// With 80 scraps and a limit of 50, "scrap 50" to "scrap 79" go and "scrap 49" becomes the last.
// The store is trimmed before the signal returns.
TEST_F(JunkPaneTest, ALowerLimitDropsTheScrapsThatSortLastAtOnce)
{
    addText(80);
    auto pane = showPane();
    // Looks up the number stored with the entry, so the shown text does not matter.
    const int fifty = pane->limitMenu()->findData(50);
    pane->limitMenu()->setCurrentIndex(fifty);
    Q_EMIT pane->limitMenu()->activated(fifty);
    EXPECT_EQ(m_store->items().size(), 50);
    EXPECT_EQ(m_store->items().back().plainText, u"scrap 49"_s);
    EXPECT_EQ(pane->countLabel()->text(), u"50 scraps on the board"_s);
}

TEST_F(JunkPaneTest, AWheelOverAnUnfocusedPickerScrollsThePaneAndChangesNothing)
{
    // The case needs real pointer input; where that cannot be had it is skipped with the reason.
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    // The limit equals the number of scraps, so a wheel turn that picked a lower limit would also
    // drop scraps and fail the last check.
    UserDefaults::shared().setValue(u"JunkMaxItems"_s, 100);
    addText(100);
    auto pane = showPane();
    // Shorter than its content, so the pane can scroll.
    pane->resize(640, 360);
    auto *scroll = pane->findChild<QScrollArea *>(u"paneScroll"_s);
    ASSERT_NE(scroll, nullptr);
    // The scroll range is known only after the new size has been laid out, which takes some event
    // loop turns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }, kPaneWaitMs));
    struct Case {
        const char *name;
        QComboBox *menu;
        QString key;
    };
    const Case cases[] = {
        { "Keep up to", pane->limitMenu(), u"JunkMaxItems"_s },
        { "lifetime", pane->lifetimeMenu(), u"JunkDefaultTTL"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scroll->ensureWidgetVisible(c.menu, 0, 40);
        QScrollBar *bar = scroll->verticalScrollBar();
        // Scroll towards the side that has room. At the bottom end a turn downwards would move
        // nothing, and the wait below would fail.
        const bool down = bar->value() < bar->maximum();
        // Taken after the picker was brought into view, since that may itself move the bar.
        const int scrolled = bar->value();
        const int index = c.menu->currentIndex();
        const QVariant stored = UserDefaults::shared().value(c.key);
        ASSERT_TRUE(RealPointer::moveTo(*c.menu, c.menu->rect().center()));
        // The wheel must not turn before Qt has the pointer over the picker, or another widget
        // would get it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.menu->underMouse(); }, kPaneWaitMs));
        ASSERT_TRUE(RealPointer::wheel(down ? RealPointer::Wheel::Down : RealPointer::Wheel::Up));
        // The moved bar proves that the wheel event arrived. Only then do an unchanged index and
        // setting mean anything.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() != scrolled; }, kPaneWaitMs));
        EXPECT_EQ(c.menu->currentIndex(), index);
        EXPECT_EQ(UserDefaults::shared().value(c.key), stored);
        EXPECT_FALSE(c.menu->hasFocus());
    }
    EXPECT_EQ(m_store->items().size(), 100);
}

// A combination is hidden when another shortcut that is switched on holds it. A picker still lists
// its own choice, and switching a shortcut off frees its combination for the others.
TEST_F(JunkPaneTest, APickerHidesCombinationsOtherEnabledShortcutsHold)
{
    struct Case {
        const char *name;
        bool appsOn, openOn;
        Action picker;
        QString combo;
        bool listed;
    };
    const Case cases[] = {
        { "the Apps key's", true, true, Action::Capture, u"Super+Space"_s, false },
        { "the Apps key's, with it off", false, true, Action::Capture, u"Super+Space"_s, true },
        { "the open key's in the capture picker", true, true, Action::Capture, u"Super+Shift+J"_s, false },
        { "the open key's in the new-note picker", true, true, Action::NewNote, u"Super+Shift+J"_s, false },
        { "the open key's, with it off", true, false, Action::NewNote, u"Super+Shift+J"_s, true },
        { "a picker's own choice", true, true, Action::Open, u"Super+Shift+J"_s, true },
        { "the curtain-position key's", true, true, Action::Open, u"Super+Shift+D"_s, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::shared().setValue(u"AppsHotKeyEnabled"_s, c.appsOn);
        auto pane = showPane();
        // Switched off through the open pane, so the other pickers must refill without being built
        // again.
        if (!c.openOn)
            pane->shortcutToggle(Action::Open)->click();
        EXPECT_EQ(paneMenuTexts(pane->shortcutMenu(c.picker)).contains(c.combo), c.listed)
            << paneMenuTexts(pane->shortcutMenu(c.picker)).join(u", "_s).toStdString();
        EXPECT_EQ(pane->shortcutMenu(Action::Open)->isEnabled(), c.openOn);
        // The click above stored "off". Left so, the next case would start with the key off, and
        // its click would turn it on.
        UserDefaults::shared().setValue(u"JunkOpenHotKeyEnabled"_s, true);
    }
}

TEST_F(JunkPaneTest, ChoosingAPresetStoresItAndRegistersAgain)
{
    auto pane = showPane();
    QComboBox *menu = pane->shortcutMenu(Action::NewNote);
    // Falls back to the last entry if this combination is not offered, so the case does not depend
    // on one preset.
    const int index = menu->findText(u"Super+Shift+M"_s) >= 0 ? menu->findText(u"Super+Shift+M"_s) : menu->count() - 1;
    const int id = menu->itemData(index).toInt();
    menu->setCurrentIndex(index);
    Q_EMIT menu->activated(index);
    // The hot key object, the stored setting and the picker must all name the same preset.
    EXPECT_EQ(m_hotKeys->presetID(Action::NewNote), id);
    EXPECT_EQ(UserDefaults::shared().value(u"JunkNewNoteHotKeyPreset"_s), QVariant(id));
    EXPECT_EQ(pane->shortcutMenu(Action::NewNote)->currentData(), QVariant(id));
}

TEST_F(JunkPaneTest, TheEdgeChoiceAppliesTheGateThenRebuildsAndFollowsOtherWriters)
{
    auto pane = showPane();
    EXPECT_EQ(pane->edgeMenu()->currentText(), u"Right"_s);
    const int top = pane->edgeMenu()->findData(u"top"_s);
    pane->edgeMenu()->setCurrentIndex(top);
    Q_EMIT pane->edgeMenu()->activated(top);
    // The order matters: the gate is applied first, then the curtain is rebuilt.
    EXPECT_EQ(m_calls, (QStringList { u"applyGate"_s, u"rebuild"_s }));
    EXPECT_EQ(m_edgeAtRebuild, u"top"_s);

    // The curtain-position key writes the edge: the picker moves at once.
    UserDefaults::shared().setValue(u"JunkCurtainEdge"_s, u"right"_s);
    EXPECT_EQ(pane->edgeMenu()->currentText(), u"Right"_s);

    pane->curtainToggle()->click();
    EXPECT_EQ(UserDefaults::shared().value(u"JunkCurtainEnabled"_s), QVariant(false));
    EXPECT_FALSE(pane->edgeMenu()->isEnabled());
    // Asks about the toggle and its parents up to the pane, leaving out the state of the pane
    // itself.
    EXPECT_FALSE(pane->twoFingerToggle()->isEnabledTo(pane.get()));
    pane->curtainToggle()->click();
    EXPECT_TRUE(pane->edgeMenu()->isEnabled());
    EXPECT_TRUE(pane->twoFingerToggle()->isEnabledTo(pane.get()));
}

// Opening the pane with Penwick off sends no request. Switching it on starts a check by itself,
// and the button repeats the check.
TEST_F(JunkPaneTest, PenwicksStatusFollowsTheSwitchAndTheAnswer)
{
    auto pane = showPane();
    EXPECT_EQ(pane->penwickSymbol(), u"circle"_s);
    EXPECT_EQ(pane->penwickStatus()->text(), u"Off"_s);
    EXPECT_FALSE(pane->checkButton()->isEnabled());
    EXPECT_EQ(m_server.requestCount(), 0) << "a check while off asks nothing";

    // Set before the toggle is clicked, because that click already sends the first request.
    m_server.setFallback({ .status = 200 });
    pane->penwickToggle()->click();
    EXPECT_TRUE(pane->checkButton()->isEnabled());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane->penwickStatus()->text() == u"Penwick is responding."_s; }, kPaneWaitMs));
    EXPECT_EQ(pane->penwickSymbol(), u"checkmark.circle.fill"_s);

    // Penwick gone: the next check says so.
    const QUrl gone = m_server.url(u"/api/notes"_s);
    // The address was copied beforehand for the failure message. With the server stopped, the same
    // address no longer answers.
    m_server.stop();
    pane->checkButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->penwickStatus()->text() == u"Not responding — is Penwick running?"_s; }, kPaneWaitMs))
        << gone.toString().toStdString();
    EXPECT_EQ(pane->penwickSymbol(), u"exclamationmark.triangle.fill"_s);
}

} // namespace
