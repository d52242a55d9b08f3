#pragma once

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "CloudFixtures.h"
#include "Cloud/RemoteManager.h"
#include "Ruzoda/RuzodaManager.h"
#include "Support/SyncJobStates.h"
#include "Support/WidgetChecks.h"
#include "Transfers/SyncManager.h"
#include "Transfers/Views/NewTransferSheet.h"

// A home with the real rclone, a sync manager over its jobs file that holds every job in the
// queue (so what the sheet wrote stays as written), the account and bridge managers of this
// home, and a New Transfer sheet over them on the private display.
class SheetFixture : public ::testing::Test
{
protected:
    static SyncManager::Options heldOptions()
    {
        SyncManager::Options options = quietSyncManagerOptions();
        options.maxConcurrent = 0;
        return options;
    }
    ~SheetFixture() override
    {
        sheet.reset();
        manager.stopAllForQuit();
    }
    NewTransferSheet &openSheet()
    {
        sheet = std::make_unique<NewTransferSheet>(manager, remotes, bridge());
        sheet->resize(640, 640);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }
    virtual RuzodaManager &bridge()
    {
        if (!m_bridge)
            m_bridge = std::make_unique<RuzodaManager>(RuzodaManager::Options());
        return *m_bridge;
    }
    // The elements of the jobs file, as written.
    nlohmann::json writtenJobs() const
    {
        QFile file(home.file(QStringLiteral(".velmora/sync/jobs.json")));
        if (!file.open(QIODevice::ReadOnly))
            return nlohmann::json::array();
        nlohmann::json parsed = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        return parsed.is_array() ? parsed : nlohmann::json::array();
    }
    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    CloudHome home;
    SyncManager manager { heldOptions() };
    RemoteManager remotes;
    std::unique_ptr<NewTransferSheet> sheet;

private:
    std::unique_ptr<RuzodaManager> m_bridge;
};
