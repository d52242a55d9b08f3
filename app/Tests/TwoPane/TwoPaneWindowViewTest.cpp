/*
 * Exercises the two-pane window and its model on real folders: ticking and opening rows, folder
 * sizes, pairing, the path bar and the messages around a cloud listing. Tests of the view act on
 * its widgets and list models and then read the result from the model both panes share, while
 * tests of plain rules create a model without a window. Listings of local folders are there right
 * after a jump, but folder sizes and cloud listings arrive later and have to be waited for. Delays
 * such as the debounced reload run on the fixture's timers, which a test advances by hand. The
 * tests that look at the real screen are skipped unless Qt runs on xcb.
 */
#include "TwoPane/Views/TwoPaneWindowView.h"

#include <memory>

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include "Foundation/Views/MakeWindow.h"
#include "Foundation/Views/RebuiltWindowContent.h"
#include "Platform/Pasteboard.h"
#include "Platform/PlatformTools.h"
#include "Platform/Workspace.h"
#include "Support/HiddenWindowsReleased.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RealPeer.h"
#include "Support/RecordingFileManager.h"
#include "Support/RootWindowPixels.h"
#include "Support/TreeFiles.h"
#include "TwoPane/Views/FolderEntryListModel.h"
#include "TwoPane/Views/TwoPanePaneView.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;

// What the X server shows, saved under the build folder's screenshots/.
void saveServerScreenshot(const QString &name)
{
    // Without the build folder's variable the images go to the system's temporary folder.
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + u".png"_s;
    // Window 0 is the root window, so the image shows what is really on the screen, including
    // whatever covers the window, and not a fresh painting of the widget.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
    std::cout << "screenshot: " << path.toStdString() << '\n';
}

// Gives the view tests a way to find a row by name, to bring up a window with both panes at one
// folder, and to ask which page a pane is showing.
class TwoPaneWindowViewTest : public TwoPaneTest
{
protected:
    // The row of `name` in a pane's list.
    static QModelIndex rowOf(TwoPanePaneView &pane, const QString &name)
    {
        // The name column carries the tick and the icon as well as the text, so this index serves
        // for all three.
        return pane.listModel()->index(pane.listModel()->rowOf(name), FolderEntryListModel::NameColumn);
    }
    // Both panes at `base`, the window shown.
    static void showAt(TwoPaneWindowView &view, const QString &base)
    {
        view.resize(1100, 640);
        view.model().jump(Side::Left, base);
        view.model().jump(Side::Right, base);
        view.show();
        // Clicks and visibility checks need a window that is on the screen. A failure here ends
        // just this helper, so a test that must not go on wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Index of the page in the pane's stacked body. A failed listing shows page 3, as the
    // screenshot test checks.
    static int bodyPage(TwoPanePaneView &pane)
    {
        return pane.findChild<QStackedWidget *>(u"paneBody"_s)->currentIndex();
    }
};

TEST_F(TwoPaneWindowViewTest, RowsTickOpenAndMarkAppBundles)
{
    const QString base = folder(u"rows"_s);
    // A trailing slash plants a folder and a name without one plants a file.
    plant(base, { u"Folder/"_s, u"Tool.app/"_s, u"file.txt"_s, u"Folder/inner"_s });
    TwoPaneWindowView view({});
    ASSERT_NO_FATAL_FAILURE(showAt(view, base));
    TwoPanePaneView &pane = *view.pane(Side::Left);
    FolderEntryListModel &rows = *pane.listModel();
    // Three rows for four planted names: "inner" lies within Folder and is not listed at this
    // level.
    ASSERT_EQ(rows.rowCount(), 3);

    // An app bundle cannot be ticked and carries its note; others tick into the selection.
    const QModelIndex app = rowOf(pane, u"Tool.app"_s);
    // The flag tells the view not to offer a tick; setData has to refuse as well, because code can
    // call it without asking for the flags.
    EXPECT_FALSE(rows.flags(app).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(rows.setData(app, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(rows.data(app, Qt::DisplayRole)
                    .toString()
                    .contains(u"App bundle — move via Apps window for symlink + signature checks"_s));
    EXPECT_TRUE(rows.setData(rowOf(pane, u"file.txt"_s), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(view.model().leftSelection(), QSet<QString> { u"file.txt"_s });
    auto *clearAll = view.findChild<QPushButton *>(u"clearSelections"_s);
    ASSERT_NE(clearAll, nullptr);
    EXPECT_TRUE(clearAll->isVisible());
    // Two ticks on the right join the one on the left, so that the button's count has to come from
    // both panes.
    view.pane(Side::Right)
        ->listModel()
        ->setData(rowOf(*view.pane(Side::Right), u"file.txt"_s), Qt::Checked, Qt::CheckStateRole);
    view.pane(Side::Right)
        ->listModel()
        ->setData(rowOf(*view.pane(Side::Right), u"Folder"_s), Qt::Checked, Qt::CheckStateRole);
    // One tick on the left and two on the right make 3, while the summary below belongs to the
    // left pane and counts its own one file.
    EXPECT_EQ(clearAll->text(), u"Clear selections (3)"_s);
    EXPECT_EQ(pane.findChild<QLabel *>(u"selectionSummary"_s)->text(), u"1 selected · Zero KB"_s);

    // Double clicks: a file and an app bundle do nothing, a folder opens.
    view.model().openEntry(*rows.entry(app.row()), Side::Left);
    view.model().openEntry(*rows.entry(rowOf(pane, u"file.txt"_s).row()), Side::Left);
    EXPECT_EQ(view.model().leftPath(), base);
    // The rectangle is taken before the clicks, while the list still shows the row.
    const QRect folderRect = pane.list()->visualRect(rowOf(pane, u"Folder"_s));
    // A double click is a click and then a second press: the view opens what both pressed.
    QTest::mouseClick(pane.list()->viewport(), Qt::LeftButton, {}, folderRect.center());
    QTest::mouseDClick(pane.list()->viewport(), Qt::LeftButton, {}, folderRect.center());
    EXPECT_EQ(view.model().leftPath(), base + u"/Folder"_s);
    // The list model is the same object as before and now holds the opened folder's content, the
    // one file "inner".
    EXPECT_EQ(rows.rowCount(), 1);
    clearAll->click();
    // The ticks made on the right are cleared by the same click, and the button hides as soon as
    // nothing is ticked.
    EXPECT_TRUE(view.model().rightSelection().isEmpty());
    EXPECT_FALSE(clearAll->isVisible());
}

// A window closed and opened again lists what changed meanwhile, without a Refresh.
TEST_F(TwoPaneWindowViewTest, AReopenedWindowListsItsFoldersAfresh)
{
    const QString base = folder(u"reopen"_s);
    plant(base, { u"Old/"_s });
    TwoPaneWindowView view({});
    ASSERT_NO_FATAL_FAILURE(showAt(view, base));
    // Ticked before the window closes, to show later that the new listing does not drop the
    // selection.
    view.model().setSelected(true, u"Old"_s, Side::Left);
    view.close();
    // Added while the window is closed and without telling the model, so it can appear only
    // through a new listing.
    plant(base, { u"New/"_s });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Checks the model's entries and the rows of the view, since one could be up to date without
    // the other.
    for (const Side side : { Side::Left, Side::Right }) {
        EXPECT_EQ(names(view.model().entries(side)), (QStringList { u"New"_s, u"Old"_s }));
        EXPECT_GE(view.pane(side)->listModel()->rowOf(u"New"_s), 0);
    }
    EXPECT_EQ(view.model().leftPath(), base);
    EXPECT_EQ(view.model().leftSelection(), QSet<QString> { u"Old"_s });
}

// In a window that makes its view anew once it is released while hidden, the new view on the
// same model comes back at the folders the user had open with the rows they had ticked, listed
// afresh, and drawn on the screen itself.
TEST_F(TwoPaneWindowViewTest, AViewMadeAnewAfterAReleaseComesBackAtTheFoldersAndTicksLeft)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    // The pixel check at the end needs the program xwd.
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    const HiddenWindowsReleased released;
    const QString base = folder(u"rebuilt"_s);
    plant(base, { u"Folder/"_s, u"Folder/inner"_s, u"file.txt"_s });
    // Declared before the window, so it outlives the views that refer to it. The paths and ticks
    // live here, which is how they survive the loss of a view.
    TwoPaneWindowModel model;
    const std::unique_ptr<QWidget> window(makeWindow(WindowSpec { u"Velmora — Tier"_s, QSize(1100, 640) }, nullptr));
    // Runs again whenever the content has to be made anew, and hands the same model to each view.
    RebuiltWindowContent::install(window.get(), [&] { return new TwoPaneWindowView(model); });
    model.jump(Side::Left, base + u"/Folder"_s);
    model.jump(Side::Right, base);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Turns null by itself when the view is destroyed, which is what the wait after closing looks
    // for.
    QPointer<TwoPaneWindowView> first = window->findChild<TwoPaneWindowView *>();
    ASSERT_NE(first, nullptr);
    // These references are valid as long as the first view lives. After the window has closed, the
    // test takes new ones from the second view.
    TwoPanePaneView &left = *first->pane(Side::Left);
    TwoPanePaneView &right = *first->pane(Side::Right);
    ASSERT_TRUE(left.listModel()->setData(rowOf(left, u"inner"_s), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(right.listModel()->setData(rowOf(right, u"file.txt"_s), Qt::Checked, Qt::CheckStateRole));
    ASSERT_EQ(first->findChild<QPushButton *>(u"clearSelections"_s)->text(), u"Clear selections (2)"_s);

    window->close();
    // Two things must be gone: the view, and the native window behind the widget. A view deleted
    // under a native window that stays would not count as released.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull() && !window->windowHandle(); }, 10000))
        << "the hidden window still holds its view";
    // Planted while there is no view, so finding it later shows that the new view caused a
    // listing.
    plant(base, { u"New/"_s });

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *again = window->findChild<TwoPaneWindowView *>();
    ASSERT_NE(again, nullptr);
    // The new view works on the model it was given and has not made one of its own.
    EXPECT_EQ(&again->model(), &model);
    EXPECT_EQ(model.leftPath(), base + u"/Folder"_s);
    EXPECT_EQ(model.rightPath(), base);
    EXPECT_EQ(model.leftSelection(), QSet<QString> { u"inner"_s });
    EXPECT_EQ(model.rightSelection(), QSet<QString> { u"file.txt"_s });
    TwoPanePaneView &leftAgain = *again->pane(Side::Left);
    TwoPanePaneView &rightAgain = *again->pane(Side::Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rightAgain.listModel()->rowOf(u"New"_s) >= 0; }, 10000))
        << "not listed afresh";
    // The ticks must show in the new view's rows too, not just in the model's selection.
    EXPECT_EQ(leftAgain.listModel()->data(rowOf(leftAgain, u"inner"_s), Qt::CheckStateRole), Qt::Checked);
    EXPECT_EQ(rightAgain.listModel()->data(rowOf(rightAgain, u"file.txt"_s), Qt::CheckStateRole), Qt::Checked);
    auto *clearAll = again->findChild<QPushButton *>(u"clearSelections"_s);
    EXPECT_TRUE(clearAll->isVisible());
    EXPECT_EQ(clearAll->text(), u"Clear selections (2)"_s);
    // Taken after the second show, because the earlier native window was released and its id with
    // it.
    const auto id = quint32(window->winId());
    QString why;
    EXPECT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(id, &why); }, 10000)) << why.toStdString();
}

// A folder's row and the selection bar read what the folder holds, measured in the
// background, not the 4 KB of the folder's own inode; a link inside is not followed.
TEST_F(TwoPaneWindowViewTest, FoldersShowTheSizeOfWhatTheyHold)
{
    const QString base = folder(u"sizes"_s);
    const QString elsewhere = folder(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(base + u"/Photos/2024"_s));
    // Photos holds 12,000,000 + 500 = 12,000,500 bytes, shown as 12 MB. The 3,000,000 bytes behind
    // the link would make it 15 MB, so following the link would show in the text.
    ASSERT_TRUE(TreeFiles::writeFile(base + u"/Photos/2024/big.bin"_s, QByteArray(12'000'000, 'p')));
    ASSERT_TRUE(TreeFiles::writeFile(base + u"/Photos/small.txt"_s, QByteArray(500, 's')));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(TreeFiles::writeFile(elsewhere + u"/huge.bin"_s, QByteArray(3'000'000, 'h')));
    ASSERT_TRUE(TreeFiles::makeLink(elsewhere, base + u"/Photos/link"_s));
    ASSERT_TRUE(QDir().mkpath(base + u"/Empty"_s));
    ASSERT_TRUE(TreeFiles::writeFile(base + u"/file.txt"_s, QByteArray(1500, 'f')));
    TwoPaneWindowView view({});
    view.resize(1100, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.model().jump(Side::Left, base);
    TwoPanePaneView &pane = *view.pane(Side::Left);
    FolderEntryListModel &rows = *pane.listModel();
    // Looks up the row on each call, so the text is right even after a new listing has moved the
    // rows.
    const auto sizeText = [&](const QString &name) {
        return rows.index(rows.rowOf(name), FolderEntryListModel::SizeColumn).data().toString();
    };
    auto *summary = pane.findChild<QLabel *>(u"selectionSummary"_s);
    // Until the walk ends the size is unknown, never the inode's.
    const QStringList photos { u"—"_s, u"12 MB"_s };
    EXPECT_TRUE(photos.contains(sizeText(u"Photos"_s))) << sizeText(u"Photos"_s).toStdString();
    // A file's size is known from the listing and needs no walk: 1500 bytes are shown rounded, as
    // 2 KB.
    EXPECT_EQ(sizeText(u"file.txt"_s), u"2 KB"_s);
    view.model().setSelected(true, u"Photos"_s, Side::Left);
    // The same holds for the summary, which says that it is calculating while a ticked folder has
    // no size yet.
    const QStringList summaries { u"1 selected · Calculating…"_s, u"1 selected · 12 MB"_s };
    EXPECT_TRUE(summaries.contains(summary->text())) << summary->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizeText(u"Photos"_s) == u"12 MB"_s; }, 30000)) << sizeText(u"Photos"_s).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizeText(u"Empty"_s) == u"Zero KB"_s; }, 30000)) << sizeText(u"Empty"_s).toStdString();
    // The exact count shows what the rounded text would hide: the two files' bytes, with nothing
    // added for the folders or the link.
    EXPECT_EQ(view.model().folderSize(Side::Left, u"Photos"_s), 12'000'500);
    EXPECT_EQ(summary->text(), u"1 selected · 12 MB"_s);
    view.model().setSelected(true, u"file.txt"_s, Side::Left);
    // 12,000,500 + 1,500 = 12,002,000 bytes still rounds to 12 MB, so what changes here is the
    // number of items.
    EXPECT_EQ(summary->text(), u"2 selected · 12 MB"_s);

    // A new listing measures again: what was added shows once walked.
    ASSERT_TRUE(TreeFiles::writeFile(base + u"/Photos/more.bin"_s, QByteArray(9'000'000, 'm')));
    // 9,000,000 more bytes make 21,000,500, shown as 21 MB. The text changes once the new walk has
    // ended.
    view.model().refreshPane(Side::Left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizeText(u"Photos"_s) == u"21 MB"_s; }, 30000)) << sizeText(u"Photos"_s).toStdString();
    // Another folder's listing shows none of the sizes of the one before, even for a name both hold.
    const QString other = folder(u"other"_s);
    ASSERT_TRUE(QDir().mkpath(other + u"/Photos"_s));
    ASSERT_TRUE(TreeFiles::writeFile(other + u"/Photos/one.txt"_s, QByteArray(100, 'o')));
    view.model().jump(Side::Left, other);
    // Right after the jump the size may be unknown or already measured. Either is fine, as long as
    // it is not the 21 MB of the other folder called Photos.
    EXPECT_NE(sizeText(u"Photos"_s), u"21 MB"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizeText(u"Photos"_s) == u"100 bytes"_s; }, 30000)) << sizeText(u"Photos"_s).toStdString();
}

// A folder of many folders: each size measured repaints its own size cell, not every row once
// per folder, and rows of one kind share one icon rather than drawing it for each.
TEST_F(TwoPaneWindowViewTest, AFolderOfManyFoldersRefreshesOneSizeCellPerMeasuredFolder)
{
    const QString base = folder(u"many"_s);
    QStringList names;
    // The number is padded with zeros to three digits, so 7 gives "folder 007/", and the trailing
    // slash makes it a folder.
    for (int i = 0; i < 300; ++i)
        names.append(u"folder %1/"_s.arg(i, 3, 10, QChar(u'0')));
    names.append(u"note.txt"_s);
    plant(base, names);
    TwoPaneWindowView view({});
    view.resize(1100, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    FolderEntryListModel &rows = *view.pane(Side::Left)->listModel();
    // Attached before the jump, so a size that arrives early is recorded too.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    view.model().jump(Side::Left, base);
    // 300 folders and the one file.
    ASSERT_EQ(rows.rowCount(), 301);
    // True once each of the 300 folders has a size. An empty folder counts as measured as well,
    // since the test is whether there is a value, not whether it is above zero.
    const auto allMeasured = [&] {
        for (int i = 0; i < 300; ++i) {
            if (!view.model().folderSize(Side::Left, u"folder %1"_s.arg(i, 3, 10, QChar(u'0'))))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(allMeasured, 60000));
    // A set, because a cell may be refreshed more than once; what matters is which rows were
    // touched.
    QSet<int> refreshed;
    for (const QList<QVariant> &args : changed) {
        const auto from = args[0].value<QModelIndex>();
        const auto to = args[1].value<QModelIndex>();
        // A change of one size has to name a single cell. A range from the first row to the last
        // would repaint the whole list, and with 300 folders do so 300 times.
        ASSERT_EQ(from, to) << "rows " << from.row() << "–" << to.row() << " for one size";
        EXPECT_EQ(from.column(), int(FolderEntryListModel::SizeColumn));
        refreshed.insert(from.row());
    }
    EXPECT_EQ(refreshed.size(), 300) << "each measured folder's cell once at least";
    // The file's size was known from the start, so its row has no reason to change.
    EXPECT_FALSE(refreshed.contains(rows.rowOf(u"note.txt"_s)));
    EXPECT_EQ(rows.index(rows.rowOf(u"folder 007"_s), 0).data().toString(), u"folder 007"_s);
    const auto iconOf = [&](const QString &name) {
        return rows.index(rows.rowOf(name), FolderEntryListModel::NameColumn).data(Qt::DecorationRole).value<QIcon>();
    };
    // Equal cache keys mean that both rows hold the same icon and not two that look alike. The
    // file has a different one, so the icon is shared per kind and not across the whole list.
    EXPECT_EQ(iconOf(u"folder 001"_s).cacheKey(), iconOf(u"folder 299"_s).cacheKey());
    EXPECT_NE(iconOf(u"folder 001"_s).cacheKey(), iconOf(u"note.txt"_s).cacheKey());
}

// Opening a folder: a cloud child path, and the other pane following only while paired and
// only into a folder of that name that exists.
TEST_F(TwoPaneWindowViewTest, OpeningAFolderFollowsOnTheOtherSideOnlyWhereItCan)
{
    const QString left = folder(u"l/Site"_s);
    const QString right = folder(u"r/Site"_s);
    plant(left, { u"both/"_s, u"left-only/"_s });
    plant(right, { u"both/"_s });
    // Entries made by hand can be opened anywhere, also at the cloud root further down, where no
    // listing has supplied them.
    FolderEntry both { u"both"_s, true, false, 0, false, std::nullopt };
    FolderEntry leftOnly { u"left-only"_s, true, false, 0, false, std::nullopt };
    struct Case {
        const char *name;
        bool paired;
        FolderEntry entry;
        QString leftAfter;
        QString rightAfter;
    };
    const Case cases[] = {
        // First, before a pairing is remembered (which would pair these folders again by itself).
        { "not paired", false, both, left + u"/both"_s, right },
        { "paired, the other has it", true, both, left + u"/both"_s, right + u"/both"_s },
        { "paired, the other lacks it", true, leftOnly, left + u"/left-only"_s, right },
    };
    // Each case gets a new model, so the panes and the pairing of the case before don't carry over
    // in it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        model->jump(Side::Left, left);
        model->jump(Side::Right, right);
        if (c.paired)
            model->pairPanes();
        model->openEntry(c.entry, Side::Left);
        EXPECT_EQ(model->leftPath(), c.leftAfter);
        EXPECT_EQ(model->rightPath(), c.rightAfter);
        // The pairing stays on even when the right pane had no folder to follow into.
        EXPECT_EQ(model->isPaired(), c.paired);
    }
    // At a cloud root the child is remote:name, and the left pane stays where it is.
    auto model = makeModel();
    model->jump(Side::Left, left);
    model->jump(Side::Right, u"r:"_s);
    // Opening joins without a slash at the remote's root, giving "r:both", and with one below it,
    // giving "r:both/both".
    model->openEntry(both, Side::Right);
    EXPECT_EQ(model->rightPath(), u"r:both"_s);
    model->openEntry(both, Side::Right);
    EXPECT_EQ(model->rightPath(), u"r:both/both"_s);
    // The left folder has a "both" of its own, yet the pane stays put because the two are not
    // paired.
    EXPECT_EQ(model->leftPath(), left);
}

TEST_F(TwoPaneWindowViewTest, LinkedHoverHighlightsBothPanesOnlyWhilePaired)
{
    const QString left = folder(u"l/Site"_s);
    const QString right = folder(u"r/Site"_s);
    plant(left, { u"shared"_s, u"only-left"_s });
    plant(right, { u"shared"_s });
    auto model = makeModel();
    model->jump(Side::Left, left);
    model->jump(Side::Right, right);
    // The listing has two entries; this picks the shared one wherever the sort order has put it.
    const FolderEntry shared =
        model->leftEntries().front().name == u"shared"_s ? model->leftEntries().front() : model->leftEntries().back();
    model->hoverChanged(true, shared, Side::Left);
    // While the panes are not paired, a hover is not even recorded.
    EXPECT_FALSE(model->hoveredName().has_value());
    EXPECT_FALSE(model->isLinkedHighlight(u"shared"_s));
    model->pairPanes();
    model->hoverChanged(true, shared, Side::Left);
    EXPECT_TRUE(model->isLinkedHighlight(u"shared"_s));
    // The row under the pointer is already in view on its own side, so the pane opposite is the
    // one that gets a scroll target.
    EXPECT_EQ(model->linkedScrollTarget(Side::Right), u"shared"_s);
    EXPECT_FALSE(model->linkedScrollTarget(Side::Left).has_value());
    // Entering another row before leaving this one keeps the newer highlight.
    FolderEntry other = shared;
    // Just the name differs, which is what the hover goes by.
    other.name = u"only-left"_s;
    model->hoverChanged(true, other, Side::Left);
    // Enter and leave events can arrive in this order when the pointer moves from row to row. A
    // leave counts only if it names the row that is currently highlighted.
    model->hoverChanged(false, shared, Side::Left);
    EXPECT_EQ(model->hoveredName(), u"only-left"_s);
    // The right folder has no "only-left", so there is nothing to scroll to although the name is
    // highlighted on the left.
    EXPECT_FALSE(model->linkedScrollTarget(Side::Right).has_value());
    model->hoverChanged(false, other, Side::Left);
    EXPECT_FALSE(model->hoveredName().has_value());
}

TEST_F(TwoPaneWindowViewTest, RowActionsRevealDeleteAndCopyTheError)
{
    // Revealing a file is a D-Bus call to the file manager. On a private bus a recording object
    // answers to that service name, so no real file manager opens.
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    RecordingFileManager fileManager;
    ASSERT_TRUE(bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &fileManager));
    // The model gets a bare pointer to this through its hooks, so it is declared first and
    // destroyed after the model.
    Workspace workspace(bus.newClient());
    const QString base = folder(u"acts"_s);
    plant(base, { u"doc.txt"_s });
    TwoPaneWindowModel::Hooks hooks;
    hooks.workspace = &workspace;
    auto model = makeModel(std::move(hooks));
    model->jump(Side::Left, base);
    ASSERT_TRUE(model->revealInFinder(Side::Left, u"doc.txt"_s));
    // The call travels over the bus, so it reaches the recorder some time after revealInFinder has
    // returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 10000));
    ASSERT_EQ(fileManager.shown.front().size(), 1);
    // The file manager is given a URL and not a path, hence the conversion before comparing.
    EXPECT_EQ(QUrl(fileManager.shown.front().front()).toLocalFile(), base + u"/doc.txt"_s);

    model->requestDelete(Side::Left, model->leftEntries().front());
    ASSERT_TRUE(model->pendingDelete().has_value());
    EXPECT_EQ(model->pendingDelete()->fullPath(), base + u"/doc.txt"_s);
    EXPECT_FALSE(model->pendingDelete()->isRemote);
    // A copy with other values, enough to check how the path is joined: "work:" and "photos" give
    // "work:photos", while the local folder above gets a slash.
    TwoPaneWindowModel::PendingDelete remote = *model->pendingDelete();
    remote.parentPath = u"work:"_s;
    remote.name = u"photos"_s;
    EXPECT_EQ(remote.fullPath(), u"work:photos"_s);

    model->copyListError(u"Couldn't list this folder. Details: boom"_s);
    EXPECT_EQ(Pasteboard::string(), u"Couldn't list this folder. Details: boom"_s);
    EXPECT_TRUE(model->errorCopied());
    // At 1199 ms the mark still stands and one more millisecond ends it, which fixes its life at
    // 1200 ms.
    m_timers.advance(std::chrono::milliseconds(1199));
    EXPECT_TRUE(model->errorCopied());
    m_timers.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model->errorCopied());
}

TEST_F(TwoPaneWindowViewTest, FetchingTitlesAndTheElapsedLine)
{
    auto model = makeModel();
    struct Case {
        const char *name;
        QString path;
        QString title;
        QString subtitle;
    };
    // The title names the remote by the part before the colon. The subtitle shows the path within
    // it, "a/b" as "a › b", or says that this is the root.
    const Case cases[] = {
        { "root of an unknown remote", u"r:"_s, u"Fetching from Cloud · r"_s, u"Root of r"_s },
        { "nested", u"r:a/b"_s, u"Fetching from Cloud · r"_s, u"a › b"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts a fetch. The texts are read at once, before the event loop has run, so the fetch
        // is still under way.
        model->showInRightPane(c.path);
        EXPECT_EQ(model->fetchingTitle(), c.title);
        EXPECT_EQ(model->fetchingSubtitle(), c.subtitle);
    }
    const QDateTime start = *model->rightLoadingStartedAt();
    // Seconds are cut off, not rounded: 9.9 s reads as 9s. From 10 s on the line adds that it is
    // taking longer, and a time before the start reads as 0s instead of a negative number.
    EXPECT_EQ(model->elapsedLine(start.addMSecs(9900)), u"Elapsed: 9s"_s);
    EXPECT_EQ(model->elapsedLine(start.addSecs(10)), u"Elapsed: 10s — taking longer than usual"_s);
    EXPECT_EQ(model->elapsedLine(start.addSecs(-5)), u"Elapsed: 0s"_s);
    // The debounced reload: five calls 0.1 s apart list each pane once, 0.25 s after the last.
    QSignalSpy listed(model.get(), &TwoPaneWindowModel::paneListed);
    // The calls come at 0, 100, 200, 300 and 400 ms, and the clock stands at 500 ms after the
    // loop. Each call starts the wait anew, so nothing has been listed although the first call is
    // 500 ms old.
    for (int i = 0; i < 5; ++i) {
        model->scheduleReloadBothPanes();
        m_timers.advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(listed.size(), 0);
    // This makes 250 ms since the last call. Two signals follow, one for each pane.
    m_timers.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(listed.size(), 2);
    // A further second brings no more signals, so the earlier calls left no timer behind.
    m_timers.advance(std::chrono::seconds(1));
    EXPECT_EQ(listed.size(), 2);
}

// The window as a user sees it: a drive-like local right pane beside a folder of the home,
// a failed cloud listing, and the pairing panel's three looks.
// A path wider than its bar hides its earlier segments behind "…"; the folder the pane shows
// reads whole inside the bar.
TEST_F(TwoPaneWindowViewTest, ThePathBarShowsTheCurrentFolderWhole)
{
    // Long enough that its segments don't fit the bar at this window width, with a last name that
    // has to stay readable whole.
    const QString deep = folder(u"Volumes/Archive of every project/Clients and their long names/Fast[drive] — NVMe copy"_s);
    ASSERT_TRUE(QDir().mkpath(deep));
    // A short path of the test's own: the machine's /tmp holds what every other test left there.
    QTemporaryDir shortFolder(u"/tmp/vp-XXXXXX"_s);
    ASSERT_TRUE(shortFolder.isValid());
    const QString shortName = QFileInfo(shortFolder.path()).fileName();
    TwoPaneWindowView view({});
    showAt(view, deep);
    struct Case {
        QString path;
        QString current;
        bool elided;
    };
    // The long path comes twice, with the short one in between, so the bar has to drop the "…"
    // when a path fits and bring it back afterwards.
    for (const Case &c : { Case { deep, u"Fast[drive] — NVMe copy"_s, true }, Case { shortFolder.path(), shortName, false },
             Case { deep, u"Fast[drive] — NVMe copy"_s, true } }) {
        SCOPED_TRACE(c.path.toStdString());
        view.model().jump(Side::Right, c.path);
        QApplication::processEvents();
        // processEvents does not deliver deferred deletions when called from outside an event
        // loop. Without this line, segments of the previous path that wait to be deleted could
        // still be found below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *bar = qobject_cast<QScrollArea *>(view.pane(Side::Right)->findChild<QWidget *>(u"breadcrumbs"_s));
        ASSERT_TRUE(bar);
        QWidget *viewport = bar->viewport();
        QLabel *current = nullptr;
        QList<QWidget *> shown;
        for (QWidget *crumb : bar->widget()->findChildren<QWidget *>()) {
            // Segments hidden to save room are not expected to fit, and the "…" is checked
            // separately further down.
            if (crumb->isHidden() || crumb->objectName() == u"breadcrumbEllipsis"_s)
                continue;
            shown.append(crumb);
            if (auto *label = qobject_cast<QLabel *>(crumb); label && label->text() == c.current)
                current = label;
        }
        ASSERT_TRUE(current);
        const QRect inside = viewport->rect();
        for (QWidget *crumb : shown) {
            // Positions are compared in the viewport's coordinates, because a segment may lie
            // whole within the scrolled content and still be cut at the edge of what is seen.
            const QRect at(crumb->mapTo(viewport, QPoint(0, 0)), crumb->size());
            EXPECT_TRUE(inside.contains(at)) << "cut: " << crumb->property("text").toString().toStdString();
        }
        // Being inside the bar is not enough: a label squeezed below its preferred width would lie
        // inside and still cut the name.
        EXPECT_GE(current->width(), current->sizeHint().width()) << "the current folder's name whole";
        auto *ellipsis = bar->findChild<QLabel *>(u"breadcrumbEllipsis"_s);
        // The label may be missing altogether, which counts as not elided just as a hidden one
        // does.
        EXPECT_EQ(ellipsis && ellipsis->isVisible(), c.elided);
        // Three segments and the two separators between them make five widgets.
        if (!c.elided)
            EXPECT_EQ(shown.size(), 5) << "/ › tmp › vp-…, all shown";
    }
}

TEST_F(TwoPaneWindowViewTest, ScreenshotsOfTheWindow)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    const QString site = folder(u"Projects/Site"_s);
    // Two names are awkward on purpose: one has a line break, the other has markup that must show
    // as plain text. A slash can't be part of a file name, so it becomes an underscore, giving
    // "<b>not bold<_b>".
    plant(site,
        { u"src/"_s,
            u"assets/"_s,
            u"index.html"_s,
            u"README.md"_s,
            u"Preview.app/"_s,
            u"line\nbreak.txt"_s,
            u"<b>not bold</b>"_s.replace(u'/', u'_') });
    // Written before the jump, so that the listing in the image shows a size other than zero for
    // this file.
    ASSERT_TRUE(TreeFiles::writeFile(site + u"/index.html"_s, QByteArray(2400, 'x')));
    const QString mirror = folder(u"Mirror/Site"_s);
    plant(mirror, { u"src/"_s, u"index.html"_s });
    TwoPaneWindowView view({});
    view.setWindowTitle(u"Velmora — Tier"_s);
    view.resize(1180, 660);
    view.model().jump(Side::Left, site);
    view.model().jump(Side::Right, mirror);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.model().setSelected(true, u"index.html"_s, Side::Left);
    view.model().pairPanes();
    // Moves into a subfolder after pairing: the panel must still say "Paired", and the banner
    // about the pair's scope must be visible.
    view.model().jump(Side::Left, site + u"/src"_s);
    QApplication::processEvents();
    EXPECT_TRUE(view.findChild<QWidget *>(u"pairScopeBanner"_s)->isVisible());
    EXPECT_EQ(view.findChild<QLabel *>(u"pairTitle"_s)->text(), u"Paired"_s);
    saveServerScreenshot(u"tier-paired"_s);

    // Unpaired first, so that the left pane's jump back and the cloud path on the right don't act
    // on each other.
    view.model().unpairPanes();
    view.model().jump(Side::Left, site);
    // No remote of this name has been set up, so the listing fails and the pane has an error to
    // show.
    view.model().showInRightPane(u"nowhere-remote:missing"_s);
    ASSERT_TRUE(waitForRightPane(view.model()));
    ASSERT_TRUE(view.model().rightError().has_value());
    // Page 3 of the pane's body is the one for a failed listing.
    EXPECT_EQ(bodyPage(*view.pane(Side::Right)), 3);
    EXPECT_EQ(view.findChild<QLabel *>(u"pairTitle"_s)->text(), u"Not pairable"_s);
    // The message from unpairing is still there; the failed listing is reported in the pane and
    // does not replace it.
    EXPECT_EQ(view.findChild<QLabel *>(u"toast"_s)->text(), u"Unpaired. Panes navigate independently."_s);
    QApplication::processEvents();
    saveServerScreenshot(u"tier-cloud-failure"_s);
}

} // namespace
