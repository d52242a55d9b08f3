#include "Foundation/RecordStores.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "Foundation/BackgroundJob.h"
#include "Foundation/RecordJson.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;

namespace
{

struct ProbeRun {
    int exitCode = -1;
    QString output;
};

ProbeRun runProbe(const QStringList &args)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(VELMORA_RECORDS_PROBE), args);
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        return {};
    }
    return { probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1,
        QString::fromUtf8(probe.readAll()).trimmed() };
}

class RecordStoresTest : public ::testing::Test
{
protected:
    TempHome m_home;
    const QString m_jobs = m_home.file(u".velmora/state/background-jobs.ndjson"_s);
    const QString m_events = m_home.file(u".velmora/state/transfer-events.ndjson"_s);
};

TEST_F(RecordStoresTest, WhatAProcessRecordedJustBeforeQuittingIsThereAtTheNextLaunch)
{
    const ProbeRun record = runProbe({ u"record"_s });
    ASSERT_EQ(record.exitCode, 0) << record.output.toStdString();
    EXPECT_EQ(modeOf(m_jobs), 0600);
    EXPECT_EQ(modeOf(m_events), 0600);

    const ProbeRun report = runProbe({ u"report"_s });
    ASSERT_EQ(report.exitCode, 0) << report.output.toStdString();
    // Two runs, the second held back by the throttle, both in the file.
    EXPECT_EQ(report.output, u"today=5000 runs=2"_s);
    const auto job = BackgroundJob::fromLine(contentOf(m_jobs).trimmed());
    ASSERT_TRUE(job.has_value()) << contentOf(m_jobs).toStdString();
    EXPECT_EQ(job->kind, JobKind::FileMoves);
    EXPECT_EQ(job->totalRuns, 2);
    EXPECT_EQ(job->bytesHandled, 10000);
}

TEST_F(RecordStoresTest, WithoutTheQuitFlushTheLastSecondIsLost)
{
    // What the flush at quit saves: without it, nothing recorded reaches the files.
    const ProbeRun record = runProbe({ u"record"_s, u"--no-flush"_s });
    ASSERT_EQ(record.exitCode, 0) << record.output.toStdString();
    EXPECT_EQ(modeOf(m_jobs), -1);
    EXPECT_EQ(modeOf(m_events), -1);
    EXPECT_EQ(runProbe({ u"report"_s }).output, u"today=0 runs=0"_s);
}

} // namespace
