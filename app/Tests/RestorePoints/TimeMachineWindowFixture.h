/*
 * Puts a real window over the shared manager and a plugged test drive, and gives tests helpers to
 * fill it, operate it and read it back. A test usually builds items, wraps them in a point, writes
 * it to the drive and opens the window, which loads the points as it appears. The query helpers
 * look only at what the open window shows, so they need open() first. File-manager requests go
 * over a private session bus to a recorder, and an app's move back can be held until the test ends
 * it.
 */
#pragma once

// The restore-points window on the private display over the real manager and store on a loop
// drive: the fixture the window's test files share.
#include <functional>
#include <memory>
#include <optional>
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
#include "RestorePoints/Views/TimeMachineWindow.h"
#include "RestorePointsFixture.h"
#include "Support/PrivateSessionBus.h"
#include "Support/QtPrinters.h"
#include "Support/RecordingFileManager.h"
#include "Support/WidgetChecks.h"

namespace TimeMachineWindowTests
{

using namespace Qt::StringLiterals;

// Uses the app's shared formatter, so expected size texts follow its rules instead of being
// spelled out in each test.
inline QString bytes(qint64 count)
{
    return Formatters::sharedByteCountFormatter().string(count);
}

// Creates the parent folders first. The target is not checked, so a dangling link can be planted.
// Returns false if something already exists at `at`.
inline bool plantLink(const QString &target, const QString &at)
{
    QDir().mkpath(QFileInfo(at).path());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// The texts of the labels laid out in `widget`, in layout order.
inline QStringList labelsOf(const QWidget *widget)
{
    QStringList texts;
    if (!widget || !widget->layout())
        return texts;
    for (int i = 0; i < widget->layout()->count(); ++i) {
        // Spacers and nested layouts have no widget, and the cast then gives null, so they are
        // skipped. Labels inside child widgets are not collected.
        const auto *label = qobject_cast<QLabel *>(widget->layout()->itemAt(i)->widget());
        // Labels carrying a "symbol" property are left out, so the list holds only the plain text
        // labels.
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
        // The recorder takes the file manager's well-known name on the bus before the workspace
        // connects, so the first request already finds it.
        ASSERT_TRUE(bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &files));
        workspace = std::make_unique<Workspace>(bus.newClient());
    }
    void TearDown() override
    {
        // The window goes first, while the manager and the drive it shows are still set up. If
        // SetUp skipped the test there is no window, and the reset does nothing.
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
                // The last condition covers figures that arrive after the reload, and it works for
                // an unplugged drive too, where both sides are false. With a batch deliberately
                // left open this waits the full time and returns false.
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
    // Writes the configuration to the drive and returns once the manager has loaded it; without
    // the load it would know nothing of the new file.
    bool putConfig(const QUuid &id, const RestorePointConfig &config)
    {
        RestorePointStore::shared().writeConfigManifest(config, id);
        bool done = false;
        manager().loadConfigs([&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    }
    // The copy exists on the drive, but no link is placed at the original path and no move
    // manifest is named. A test that needs either adds it.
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
        // Asks for a point with no items, so the items passed in are the only ones it has.
        RestorePoint point = makePoint(ageSeconds, 0, status);
        point.summary = summary;
        point.items = std::move(items);
        return point;
    }

    // Null when the window shows no row for this id.
    RestorePointRow *row(const QUuid &id) const
    {
        const auto found = window->rows().find(id);
        return found == window->rows().end() ? nullptr : found->second;
    }
    QString page() const
    {
        return window->findChild<QStackedWidget *>(u"content"_s)->currentWidget()->objectName();
    }
    // A row redrawn just now still holds its old, hidden content until the event loop deletes
    // it: the button shown is the one a user would press.
    QPushButton *button(const QWidget *in, const QString &name) const
    {
        if (!in)
            return nullptr;
        const QList<QPushButton *> found = in->findChildren<QPushButton *>(name);
        // Visibility is judged relative to `in`, so a button counts as shown even when `in` itself
        // is hidden.
        for (QPushButton *candidate : found) {
            if (candidate->isVisibleTo(in))
                return candidate;
        }
        // With no visible match this gives the first hidden one, or null if there is none, so a
        // test can tell a hidden button from an absent one.
        return found.value(0);
    }
    void click(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        // A click on a disabled button does nothing, so without this check the test would fail
        // later and further from the cause.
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
    // The first visible part of that name, or null. The sheet itself must exist.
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
    // One "path | message" text for each visible conflict, so a test can compare the whole list at
    // once.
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

    // The order of these members matters: they are destroyed from the bottom up, so the window
    // goes before the workspace it points to, and the workspace before the recorder and the bus it
    // talks to.
    PrivateSessionBus bus;
    RecordingFileManager files;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<TimeMachineWindow> window;
    // Empty until an app's move back has begun. Calling it earlier throws, so a test first waits
    // for it to be set.
    std::function<void(std::optional<QString>)> held;
};

} // namespace TimeMachineWindowTests
