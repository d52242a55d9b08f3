// The Zozi Zore window in the running application: its hot key opens it, found by its title on
// the X server, and the new-note key opens it writing a new note.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "AppShell/AppShellHarness.h"
#include "AppShell/JunkAppRun.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/Views/JunkEditorView.h"
#include "JunkCurtain/Views/RichTextEditor.h"
#include "JunkWindow/Views/FloatingEditor.h"
#include "JunkWindow/Views/JunkCard.h"
#include "JunkWindow/Views/JunkCardContent.h"
#include "JunkWindow/Views/JunkLightbox.h"
#include "JunkWindow/Views/JunkMasonry.h"
#include "JunkWindow/Views/JunkWindowView.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;

namespace
{

// Ceiling for the waits on the application, in milliseconds. qWaitFor returns as soon as its
// condition holds, so the full time is spent only when a step fails.
constexpr int kWindowE2EWaitMs = 30000;

// The ids xdotool finds for windows named `title`.
QStringList windowsNamed(const QString &title)
{
    // xdotool asks the X server from a process of its own, so the answer does not rest on what Qt
    // believes about its windows. With --onlyvisible a closed window drops out even if its widget
    // still exists.
    QProcess process;
    process.start(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, title });
    // A search that does not start or finish within 10 seconds gives an empty list, the same
    // answer as no match.
    if (!process.waitForFinished(10000))
        return {};
    // xdotool prints one id per line. Without SkipEmptyParts the piece after the last newline
    // would count as one more window, and "no match" would never be an empty list.
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Finds the view inside a top-level window that is visible now, or null. A closed window is passed
// over even if it still exists, so the test looks the view up again after each opening.
JunkWindowView *junkWindowView()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *view = window->findChild<JunkWindowView *>(); view && window->isVisible())
            return view;
    }
    return nullptr;
}

// A real click at `local` in `widget`.
bool clickAt(const QWidget &widget, const QPoint &local)
{
    // The click is sent only if the pointer got there; otherwise it would land wherever the
    // pointer was left before.
    return RealPointer::moveTo(widget, local) && RealPointer::click();
}

// Launches the application anew for each test. TearDown runs before the members are destroyed, so
// the application quits while its home folder and environment are still in place.
class JunkWindowEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::optional<std::string> why = m_run.unavailable(false))
            GTEST_SKIP() << *why;
        ASSERT_TRUE(m_run.launch(m_env, m_home.path()));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped or failed SetUp as well, so this can be
        // reached without a launched application.
        m_run.quit(kWindowE2EWaitMs);
    }

    JunkAppRun m_run;
    TempHome m_home;
    ScopedEnvironment m_env;
};

TEST_F(JunkWindowEndToEndTest, HotKeysOpenTheWindowAndANewNote)
{
    const QString title = u"Velmora — Zozi Zore"_s;
    // No such window may exist yet, or the wait after the key press would pass on the old one.
    EXPECT_TRUE(windowsNamed(title).isEmpty());
    // The press enters through the X server and is aimed at no widget, so the hot key itself has
    // to bring up the window.
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+shift+j"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windowsNamed(title).isEmpty(); }, kWindowE2EWaitMs));
    JunkWindowView *view = junkWindowView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->handlesStoreRequests());
    EXPECT_FALSE(view->state()->isComposing());

    view->window()->close();
    // The window must be gone from the X server before the next key; otherwise the wait that
    // follows could be met by its first showing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowsNamed(title).isEmpty(); }, kWindowE2EWaitMs));
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+shift+n"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windowsNamed(title).isEmpty(); }, kWindowE2EWaitMs));
    view = junkWindowView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->floatingEditor() && view->floatingEditor()->isVisible(); },
        kWindowE2EWaitMs));
    EXPECT_TRUE(view->state()->isComposing());
    // Once the editor is up, the store must hold no compose request any more.
    EXPECT_EQ(JunkStore::shared().composeRequestID(), std::nullopt);
    EXPECT_TRUE(WidgetChecks::shownOnScreen(*view->window(), *view->floatingEditor()->content(), kWindowE2EWaitMs));
    WidgetChecks::saveScreenImage(u"junk-window-hotkey-new-note"_s, view->window()->frameGeometry());
}

TEST_F(JunkWindowEndToEndTest, SearchOpenLargeCopyAndANewNote)
{
    const QList<QByteArray> copies { "the quick brown fox", "a jar of marmalade", "lunch at noon" };
    // Each copy is awaited before the next is made, because a new copy replaces the clipboard's
    // content. The newest item comes first, so the list ends as lunch, marmalade, fox.
    for (const QByteArray &text : copies) {
        ASSERT_TRUE(XClipboard::copy(text));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<JunkItem> &items = JunkStore::shared().items();
                return !items.isEmpty() && items.front().plainText == QString::fromUtf8(text);
            },
            kWindowE2EWaitMs));
    }
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+shift+j"_s }));
    ASSERT_TRUE(QTest::qWaitFor([] { return junkWindowView() != nullptr; }, kWindowE2EWaitMs));
    JunkWindowView *view = junkWindowView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));

    // A word only one of them holds leaves one card.
    QTest::keyClicks(view->searchField(), u"marmalade"_s);
    // There is no wait here: the filter must have taken effect by the time keyClicks returns. Of
    // the three texts only "a jar of marmalade" matches.
    ASSERT_EQ(view->state()->visibleItems().size(), 1);
    const JunkItem found = view->state()->visibleItems().front();
    JunkCard *card = nullptr;
    // The card is looked up by id on every poll, since it can be null until the masonry has made
    // it; the assignment keeps the last result for the steps below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = view->masonry()->card(found.id)) && card->isVisible(); },
        kWindowE2EWaitMs));
    auto *content = card->findChild<JunkCardContent *>();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(clickAt(*content, content->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->lightbox() && view->lightbox()->isVisible(); }, kWindowE2EWaitMs));
    EXPECT_TRUE(WidgetChecks::shownOnScreen(*view->window(), *view->lightbox()->panel(), kWindowE2EWaitMs));
    WidgetChecks::saveScreenImage(u"junk-window-e2e-lightbox"_s, view->window()->frameGeometry());
    auto *copy = view->lightbox()->findChild<QToolButton *>(u"copyButton"_s);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(clickAt(*copy, copy->rect().center()));
    // The clipboard last held "lunch at noon", so the marmalade text shows that the button copied
    // it. A failed paste counts as empty bytes and the polling goes on.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return XClipboard::paste().value_or(QByteArray()) == "a jar of marmalade"; }, kWindowE2EWaitMs));
    // The lightbox closes after its "Copied!".
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->lightbox(); }, kWindowE2EWaitMs));

    // This click needs the lightbox gone, as awaited above, because a real pointer hits whatever
    // lies on top.
    ASSERT_TRUE(clickAt(*view->clearSearchButton(), view->clearSearchButton()->rect().center()));
    // All three copies must be back. A fourth card for the text just copied out of the lightbox
    // would keep this from passing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->state()->visibleItems().size() == 3; }, kWindowE2EWaitMs));
    ASSERT_TRUE(clickAt(*view->newNoteButton(), view->newNoteButton()->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->floatingEditor() && view->floatingEditor()->isVisible(); },
        kWindowE2EWaitMs));
    auto *editor = qobject_cast<JunkEditorView *>(view->floatingEditor()->content());
    ASSERT_NE(editor, nullptr);
    // While the field lacks focus, the comma expression asks for it and yields false, so the next
    // poll checks again. The keys typed below go to whatever has the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->editor()->hasFocus() || (editor->editor()->setFocus(), false); },
        kWindowE2EWaitMs));
    ASSERT_TRUE(RealPointer::xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"remember the milk"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->editor()->toPlainText() == u"remember the milk"_s; },
        kWindowE2EWaitMs));
    // In the body Return starts a new line; the editor's main button adds the note.
    QPushButton *add = nullptr;
    for (QPushButton *button : editor->findChildren<QPushButton *>()) {
        if (button->text() == u"Add to Junk"_s)
            add = button;
    }
    ASSERT_NE(add, nullptr);
    // A disabled button would swallow the click, and the note would never reach the store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return add->isEnabled(); }, kWindowE2EWaitMs));
    ASSERT_TRUE(clickAt(*add, add->rect().center()));
    // front() needs no check for an empty list, as the three copies are already in it.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return JunkStore::shared().items().front().plainText == u"remember the milk"_s; }, kWindowE2EWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->floatingEditor(); }, kWindowE2EWaitMs));
    // The window's own list must show the note first too, not only the store's. It is taken after
    // the editor closed, and its id then leads to the card.
    const JunkItem note = view->state()->visibleItems().front();
    EXPECT_EQ(note.plainText, u"remember the milk"_s);
    JunkCard *noteCard = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (noteCard = view->masonry()->card(note.id)) && noteCard->isVisible(); },
        kWindowE2EWaitMs));
    EXPECT_TRUE(WidgetChecks::shownOnScreen(*view->window(), *noteCard, kWindowE2EWaitMs));
    WidgetChecks::saveScreenImage(u"junk-window-e2e-note"_s, view->window()->frameGeometry());
}

} // namespace
