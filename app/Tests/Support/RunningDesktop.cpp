#include "Support/RunningDesktop.h"

#include <sys/prctl.h>

#include <csignal>

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "Platform/Views/WindowHints.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

// openbox reads its configuration, themes and fonts before it manages anything: on a machine
// running many test programs at once that may take longer than 20 s.
constexpr int kWindowManagerWaitMs = 90000;

} // namespace

RunningWindowManager::RunningWindowManager()
{
    m_process.setProgram(u"openbox"_s);
    // A window manager another program left on this display gives way instead of keeping it.
    m_process.setArguments({ u"--sm-disable"_s, u"--replace"_s });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted())
        return;
    // Ready once it manages windows: a probe is put into its frame.
    QWidget probe;
    probe.show();
    m_managed = QTest::qWaitFor(
        [&] { return XServerFacts::windowState(quint32(probe.winId())).embedded; }, kWindowManagerWaitMs);
}

RunningWindowManager::~RunningWindowManager()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

bool RunningWindowManager::running() const
{
    return m_managed && m_process.state() == QProcess::Running;
}

RunningCompositor::RunningCompositor()
    : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(u"xcompmgr"_s, {});
    // running() tells whether it came up.
    if (m_process->waitForStarted(10000))
        static_cast<void>(QTest::qWaitFor([] { return WindowHints::compositingActive(); }, 10000));
}

RunningCompositor::~RunningCompositor()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    // It keeps nothing worth a clean exit, and it may sit out a SIGTERM in its event loop.
    m_process->kill();
    m_process->waitForFinished(10000);
    // Gone: windows are drawn straight to the screen again.
    EXPECT_TRUE(QTest::qWaitFor([] { return !WindowHints::compositingActive(); }, 10000))
        << "the compositing selection outlived the compositor";
}

bool RunningCompositor::running() const
{
    return m_process->state() == QProcess::Running && WindowHints::compositingActive();
}
