// The standalone lightbox as a user meets it in the running application: the eye button of a
// scrap in the edge curtain shows it large; the arrow keys step through the scraps and move
// the curtain's focus, and Escape closes it, while another window of ours holds the keyboard;
// a note opened this way is edited and saved, and the window comes back on the note that was
// opened while the board holds the new copy. With and without a compositor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include "../JunkCurtain/CurtainHost.h"
#include "AppShell/AppShellHarness.h"
#include "AppShell/JunkAppRun.h"
#include "AppShell/Views/KeyableLightboxPanel.h"
#include "Foundation/Base64.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/JunkController.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "JunkCurtain/Views/CurtainChip.h"
#include "JunkCurtain/Views/CurtainChipButton.h"
#include "JunkCurtain/Views/CurtainPanelWindow.h"
#include "JunkCurtain/Views/JunkCurtainView.h"
#include "JunkCurtain/Views/JunkEditorView.h"
#include "Platform/Views/PanelWindow.h"
#include "JunkCurtain/Views/RichTextEditor.h"
#include "JunkWindow/Views/FloatingEditor.h"
#include "JunkWindow/Views/JunkLightbox.h"
#include "JunkWindow/Views/JunkLightboxStandaloneView.h"
#include "Platform/Views/RtfdCodec.h"
#include "Platform/Views/WindowHints.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Bounds the outer waits; the shorter waits of 500 and 700 ms inside some of them only pace the
// repeated tries.
constexpr int kLightboxE2EWaitMs = 30000;

// Dates the scrap back by its age, so a test can give several scraps a clear order without waiting
// between them. It expires a day after its creation: at an age of 300 seconds it still has 86100
// seconds left, far longer than a test.
JunkItem scrap(const QString &text, int ageSeconds)
{
    JunkItem item;
    item.id = QUuid::createUuid();
    item.plainText = text;
    item.createdAt = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
    item.expiresAt = item.createdAt.addDays(1);
    return item;
}

// Carries the same bold paragraph twice, as encoded RTFD and as HTML, next to the plain text from
// scrap(). Should the RTFD writer fail, that field encodes empty data and the HTML is still there.
JunkItem richNote(const QString &text, int ageSeconds)
{
    JunkItem item = scrap(text, ageSeconds);
    item.kind = JunkKind::RichText;
    QTextDocument document;
    document.setHtml(u"<p><b>"_s + text + u"</b></p>"_s);
    item.richRTFDBase64 = QString::fromLatin1(Base64::encode(RtfdCodec::write(document).value_or(QByteArray())));
    item.richHTML = u"<p><b>"_s + text + u"</b></p>"_s;
    return item;
}

// The parameter says whether the run has a compositor; it decides the set-up and the ending of the
// screenshot names.
class JunkLightboxEndToEndTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (const std::optional<std::string> why = m_run.unavailable(GetParam()))
            GTEST_SKIP() << *why;
        // The selection is shared by the whole process, so a focus left by an earlier test is
        // cleared before the application starts.
        JunkCurtainSelection::shared().setFocusID(std::nullopt);
        ASSERT_TRUE(m_run.launch(m_env, m_home.path()));
    }
    void TearDown() override
    {
        m_run.quit(kLightboxE2EWaitMs);
        // The store is shared too and outlives the harness. It is emptied once the application has
        // quit, so nothing running reacts to it and the next test in this process does not meet
        // these scraps.
        JunkStore::shared().removeAll();
    }

    CurtainPanelWindow *curtain() const
    {
        return dynamic_cast<CurtainPanelWindow *>(m_harness->junkCurtain->panel());
    }
    // Finds the panel among all top-level widgets, hidden ones included, so finding it does not
    // mean it is on screen.
    static KeyableLightboxPanel *lightboxPanel()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *panel = qobject_cast<KeyableLightboxPanel *>(window))
                return panel;
        }
        return nullptr;
    }
    // The view the user can see now: the panel must be visible, and views already closed are
    // passed over, since they can still be among the panel's children. Null otherwise, which the
    // waits use as "not yet".
    static JunkLightboxStandaloneView *shownView()
    {
        KeyableLightboxPanel *panel = lightboxPanel();
        if (!panel || !panel->isVisible())
            return nullptr;
        for (auto *view : panel->findChildren<JunkLightboxStandaloneView *>()) {
            if (!view->isClosed())
                return view;
        }
        return nullptr;
    }
    static QString screenshotName(const QString &what)
    {
        return u"junk-lightbox-"_s + what + (GetParam() ? u"-composited"_s : u"-plain"_s);
    }
    // Opens the curtain at the right edge and presses the eye button of `id`'s chip.
    bool previewFromTheCurtain(const QUuid &id)
    {
        // The pointer goes away first and then to the middle of the right edge, so it arrives
        // there anew wherever it was before.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        if (!RealPointer::xdotool({ u"mousemove"_s, u"200"_s, u"200"_s })
            || !RealPointer::xdotool(
                { u"mousemove"_s, QString::number(screen.right()), QString::number(screen.center().y()) })) {
            ADD_FAILURE() << "no pointer";
            return false;
        }
        // The strip builds its chips again as the store and its focus change: each look is fresh.
        const auto chipNow = [&]() -> CurtainChip * {
            CurtainPanelWindow *window = curtain();
            if (!window || !window->window()->isVisible() || !window->view())
                return nullptr;
            return window->view()->chip(id);
        };
        if (!QTest::qWaitFor([&] { return chipNow() != nullptr; }, kLightboxE2EWaitMs)) {
            ADD_FAILURE() << "the curtain shows no chip for the scrap";
            return false;
        }
        // The strip may still be sliding in, or move under the pointer: point at the chip, then
        // at its eye button once it shows, and press again while nothing answers.
        if (!QTest::qWaitFor(
                [&] {
                    // Checked before each new press, so once the lightbox is up no further click
                    // lands on it.
                    if (shownView() && shownView()->lightbox())
                        return true;
                    // Usually takes two rounds: the first points at the chip's face, which brings
                    // out the eye button, and the next moves to the button and clicks. The chip is
                    // looked up again in each round, as an earlier pointer may be stale.
                    if (CurtainChip *chip = chipNow()) {
                        if (chip->previewButton()->isVisible())
                            RealPointer::moveTo(*chip->previewButton(), chip->previewButton()->rect().center())
                                && RealPointer::click();
                        else
                            RealPointer::moveTo(*chip, chip->faceRect().center().toPoint());
                    }
                    // Gives the press up to 700 ms to show the lightbox and lets events run
                    // meanwhile; without this pause the next round would press again before the
                    // application could answer.
                    return QTest::qWaitFor([&] { return shownView() != nullptr && shownView()->lightbox(); }, 700);
                },
                kLightboxE2EWaitMs)) {
            ADD_FAILURE() << "no lightbox; previewing " << m_harness->junkCurtain->heldOpen();
            return false;
        }
        return true;
    }
    // Painted now, so the picture holds the latest change even where it differs by a word.
    static void shoot(QWidget &panel, const QString &what)
    {
        panel.repaint();
        QCoreApplication::processEvents();
        saveServerScreenshot(panel, screenshotName(what), !WindowHints::compositingActive());
    }
    // Uses the real pointer, so the click goes to whatever window lies on top at that spot. A null
    // widget gives false, which lets callers pass on a failed lookup and have the assertion report
    // it.
    static bool clickReally(QWidget *widget)
    {
        return widget && RealPointer::moveTo(*widget, widget->rect().center()) && RealPointer::click();
    }
    // Goes through all buttons of that name and takes the first visible one, as a hidden one could
    // not be clicked. Null when none is visible.
    static QToolButton *headerButton(JunkLightbox &box, const QString &name)
    {
        for (QToolButton *found : box.findChildren<QToolButton *>(name)) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }

    JunkAppRun m_run;
    std::unique_ptr<AppShellHarness> &m_harness = m_run.harness;
    TempHome m_home;
    ScopedEnvironment m_env;
};

TEST_P(JunkLightboxEndToEndTest, TheEyeButtonShowsTheScrapAndItsKeysWorkFromAnyWindowOfOurs)
{
    // The lightbox steps from newest to oldest, here at ages of 100, 200 and 300 seconds. Opened
    // on the middle one, the first Right reaches the oldest and the second goes round to the
    // newest.
    const JunkItem oldest = scrap(u"the oldest words"_s, 300);
    const JunkItem middle = richNote(u"A note in bold"_s, 200);
    const JunkItem newest = scrap(u"https://example.org/newest"_s, 100);
    for (const JunkItem &item : { oldest, middle, newest })
        JunkStore::shared().add(item);
    ASSERT_TRUE(previewFromTheCurtain(middle.id));
    // Needs no null check: the helper returned true only after seeing both the view and its
    // lightbox.
    JunkLightboxStandaloneView *view = shownView();
    EXPECT_EQ(view->lightbox()->current()->id, middle.id);
    EXPECT_EQ(JunkCurtainSelection::shared().focusID(), middle.id);
    EXPECT_TRUE(m_harness->junkCurtain->heldOpen());
    KeyableLightboxPanel *panel = lightboxPanel();
    // The frame is expected only where there is no compositor.
    EXPECT_EQ(view->isFramed(), !WindowHints::compositingActive());
    EXPECT_EQ(panel->geometry(), view->windowFrame(KeyableLightboxPanel::mainScreenFrame()));
    shoot(*panel, u"note"_s);

    // Another window of ours takes the keyboard; the lightbox still sees the keys first.
    QLineEdit other;
    other.setWindowTitle(u"Another window"_s);
    other.setText(u"unchanged"_s);
    other.setGeometry(40, 40, 300, 40);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // The window manager decides about activation and may grant it late or not at all, so the
    // request is repeated every 500 ms until the field really has the keyboard.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            other.activateWindow();
            other.setFocus();
            return QTest::qWaitFor([&] { return QApplication::activeWindow() == &other && other.hasFocus(); }, 500);
        },
        kLightboxE2EWaitMs))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none") << " "
        << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName().toStdString() : "none");
    // Inside the nine letters of "unchanged", not at their end: a Right that slipped through would
    // move the cursor to 4 and be noticed.
    other.setCursorPosition(3);
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"Right"_s }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return JunkCurtainSelection::shared().focusID() == std::optional(oldest.id); }, kLightboxE2EWaitMs));
    EXPECT_EQ(view->lightbox()->current()->plainText, u"the oldest words"_s);
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"Right"_s }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return JunkCurtainSelection::shared().focusID() == std::optional(newest.id); }, kLightboxE2EWaitMs))
        << "the last steps to the first";
    EXPECT_EQ(other.cursorPosition(), 3) << "the arrows went no further";
    shoot(*panel, u"link"_s);
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"Escape"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, kLightboxE2EWaitMs));
    // Closing must also give back what the preview took: the focus in the strip and the hold that
    // kept it open.
    EXPECT_EQ(JunkCurtainSelection::shared().focusID(), std::nullopt);
    EXPECT_FALSE(m_harness->junkCurtain->heldOpen());
    // Closed, it takes no more keys.
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"Right"_s }));
    // The counterpart to the check above: the same key now moves the cursor from 3 to 4, which
    // shows that the field had the keyboard all along and the lightbox had been taking the arrows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.cursorPosition() == 4; }, kLightboxE2EWaitMs));
}

TEST_P(JunkLightboxEndToEndTest, ANoteEditedAndSavedComesBackOnTheNoteThatWasOpened)
{
    const JunkItem other = scrap(u"some other words"_s, 300);
    const JunkItem note = richNote(u"The quick brown fox"_s, 200);
    JunkStore::shared().add(other);
    JunkStore::shared().add(note);
    ASSERT_TRUE(previewFromTheCurtain(note.id));
    JunkLightboxStandaloneView *view = shownView();
    KeyableLightboxPanel *panel = lightboxPanel();
    // The typing below goes to the window with the keyboard, so the panel asks for it before the
    // editor opens.
    panel->activateWindow();
    ASSERT_TRUE(clickReally(headerButton(*view->lightbox(), u"editButton"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->floatingEditor() != nullptr; }, kLightboxE2EWaitMs));
    // The floating editor can hold other content; the cast gives null unless it is the note
    // editor, and the next line stops the test then.
    auto *editor = qobject_cast<JunkEditorView *>(view->floatingEditor()->content());
    ASSERT_NE(editor, nullptr);
    // Waits for the note to be loaded as well as shown; a click before that could start the typing
    // in an editor that does not hold the text yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->didLoad() && editor->isVisible(); }, kLightboxE2EWaitMs));
    ASSERT_TRUE(clickReally(editor->editor()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->editor()->hasFocus(); }, kLightboxE2EWaitMs));
    // One word changed: the last one.
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"ctrl+End"_s, u"ctrl+BackSpace"_s }));
    ASSERT_TRUE(RealPointer::xdotool({ u"type"_s, u"cat"_s }));
    // The keys arrive one by one through the X server, so the text is polled until it is complete;
    // saving sooner could store half a word.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return JunkEditorView::cleanedText(editor->editor()->toPlainText()) == u"The quick brown cat"_s; },
        kLightboxE2EWaitMs))
        << editor->editor()->toPlainText().toStdString();
    shoot(*panel, u"editor"_s);
    ASSERT_TRUE(clickReally(editor->findChild<QPushButton *>(u"save"_s)));
    // Saving has to do both: close the editor and bring a lightbox back in the same view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->floatingEditor() == nullptr && view->lightbox(); }, kLightboxE2EWaitMs));
    EXPECT_EQ(view->lightbox()->current()->id, note.id) << "back on the note that was opened";
    EXPECT_TRUE(panel->isVisible());
    const QList<JunkItem> &items = JunkStore::shared().items();
    // The other scrap, the opened note and the edited copy: saving adds an item and does not
    // replace the one it came from.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.front().plainText, u"The quick brown cat"_s) << "the board holds the new copy";
    EXPECT_EQ(items.front().kind, JunkKind::RichText);
    // Searched by id, since the new copy at the front has moved the note from its old position.
    const auto original = std::find_if(items.begin(), items.end(), [&](const JunkItem &i) { return i.id == note.id; });
    ASSERT_NE(original, items.end());
    // Compares the items themselves, so a change to the note under the same id would show as well.
    EXPECT_EQ(*original, note) << "the original note is unchanged";
    shoot(*panel, u"back-on-the-note"_s);
    // The button is looked up in the lightbox shown now, which need not be the object from before
    // the edit.
    ASSERT_TRUE(clickReally(headerButton(*view->lightbox(), u"closeButton"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, kLightboxE2EWaitMs));
}

// Runs both tests once without and once with a compositor; the function below turns the flag into
// a readable ending for the test name.
INSTANTIATE_TEST_SUITE_P(
    Compositing, JunkLightboxEndToEndTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
        return info.param ? "WithCompositor" : "WithoutCompositor";
    });

} // namespace
