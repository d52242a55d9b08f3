// The transfer job against callers that race: two starts at once to two drives.
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "Service/ScriptFiles.h"
#include "Service/ScriptGate.h"
#include "Support/ScriptHarness.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// Pids of the processes of the home's service (HOME in their environment) whose command line
// mentions `needle`: other tests run the same script at the same time.
QList<int> processesOf(const QString &home, const QString &needle)
{
    QList<int> pids;
    const QByteArray wanted = QFile::encodeName(needle);
    const QByteArray homeVariable = "HOME=" + QFile::encodeName(home) + '\0';
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok || pid == ::getpid())
            continue;
        QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
        QFile environ(u"/proc/"_s + entry + u"/environ"_s);
        if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
            continue;
        const QByteArray env = '\0' + environ.readAll();
        if (cmdline.readAll().replace('\0', ' ').contains(wanted) && env.contains('\0' + homeVariable))
            pids << pid;
    }
    return pids;
}

class TransferRaceTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(m_source);
        VELMORA_REQUIRE_DRIVE(m_destA);
        VELMORA_REQUIRE_DRIVE(m_destB);
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
        m_script.setEnv(u"VL_XFER_CANCEL_WAIT"_s, u"0.2"_s);
        const QString working = ScriptHarness::markWorkingFolder(m_source.path());
        for (int i = 0; i < 8; ++i)
            ScriptFiles::write(working + u"/Caches/blob%1.bin"_s.arg(i), 512 * 1024);
        m_script.writeConfig(u"NVMe=\""_s + m_source.path() + u"\"\n"_s);
    }
    void TearDown() override
    {
        for (int pid : processesOf(m_home.path(), {}))
            ::kill(pid, SIGKILL);
    }
    std::string phase() const
    {
        const auto j = nlohmann::json::parse(
            m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString(), nullptr, false);
        return j.is_object() ? j.value("phase", std::string()) : std::string();
    }
    // Whether `done` holds within the time.
    template <class F> static bool eventually(F done, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (done())
                return true;
            QThread::msleep(50);
        }
        return done();
    }

    DriveFixture m_source;
    DriveFixture m_destA;
    DriveFixture m_destB;
};

TEST_F(TransferRaceTest, TwoStartsAtOnceStartOneTransferAndLeaveTheOtherDriveAlone)
{
    // Each start measures the working folder while it decides: both do it at the same moment
    // unless one already holds the job.
    const ScriptGate gate(m_script, u"DU"_s, u"du"_s);
    QProcess a;
    QProcess b;
    m_script.start(a, { u"transfer-start"_s, u"backup"_s, m_destA.path(), u"1"_s });
    m_script.start(b, { u"transfer-start"_s, u"backup"_s, m_destB.path(), u"1"_s });
    ASSERT_TRUE(gate.waitHeld(1));
    // A second start that is not held back by the first would arrive here within this bound.
    gate.waitHeld(2, 3000);
    gate.release();
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    const QString outA = QString::fromUtf8(a.readAll());
    const QString outB = QString::fromUtf8(b.readAll());

    const int started = (outA == u"Transfer started.\n"_s) + (outB == u"Transfer started.\n"_s);
    ASSERT_EQ(started, 1) << outA.toStdString() << outB.toStdString();
    const bool aWon = outA == u"Transfer started.\n"_s;
    EXPECT_EQ(aWon ? outB : outA, u"A transfer is already in progress.\n"_s);
    const QString loser = (aWon ? m_destB : m_destA).path();
    EXPECT_FALSE(QFileInfo::exists(loser + u"/VELM-Lab"_s)) << "a stray folder on the drive that was not chosen";
    ASSERT_TRUE(eventually([&] { return phase() == "done"; }, 60000)) << phase();
    const QString winner = (aWon ? m_destA : m_destB).path();
    EXPECT_TRUE(QFileInfo::exists(winner + u"/VELM-Lab/Caches/blob7.bin"_s));
}

} // namespace
