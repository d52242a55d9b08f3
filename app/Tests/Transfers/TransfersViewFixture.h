#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "CloudFixtures.h"
#include "Cloud/RemoteManager.h"
#include "Platform/PlatformTools.h"
#include "Support/SyncJobStates.h"
#include "Support/WidgetChecks.h"
#include "Transfers/JobListModel.h"
#include "Transfers/SyncManager.h"
#include "Transfers/Views/TransfersWindowView.h"

// A home of its own with the real rclone, a quiet sync manager over its jobs file and a
// remote manager, and the Transfers window's view over them on the private display.
class TransfersViewFixture : public ::testing::Test
{
protected:
    ~TransfersViewFixture() override
    {
        view.reset();
        manager.stopAllForQuit();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }

    // Probes for rclone as the manager does at its start; true once it is found.
    bool findRclone()
    {
        manager.refreshRcloneStatus();
        return QTest::qWaitFor([this] { return manager.rcloneInstalled() && manager.rcloneVersion(); }, 60000);
    }
    // Hides rclone from every lookup: no candidate path and an empty command path.
    void hideRclone()
    {
        PlatformTools::setRcloneCandidatesForTesting(QStringList());
        home.environment.set("PATH", home.folder(QStringLiteral("empty-path")));
    }
    TransfersWindowView &open()
    {
        view = std::make_unique<TransfersWindowView>(manager, remotes, false, std::nullopt);
        view->resize(880, 580);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }
    // The header or body button of the view with that text, when shown.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *candidate : view->findChildren<QPushButton *>()) {
            if (candidate->text() == text && candidate->isVisibleTo(view.get()))
                return candidate;
        }
        return nullptr;
    }
    // Clicks the list row of the job with that id.
    void clickRow(const QUuid &id)
    {
        QListView *list = view->list();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data(JobListModel::IdRole).toUuid() == id) {
                list->scrollTo(index);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
                return;
            }
        }
        ADD_FAILURE() << "no row for " << id.toString().toStdString();
    }
    // The whole window as the X server shows it.
    void screenshot(const QString &name)
    {
        view->repaint();
        QApplication::processEvents();
        WidgetChecks::saveScreenImage(name, view->frameGeometry());
    }

    CloudHome home;
    SyncManager manager { quietSyncManagerOptions() };
    RemoteManager remotes;
    std::unique_ptr<TransfersWindowView> view;
};
