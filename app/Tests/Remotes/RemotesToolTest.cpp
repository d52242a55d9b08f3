// `velmora-tool remotes add`: the credential saver from the command line, secrets on standard input.
#include <gtest/gtest.h>

#include <QProcess>

#include "Cloud/RemoteMetadata.h"
#include "RemotesFixtures.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// Runs the built tool as a separate process, hands it an account as JSON on standard input, and
// checks the exit status, the printed text and what was stored. The good case is read back from
// rclone's configuration, the secret vault and the metadata records. The bad cases must end with a
// distinct status and leave no remote behind.
struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList &args, const QByteArray &input)
{
    QProcess process;
    process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, args);
    process.write(input);
    // Closing sends end of file after the queued bytes; a tool that reads its input to the end
    // would otherwise wait until the five-minute limit.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(300000)) << args.join(u' ').toStdString();
    // A crash is reported as -1, so it can't be mistaken for one of the exit codes the tests
    // expect.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

class RemotesToolTest : public ::testing::Test
{
protected:
    CloudHome m_home;
};

TEST_F(RemotesToolTest, AddSavesTheAccountFromStandardInput)
{
    // The time makes each run's secret different, while the blanks, equals sign and quotes show
    // whether a value passes through JSON, the configuration and the vault unchanged.
    const QString secret = u"tool-secret-%1 = \"odd\""_s.arg(QDateTime::currentMSecsSinceEpoch());
    const nlohmann::json input = {
        { "parameters",
            nlohmann::json::array({ { "provider", "Minio" },
                { "access_key_id", "AKIATOOL" },
                { "secret_access_key", secret.toStdString() },
                { "endpoint", "http://127.0.0.1:9000" } }) },
        { "vaultEntries", { { { "field", "secret_access_key" }, { "value", secret.toStdString() } } } },
    };
    CommandLineSampler sampler(u"tool-secret-"_s.toUtf8());
    // The nickname goes in with a blank at either end and is looked up below as "lab store", so it
    // must have been trimmed before saving.
    const ToolRun added =
        runTool({ u"remotes"_s, u"add"_s, u"s3"_s, u" lab store "_s, u"--warn"_s, u"w1"_s, u"--warn"_s, u"w2"_s },
            QByteArray::fromStdString(input.dump()));
    const QStringList seen = sampler.stop();
    EXPECT_EQ(added.status, 0) << added.out.toStdString() << added.err.toStdString();
    EXPECT_EQ(added.out, u"ok\n"_s);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u", "_s).toStdString();
    const nlohmann::json all =
        nlohmann::json::parse(m_home.rclone({ u"config"_s, u"dump"_s }).toStdString(), nullptr, false);
    EXPECT_EQ(all["lab store"].value("secret_access_key", ""), secret.toStdString());
    EXPECT_EQ(all["lab store"].value("provider", ""), "Minio");
    const Result<SecretVault::Entries, VaultError> vault = SecretVault::shared().load();
    ASSERT_TRUE(vault.ok());
    EXPECT_EQ(vault.value().value(u"remote.lab store"_s).value(u"secret_access_key"_s), secret);
    // The tool wrote from its own process, so the instance held in this one is dropped before the
    // records are read.
    RemoteMetadata::resetSharedForTesting();
    const RemoteMetadataRecord record = RemoteMetadata::shared().records().value(u"lab store"_s);
    EXPECT_EQ(record.displayName, u"lab store"_s);
    EXPECT_EQ(record.acknowledgedWarnings, (QStringList { u"w1"_s, u"w2"_s }));

    // The same name again: the saver's refusal, exit 1.
    const ToolRun again = runTool({ u"remotes"_s, u"add"_s, u"s3"_s, u"lab store"_s }, "{}");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, u"An account named “lab store” already exists. Choose another nickname.\n"_s);
    RemoteMetadata::resetSharedForTesting();
}

TEST_F(RemotesToolTest, InputThatIsNotTheAccountIsRefusedInOneLine)
{
    const QByteArray inputs[] = { "",
        "not json",
        "[]",
        R"({"parameters": 3})",
        R"({"parameters": {"a": 1}})",
        R"({"vaultEntries": {}})",
        R"({"vaultEntries": [{"field": "x"}]})",
        R"({"displayName": 7})" };
    for (const QByteArray &input : inputs) {
        SCOPED_TRACE(input.toStdString());
        const ToolRun run = runTool({ u"remotes"_s, u"add"_s, u"s3"_s, u"box"_s }, input);
        EXPECT_EQ(run.status, 2);
        // Bad input is reported on standard error with status 2; the duplicate name above is
        // answered on standard output with status 1.
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith(u"velmora-tool: "_s)) << run.err.toStdString();
    }
    // An option without its value is a third kind of failure, with status 64, even though the
    // input itself is acceptable JSON.
    EXPECT_EQ(runTool({ u"remotes"_s, u"add"_s, u"s3"_s, u"box"_s, u"--warn"_s }, "{}").status, 64);
    EXPECT_TRUE(m_home.rclone({ u"listremotes"_s }).isEmpty());
}

} // namespace
