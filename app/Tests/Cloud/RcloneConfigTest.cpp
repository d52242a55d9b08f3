/*
 * Runs RcloneClient's account, secret and folder calls against a real rclone and checks both what
 * the calls return and what rclone holds afterwards. The calls give futures, and awaitFuture waits
 * each one out before the next step builds on it. The fixture's CloudHome holds the configuration
 * that the client and the direct rclone runs share, so what one side writes the other can read
 * back. Tests that read an account create it first. The folder test lays an alias account over a
 * local folder, so that its results can be checked on disk.
 */
#include "Cloud/RcloneClient.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "CloudFixtures.h"
#include "Support/QtPrinters.h"
#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Account changes against the real rclone, in a configuration of the test's own.
class RcloneConfigTest : public ::testing::Test
{
protected:
    // Asks rclone itself and not RcloneClient, so a mistake in the client's own reading cannot
    // hide here. With exceptions turned off, output that is not JSON becomes a discarded value
    // instead of a throw from the parser.
    nlohmann::json dump() const
    {
        return nlohmann::json::parse(m_home.rclone({ u"config"_s, u"dump"_s }).toStdString(), nullptr, false);
    }

    CloudHome m_home;
};

TEST_F(RcloneConfigTest, ALocalAccountIsCreatedAndItsSettingsRead)
{
    const RcloneRunResult created = awaitFuture(
        RcloneClient::configCreate(u"my files"_s, u"local"_s, { { u"copy_links"_s, u"true"_s } }));
    EXPECT_TRUE(created.ok) << created.output.toStdString();
    // The command line's own reply: the four members, nothing pending.
    const nlohmann::json reply = nlohmann::json::parse(created.output.toStdString(), nullptr, false);
    // value() throws on anything but an object, so the kind is settled before the members are
    // read.
    ASSERT_TRUE(reply.is_object()) << created.output.toStdString();
    // The fallback "?" differs from the expected empty text, so a missing State or Error fails
    // here instead of passing as empty.
    EXPECT_EQ(reply.value("State", "?"), "");
    EXPECT_EQ(reply.value("Error", "?"), "");
    EXPECT_TRUE(reply.contains("Option") && reply.contains("Result"));

    const nlohmann::json all = dump();
    EXPECT_EQ(all["my files"]["type"], "local");
    EXPECT_EQ(all["my files"]["copy_links"], "true");
    EXPECT_EQ(awaitFuture(RcloneClient::remoteConfigValue(u"my files"_s, u"copy_links"_s)), u"true"_s);
    EXPECT_EQ(awaitFuture(RcloneClient::remoteConfigValue(u"my files"_s, u"type"_s)), u"local"_s);
    // A key the account lacks and an account that does not exist both give nullopt, which keeps
    // them apart from a setting stored as an empty text.
    EXPECT_EQ(awaitFuture(RcloneClient::remoteConfigValue(u"my files"_s, u"no_such_key"_s)), std::nullopt);
    EXPECT_EQ(awaitFuture(RcloneClient::remoteConfigValue(u"elsewhere"_s, u"type"_s)), std::nullopt);

    const RcloneRunResult updated = awaitFuture(RcloneClient::configUpdate(u"my files"_s, u"copy_links"_s, u"false"_s));
    EXPECT_TRUE(updated.ok) << updated.output.toStdString();
    EXPECT_EQ(awaitFuture(RcloneClient::remoteConfigValue(u"my files"_s, u"copy_links"_s)), u"false"_s);
}

// rclone writes its log lines to standard error at the level the user's environment asks for;
// the dump's JSON is read from standard output all the same.
TEST_F(RcloneConfigTest, ASettingIsReadWithDebugLoggingInTheEnvironment)
{
    // Starts at a value that is not success, so the assertion passes only once the run has stored
    // a zero.
    int status = -1;
    m_home.rclone({ u"config"_s, u"create"_s, u"kept"_s, u"local"_s, u"copy_links"_s, u"true"_s }, &status);
    ASSERT_EQ(status, 0);
    // Raised after the account exists, so the debug level bears on the reads below and not on the
    // preparation.
    m_home.environment.set("RCLONE_LOG_LEVEL", u"DEBUG"_s);
    const RcloneRunResult dump = awaitFuture(RcloneClient::run(u"/usr/bin/rclone"_s, { u"config"_s, u"dump"_s }));
    ASSERT_TRUE(dump.ok);
    // Guards the test's own premise: without debug lines on standard error, the reads below would
    // say nothing about keeping the two streams apart.
    ASSERT_TRUE(dump.standardError.contains(u"DEBUG"_s)) << "rclone logged nothing: " << dump.output.toStdString();
    EXPECT_EQ(awaitFuture(RcloneClient::remoteConfigValue(u"kept"_s, u"copy_links"_s)), u"true"_s);
    EXPECT_EQ(awaitFuture(RcloneClient::remoteConfigValue(u"kept"_s, u"type"_s)), u"local"_s);
    EXPECT_EQ(awaitFuture(RcloneClient::remoteConfigValue(u"kept"_s, u"no_such_key"_s)), std::nullopt);
}

// The sampler is built before the first call that carries the secret and stopped after the last,
// so create, reveal and update all fall within its watch. The expectations wait until it has
// stopped.
TEST_F(RcloneConfigTest, ASecretIsStoredObscuredAndNeverShownOnACommandLine)
{
    // The clock makes the text differ from run to run, so a hit belongs to this test. The blanks
    // show that the value travels as one piece.
    const QString secret = u"pw-%1-with blanks"_s.arg(QDateTime::currentMSecsSinceEpoch());
    CommandLineSampler sampler(secret.toUtf8());
    const RcloneRunResult created = awaitFuture(RcloneClient::configCreate(u"box at home"_s,
        u"sftp"_s,
        { { u"host"_s, u"127.0.0.1"_s }, { u"user"_s, u"me"_s }, { u"pass"_s, secret } }));
    const QString obscured
        = awaitFuture(RcloneClient::remoteConfigValue(u"box at home"_s, u"pass"_s)).value_or(QString());
    const std::optional<QString> revealed = awaitFuture(RcloneClient::reveal(obscured));
    // The new secret still contains the old one as its beginning, so the sampler and the search of
    // the configuration file cover both writes with one text.
    const RcloneRunResult updated
        = awaitFuture(RcloneClient::configUpdate(u"box at home"_s, u"pass"_s, secret + u"2"_s));
    const int rounds = sampler.rounds();
    const QStringList seen = sampler.stop();

    EXPECT_TRUE(created.ok) << created.output.toStdString();
    EXPECT_TRUE(updated.ok) << updated.output.toStdString();
    EXPECT_FALSE(obscured.isEmpty());
    EXPECT_NE(obscured, secret);
    EXPECT_FALSE(FileChecks::contentOf(m_home.configPath()).contains(secret.toUtf8()));
    EXPECT_EQ(revealed, secret);
    // An empty list of sightings means something only if the sampler looked at least once.
    EXPECT_GT(rounds, 0);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u", "_s).toStdString();
}

// Creating a drive account with no settings makes rclone answer with its next question instead of
// finishing. The reply is well-formed JSON, so success has to be judged by its State: a text there
// means a question is still open, and ok must be false.
TEST_F(RcloneConfigTest, AnAccountLeftAtAPendingQuestionIsNotASuccess)
{
    const RcloneRunResult created = awaitFuture(RcloneClient::configCreate(u"gdrive"_s, u"drive"_s, {}));
    EXPECT_FALSE(created.ok);
    const nlohmann::json reply = nlohmann::json::parse(created.output.toStdString(), nullptr, false);
    ASSERT_TRUE(reply.is_object()) << created.output.toStdString();
    EXPECT_NE(reply.value("State", ""), "");
    EXPECT_EQ(reply["Option"].value("Name", ""), "config_is_local");
}

TEST_F(RcloneConfigTest, AnUnknownTypeGivesRclonesError)
{
    const RcloneRunResult created = awaitFuture(RcloneClient::configCreate(u"odd"_s, u"nosuchtype"_s, {}));
    EXPECT_FALSE(created.ok);
    EXPECT_TRUE(created.output.contains(u"nosuchtype"_s)) << created.output.toStdString();
}

TEST_F(RcloneConfigTest, RevealTrimsAndRefusesWhatIsNotObscured)
{
    // rclone ends its output with a newline, which has to go before the value is handed back as an
    // argument.
    const QString obscured = m_home.rclone({ u"obscure"_s, u"open sesame"_s }).trimmed();
    EXPECT_EQ(awaitFuture(RcloneClient::reveal(obscured)), u"open sesame"_s);
    // Blanks and "!" lie outside the base64 alphabet, so rclone fails to decode this and the
    // client gives nullopt instead of some text.
    EXPECT_EQ(awaitFuture(RcloneClient::reveal(u"not obscured at all!"_s)), std::nullopt);
}

// The obscured form is URL-safe base64 of a random IV and the text, so about one value in 64
// begins with "-"; revealing such a value must not read it as a flag. The value is made as rclone
// makes it (AES-CTR under its fixed, published obscuring key), with an IV whose first six bits
// encode "-".
TEST_F(RcloneConfigTest, AnObscuredValueBeginningWithADashIsRevealed)
{
    // The first byte 0xf8 is 11111000, whose leading six bits are 62, and 62 is "-" in the
    // URL-safe alphabet. With 15 random bytes it fills the 16 that AES-CTR needs as its IV.
    const QString script = uR"(
import base64, os
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key = bytes.fromhex('9c935b48730a554d6bfd7c63c886a92bd390198eb8128afbf4de162b8b95f638')
iv = bytes([0xf8]) + os.urandom(15)
sealed = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor().update(b'dash secret')
print(base64.urlsafe_b64encode(iv + sealed).decode().rstrip('='))
)"_s;
    QProcess python;
    python.start(u"python3"_s, { u"-c"_s, script });
    ASSERT_TRUE(python.waitForFinished(60000));
    const QString obscured = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    // Also the place where a missing Python or cryptography module shows: the output is then
    // empty, and Python's own error is printed if it ran.
    ASSERT_TRUE(obscured.startsWith(u'-')) << obscured.toStdString() << python.readAllStandardError().toStdString();
    // rclone itself reads it back, given the value where no flag can stand.
    EXPECT_EQ(m_home.rclone({ u"reveal"_s, u"--"_s, obscured }).trimmed(), u"dash secret"_s);
    EXPECT_EQ(awaitFuture(RcloneClient::reveal(obscured)), u"dash secret"_s);
}

TEST_F(RcloneConfigTest, FoldersAreMadeWithTheirMarkerAndRemoved)
{
    const QString root = m_home.folder(u"cloud"_s);
    // The alias maps "loc:" onto a plain folder, so "loc:bucket/new" can be looked up as
    // bucket/new below root.
    ASSERT_TRUE(awaitFuture(RcloneClient::configCreate(u"loc"_s, u"alias"_s, { { u"remote"_s, root } })).ok);
    const QString marker = u"Velmora folder marker — safe to delete.\n"_s;

    for (const QString &location : { u"loc:bucket/new/"_s, u"loc:bucket/other"_s }) {
        SCOPED_TRACE(location.toStdString());
        const RcloneRunResult made = awaitFuture(RcloneClient::makeRemoteFolder(location, true));
        EXPECT_TRUE(made.ok) << made.output.toStdString();
        // mid(4) drops "loc:". The first location ends in a slash and the second does not, and
        // both must get their marker in the same place.
        const QString folder = root + u'/' + location.mid(4);
        EXPECT_EQ(QString::fromUtf8(FileChecks::contentOf(folder + u"/.velmora-keep"_s)), marker);
    }
    EXPECT_TRUE(awaitFuture(RcloneClient::makeRemoteFolder(u"loc:plain"_s, false)).ok);
    EXPECT_TRUE(QFileInfo(root + u"/plain"_s).isDir());
    EXPECT_FALSE(QFileInfo::exists(root + u"/plain/.velmora-keep"_s));

    // A folder below a file cannot be made, and no marker is tried.
    ASSERT_TRUE(QFile(root + u"/a-file"_s).open(QIODevice::WriteOnly));
    const RcloneRunResult refused = awaitFuture(RcloneClient::makeRemoteFolder(u"loc:a-file/sub"_s, true));
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.output.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + u"/a-file/sub"_s));

    EXPECT_TRUE(awaitFuture(RcloneClient::deleteFile(u"loc:bucket/new/.velmora-keep"_s)).ok);
    EXPECT_FALSE(QFileInfo::exists(root + u"/bucket/new/.velmora-keep"_s));
    // The bucket still holds "other" with its marker, so this shows that purge takes a folder with
    // its contents. The second purge then fails because nothing is left to remove.
    EXPECT_TRUE(awaitFuture(RcloneClient::purge(u"loc:bucket"_s)).ok);
    EXPECT_FALSE(QFileInfo::exists(root + u"/bucket"_s));
    EXPECT_FALSE(awaitFuture(RcloneClient::purge(u"loc:bucket"_s)).ok);
}

} // namespace
