/*
 * Sets up a home where the program under test runs rclone through a generated shell script. The
 * script appends its arguments to a log and can refuse chosen runs, depending on small flag files,
 * before handing over to the real binary. Script and methods share no memory, only files in that
 * home, so a test can change the behaviour between runs. The rclone path override and the shared
 * metadata store are process-wide, so they are set on construction and cleared again on
 * destruction.
 */
#include "RemotesFixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include "Cloud/RemoteMetadata.h"
#include "Foundation/StateFiles.h"
#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;

AccountHome::AccountHome()
{
    wrapper = cloud.file(u"bin/rclone"_s);
    const QByteArray log = cloud.file(u"rclone-runs.log"_s).toUtf8();
    const QByteArray failFlag = cloud.file(u"fail-dump"_s).toUtf8();
    const QByteArray failServer = cloud.file(u"fail-server"_s).toUtf8();
    const QByteArray servers = cloud.file(u"servers-started"_s).toUtf8();
    // The run is logged before either refusal, so refused runs show up in runs() too: `config
    // dump` becomes "config | dump". With 2 in fail-server, the first rcd writes 1 and passes, the
    // second writes 2 and exits 1, the third passes again.
    CloudHome::writeProgram(wrapper,
        "line=''; for a in \"$@\"; do line+=\"${line:+ | }$a\"; done\n"
        "printf '%s\\n' \"$line\" >> '"
            + log
            + "'\n"
              "if [ -e '"
            + failFlag
            + "' ] && [ \"$1\" = config ] && [ \"$2\" = dump ]; then\n"
              "  echo 'Failed to load config file: boom' >&2; exit 3; fi\n"
              "if [ \"$1\" = rcd ]; then\n"
              "  n=$(( $(cat '"
            + servers + "' 2>/dev/null || echo 0) + 1 )); echo $n > '" + servers
            + "'\n"
              "  if [ -e '"
            + failServer + "' ] && [ \"$(cat '" + failServer
            + "')\" = \"$n\" ]; then\n"
              "    echo 'refused by the test' >&2; exit 1; fi\n"
              "fi\n"
              "exec /usr/bin/rclone \"$@\"");
    PlatformTools::setRcloneCandidatesForTesting(QStringList { wrapper });
#ifdef VELMORA_TEST_BUILD
    RemoteMetadata::resetSharedForTesting();
#endif
}

AccountHome::~AccountHome()
{
    // The body runs before the members are destroyed, so the override is gone before the home it
    // points into.
    PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
#ifdef VELMORA_TEST_BUILD
    RemoteMetadata::resetSharedForTesting();
#endif
}

QStringList AccountHome::runs() const
{
    return cloud.lines(u"rclone-runs.log"_s);
}

void AccountHome::forgetRuns() const
{
    // The fail-server file stays, so its number then applies to the new count.
    QFile::remove(cloud.file(u"rclone-runs.log"_s));
    QFile::remove(cloud.file(u"servers-started"_s));
}

void AccountHome::failServerStart(int nth) const
{
    ASSERT_TRUE(CloudHome::writeFile(cloud.file(u"fail-server"_s), QByteArray::number(nth)));
}

nlohmann::json AccountHome::dump() const
{
    // Unparsable output gives a discarded value instead of an exception.
    return nlohmann::json::parse(cloud.rclone({ u"config"_s, u"dump"_s }).toStdString(), nullptr, false);
}

QByteArray AccountHome::configBytes() const
{
    return FileChecks::contentOf(cloud.configPath());
}

QByteArray AccountHome::vaultBytes() const
{
    return FileChecks::contentOf(SecretVault::shared().vaultURL());
}

QByteArray AccountHome::metadataBytes() const
{
    return FileChecks::contentOf(stateURL(QString::fromUtf16(RemoteMetadata::kSealedName)));
}

SecretVault::Entries AccountHome::vault() const
{
    Result<SecretVault::Entries, VaultError> loaded = SecretVault::shared().load();
    // EXPECT, since ASSERT cannot be used in a function that returns a value; a failed load marks
    // the test failed and gives empty entries.
    EXPECT_TRUE(loaded.ok()) << (loaded ? std::string() : message(loaded.error()).toStdString());
    return loaded ? std::move(loaded).value() : SecretVault::Entries();
}

void AccountHome::createWithRclone(const QString &name, const QString &type, const QStringList &settings) const
{
    // Starts as a failure, so a run that never sets it is not taken for success.
    int status = -1;
    // "--": an obscured value is random URL-safe base64 and may begin with "-", which rclone
    // would otherwise take for a flag.
    cloud.rclone(QStringList { u"config"_s, u"create"_s, u"--"_s, name, type } + settings, &status);
    ASSERT_EQ(status, 0) << name.toStdString();
}

void AccountHome::hideRclone()
{
    PlatformTools::setRcloneCandidatesForTesting(QStringList { cloud.file(u"no-rclone-here"_s) });
    // An empty search path keeps a PATH lookup from finding an installed rclone.
    cloud.environment.set("PATH", cloud.folder(u"empty-path"_s));
}
