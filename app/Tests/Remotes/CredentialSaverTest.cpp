// The credential saver against the real rclone, vault and metadata store of a test home.
#include "Remotes/CredentialSaver.h"

#include <gtest/gtest.h>

#include <QFile>

#include "Cloud/RemoteMetadata.h"
#include "Platform/PlatformTexts.h"
#include "RemotesFixtures.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

using SaveResult = CredentialSaver::SaveResult;

// gtest builds a new fixture for each test, so every test gets its own m_home, and what one test
// saves is not there for the next.
class CredentialSaverTest : public ::testing::Test
{
protected:
    // Blocks until the save has finished, so a test can read the stores right after the call. The
    // parameters go to rclone and the entries to the vault. The two lists are independent, which
    // is why a test that cares about both passes the secret twice.
    SaveResult save(const QString &name,
        const QString &type,
        const RcloneClient::Pairs &parameters,
        const QList<CredentialSaver::VaultEntry> &entries,
        const QString &displayName = u"Shown"_s,
        const QStringList &warnings = {})
    {
        return awaitFuture(CredentialSaver::save(name, type, parameters, entries, displayName, warnings));
    }
    // A local account: rclone needs no server to create it.
    SaveResult saveLocal(const QString &name,
        const QList<CredentialSaver::VaultEntry> &entries,
        const QStringList &warnings = {},
        const QString &displayName = u"Shown"_s)
    {
        // The one setting gives a test something to read back from the configuration. The last two
        // arguments come in the other order here than in save(), with the warnings before the
        // display name.
        return save(name, u"local"_s, { { u"copy_links"_s, u"true"_s } }, entries, displayName, warnings);
    }
    // Asks rclone for a new dump on each call instead of keeping an earlier one. A dump that is
    // not a JSON object counts as holding no account.
    bool configHas(const QString &name) const
    {
        const nlohmann::json all = m_home.dump();
        return all.is_object() && all.contains(name.toStdString());
    }

    AccountHome m_home;
};

TEST_F(CredentialSaverTest, ATrimmedNameKeysTheAccountItsVaultEntryAndItsRecord)
{
    // The outer blanks and the line feed must go while the inner blank stays: "  my box\n" becomes
    // "my box".
    const SaveResult saved =
        saveLocal(u"  my box\n"_s, { { u"password"_s, u"s3cret value"_s } }, { u"ftp-plaintext"_s });
    ASSERT_EQ(saved, (SaveResult { true, std::nullopt })) << saved.error.value_or(QString()).toStdString();
    const nlohmann::json all = m_home.dump();
    ASSERT_TRUE(all.contains("my box")) << all.dump();
    EXPECT_EQ(all["my box"]["type"], "local");
    EXPECT_EQ(all["my box"]["copy_links"], "true");
    // The vault key is "remote." plus the trimmed name. Comparing the whole vault also shows that
    // no second entry was filed under the name as typed.
    EXPECT_EQ(
        m_home.vault(), (SecretVault::Entries { { u"remote.my box"_s, { { u"password"_s, u"s3cret value"_s } } } }));
    RemoteMetadata &metadata = RemoteMetadata::shared();
    ASSERT_EQ(metadata.records().keys(), QStringList { u"my box"_s });
    const RemoteMetadataRecord record = metadata.records().value(u"my box"_s);
    EXPECT_EQ(record.remoteName, u"my box"_s);
    EXPECT_EQ(record.displayName, u"Shown"_s);
    EXPECT_EQ(record.acknowledgedWarnings, QStringList { u"ftp-plaintext"_s });
    // A save sets neither of these, so both must still be unset and not hold an empty value.
    EXPECT_EQ(record.defaultBucket, std::nullopt);
    EXPECT_EQ(record.lastUsedAt, std::nullopt);
    // The record is on disk: a fresh store reads it back.
    RemoteMetadata::resetSharedForTesting();
    // The store is fetched again because the reference above belongs to the store before the
    // reset. The record was copied out, so it can still be compared.
    EXPECT_EQ(RemoteMetadata::shared().records().value(u"my box"_s), record);
}

TEST_F(CredentialSaverTest, EmptyValuesAreSkippedAndABlankIsFiled)
{
    // With nothing but empty values there is no entry to file, so the vault file is not even
    // created. The account itself is still made.
    ASSERT_TRUE(saveLocal(u"none"_s, { { u"a"_s, QString() }, { u"b"_s, QString() } }).ok);
    EXPECT_TRUE(configHas(u"none"_s));
    EXPECT_FALSE(QFile::exists(SecretVault::shared().vaultURL()));

    // A single blank is a value and is kept. The empty value next to it is dropped from the same
    // entry, so the entry holds one key and not two.
    ASSERT_TRUE(saveLocal(u"blank"_s, { { u"password"_s, u" "_s }, { u"other"_s, QString() } }).ok);
    EXPECT_EQ(m_home.vault(), (SecretVault::Entries { { u"remote.blank"_s, { { u"password"_s, u" "_s } } } }));
}

// Secrets are filed in the vault exactly as typed, and reach rclone unquoted and unescaped.
TEST_F(CredentialSaverTest, OddSecretsAreStoredExactly)
{
    // Each value would be damaged by a different mistake: trimming, quoting, splitting at an
    // equals sign, filling in a format or arg() placeholder, or treating a backslash as an escape.
    const QStringList secrets { u"  outer blanks  "_s,
        u"with \"double\" and 'single' quotes"_s,
        u"a=b=c"_s,
        u"100% sure %s %1 %%"_s,
        u"tab\tand\\back\\slash"_s };
    for (qsizetype i = 0; i < secrets.size(); ++i) {
        SCOPED_TRACE(secrets[i].toStdString());
        // The accounts become s3-0 to s3-4. Each secret needs a name of its own, since a second
        // save under a taken name is refused.
        const QString name = u"s3-%1"_s.arg(i);
        const SaveResult saved = save(name,
            u"s3"_s,
            { { u"provider"_s, u"Other"_s },
                { u"access_key_id"_s, u"AKIA1"_s },
                { u"secret_access_key"_s, secrets[i] },
                { u"endpoint"_s, u"http://127.0.0.1:9"_s },
                { u"no_check_bucket"_s, u"true"_s } },
            { { u"access_key_id"_s, u"AKIA1"_s }, { u"secret_access_key"_s, secrets[i] } });
        ASSERT_TRUE(saved.ok) << saved.error.value_or(QString()).toStdString();
        // A missing entry or key reads as an empty string here, which equals none of the secrets,
        // so a lost entry fails too.
        EXPECT_EQ(m_home.vault().value(u"remote."_s + name).value(u"secret_access_key"_s), secrets[i]);
        // rclone's own configuration reads a value back without its outer blanks.
        EXPECT_EQ(QString::fromStdString(m_home.dump()[name.toStdString()].value("secret_access_key", "?")),
            secrets[i].trimmed());
    }
}

// rclone keeps a setting on one line: a line break in a value would write the rest as settings
// of their own. Such a save is refused before rclone runs and leaves no vault entry.
TEST_F(CredentialSaverTest, ALineBreakInASettingIsRefusedBeforeRcloneWritesIt)
{
    // Written as it stands, the first value would add an endpoint setting of its own. The second
    // does the same with a carriage return before the line feed.
    for (const QString &secret : { u"first line\nendpoint = http://elsewhere"_s, u"first\r\nsecond = x"_s }) {
        SCOPED_TRACE(secret.toStdString());
        // Clears the list of runs, so that the check at the end of the loop sees only what this
        // save started.
        m_home.forgetRuns();
        const SaveResult saved = save(u"lf"_s,
            u"s3"_s,
            { { u"provider"_s, u"Other"_s }, { u"secret_access_key"_s, secret } },
            { { u"secret_access_key"_s, secret } });
        // The message names the setting but does not repeat its value, which is a secret.
        EXPECT_EQ(saved.error,
            u"rclone config create failed.\n\nThe setting \"secret_access_key\" holds a line break, "
            "which rclone's configuration can't keep; nothing was changed."_s);
        EXPECT_FALSE(configHas(u"lf"_s));
        EXPECT_FALSE(m_home.vault().contains(u"remote.lf"_s));
        // Other runs are allowed. Only rcd, the rclone server that would do the writing, must be
        // missing.
        for (const QString &run : m_home.runs())
            EXPECT_FALSE(run.startsWith(u"rcd"_s)) << run.toStdString();
    }
    // An update needs an account that exists, so one is made with rclone directly. The same rule
    // about line breaks must hold on this path, or x would become a setting of "kept".
    m_home.createWithRclone(u"kept"_s, u"local"_s, {});
    const RcloneRunResult updated =
        awaitFuture(RcloneClient::configUpdate(u"kept"_s, u"copy_links"_s, u"true\nx = y"_s));
    EXPECT_FALSE(updated.ok);
    EXPECT_FALSE(m_home.dump()["kept"].contains("x")) << m_home.dump().dump();
}

TEST_F(CredentialSaverTest, ALaterSaveOfAFreedNameKeepsTheRecordAndAddsOnlyNewWarnings)
{
    // The repeated "a" is recorded once, and the order of first appearance is kept.
    ASSERT_TRUE(saveLocal(u"box"_s, { { u"password"_s, u"one"_s } }, { u"a"_s, u"b"_s, u"a"_s }).ok);
    RemoteMetadataRecord record = RemoteMetadata::shared().records().value(u"box"_s);
    EXPECT_EQ(record.acknowledgedWarnings, (QStringList { u"a"_s, u"b"_s }));
    record.defaultBucket = u"kept-bucket"_s;
    // Three days back, so that a second save that set the creation time anew would show as a
    // difference.
    record.createdAt = record.createdAt.addDays(-3);
    RemoteMetadata::shared().setRecord(u"box"_s, record);
    // Removing an account leaves its record; a new account of that name takes it up.
    int status = -1;
    // Deleting through rclone touches neither the record nor the vault, and it frees the name;
    // otherwise the next save would be refused as taken. The status starts at -1 so that a run
    // that reports nothing fails the check.
    m_home.cloud.rclone({ u"config"_s, u"delete"_s, u"box"_s }, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(saveLocal(u"box"_s, { { u"password"_s, u"two"_s } }, { u"b"_s, u"c"_s }, QString()).ok);
    const RemoteMetadataRecord again = RemoteMetadata::shared().records().value(u"box"_s);
    // The recorded a and b meet the new b and c: b is already known, so only c is added at the
    // end.
    EXPECT_EQ(again.acknowledgedWarnings, (QStringList { u"a"_s, u"b"_s, u"c"_s }));
    // Unlike the bucket and the creation time, the display name is replaced by each save, even by
    // an empty one.
    EXPECT_EQ(again.displayName, QString());
    EXPECT_EQ(again.createdAt, record.createdAt);
    EXPECT_EQ(again.defaultBucket, u"kept-bucket"_s);
    EXPECT_EQ(m_home.vault().value(u"remote.box"_s).value(u"password"_s), u"two"_s);
}

TEST_F(CredentialSaverTest, WithoutRcloneNothingIsKept)
{
    // An account saved beforehand gives the vault something to lose: the rollback must take out
    // the new entry alone.
    ASSERT_TRUE(saveLocal(u"other"_s, { { u"password"_s, u"kept"_s } }).ok);
    m_home.hideRclone();
    const SaveResult saved = saveLocal(u"box"_s, { { u"password"_s, u"lost"_s } });
    EXPECT_EQ(
        saved, (SaveResult { false, u"rclone config create failed.\n\n"_s + PlatformTexts::rcloneInstallText() }));
    EXPECT_EQ(m_home.vault(), (SecretVault::Entries { { u"remote.other"_s, { { u"password"_s, u"kept"_s } } } }));
    EXPECT_FALSE(RemoteMetadata::shared().records().contains(u"box"_s));
}

TEST_F(CredentialSaverTest, ARefusedCreateRollsTheVaultEntryBackWithRclonesWords)
{
    ASSERT_TRUE(saveLocal(u"other"_s, { { u"password"_s, u"kept"_s } }).ok);
    const QByteArray metadataBefore = m_home.metadataBytes();
    // The words are a fragment that rclone's own message must contain; the text around it is not
    // compared.
    struct Refusal {
        const char *what;
        QString name;
        QString type;
        QString words;
    };
    // The name "-x" must arrive as a name and not be read as an option.
    const Refusal refusals[] = {
        { "unknown type", u"odd"_s, u"nosuchtype"_s, u"nosuchtype"_s },
        { "a name rclone refuses", u"bad:name"_s, u"local"_s, u"config name contains invalid characters"_s },
        { "a name like an option", u"-x"_s, u"local"_s, u"-x"_s },
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const SaveResult saved = save(refusal.name, refusal.type, {}, { { u"password"_s, u"gone"_s } });
        EXPECT_FALSE(saved.ok);
        const QString text = saved.error.value_or(QString());
        EXPECT_TRUE(text.startsWith(u"rclone config create failed.\n\n"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(refusal.words)) << text.toStdString();
        // The vault must be back to the one earlier entry after each refusal, so that nothing
        // builds up from one round to the next.
        EXPECT_EQ(m_home.vault(), (SecretVault::Entries { { u"remote.other"_s, { { u"password"_s, u"kept"_s } } } }));
        EXPECT_FALSE(configHas(refusal.name));
        EXPECT_EQ(m_home.metadataBytes(), metadataBefore);
    }
}

// A vault that does not open is never replaced, and rclone is not asked to create anything.
TEST_F(CredentialSaverTest, AVaultThatDoesNotOpenStopsTheSaveBeforeRclone)
{
    ASSERT_TRUE(saveLocal(u"other"_s, { { u"password"_s, u"kept"_s } }).ok);
    const QByteArray vaultBefore = m_home.vaultBytes();
    // Without the pepper file the existing vault can't be decrypted, which is the DecryptFailed
    // error expected below.
    ASSERT_TRUE(QFile::remove(SecretVault::shared().pepperPath()));
    m_home.forgetRuns();
    const SaveResult saved = saveLocal(u"box"_s, { { u"password"_s, u"new"_s } });
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error,
        u"Couldn't write to the credential vault: "_s + message(VaultError::of(VaultError::Code::DecryptFailed)));
    // Bytes are compared because the vault can no longer be opened to look at its entries.
    EXPECT_EQ(m_home.vaultBytes(), vaultBefore);
    EXPECT_FALSE(configHas(u"box"_s));
    for (const QString &run : m_home.runs())
        EXPECT_FALSE(run.startsWith(u"rcd"_s)) << run.toStdString();
    EXPECT_FALSE(RemoteMetadata::shared().records().contains(u"box"_s));
}

TEST_F(CredentialSaverTest, ATakenOrReservedNameWritesNothing)
{
    // One name is known to rclone alone, the other was saved with a vault entry and a record. Both
    // must count as taken.
    m_home.createWithRclone(u"taken"_s, u"local"_s, {});
    ASSERT_TRUE(saveLocal(u"mine"_s, { { u"password"_s, u"first"_s } }).ok);
    // Raw bytes also catch a file that was rewritten with contents that read the same.
    const QByteArray config = m_home.configBytes();
    const QByteArray vault = m_home.vaultBytes();
    const QByteArray metadata = m_home.metadataBytes();
    // Names are trimmed before they are checked, and the message shows the trimmed form: " mine "
    // clashes with "mine", and a trailing line feed does not get a reserved name through.
    const std::pair<QString, QString> cases[] = {
        { u"taken"_s, u"An account named “taken” already exists. Choose another nickname."_s },
        { u" mine "_s, u"An account named “mine” already exists. Choose another nickname."_s },
        { u"VelmoraCloud"_s, u"“VelmoraCloud” is reserved by Velmora. Choose another nickname."_s },
        { u"VelmoraLocal\n"_s, u"“VelmoraLocal” is reserved by Velmora. Choose another nickname."_s },
        { u"VLRuzoda_12ab"_s, u"“VLRuzoda_12ab” is reserved by Velmora. Choose another nickname."_s },
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(saveLocal(name, { { u"password"_s, u"second"_s } }), (SaveResult { false, text }));
        // The check on its own must give the same text as the refused save.
        EXPECT_EQ(awaitFuture(CredentialSaver::nameProblem(name)), text);
        EXPECT_EQ(m_home.configBytes(), config);
        EXPECT_EQ(m_home.vaultBytes(), vault);
        EXPECT_EQ(m_home.metadataBytes(), metadata);
    }
    EXPECT_EQ(awaitFuture(CredentialSaver::nameProblem(u"free"_s)), std::nullopt);
    // One letter more than a reserved name is free, so VelmoraCloud is matched as a whole and not
    // as a beginning.
    EXPECT_EQ(awaitFuture(CredentialSaver::nameProblem(u"VelmoraCloudy"_s)), std::nullopt);
}

TEST_F(CredentialSaverTest, AFailedDumpIsReportedAndNothingIsWritten)
{
    // A file of this name in the test home makes the configuration dump fail with the "boom" text
    // expected below.
    ASSERT_TRUE(CloudHome::writeFile(m_home.cloud.file(u"fail-dump"_s), ""));
    const SaveResult saved = saveLocal(u"box"_s, { { u"password"_s, u"x"_s } });
    EXPECT_EQ(saved, (SaveResult { false, u"rclone config create failed.\n\nFailed to load config file: boom\n"_s }));
    // Without a dump the save can't tell whether the name is taken, so it must stop before the
    // vault and the configuration are created.
    EXPECT_FALSE(QFile::exists(SecretVault::shared().vaultURL()));
    EXPECT_FALSE(QFile::exists(m_home.cloud.configPath()));
}

// Neither the arguments of any rclone run nor any command line on the machine hold a secret or
// the obscured form rclone keeps of it.
TEST_F(CredentialSaverTest, NoSecretReachesACommandLine)
{
    // The current time in milliseconds makes the secret unique to this run, so a match among the
    // machine's command lines can't come from anything else.
    const QString secret = u"pw-%1-never-shown"_s.arg(QDateTime::currentMSecsSinceEpoch());
    // Sampling has to start before the save and stop after it, or a short-lived process could be
    // missed.
    CommandLineSampler sampler(secret.toUtf8());
    const SaveResult saved = save(u"box"_s,
        u"sftp"_s,
        { { u"host"_s, u"127.0.0.1"_s }, { u"user"_s, u"me"_s }, { u"pass"_s, secret } },
        { { u"password"_s, secret } });
    const int rounds = sampler.rounds();
    const QStringList seen = sampler.stop();
    ASSERT_TRUE(saved.ok) << saved.error.value_or(QString()).toStdString();
    // An empty list of sightings proves something only if at least one round of sampling took
    // place.
    EXPECT_GT(rounds, 0);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u", "_s).toStdString();
    // rclone can turn the obscured form back into the password, so it has to stay off command
    // lines just like the secret itself.
    const QString obscured = QString::fromStdString(m_home.dump()["box"].value("pass", ""));
    ASSERT_FALSE(obscured.isEmpty());
    EXPECT_NE(obscured, secret);
    const QStringList runs = m_home.runs();
    // With no recorded runs the loop below would pass without checking anything.
    EXPECT_FALSE(runs.isEmpty());
    for (const QString &run : runs) {
        EXPECT_FALSE(run.contains(secret)) << run.toStdString();
        EXPECT_FALSE(run.contains(obscured)) << run.toStdString();
    }
}

} // namespace
