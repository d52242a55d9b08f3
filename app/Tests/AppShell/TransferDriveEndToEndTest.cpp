// Moving everything to a new drive as a user does it, from the simple window's More menu entry to
// "Now using the new drive": two real loop drives, the real service script and the shared
// transfer model the application runs, with a screenshot of every stage.
#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "Drives/DriveTransferModel.h"
#include "Drives/DriveTransferPicker.h"
#include "Drives/TransferWindowFixture.h"
#include "Drives/Views/DriveTransferView.h"
#include "SimpleRoot/MoreMenuBuilder.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::saveScreenshot;

namespace
{

constexpr int kTransferDriveWaitMs = TransferWindowDriver::kWaitMs;

class TransferDriveEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        ASSERT_NO_FATAL_FAILURE(m_transfer.prepare());
    }

    // The window the More menu's entry opens, once it shows.
    DriveTransferView *openFromTheMoreMenu(const QString &entry)
    {
        m_harness.delegate().showSimpleWindow(SimpleTab::Home, false);
        QWidget *window = m_harness.delegate().simpleWindow();
        auto *root = window ? window->findChild<SimpleRootView *>() : nullptr;
        if (!root || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        // The entry as the More menu lists it, chosen as a click on it chooses it.
        const std::vector<MoreMenuEntry> entries = root->moreMenuEntries();
        const auto chosen = std::find_if(entries.begin(), entries.end(), [&](const MoreMenuEntry &candidate) {
            return candidate.kind == MoreMenuEntry::Kind::Item && candidate.title == entry;
        });
        if (chosen == entries.end())
            return nullptr;
        root->chooseMoreMenuEntry(*chosen);
        DriveTransferView *view = nullptr;
        // The view found, or none when the wait ran out.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    if (top->isVisible() && top->windowTitle() == u"Velmora — Transfer Drive"_s)
                        view = top->findChild<DriveTransferView *>();
                }
                return view != nullptr;
            },
            kTransferDriveWaitMs));
        return view;
    }

    TempHome m_home;
    WatchableTransfer m_transfer { m_home };
    AppShellHarness m_harness;
};

TEST_F(TransferDriveEndToEndTest, TheUserPicksTheSecondDriveAndEndsUpUsingIt)
{
    DriveTransferView *view = openFromTheMoreMenu(u"Transfer to a New Drive…"_s);
    ASSERT_NE(view, nullptr) << "no transfer window";
    EXPECT_EQ(view->picker().mode(), TransferMode::Transfer);
    DriveTransferModel &model = DriveTransferModel::shared();
    TransferWindowDriver window(*view, model);
    const QString second = m_transfer.drives.second.path();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.rowOf(second) >= 0; }, kTransferDriveWaitMs));
    saveScreenshot(*view, u"drive-transfer-e2e-picker"_s);

    ASSERT_NO_FATAL_FAILURE(window.pick(second));
    const QStringList rows = window.detailTexts();
    ASSERT_GE(rows.size(), 3) << rows.join(u'\n').toStdString();
    EXPECT_EQ(rows.value(0), u"This drive looks good."_s);
    EXPECT_TRUE(rows.value(1).startsWith(u"Speed: "_s)) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows.last().startsWith(u"Needs about "_s));
    saveScreenshot(*view, u"drive-transfer-e2e-checked"_s);
    EXPECT_EQ(window.find<QPushButton>(u"start"_s)->text(), u"Transfer…"_s);

    ASSERT_NO_FATAL_FAILURE(window.pressStart());
    ASSERT_NO_FATAL_FAILURE(window.expectStatistics(u"drive-transfer-e2e-copying"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.stage() == u"finished"_s; }, TransferWindowDriver::kCopyMs))
        << window.seen.join(u'\n').toStdString();
    EXPECT_EQ(window.find<QLabel>(u"finishedTitle"_s)->text(), u"Now using the new drive"_s);
    EXPECT_FALSE(window.find<QPushButton>(u"reveal"_s)->isVisible());
    saveScreenshot(*view, u"drive-transfer-e2e-done"_s);

    // What the user saw, in order: the copy, the switch with its lines, the new drive.
    const QString seen = window.seen.join(u'\n');
    const int copying = int(window.seen.indexOf(u"progress: Copying to the new drive…"_s));
    const int switching =
        int(window.seen.indexOf(u"progress: Switching to the new drive… / Updating links to the new drive…"_s));
    const int done = int(window.seen.indexOf(u"finished: Now using the new drive"_s));
    EXPECT_GE(copying, 0) << seen.toStdString();
    EXPECT_GT(switching, copying) << seen.toStdString();
    EXPECT_GT(done, switching) << seen.toStdString();
    EXPECT_TRUE(window.savedSwitch);
    EXPECT_EQ(m_transfer.configuredDrive(), second) << m_transfer.configuration().toStdString();
    EXPECT_FALSE(model.isSwitching());
    EXPECT_FALSE(model.switchError()) << model.switchError().value_or(QString()).toStdString();
}

} // namespace
