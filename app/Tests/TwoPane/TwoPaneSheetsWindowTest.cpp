// The send-here sheet and the delete guard as the window presents them, driven by keys and
// clicks on the real widgets, with what the X server shows saved for a look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Support/WidgetChecks.h"
#include "Transfers/SyncManager.h"
#include "TwoPane/Views/DeleteConfirmView.h"
#include "TwoPane/Views/SendHereSheet.h"
#include "TwoPane/Views/TwoPaneWindowView.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using WidgetChecks::saveScreenImage;

// Waits up to 30 s for a visible child of the given type, then up to 30 s more for its window to
// be exposed. Returns null if either wait fails, so callers check the result before they use it.
// The lookup is repeated on each poll, because the sheet may not exist yet when the wait begins.
template<typename Sheet>
Sheet *shownSheet(const QWidget &window)
{
    Sheet *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            found = window.findChild<Sheet *>();
            return found && found->isVisible();
        },
        30000);
    // Shown is not yet on screen: the X server must have mapped and exposed it.
    if (!found || !found->isVisible() || !QTest::qWaitForWindowExposed(found, 30000))
        return nullptr;
    return found;
}

class TwoPaneSheetsWindowTest : public TwoPaneTest
{
protected:
    // The window queues real jobs in the shared manager. By now the test's local window is gone,
    // and the reset keeps those jobs out of the next test.
    void TearDown() override { SyncManager::resetSharedForTesting(); }
};

TEST_F(TwoPaneSheetsWindowTest, SendHereThenDeleteThroughTheWindow)
{
    // Exposure, key handling by a modal window and the saved images depend on a real X server, so
    // the test is skipped on another Qt platform.
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    const QString photos = folder(u"Photos"_s);
    const QString album = folder(u"Album"_s);
    for (const char *name : { "one.jpg", "two.jpg", "three.jpg" })
        ASSERT_TRUE(CloudHome::writeFile(photos + u'/' + QLatin1StringView(name), name));
    ASSERT_TRUE(CloudHome::writeFile(album + u"/old.jpg"_s, "old"));
    // Declared before the view, whose callback refers to it, so it is destroyed after the view.
    int transfersOpened = 0;
    TwoPaneWindowView view({}, nullptr, [&] { ++transfersOpened; });
    view.setWindowTitle(u"Velmora — Tier"_s);
    view.resize(1180, 660);
    view.model().jump(Side::Left, photos);
    view.model().jump(Side::Right, album);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const char *name : { "one.jpg", "two.jpg", "three.jpg" })
        view.model().setSelected(true, QString::fromLatin1(name), Side::Left);
    auto *send = view.findChild<QWidget *>(u"sendHereLeft"_s);
    // A click on a disabled button does nothing, and the test would then wait in vain for a sheet.
    // Stopping here names the cause directly.
    ASSERT_TRUE(send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton);
    SendHereSheet *sheet = shownSheet<SendHereSheet>(view);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(sheet->findChild<QLabel *>(u"sendHereHeadline"_s)->text(), u"Send 3 items — choose how"_s);
    QTest::mouseClick(sheet->findChild<QPushButton *>(u"sendHereOption_copy_overwrite"_s), Qt::LeftButton);
    // The warning appears as a result of the click; the image is taken once it has reached the
    // screen.
    ASSERT_TRUE(WidgetChecks::shownOnScreen(*sheet, *sheet->findChild<QWidget *>(u"overwriteWarning"_s), 30000));
    saveScreenImage(u"tier-send-here-sheet"_s);
    // Escape is Cancel: nothing queued, the ticks stay.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().sendHereRequest.has_value(); }, 10000));
    EXPECT_TRUE(SyncManager::shared().jobs().isEmpty());
    EXPECT_EQ(view.model().leftSelection().size(), 3);

    QTest::mouseClick(send, Qt::LeftButton);
    // Waits for the model's new request before looking for a sheet, so the lookup begins after the
    // second click has taken effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().sendHereRequest.has_value(); }, 10000));
    sheet = shownSheet<SendHereSheet>(view);
    ASSERT_NE(sheet, nullptr);
    // The copy_overwrite pick made before Escape was not remembered.
    EXPECT_EQ(view.model().sendHereOperation, SendHereOperation::CopyMerge);
    QTest::mouseClick(sheet->findChild<QPushButton *>(u"sendHereOption_move_merge"_s), Qt::LeftButton);
    EXPECT_EQ(sheet->findChild<QPushButton *>(u"sendHereConfirm"_s)->text(), u"Move (Merge)"_s);
    // Return is the confirm button.
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfersOpened == 1; }, 10000));
    EXPECT_EQ(view.findChild<QLabel *>(u"toast"_s)->text(), u"Move (Merge) — 3 items — see Transfers for progress."_s);
    EXPECT_EQ(SyncManager::shared().jobs().size(), 3);
    EXPECT_TRUE(view.model().leftSelection().isEmpty());
    // Looks at both ends for one photo: arrived in the album and gone from the source. The wait
    // for an empty left pane that follows covers the other two.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(album + u"/three.jpg"_s) && !QFileInfo::exists(photos + u"/three.jpg"_s); },
        60000));
    // The finished jobs re-list the panes: the moved photos leave the left one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().leftEntries().isEmpty(); }, 60000));

    // The guard on the right pane's old photo: a wrong word keeps the button off.
    view.model().reloadRightPane();
    const auto entry = std::find_if(view.model().rightEntries().begin(), view.model().rightEntries().end(),
        [](const FolderEntry &e) { return e.name == u"old.jpg"_s; });
    ASSERT_NE(entry, view.model().rightEntries().end());
    view.model().requestDelete(Side::Right, *entry);
    DeleteConfirmView *guard = shownSheet<DeleteConfirmView>(view);
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(guard->isModal());
    // The word is right but for its case, and the answer below is the correct one, so the word
    // alone is what keeps the button disabled.
    QTest::keyClicks(guard->findChild<QLineEdit *>(u"deleteTyped"_s), u"delete"_s);
    // The sum differs from guard to guard, so the expected answer is read from the challenge
    // itself.
    QTest::keyClicks(guard->findChild<QLineEdit *>(u"deleteAnswer"_s), QString::number(guard->challenge()->expectedAnswer()));
    EXPECT_FALSE(guard->findChild<QPushButton *>(u"deletePermanently"_s)->isEnabled());
    // Return must not get round the disabled button: the guard stays in its confirming phase and
    // nothing is deleted.
    QTest::keyClick(guard->findChild<QLineEdit *>(u"deleteAnswer"_s), Qt::Key_Return);
    EXPECT_EQ(guard->phase().kind, DeleteConfirmView::Phase::Kind::Confirming);
    // Just the word is replaced. The answer typed earlier stays, and with DELETE in capitals the
    // button comes on.
    guard->findChild<QLineEdit *>(u"deleteTyped"_s)->clear();
    QTest::keyClicks(guard->findChild<QLineEdit *>(u"deleteTyped"_s), u"DELETE"_s);
    ASSERT_TRUE(guard->findChild<QPushButton *>(u"deletePermanently"_s)->isEnabled());
    ASSERT_TRUE(WidgetChecks::shownOnScreen(*guard, *guard->findChild<QPushButton *>(u"deletePermanently"_s), 30000));
    saveScreenImage(u"tier-delete-guard"_s);
    // The same key in the same field now goes through, because both conditions are met.
    QTest::keyClick(guard->findChild<QLineEdit *>(u"deleteAnswer"_s), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard->phase().kind == DeleteConfirmView::Phase::Kind::Succeeded; }, 30000));
    EXPECT_FALSE(QFileInfo::exists(album + u"/old.jpg"_s));
    // The right pane has been listed again after the deletion: old.jpg is gone and the three moved
    // photos remain, in order of name.
    EXPECT_EQ(TwoPaneTest::names(view.model().rightEntries()),
        (QStringList { u"one.jpg"_s, u"three.jpg"_s, u"two.jpg"_s }));
    ASSERT_TRUE(WidgetChecks::shownOnScreen(*guard, *guard->findChild<QLabel *>(u"deleteResultMessage"_s), 30000));
    EXPECT_EQ(guard->findChild<QLabel *>(u"deleteResultMessage"_s)->text(), u"Deleted old.jpg."_s);
    saveScreenImage(u"tier-delete-done"_s);
    // Once the result is shown, Return closes the guard, which also clears the model's pending
    // deletion.
    QTest::keyClick(guard, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().pendingDelete().has_value(); }, 10000));
}

} // namespace
