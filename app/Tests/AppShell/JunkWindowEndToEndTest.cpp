// The Zozi Zore window in the running application: its hot key opens it, found by its title on
// the X server, and the new-note key opens it writing a new note.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/JunkAppRun.h"
#include "Junk/JunkStore.h"
#include "JunkWindow/Views/FloatingEditor.h"
#include "JunkWindow/Views/JunkWindowView.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kWindowE2EWaitMs = 30000;

// The ids xdotool finds for windows named `title`.
QStringList windowsNamed(const QString &title)
{
    QProcess process;
    process.start(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, title });
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

JunkWindowView *junkWindowView()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *view = window->findChild<JunkWindowView *>(); view && window->isVisible())
            return view;
    }
    return nullptr;
}

class JunkWindowEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::optional<std::string> why = m_run.unavailable(false))
            GTEST_SKIP() << *why;
        ASSERT_TRUE(m_run.launch(m_env, m_home.path(), kWindowE2EWaitMs));
    }
    void TearDown() override
    {
        m_run.quit(kWindowE2EWaitMs);
    }

    JunkAppRun m_run;
    TempHome m_home;
    ScopedEnvironment m_env;
};

TEST_F(JunkWindowEndToEndTest, HotKeysOpenTheWindowAndANewNote)
{
    const QString title = u"Velmora — Zozi Zore"_s;
    EXPECT_TRUE(windowsNamed(title).isEmpty());
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+shift+j"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windowsNamed(title).isEmpty(); }, kWindowE2EWaitMs));
    JunkWindowView *view = junkWindowView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->handlesStoreRequests());
    EXPECT_FALSE(view->state()->isComposing());

    view->window()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowsNamed(title).isEmpty(); }, kWindowE2EWaitMs));
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+shift+n"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windowsNamed(title).isEmpty(); }, kWindowE2EWaitMs));
    view = junkWindowView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->floatingEditor() && view->floatingEditor()->isVisible(); },
        kWindowE2EWaitMs));
    EXPECT_TRUE(view->state()->isComposing());
    EXPECT_EQ(JunkStore::shared().composeRequestID(), std::nullopt);
    EXPECT_TRUE(WidgetChecks::shownOnScreen(*view->window(), *view->floatingEditor()->content(), kWindowE2EWaitMs));
    WidgetChecks::saveScreenImage(u"junk-window-hotkey-new-note"_s, view->window()->frameGeometry());
}

} // namespace
