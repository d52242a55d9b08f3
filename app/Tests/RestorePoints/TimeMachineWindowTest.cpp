// The restore-points window under Xvfb over the real manager and store on a loop drive:
// what it shows for each state, the settings section and the two sheets, and the roads a
// user takes through it (a real move rolled back, a checkpoint, settings put back, the store
// revealed).
#include "RestorePoints/Views/TimeMachineWindow.h"

#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "Platform/Formatters.h"
#include "Platform/Workspace.h"
#include "Relocation/LocalFolderMover.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePoints/TimeMachineWindowState.h"
#include "RestorePoints/Views/ConfirmationSheet.h"
#include "RestorePoints/Views/RestorePointItemList.h"
#include "RestorePoints/Views/RestorePointRow.h"
#include "RestorePointsFixture.h"
#include "Support/PrivateSessionBus.h"
#include "Support/QtPrinters.h"
#include "Support/RecordingFileManager.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

QString bytes(qint64 count)
{
    return Formatters::sharedByteCountFormatter().string(count);
}

bool plantLink(const QString &target, const QString &at)
{
    QDir().mkpath(QFileInfo(at).path());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// The texts of the labels laid out in `widget`, in layout order.
QStringList labelsOf(const QWidget *widget)
{
    QStringList texts;
    if (!widget || !widget->layout())
        return texts;
    for (int i = 0; i < widget->layout()->count(); ++i) {
        const auto *label = qobject_cast<QLabel *>(widget->layout()->itemAt(i)->widget());
        if (label && !label->property("symbol").isValid())
            texts << label->text();
    }
    return texts;
}

class TimeMachineWindowTest : public RestorePointsFixture
{
protected:
    void SetUp() override
    {
        RestorePointsFixture::SetUp();
        if (!plugDrive())
            GTEST_SKIP() << drive->skipReason().toStdString();
        VELMORA_REQUIRE_PRIVATE_BUS(bus);
        ASSERT_TRUE(bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &files));
        workspace = std::make_unique<Workspace>(bus.newClient());
    }
    void TearDown() override
    {
        window.reset();
        RestorePointsFixture::TearDown();
    }

    TimeMachineManager &manager() const
    {
        return TimeMachineManager::shared();
    }
    // Shown as the router shows it; appearing reloads from the drive.
    TimeMachineWindow &open()
    {
        window = std::make_unique<TimeMachineWindow>(workspace.get());
        window->resize(700, 560);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(settle());
        return *window;
    }
    // Reloads and completions done, and the figures say what the drive says.
    bool settle()
    {
        return QTest::qWaitFor(
            [&] {
                return !manager().isSettling() && !manager().openBatch()
                    && manager().insights().driveConnected == drive->isPlugged();
            },
            kWaitMs);
    }
    // Written to the drive as the store writes them; reload to see them.
    void put(const std::vector<RestorePoint> &points)
    {
        for (const RestorePoint &point : points)
            RestorePointStore::shared().persist(point);
    }
    bool putConfig(const QUuid &id, const RestorePointConfig &config)
    {
        RestorePointStore::shared().writeConfigManifest(config, id);
        bool done = false;
        manager().loadConfigs([&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    }
    RestorePointItem folderItem(const QString &name, bool reversible = true)
    {
        RestorePointItem item;
        item.id = QUuid::createUuid();
        item.originalPath = home.file(name);
        item.relocatedPath = perMac() + u"/Home/"_s + name;
        item.sizeKB = 3;
        item.reversible = reversible;
        EXPECT_TRUE(QDir().mkpath(item.relocatedPath));
        return item;
    }
    // An app on the drive with its link in place, whose move back waits in `held` until the
    // test lets it finish.
    RestorePointItem heldAppItem()
    {
        manager().setAppMoveBack(
            [this](const QUuid &, bool, std::function<void(std::optional<QString>)> done) { held = std::move(done); });
        RestorePointItem app;
        app.id = QUuid::createUuid();
        app.kind = RestoreItemKind::App;
        app.originalPath = home.file(u"Applications/Held.app"_s);
        app.relocatedPath = perMac() + u"/Apps/Held.app"_s;
        app.moveManifestID = QUuid::createUuid();
        EXPECT_TRUE(QDir().mkpath(app.relocatedPath));
        EXPECT_TRUE(plantLink(app.relocatedPath, app.originalPath));
        return app;
    }
    RestorePoint pointOf(std::vector<RestorePointItem> items,
        RestorePointStatus status = RestorePointStatus::Active,
        const QString &summary = u"Moved folders"_s,
        qint64 ageSeconds = 120)
    {
        RestorePoint point;
        point.id = QUuid::createUuid();
        point.batchID = QUuid::createUuid();
        point.createdAt = now.addSecs(-ageSeconds);
        point.completedAt = point.createdAt;
        point.status = status;
        point.summary = summary;
        point.items = std::move(items);
        return point;
    }

    RestorePointRow *row(const QUuid &id) const
    {
        const auto found = window->rows().find(id);
        return found == window->rows().end() ? nullptr : found->second;
    }
    QString page() const
    {
        return window->findChild<QStackedWidget *>(u"content"_s)->currentWidget()->objectName();
    }
    QPushButton *button(const QWidget *in, const QString &name) const
    {
        return in ? in->findChild<QPushButton *>(name) : nullptr;
    }
    void click(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void expand(const QUuid &id)
    {
        RestorePointRow *shown = row(id);
        ASSERT_NE(shown, nullptr);
        QTest::mouseClick(shown->findChild<QToolButton *>(u"expand"_s), Qt::LeftButton);
        ASSERT_TRUE(shown->findChild<QWidget *>(u"detail"_s));
    }
    ConfirmationSheet *sheet(const QString &name) const
    {
        return window->findChild<ConfirmationSheet *>(name);
    }
    // The sheet's current content: the texts of its named labels.
    QString sheetText(const QString &sheetName, const QString &label) const
    {
        ConfirmationSheet *shown = sheet(sheetName);
        const QLabel *found = nullptr;
        for (const QLabel *candidate : shown->findChildren<QLabel *>(label)) {
            if (candidate->isVisibleTo(shown))
                found = candidate;
        }
        return found ? found->text() : QString();
    }
    QWidget *sheetPart(const QString &sheetName, const QString &name) const
    {
        for (QWidget *candidate : sheet(sheetName)->findChildren<QWidget *>(name)) {
            if (candidate->isVisibleTo(sheet(sheetName)))
                return candidate;
        }
        return nullptr;
    }
    QPushButton *sheetButton(const QString &sheetName, const QString &name) const
    {
        return qobject_cast<QPushButton *>(sheetPart(sheetName, name));
    }
    QStringList sheetButtons(const QString &sheetName) const
    {
        QStringList texts;
        for (QPushButton *candidate : sheet(sheetName)->findChildren<QPushButton *>()) {
            if (candidate->isVisibleTo(sheet(sheetName)))
                texts << candidate->text();
        }
        return texts;
    }
    QStringList conflictRows(const QString &sheetName) const
    {
        QStringList rows;
        for (QWidget *conflict : sheet(sheetName)->findChildren<QWidget *>(u"conflict"_s)) {
            if (conflict->isVisibleTo(sheet(sheetName)))
                rows << conflict->findChild<QLabel *>(u"path"_s)->text() + u" | "_s
                        + conflict->findChild<QLabel *>(u"message"_s)->text();
        }
        return rows;
    }
    void shoot(QWidget &what, const QString &name)
    {
        WidgetChecks::saveScreenshot(what, u"restore-points-"_s + name);
    }

    PrivateSessionBus bus;
    RecordingFileManager files;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<TimeMachineWindow> window;
    std::function<void(std::optional<QString>)> held;
};

// Every state the window draws, each set up on the drive and read back from the widgets.
TEST_F(TimeMachineWindowTest, EachStateOfTheWindowAsDrawn)
{
    struct Case {
        const char *name;
        std::function<void()> check;
    };
    const Case cases[] = {
        { "no points: the empty state ends with the retention note naming the cap",
            [this] {
                open();
                EXPECT_EQ(page(), u"noPoints"_s);
                QWidget *empty = window->findChild<QWidget *>(u"noPoints"_s);
                EXPECT_EQ(empty->findChild<QLabel *>(u"heading"_s)->text(), u"No restore points yet"_s);
                const QString cap = bytes(manager().insights().capBytes);
                EXPECT_GT(manager().insights().capBytes, 0);
                EXPECT_EQ(empty->findChild<QLabel *>(u"retentionNote"_s)->text(),
                    u"Keeps the last 50 batches and up to 30 days, within "_s + cap
                        + u" on your drive (between 5 GB and 25 GB depending on free space). The five most recent "
                          u"are always kept. Older records tidy themselves away."_s);
                EXPECT_FALSE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());
                EXPECT_TRUE(button(window.get(), u"createRestorePoint"_s)->isEnabled());
                EXPECT_FALSE(window->findChild<QWidget *>(u"stat.Last rollback"_s)->isVisible());
                shoot(*window, u"no-points"_s);
            } },
        { "drive unplugged: disconnected state, both buttons off, toggle and figures stay",
            [this] {
                put({ pointOf({ folderItem(u"Music"_s) }), pointOf({ folderItem(u"Films"_s) }) });
                open();
                ASSERT_EQ(page(), u"list"_s);
                ASSERT_TRUE(drive->unplug());
                ASSERT_TRUE(reload());
                EXPECT_EQ(page(), u"disconnected"_s);
                QWidget *empty = window->findChild<QWidget *>(u"disconnected"_s);
                EXPECT_EQ(
                    empty->findChild<QLabel *>(u"heading"_s)->text(), u"Connect your drive to see restore points"_s);
                EXPECT_FALSE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());
                EXPECT_FALSE(button(window.get(), u"createRestorePoint"_s)->isEnabled());
                EXPECT_TRUE(window->findChild<QCheckBox *>(u"enabled"_s)->isVisible());
                QWidget *points = window->findChild<QWidget *>(u"stat.Restore points"_s);
                EXPECT_TRUE(points->isVisible());
                EXPECT_EQ(points->findChild<QLabel *>(u"value"_s)->text(), u"2"_s);
                shoot(*window, u"disconnected"_s);
            } },
        { "badges, titles, meta lines and item notes",
            [this] {
                RestorePointItem gone = folderItem(u"Old Stuff"_s, false);
                RestorePointItem explained = folderItem(u"Kept"_s, false);
                explained.reason = u"Moved back by hand."_s;
                // The home path twice in one path: each place is shortened.
                RestorePointItem twice = folderItem(u"Nested"_s);
                twice.originalPath = home.path() + u"/copy"_s + home.path();
                const RestorePoint canRollBack =
                    pointOf({ folderItem(u"Music"_s), twice }, RestorePointStatus::Active, {}, 30);
                const RestorePoint partly = pointOf(
                    { folderItem(u"Photos"_s) }, RestorePointStatus::PartiallyRolledBack, u"Moved photos"_s, 200);
                const RestorePoint attention =
                    pointOf({ gone, explained }, RestorePointStatus::Complete, u"Moved old things"_s, 7200);
                const RestorePoint failed =
                    pointOf({ folderItem(u"Broken"_s) }, RestorePointStatus::Failed, u"Failed move"_s, 9000);
                const RestorePoint rolled =
                    pointOf({ folderItem(u"Back"_s, false) }, RestorePointStatus::RolledBack, u"Gone back"_s, 90000);
                const RestorePoint recording =
                    pointOf({ folderItem(u"Fresh"_s) }, RestorePointStatus::Creating, u"Recording now"_s, 10);
                const RestorePoint setAside = pointOf({}, RestorePointStatus::Quarantined, u"Set aside"_s, 400000);
                put({ canRollBack, partly, attention, failed, rolled, recording, setAside });
                open();
                ASSERT_EQ(manager().points().size(), 7u);
                const struct {
                    QUuid id;
                    QString title;
                    QString badge;
                    QColor colour;
                    QStringList meta;
                } rows[] = {
                    { canRollBack.id,
                        u"Moved files"_s,
                        u"Can roll back"_s,
                        QColor(40, 167, 69),
                        { u"Moved files"_s, u"·"_s, u"just now"_s, u"·"_s, u"2 items"_s, u"·"_s, bytes(6 * 1024) } },
                    { partly.id,
                        u"Moved photos"_s,
                        u"Partly rolled back"_s,
                        QColor(230, 126, 0),
                        { u"Moved files"_s, u"·"_s, u"3 min ago"_s, u"·"_s, u"1 item"_s, u"·"_s, bytes(3 * 1024) } },
                    { attention.id, u"Moved old things"_s, u"Needs attention"_s, QColor(230, 126, 0), {} },
                    { failed.id, u"Failed move"_s, u"Failed"_s, QColor(215, 45, 40), {} },
                    { rolled.id, u"Gone back"_s, u"Rolled back"_s, {}, {} },
                    { recording.id, u"Recording now"_s, u"Recording"_s, {}, {} },
                    { setAside.id,
                        u"Set aside"_s,
                        u"Set aside"_s,
                        {},
                        { u"Moved files"_s, u"·"_s, u"4 days ago"_s, u"·"_s, u"0 items"_s, u"·"_s, bytes(0) } },
                };
                for (const auto &expected : rows) {
                    SCOPED_TRACE(expected.title.toStdString());
                    RestorePointRow *shown = row(expected.id);
                    ASSERT_NE(shown, nullptr);
                    EXPECT_EQ(shown->findChild<QLabel *>(u"title"_s)->text(), expected.title);
                    const QLabel *badge = shown->findChild<QLabel *>(u"badge"_s);
                    EXPECT_EQ(badge->text(), expected.badge);
                    const QColor colour = badge->property("colour").value<QColor>();
                    if (expected.colour.isValid()) {
                        EXPECT_EQ(colour.rgb(), expected.colour.rgb());
                    } else {
                        EXPECT_LT(colour.alphaF(), 1.0) << "secondary";
                    }
                    if (!expected.meta.isEmpty()) {
                        EXPECT_EQ(labelsOf(shown->findChild<QWidget *>(u"meta"_s)), expected.meta);
                    }
                }
                // The newest point can be rolled back; Roll Back Last Batch is on.
                EXPECT_TRUE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());

                expand(canRollBack.id);
                expand(attention.id);
                const auto *items = row(canRollBack.id)->findChild<RestorePointItemList *>();
                ASSERT_NE(items, nullptr);
                EXPECT_EQ(items->rowText(0), u"~/Music → fast drive"_s);
                EXPECT_EQ(items->rowText(1), u"~/copy~ → fast drive"_s);
                EXPECT_EQ(items->item(0)->data(RestorePointItemList::SymbolRole).toString(), u"folder"_s);
                const auto *noted = row(attention.id)->findChild<RestorePointItemList *>();
                ASSERT_NE(noted, nullptr);
                EXPECT_EQ(noted->rowText(0), u"~/Old Stuff → fast drive · can’t roll back"_s);
                EXPECT_EQ(noted->rowText(1), u"~/Kept → fast drive · Moved back by hand."_s);
                // The item rows' texts can be taken: selected rows copy as lines.
                auto *copying = const_cast<RestorePointItemList *>(noted);
                copying->selectAll();
                QTest::keySequence(copying, QKeySequence::Copy);
                EXPECT_EQ(QGuiApplication::clipboard()->text(),
                    u"~/Old Stuff → fast drive · can’t roll back\n~/Kept → fast drive · Moved back by hand."_s);
                EXPECT_FALSE(button(row(attention.id), u"rollBackToHere"_s)->isEnabled());
                EXPECT_TRUE(button(row(canRollBack.id), u"rollBackToHere"_s)->isEnabled());
                EXPECT_TRUE(button(row(attention.id), u"delete"_s)->isEnabled());
                // No snapshot: no settings section.
                EXPECT_EQ(row(canRollBack.id)->findChild<QWidget *>(u"settingsSection"_s), nullptr);
                shoot(*window, u"list-expanded"_s);
            } },
        { "the newest point rolled back: Roll Back Last Batch arms the sheet for the older one",
            [this] {
                const RestorePoint older =
                    pointOf({ folderItem(u"Older"_s) }, RestorePointStatus::PartiallyRolledBack, u"Older"_s, 600);
                const RestorePoint newest =
                    pointOf({ folderItem(u"Newest"_s, false) }, RestorePointStatus::RolledBack, u"Newest"_s, 60);
                put({ older, newest });
                open();
                shoot(*window, u"list-collapsed"_s);
                click(button(window.get(), u"rollBackLastBatch"_s));
                ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().showRollbackSheet(); }, kWaitMs));
                EXPECT_EQ(window->state().rollbackTargetID(), older.id);
                EXPECT_TRUE(sheet(u"rollbackSheet"_s)->isVisible());
            } },
        { "every point rolled back or without a reversible item: Roll Back Last Batch is off",
            [this] {
                put({ pointOf({ folderItem(u"A"_s, false) }, RestorePointStatus::Active, u"A"_s, 60),
                    pointOf({ folderItem(u"B"_s) }, RestorePointStatus::RolledBack, u"B"_s, 120) });
                open();
                EXPECT_EQ(page(), u"list"_s);
                EXPECT_FALSE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());
            } },
        { "a last rollback shows among the figures; the list ends with the retention note",
            [this] {
                RestorePoint rolled =
                    pointOf({ folderItem(u"Back"_s, false) }, RestorePointStatus::RolledBack, u"Back"_s, 7200);
                rolled.completedAt = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
                put({ rolled });
                open();
                QWidget *cell = window->findChild<QWidget *>(u"stat.Last rollback"_s);
                ASSERT_TRUE(manager().insights().lastRollbackAt);
                EXPECT_TRUE(cell->isVisible());
                EXPECT_EQ(cell->findChild<QLabel *>(u"value"_s)->text(), u"3 hr. ago"_s);
                EXPECT_EQ(window->findChild<QWidget *>(u"stat.Space used"_s)->findChild<QLabel *>(u"value"_s)->text(),
                    bytes(manager().insights().bytesUsed) + u" of "_s + bytes(manager().insights().capBytes));
                QWidget *list = window->findChild<QWidget *>(u"list"_s);
                EXPECT_TRUE(list->findChild<QLabel *>(u"retentionNote"_s)->text().startsWith(u"Keeps the last 50"_s));
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store and manager for each state.
        window.reset();
        manager().resetForTesting();
        manager().setClockForTesting([this] { return now; });
        if (!drive->isPlugged()) {
            ASSERT_TRUE(drive->replug());
        }
        ASSERT_TRUE(QDir(perMac() + u"/.timemachine"_s).removeRecursively());
        c.check();
        if (HasFatalFailure())
            return;
    }
}

// A checkpoint reports in the alert what it saved: nothing, one item, several.
TEST_F(TimeMachineWindowTest, CheckpointAlertSaysWhatWasSaved)
{
    int apps = 0;
    RelocatedInventory inventory;
    inventory.isRefreshing = [] {
        return false;
    };
    inventory.refresh = [] {
    };
    inventory.folders = [] {
        return std::vector<MoveManifest> {};
    };
    inventory.apps = [&apps, this] {
        std::vector<RelocatedAppRecord> records;
        for (int i = 0; i < apps; ++i) {
            const QString copy = perMac() + u"/Apps/App"_s + QString::number(i) + u".app"_s;
            QDir().mkpath(copy);
            records.push_back(
                { QUuid::createUuid(), home.file(u"Applications/App"_s + QString::number(i) + u".app"_s), copy, 10 });
        }
        return records;
    };
    manager().setRelocatedInventory(inventory);
    open();
    const struct {
        int apps;
        QString message;
    } cases[] = {
        { 0, u"There’s nothing on your fast drive to checkpoint yet — move some folders or apps first."_s },
        { 1, u"Saved a restore point of 1 moved item."_s },
        { 5, u"Saved a restore point of 5 moved items."_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.apps);
        apps = c.apps;
        QPushButton *create = button(window.get(), u"createRestorePoint"_s);
        // While it saves: the progress line, and no second checkpoint.
        bool sawSaving = false;
        QObject watching;
        QObject::connect(&window->state(), &TimeMachineWindowState::changed, &watching, [&] {
            if (window->state().isCreatingPoint())
                sawSaving = sawSaving
                    || (!create->isEnabled()
                        && window->findChild<QWidget *>(u"creatingPoint"_s)->isVisibleTo(window.get()));
        });
        click(create);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().showAlert(); }, kWaitMs));
        EXPECT_FALSE(window->state().isCreatingPoint());
        EXPECT_TRUE(sawSaving);
        auto *alert = window->findChild<QMessageBox *>(u"alert"_s);
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->text(), u"Restore point"_s);
        EXPECT_EQ(alert->informativeText(), c.message);
        if (c.apps == 5)
            shoot(*alert, u"checkpoint-alert"_s);
        QTest::mouseClick(alert->findChild<QPushButton *>(u"ok"_s), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alert->isVisible(); }, kWaitMs));
        EXPECT_FALSE(window->state().showAlert());
        ASSERT_TRUE(settle());
        now = now.addSecs(60);
    }
    // The two checkpoints that saved something are listed, newest first.
    ASSERT_EQ(manager().points().size(), 2u);
    EXPECT_EQ(manager().points()[0].items.size(), 5u);
    EXPECT_EQ(row(manager().points()[0].id)->findChild<QLabel *>(u"badge"_s)->text(), u"Can roll back"_s);
}

// Deleting removes the point from the list and the drive at once, unless its rollback runs.
TEST_F(TimeMachineWindowTest, DeleteIsIgnoredWhileThatPointRollsBack)
{
    const RestorePointItem app = heldAppItem();
    const RestorePoint rolling = pointOf({ app }, RestorePointStatus::Active, u"Moved an app"_s, 60);
    const RestorePoint other = pointOf({ folderItem(u"Other"_s) }, RestorePointStatus::Active, u"Other"_s, 300);
    put({ rolling, other });
    open();
    expand(rolling.id);
    expand(other.id);
    const auto *items = row(rolling.id)->findChild<RestorePointItemList *>();
    EXPECT_EQ(items->item(0)->data(RestorePointItemList::SymbolRole).toString(), u"app"_s);

    bool finished = false;
    manager().rollBack(rolling.id, [&](const RollbackResult &) { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, kWaitMs));
    ASSERT_TRUE(manager().isRollingBack());
    EXPECT_TRUE(window->findChild<QWidget *>(u"rollingBack"_s)->isVisible());
    EXPECT_FALSE(button(row(rolling.id), u"delete"_s)->isEnabled());
    EXPECT_FALSE(button(row(other.id), u"rollBackToHere"_s)->isEnabled());
    EXPECT_FALSE(button(window.get(), u"createRestorePoint"_s)->isEnabled());
    EXPECT_FALSE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());
    window->state().deletePoint(manager().points()[0]);
    EXPECT_EQ(manager().points().size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(pointFile(rolling.id)));
    EXPECT_NE(row(rolling.id), nullptr);

    held(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(window->findChild<QWidget *>(u"rollingBack"_s)->isVisible());
    // Once it has ended, Delete takes the other point off the list and the drive.
    const int pointsBefore = static_cast<int>(manager().insights().pointCount);
    click(button(row(other.id), u"delete"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(other.id) == nullptr; }, kWaitMs));
    EXPECT_FALSE(QFileInfo::exists(pointFile(other.id)));
    EXPECT_EQ(manager().points().size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager().insights().pointCount == pointsBefore - 1; }, kWaitMs));
    EXPECT_EQ(window->findChild<QWidget *>(u"stat.Restore points"_s)->findChild<QLabel *>(u"value"_s)->text(),
        QString::number(pointsBefore - 1));
}

// Rows are made as they scroll into view and drawn again only when their own point changes;
// a point of thousands of items opens without a widget per item.
TEST_F(TimeMachineWindowTest, RowsAreMadeAsTheyScrollIntoViewAndRedrawnOnlyWhenTheirPointChanges)
{
    std::vector<RestorePoint> points;
    for (int i = 0; i < 40; ++i) {
        RestorePointItem item;
        item.id = QUuid::createUuid();
        item.originalPath = home.file(u"Folder"_s + QString::number(i));
        item.relocatedPath = perMac() + u"/Home/Folder"_s + QString::number(i);
        ASSERT_TRUE(QDir().mkpath(item.relocatedPath));
        std::vector<RestorePointItem> items { item };
        if (i == 0) {
            for (int n = 0; n < 3000; ++n) {
                RestorePointItem many = item;
                many.id = QUuid::createUuid();
                many.originalPath = home.file(u"Many/"_s + QString::number(n));
                items.push_back(many);
            }
        }
        points.push_back(pointOf(items, RestorePointStatus::Active, u"Batch "_s + QString::number(i), 60 + i * 60));
        // A summary long enough to wrap, that must not push the badge out.
        if (i == 1)
            points.back().summary = QString(u"A very long summary of a batch of moves "_s).repeated(6);
        if (i == 2)
            points.back().summary = QString(300, u'x');
    }
    put(points);
    open();
    ASSERT_EQ(manager().points().size(), 40u);
    const std::size_t first = window->rows().size();
    EXPECT_GT(first, 3u);
    EXPECT_LT(first, 40u) << "rows beyond the visible area were made";
    QScrollArea *scroll = window->findChild<QScrollArea *>(u"scroll"_s);
    for (int step = 0; step < 100 && window->rows().size() < 40; ++step) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(window->rows().size(), 40u);
    for (int i : { 1, 2 }) {
        SCOPED_TRACE(i);
        const QLabel *badge = row(manager().points()[i].id)->findChild<QLabel *>(u"badge"_s);
        EXPECT_LE(badge->mapTo(window.get(), QPoint(badge->width(), 0)).x(), window->width());
    }
    EXPECT_LE(window->findChild<QWidget *>(u"rows"_s)->width(), window->width());

    scroll->verticalScrollBar()->setValue(0);
    std::map<QUuid, int> draws;
    for (const auto &[id, shown] : window->rows())
        draws[id] = shown->drawCount();
    const QUuid big = manager().points()[0].id;
    expand(big);
    const auto *items = row(big)->findChild<RestorePointItemList *>();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->count(), 3001);
    EXPECT_LE(items->height(), RestorePointItemList::kVisibleRows * 40) << "the list scrolls inside the row";
    for (const auto &[id, shown] : window->rows())
        EXPECT_EQ(shown->drawCount(), draws[id] + (id == big ? 1 : 0));
    shoot(*window, u"list-thousands"_s);
}

// The settings section and the restore-settings sheet in each of their states.
TEST_F(TimeMachineWindowTest, SettingsSectionAndRestoreSheetStates)
{
    const QString home = this->home.path();
    RestorePointConfig full;
    full.capturedAt = QDateTime(QDate(2026, 3, 1), QTime(14, 5), Qt::UTC);
    // Copied out of name order, with two names differing only by case.
    full.copiedFiles = {
        { home + u"/.velmora/state/b.json"_s, u"state/b.json"_s, 1000, u"records"_s },
        { home + u"/.velmora/velmora.conf"_s, u"velmora.conf"_s, 2000, u"Settings"_s },
        { home + u"/.velmora/state/a.json"_s, u"state/a.json"_s, 500, u"Records"_s },
        { home + u"/.velmora/state/c.json"_s, u"state/c.json"_s, 700, u"records"_s },
    };
    full.recordedLocations = { { home + u"/.velmora/state/folder-moves"_s, 4096, u"Settings"_s, u"Move records"_s } };
    full.skipped = { { home + u"/.velmora/big"_s + home + u".json"_s, u"Too large to keep"_s } };
    RestorePointConfig onlySkipped;
    onlySkipped.capturedAt = full.capturedAt;
    onlySkipped.skipped = { { u"/etc/velmora.conf"_s, u"Not readable"_s } };
    const RestorePoint withAll = pointOf({ folderItem(u"One"_s) }, RestorePointStatus::Active, u"With all"_s, 60);
    const RestorePoint skippedOnly = pointOf({ folderItem(u"Two"_s) }, RestorePointStatus::Active, u"Skipped"_s, 120);
    const RestorePoint vanished = pointOf({ folderItem(u"Three"_s) }, RestorePointStatus::Active, u"Vanished"_s, 180);
    put({ withAll, skippedOnly, vanished });
    open();
    ASSERT_TRUE(putConfig(withAll.id, full));
    ASSERT_TRUE(putConfig(skippedOnly.id, onlySkipped));
    expand(withAll.id);
    expand(skippedOnly.id);

    QWidget *section = row(withAll.id)->findChild<QWidget *>(u"settingsSection"_s);
    ASSERT_NE(section, nullptr);
    QStringList groups;
    for (int i = 0; QWidget *group = section->findChild<QWidget *>(u"group."_s + QString::number(i)); ++i)
        groups << group->findChild<QLabel *>(u"name"_s)->text() + u' ' + group->findChild<QLabel *>(u"count"_s)->text();
    EXPECT_EQ(groups,
        (QStringList { u"Records · 1 file saved ("_s + bytes(500) + u')',
            u"Settings · 1 file saved ("_s + bytes(2000) + u')',
            u"records · 2 files saved ("_s + bytes(1700) + u')' }));
    EXPECT_EQ(section->findChild<QLabel *>(u"recordsHeading"_s)->text(), u"Records included:"_s);
    EXPECT_EQ(labelsOf(section->findChild<QWidget *>(u"record.0"_s)),
        (QStringList { u"Move records"_s, u'(' + bytes(4096) + u')' }));
    EXPECT_EQ(section->findChild<QWidget *>(u"skipped.0"_s)->findChild<QLabel *>(u"text"_s)->text(),
        u"~/.velmora/big~.json — Too large to keep"_s);
    EXPECT_NE(button(section, u"restoreSettings"_s), nullptr);
    EXPECT_NE(section->findChild<QLabel *>(u"restoreSettingsNote"_s), nullptr);

    QWidget *skippedSection = row(skippedOnly.id)->findChild<QWidget *>(u"settingsSection"_s);
    ASSERT_NE(skippedSection, nullptr);
    EXPECT_EQ(skippedSection->findChild<QLabel *>(u"settingsTitle"_s)->text(), u"Settings & configuration"_s);
    EXPECT_NE(skippedSection->findChild<QLabel *>(u"settingsExplanation"_s), nullptr);
    EXPECT_EQ(skippedSection->findChild<QWidget *>(u"skipped.0"_s)->findChild<QLabel *>(u"text"_s)->text(),
        u"/etc/velmora.conf — Not readable"_s);
    EXPECT_EQ(skippedSection->findChild<QWidget *>(u"recordsHeading"_s), nullptr);
    EXPECT_EQ(button(skippedSection, u"restoreSettings"_s), nullptr);
    EXPECT_EQ(skippedSection->findChild<QWidget *>(u"restoreSettingsNote"_s), nullptr);
    shoot(*window, u"settings-section"_s);

    const QString restore = u"restoreSettingsSheet"_s;
    const QString explanation =
        u"This replaces Velmora’s current records and settings with the ones saved in this restore point. Your current "
        u"records and settings are copied aside first, so you can step back if you change your mind. This never "
        u"touches your files, your apps, or their settings."_s;
    click(button(section, u"restoreSettings"_s));
    ASSERT_TRUE(sheet(restore)->isVisible());
    EXPECT_TRUE(sheet(restore)->isModal());
    EXPECT_EQ(sheet(restore)->width(), 460);
    EXPECT_EQ(sheetText(restore, u"title"_s), u"Restore Velmora’s records and settings?"_s);
    EXPECT_EQ(sheetText(restore, u"subtitle"_s),
        u"From the restore point saved "_s
            + Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short)
                  .string(full.capturedAt)
            + u'.');
    EXPECT_EQ(sheetText(restore, u"explanation"_s), explanation);
    EXPECT_EQ(sheetButtons(restore), (QStringList { u"Cancel"_s, u"Restore settings"_s }));
    // Escape is no way out.
    QTest::keyClick(sheet(restore), Qt::Key_Escape);
    EXPECT_TRUE(sheet(restore)->isVisible());
    shoot(*sheet(restore), u"restore-sheet-explanation"_s);
    click(sheetButton(restore, u"cancel"_s));
    EXPECT_FALSE(sheet(restore)->isVisible());
    EXPECT_FALSE(window->state().restoreSettingsTargetID());

    // A snapshot no longer in the manager's list: no subtitle, the explanation and both buttons.
    window->state().openRestoreSettings(vanished);
    ASSERT_TRUE(sheet(restore)->isVisible());
    EXPECT_EQ(sheetPart(restore, u"subtitle"_s), nullptr);
    EXPECT_EQ(sheetText(restore, u"explanation"_s), explanation);
    EXPECT_EQ(sheetButtons(restore), (QStringList { u"Cancel"_s, u"Restore settings"_s }));
    // Its restore finds nothing captured: the result alone, without the problem box.
    click(sheetButton(restore, u"confirm"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().configRestoreResult().has_value(); }, kWaitMs));
    EXPECT_EQ(sheetText(restore, u"resultMessage"_s), window->state().configRestoreResult()->message);
    EXPECT_TRUE(window->state().configRestoreResult()->skippedNotes.empty());
    EXPECT_EQ(sheetPart(restore, u"problems"_s), nullptr);
    EXPECT_EQ(sheetButtons(restore), QStringList { u"Done"_s });
    shoot(*sheet(restore), u"restore-sheet-result-plain"_s);
    click(sheetButton(restore, u"done"_s));
    EXPECT_FALSE(sheet(restore)->isVisible());
    EXPECT_FALSE(window->state().configRestoreResult());

    // Closed while the restore runs: it goes on, keeps its result, and both buttons stay off
    // until it ends; opened again afterwards the sheet starts with its explanation.
    // The confirmation and the checks run before the event loop can deliver the result.
    click(button(section, u"restoreSettings"_s));
    window->state().confirmRestoreSettings();
    EXPECT_TRUE(window->state().isRestoringSettings());
    EXPECT_EQ(sheetText(restore, u"caption"_s), u"Restoring records…"_s);
    EXPECT_EQ(sheetButtons(restore), (QStringList { u"Cancel"_s, u"Restore settings"_s }));
    EXPECT_FALSE(sheetButton(restore, u"confirm"_s)->isEnabled());
    EXPECT_TRUE(sheetButton(restore, u"cancel"_s)->isEnabled());
    EXPECT_FALSE(
        button(row(withAll.id)->findChild<QWidget *>(u"settingsSection"_s), u"restoreSettings"_s)->isEnabled());
    // At once: the restore does not wait for the picture.
    EXPECT_TRUE(sheet(restore)->grab().save(qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath())
        + u"/screenshots/restore-points-restore-sheet-progress-"_s + QGuiApplication::platformName() + u".png"_s));
    window->state().closeRestoreSettingsSheet();
    EXPECT_FALSE(sheet(restore)->isVisible());
    EXPECT_TRUE(window->state().isRestoringSettings()) << "closing does not cancel";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->state().isRestoringSettings(); }, kWaitMs));
    EXPECT_TRUE(window->state().configRestoreResult().has_value()) << "kept although the sheet was closed";
    EXPECT_FALSE(sheet(restore)->isVisible());
    section = row(withAll.id)->findChild<QWidget *>(u"settingsSection"_s);
    click(button(section, u"restoreSettings"_s));
    EXPECT_EQ(sheetText(restore, u"explanation"_s), explanation);
    EXPECT_FALSE(window->state().configRestoreResult());

    // The full snapshot's files are not on the drive: one note per file it could not put back.
    click(sheetButton(restore, u"confirm"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().configRestoreResult().has_value(); }, kWaitMs));
    const ConfigRestoreResult result = *window->state().configRestoreResult();
    ASSERT_FALSE(result.skippedNotes.empty());
    EXPECT_EQ(sheetText(restore, u"resultMessage"_s), result.message);
    QStringList notes;
    for (QWidget *note : sheet(restore)->findChildren<QWidget *>(u"note"_s)) {
        if (note->isVisibleTo(sheet(restore)))
            notes << note->findChild<QLabel *>(u"text"_s)->text();
    }
    EXPECT_EQ(notes, QStringList(result.skippedNotes.begin(), result.skippedNotes.end()));
    EXPECT_NE(sheetPart(restore, u"problems"_s), nullptr);
    shoot(*sheet(restore), u"restore-sheet-result-problems"_s);
    click(sheetButton(restore, u"done"_s));
}

// The roll-back sheet: its preview, a rollback started elsewhere, a close while it runs and
// the explanation again when armed afterwards.
TEST_F(TimeMachineWindowTest, RollbackSheetFollowsAnyRollbackAndClosingNeverCancels)
{
    const RestorePointItem app = heldAppItem();
    // Something new sits where this folder was: the preview lists it.
    RestorePointItem blocked = folderItem(u"Blocked"_s);
    ASSERT_TRUE(QDir().mkpath(home.file(u"Blocked/new"_s)));
    const RestorePoint point = pointOf({ app, blocked }, RestorePointStatus::Active, u"Two things"_s, 60);
    put({ point });
    open();
    RestorePointConfig config;
    config.capturedAt = now;
    config.copiedFiles = { { home.file(u".velmora/velmora.conf"_s), u"velmora.conf"_s, 20, u"Settings"_s } };
    ASSERT_TRUE(putConfig(point.id, config));
    expand(point.id);
    const auto restoreSettings = [&] {
        return button(row(point.id)->findChild<QWidget *>(u"settingsSection"_s), u"restoreSettings"_s);
    };
    ASSERT_NE(restoreSettings(), nullptr);
    EXPECT_TRUE(restoreSettings()->isEnabled());
    const QString rollback = u"rollbackSheet"_s;
    click(button(row(point.id), u"rollBackToHere"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet(rollback)->isVisible(); }, kWaitMs));
    EXPECT_TRUE(sheetText(rollback, u"explanation"_s).startsWith(u"The items in this batch will be moved back"_s));
    EXPECT_EQ(sheetText(rollback, u"skipHeading"_s), u"These will be skipped to avoid overwriting anything:"_s);
    const QStringList preview = conflictRows(rollback);
    ASSERT_EQ(preview.size(), 1);
    EXPECT_TRUE(preview[0].startsWith(u"~/Blocked | "_s)) << preview[0].toStdString();
    EXPECT_EQ(sheetButtons(rollback), (QStringList { u"Cancel"_s, u"Roll back"_s }));
    shoot(*sheet(rollback), u"rollback-sheet-preview"_s);

    // A rollback started elsewhere: the progress line, and Roll back is off.
    bool finished = false;
    manager().rollBack(point.id, [&](const RollbackResult &) { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, kWaitMs));
    EXPECT_EQ(sheetText(rollback, u"caption"_s), u"Rolling back…"_s);
    EXPECT_EQ(sheetPart(rollback, u"explanation"_s), nullptr);
    EXPECT_FALSE(sheetButton(rollback, u"confirm"_s)->isEnabled());
    EXPECT_TRUE(sheetButton(rollback, u"cancel"_s)->isEnabled());
    EXPECT_FALSE(restoreSettings()->isEnabled()) << "no settings restore while a rollback runs";
    shoot(*sheet(rollback), u"rollback-sheet-progress"_s);
    // Closed while it runs; the rollback goes on.
    click(sheetButton(rollback, u"cancel"_s));
    EXPECT_FALSE(sheet(rollback)->isVisible());
    EXPECT_TRUE(manager().isRollingBack());
    held(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(sheet(rollback)->isVisible());

    // Armed again afterwards: the explanation, not that run's result. The app is back; the
    // blocked folder still is not.
    ASSERT_TRUE(button(row(point.id), u"rollBackToHere"_s)->isEnabled());
    click(button(row(point.id), u"rollBackToHere"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet(rollback)->isVisible(); }, kWaitMs));
    EXPECT_NE(sheetPart(rollback, u"explanation"_s), nullptr);
    EXPECT_FALSE(window->state().rollbackResult());
    EXPECT_EQ(sheetButtons(rollback), (QStringList { u"Cancel"_s, u"Roll back"_s }));

    // Confirmed here: the result with the item it skipped, then Done.
    click(sheetButton(rollback, u"confirm"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().rollbackResult().has_value(); }, kWaitMs));
    const RollbackResult result = *window->state().rollbackResult();
    EXPECT_EQ(sheetText(rollback, u"resultMessage"_s), result.message);
    ASSERT_EQ(result.conflicts.size(), conflictRows(rollback).size());
    ASSERT_FALSE(result.conflicts.empty());
    EXPECT_TRUE(conflictRows(rollback)[0].startsWith(u"~/Blocked | "_s));
    EXPECT_EQ(sheetButtons(rollback), QStringList { u"Done"_s });
    shoot(*sheet(rollback), u"rollback-sheet-result-problems"_s);
    // Done is the default button: Return closes the sheet.
    EXPECT_TRUE(sheetButton(rollback, u"done"_s)->isDefault());
    QTest::keyClick(sheet(rollback), Qt::Key_Return);
    EXPECT_FALSE(sheet(rollback)->isVisible());
    EXPECT_FALSE(window->state().rollbackTargetID());
    EXPECT_TRUE(window->state().rollbackConflicts().empty());
}

// As a user would: a real folder move listed, rolled back from its row, the folder back in
// place through the mover; its captured settings put back.
TEST_F(TimeMachineWindowTest, RealMoveRolledBackAndSettingsRestoredFromTheWindow)
{
    LocalFolderMover mover;
    manager().setFolderMoverForTesting(&mover);
    ASSERT_TRUE(MoverTests::writeText(home.file(u".velmora/velmora.conf"_s), "NVMe=\"/somewhere\"\n", 0600));
    const QString folder = home.file(u"Letters"_s);
    ASSERT_TRUE(MoverTests::writeText(folder + u"/one.txt"_s, "one\n"));
    const std::optional<QUuid> job =
        mover.enqueue(folder, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(job);
    ASSERT_TRUE(awaitPhase(mover, *job, MovePhase::Done));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(QFileInfo(folder + u"/one.txt"_s).isSymLink());
    open();
    ASSERT_EQ(manager().points().size(), 1u);
    const RestorePoint point = manager().points()[0];
    RestorePointRow *shown = row(point.id);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLabel *>(u"badge"_s)->text(), u"Can roll back"_s);
    EXPECT_EQ(labelsOf(shown->findChild<QWidget *>(u"meta"_s)).mid(0, 5),
        (QStringList { u"Moved files"_s, u"·"_s, u"just now"_s, u"·"_s, u"1 item"_s }));
    expand(point.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().configFor(point.id).has_value(); }, kWaitMs));
    QWidget *section = row(point.id)->findChild<QWidget *>(u"settingsSection"_s);
    ASSERT_NE(section, nullptr);
    shoot(*window, u"e2e-listed"_s);

    // Settings first: the saved configuration comes back, the current one set aside.
    ASSERT_TRUE(MoverTests::writeText(home.file(u".velmora/velmora.conf"_s), "NVMe=\"/changed\"\n", 0600));
    click(button(section, u"restoreSettings"_s));
    const QString restore = u"restoreSettingsSheet"_s;
    click(sheetButton(restore, u"confirm"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().configRestoreResult().has_value(); }, kWaitMs));
    const ConfigRestoreResult restored = *window->state().configRestoreResult();
    EXPECT_TRUE(restored.success) << restored.message.toStdString();
    EXPECT_GE(restored.restoredCount, 1);
    const QString records =
        restored.restoredCount == 1 ? u"1 record"_s : QString::number(restored.restoredCount) + u" records"_s;
    EXPECT_TRUE(sheetText(restore, u"resultMessage"_s).startsWith(u"Restored "_s + records))
        << sheetText(restore, u"resultMessage"_s).toStdString();
    EXPECT_EQ(readAll(home.file(u".velmora/velmora.conf"_s)), "NVMe=\"/somewhere\"\n");
    const QStringList aside = QDir(pointsFolder() + u'/' + uuidText(point.id) + u".config"_s)
                                  .entryList({ u"pre-restore-*"_s }, QDir::Dirs | QDir::Hidden);
    EXPECT_EQ(aside.size(), 1) << aside.join(u", "_s).toStdString();
    shoot(*sheet(restore), u"e2e-settings-restored"_s);
    click(sheetButton(restore, u"done"_s));

    // Then the batch: explanation, Rolling back…, the result sentence and Done.
    click(button(row(point.id), u"rollBackToHere"_s));
    const QString rollback = u"rollbackSheet"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet(rollback)->isVisible(); }, kWaitMs));
    EXPECT_NE(sheetPart(rollback, u"explanation"_s), nullptr);
    EXPECT_TRUE(conflictRows(rollback).isEmpty());
    EXPECT_EQ(sheetPart(rollback, u"skipHeading"_s), nullptr);
    shoot(*sheet(rollback), u"e2e-rollback-explanation"_s);
    bool sawProgress = false;
    QObject watching;
    QObject::connect(&manager(), &TimeMachineManager::isRollingBackChanged, &watching, [&](bool on) {
        if (on) {
            QCoreApplication::processEvents();
            sawProgress = sawProgress || sheetText(rollback, u"caption"_s) == u"Rolling back…"_s;
        }
    });
    click(sheetButton(rollback, u"confirm"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().rollbackResult().has_value(); }, kWaitMs));
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(sheetText(rollback, u"resultMessage"_s), u"Rolled back 1 item. They’re on their way back to this Mac."_s);
    EXPECT_TRUE(window->state().rollbackResult()->succeeded) << window->state().rollbackResult()->message.toStdString();
    EXPECT_EQ(sheetButtons(rollback), QStringList { u"Done"_s });
    shoot(*sheet(rollback), u"e2e-rolled-back"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mover.hasActiveJobs(); }, kWaitMs));
    const QFileInfo back(folder + u"/one.txt"_s);
    EXPECT_TRUE(back.isFile() && !back.isSymLink());
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    click(sheetButton(rollback, u"done"_s));
    ASSERT_TRUE(settle());
    EXPECT_EQ(row(point.id)->findChild<QLabel *>(u"badge"_s)->text(), u"Rolled back"_s);
}

// Hundreds of previewed conflicts scroll inside their box; the sheet keeps its size.
TEST_F(TimeMachineWindowTest, HundredsOfConflictsScrollInsideTheBox)
{
    std::vector<RestorePointItem> items { folderItem(u"Still here"_s) };
    // A path far wider than the sheet, with no blank to wrap at.
    const QString longName = QString(u"deep-folder-name/"_s).repeated(30) + u"end"_s;
    RestorePointItem wide = folderItem(longName, false);
    items.push_back(wide);
    for (int i = 0; i < 300; ++i) {
        RestorePointItem gone = folderItem(u"Gone/"_s + QString::number(i), false);
        gone.reason = u"The moved copy is no longer on your fast drive."_s;
        items.push_back(gone);
    }
    const RestorePoint point = pointOf(items, RestorePointStatus::Active, u"Many"_s, 60);
    put({ point });
    open();
    window->state().armRollback(manager().points()[0]);
    const QString rollback = u"rollbackSheet"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet(rollback)->isVisible(); }, kWaitMs));
    EXPECT_GE(conflictRows(rollback).size(), 300);
    const auto *scroll = qobject_cast<QScrollArea *>(sheetPart(rollback, u"problemScroll"_s));
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->height(), ConfirmationSheet::kProblemBoxMaxHeight);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_LT(sheet(rollback)->height(), 560);
    EXPECT_EQ(sheet(rollback)->width(), ConfirmationSheet::kWidth);
    const QLabel *widePath = nullptr;
    for (const QLabel *path : sheet(rollback)->findChildren<QLabel *>(u"path"_s)) {
        if (path->toolTip() == u"~/"_s + longName)
            widePath = path;
    }
    ASSERT_NE(widePath, nullptr);
    EXPECT_TRUE(widePath->text().contains(u"…"_s)) << "shortened in its middle";
    EXPECT_TRUE(widePath->text().endsWith(u"/end"_s));
    EXPECT_LE(widePath->mapTo(sheet(rollback), QPoint(widePath->width(), 0)).x(), ConfirmationSheet::kWidth);
    shoot(*sheet(rollback), u"rollback-sheet-many-conflicts"_s);
}

// Closing only hides the window: its state stays, and coming back on screen reloads the drive.
// The switch records the setting at once.
TEST_F(TimeMachineWindowTest, ReopeningKeepsTheStateAndReloads)
{
    const RestorePoint first = pointOf({ folderItem(u"First"_s) }, RestorePointStatus::Active, u"First"_s, 600);
    put({ first });
    open();
    expand(first.id);
    window->close();
    const RestorePoint second = pointOf({ folderItem(u"Second"_s) }, RestorePointStatus::Active, u"Second"_s, 60);
    put({ second });
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager().points().size() == 2; }, kWaitMs));
    ASSERT_TRUE(settle());
    EXPECT_NE(row(second.id), nullptr);
    EXPECT_TRUE(window->state().expandedPointIDs().contains(first.id));
    EXPECT_NE(row(first.id)->findChild<QWidget *>(u"detail"_s), nullptr);

    QCheckBox *toggle = window->findChild<QCheckBox *>(u"enabled"_s);
    ASSERT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->toolTip(), u"When on, each batch of moves is recorded so you can roll it back."_s);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    EXPECT_FALSE(manager().enabled());
    manager().setEnabled(true);
    EXPECT_TRUE(toggle->isChecked()) << "the switch follows the manager";
}

// "Reveal in Finder" shows the store's folder in the file manager, or opens the folder that
// holds it when no file manager answers.
TEST_F(TimeMachineWindowTest, RevealShowsTheStoreFolder)
{
    put({ pointOf({ folderItem(u"Shown"_s) }) });
    open();
    const QUuid id = manager().points()[0].id;
    expand(id);
    click(button(row(id), u"revealInFinder"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.shown.isEmpty(); }, kWaitMs));
    ASSERT_EQ(files.shown.first().size(), 1);
    EXPECT_EQ(QUrl(files.shown.first().first()).toLocalFile(), perMac() + u"/.timemachine"_s);
}

TEST_F(TimeMachineWindowTest, RevealWithoutAFileManagerOpensTheFolderThatHoldsTheStore)
{
    // A recording opener first on PATH: it writes each argument on a line of its own.
    const QString tools = home.file(u"fake-bin"_s);
    ASSERT_TRUE(QDir().mkpath(tools));
    const QString calls = home.file(u"xdg-open.calls"_s);
    ASSERT_TRUE(MoverTests::writeText(tools + u"/xdg-open"_s,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$CALLS.tmp\"\nmv \"$CALLS.tmp\" \"$CALLS\"\n",
        0755));
    environment.set("PATH", tools + u':' + qEnvironmentVariable("PATH"));
    environment.set("CALLS", calls);
    PrivateSessionBus empty;
    VELMORA_REQUIRE_PRIVATE_BUS(empty);
    workspace = std::make_unique<Workspace>(empty.newClient());
    put({ pointOf({ folderItem(u"Shown"_s) }) });
    open();
    const QUuid id = manager().points()[0].id;
    expand(id);
    click(button(row(id), u"revealInFinder"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(calls); }, kWaitMs));
    EXPECT_EQ(readAll(calls), (perMac() + u'\n').toUtf8());
    EXPECT_TRUE(files.shown.isEmpty());
}

} // namespace
