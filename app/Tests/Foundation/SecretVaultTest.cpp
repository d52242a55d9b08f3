#include "Foundation/SecretVault.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "Foundation/Base64.h"
#include "Foundation/MachineIdentity.h"
#include "Foundation/ProductSettings.h"
#include "Foundation/UserConfigCrypto.h"
#include "Platform/BackupExclusion.h"
#include "Platform/Crypto.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Support/FileChecks.h"
#include "Support/JsonEdits.h"
#include "Support/QtPrinters.h"
#include "Support/SecondOpener.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;
using JsonEdits::dumped;
using JsonEdits::parse;
using JsonEdits::with;
using JsonEdits::without;
using Code = VaultError::Code;

namespace
{

const QString kDecryptFailedSentence =
    u"Couldn't decrypt the credential vault. This usually means the vault was created on a different Mac, or the key "
    "material was reset. Open Preferences → Accounts → Reset Vault to start over (you'll need to re-enter every "
    "stored credential)."_s;

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class SecretVaultTest : public ::testing::Test
{
protected:
    void setVaultPathDefault(const QString &value)
    {
        ASSERT_TRUE(UserDefaults::shared().setValue(u"VLSecretVaultPath"_s, value));
    }
    QString secrets(const QString &name = QString()) const
    {
        return m_home.file(u".velmora/secrets/"_s + name);
    }
    SecretVault::Entries sampleEntries() const
    {
        SecretVault::Entries entries;
        SecretVault::setValue(u"hunter2-s3cret"_s, u"secret_access_key"_s, u"remote.archive"_s, entries);
        SecretVault::setValue(u"AKIAEXAMPLE"_s, u"access_key_id"_s, u"remote.archive"_s, entries);
        SecretVault::setValue(u"pässwörd/with\"quotes"_s, u"pass"_s, u"remote.nas"_s, entries);
        return entries;
    }
    // Seals arbitrary plaintext under the vault's real key, to build vaults the code would not write.
    QByteArray envelopeAround(const QByteArray &plaintext) const
    {
        const QByteArray key = vault.deriveVaultKey().value();
        const QByteArray nonce(12, '\x01');
        const auto box = Crypto::aesGcmSeal(key, nonce, plaintext);
        return QByteArray::fromStdString(nlohmann::json { { "v", 1 },
            { "iv", Base64::encode(nonce).toStdString() },
            { "tag", Base64::encode(box->tag).toStdString() },
            { "ct", Base64::encode(box->ciphertext).toStdString() },
            { "saved_at",
                "2025-01-02T03:04:05Z" } }.dump());
    }

    TempHome m_home;
    SecretVault &vault = SecretVault::shared();
};

TEST_F(SecretVaultTest, LoadingWithoutAVaultIsEmptyAndCreatesNothing)
{
    const auto loaded = vault.load();
    ASSERT_TRUE(loaded.ok());
    EXPECT_TRUE(loaded.value().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_home.file(u".velmora"_s)));
}

TEST_F(SecretVaultTest, FirstSaveCreatesPrivateFolderPepperAndVault)
{
    EXPECT_EQ(vault.vaultURL(), secrets(u"vault.enc"_s));
    ASSERT_TRUE(vault.save(sampleEntries(), vault.vaultURL()).ok());

    EXPECT_EQ(modeOf(secrets()), 0700);
    EXPECT_EQ(modeOf(secrets(u".pepper"_s)), 0600);
    EXPECT_EQ(contentOf(secrets(u".pepper"_s)).size(), 32);
    EXPECT_EQ(modeOf(secrets(u"vault.enc"_s)), 0600);
    EXPECT_TRUE(BackupExclusion::isExcluded(secrets()));
    EXPECT_EQ(QDir(secrets()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { u".pepper"_s, u"CACHEDIR.TAG"_s, u"vault.enc"_s }));

    const nlohmann::json envelope = parse(contentOf(secrets(u"vault.enc"_s)));
    std::vector<std::string> keys;
    for (const auto &item : envelope.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "ct", "iv", "saved_at", "tag", "v" }));
    EXPECT_EQ(envelope["v"], 1);
    EXPECT_EQ(Base64::decodeStrict(envelope["iv"].get<std::string>().c_str())->size(), 12);
    EXPECT_EQ(Base64::decodeStrict(envelope["tag"].get<std::string>().c_str())->size(), 16);
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s)
                    .match(QString::fromStdString(envelope["saved_at"]))
                    .hasMatch());

    const auto loaded = vault.load();
    ASSERT_TRUE(loaded.ok()) << message(loaded.error()).toStdString();
    EXPECT_EQ(loaded.value(), sampleEntries());
}

TEST_F(SecretVaultTest, NoSavedSecretAppearsInClearText)
{
    ASSERT_TRUE(vault.save(sampleEntries(), vault.vaultURL()).ok());
    ASSERT_TRUE(vault.removeEntry(u"remote.nas"_s).ok());
    QDirIterator files(m_home.file(u".velmora"_s), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int seen = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        const QByteArray bytes = contentOf(path);
        ++seen;
        for (const QString &secret : { u"hunter2-s3cret"_s, u"AKIAEXAMPLE"_s, u"pässwörd"_s }) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_FALSE(bytes.contains(secret.toUtf8()));
            EXPECT_FALSE(bytes.contains(secret.toUtf8().toBase64()));
        }
    }
    EXPECT_GE(seen, 2);
}

TEST_F(SecretVaultTest, SavingTwiceTakesAFreshNonce)
{
    ASSERT_TRUE(vault.save(sampleEntries(), vault.vaultURL()).ok());
    const QByteArray first = contentOf(vault.vaultURL());
    ASSERT_TRUE(vault.load().ok());
    ASSERT_TRUE(vault.save(sampleEntries(), vault.vaultURL()).ok());
    const QByteArray second = contentOf(vault.vaultURL());
    for (const char *key : { "iv", "tag", "ct" }) {
        SCOPED_TRACE(key);
        EXPECT_NE(parse(first)[key], parse(second)[key]);
    }
    EXPECT_EQ(vault.load().value(), sampleEntries());
    writeAll(vault.vaultURL(), first);
    EXPECT_EQ(vault.load().value(), sampleEntries());
}

TEST_F(SecretVaultTest, SetValueAndRemoveEntry)
{
    SecretVault::Entries entries;
    SecretVault::setValue(u"one"_s, u"pass"_s, u"remote.a"_s, entries);
    SecretVault::setValue(u"two"_s, u"pass"_s, u"remote.a"_s, entries);
    SecretVault::setValue(u"key"_s, u"token"_s, u"remote.b"_s, entries);
    SecretVault::setValue(QString(), u"missing"_s, u"remote.c"_s, entries);
    EXPECT_EQ(entries.value(u"remote.a"_s).value(u"pass"_s), u"two"_s);
    EXPECT_FALSE(entries.contains(u"remote.c"_s));
    SecretVault::setValue(QString(), u"token"_s, u"remote.b"_s, entries);
    EXPECT_FALSE(entries.value(u"remote.b"_s).contains(u"token"_s));

    ASSERT_TRUE(vault.save(sampleEntries(), vault.vaultURL()).ok());
    ASSERT_TRUE(vault.removeEntry(u"remote.archive"_s).ok());
    ASSERT_TRUE(vault.removeEntry(u"remote.unknown"_s).ok());
    const auto loaded = vault.load();
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value().keys(), QStringList { u"remote.nas"_s });
}

TEST_F(SecretVaultTest, LostPepperGivesDecryptFailedAndANewPepper)
{
    ASSERT_TRUE(vault.save(sampleEntries(), vault.vaultURL()).ok());
    const QByteArray oldPepper = contentOf(secrets(u".pepper"_s));
    const QByteArray before = contentOf(vault.vaultURL());
    ASSERT_TRUE(QFile::remove(secrets(u".pepper"_s)));

    const auto loaded = vault.load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, Code::DecryptFailed);
    EXPECT_EQ(message(loaded.error()), kDecryptFailedSentence);
    EXPECT_EQ(contentOf(vault.vaultURL()), before);
    EXPECT_EQ(contentOf(secrets(u".pepper"_s)).size(), 32);
    EXPECT_NE(contentOf(secrets(u".pepper"_s)), oldPepper);
    EXPECT_EQ(modeOf(secrets(u".pepper"_s)), 0600);
}

TEST_F(SecretVaultTest, UndecodableContentsAreCorruptedNotEmpty)
{
    for (const QByteArray &plaintext : { QByteArray("[1,2]"),
             QByteArray("{\"remote.a\":{\"pass\":3}}"),
             QByteArray("{\"remote.a\":\"flat\"}"),
             QByteArray("not json") }) {
        SCOPED_TRACE(plaintext.toStdString());
        const QByteArray bytes = envelopeAround(plaintext);
        writeAll(secrets(u"vault.enc"_s), bytes);
        const auto loaded = vault.load();
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().code, Code::Corrupted);
        EXPECT_EQ(message(loaded.error()), u"Credential vault is corrupted: Vault contents didn't decode."_s);
        // Neither a save nor a removal replaces it.
        EXPECT_FALSE(vault.save(sampleEntries(), vault.vaultURL()).ok());
        EXPECT_FALSE(vault.removeEntry(u"remote.a"_s).ok());
        EXPECT_EQ(contentOf(secrets(u"vault.enc"_s)), bytes);
    }
}

TEST_F(SecretVaultTest, VaultPathDefaultMovesTheVaultButNotThePepper)
{
    const QString elsewhere = m_home.file(u"Sync/keys/credentials.bin"_s);
    setVaultPathDefault(elsewhere);
    EXPECT_EQ(vault.vaultURL(), elsewhere);

    // Watch the folder to see the temporary file's name as it comes and goes.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(
        ::inotify_add_watch(
            watcher, QFile::encodeName(QFileInfo(elsewhere).absolutePath()).constData(), IN_CREATE | IN_MOVED_FROM),
        0);
    ASSERT_TRUE(vault.save(sampleEntries(), vault.vaultURL()).ok());
    QStringList created;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watcher, buffer, sizeof buffer)) > 0;) {
        for (char *p = buffer; p < buffer + n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(p);
            if (event->len > 0)
                created << QString::fromUtf8(event->name);
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watcher);
    ASSERT_FALSE(created.isEmpty());
    EXPECT_TRUE(
        QRegularExpression(u"^vault\\.enc\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"_s)
            .match(created.first())
            .hasMatch())
        << created.join(u' ').toStdString();

    EXPECT_EQ(modeOf(elsewhere), 0600);
    EXPECT_TRUE(QFileInfo::exists(secrets(u".pepper"_s)));
    EXPECT_FALSE(QFileInfo::exists(secrets(u"vault.enc"_s)));
    // The user's own folder is not marked out of backups.
    EXPECT_FALSE(BackupExclusion::isExcluded(QFileInfo(elsewhere).absolutePath()));
    EXPECT_EQ(vault.load().value(), sampleEntries());
}

TEST_F(SecretVaultTest, VaultPathDefaultForms)
{
    const struct {
        const char *name;
        QString value;
        QString expected;
        bool logged;
    } cases[] = {
        { "TildeExpanded", u"~/custom/v.enc"_s, m_home.file(u"custom/v.enc"_s), false },
        { "AbsoluteCleaned", u"/var/tmp/../tmp/./v.enc"_s, u"/var/tmp/v.enc"_s, false },
        { "Empty", QString(), secrets(u"vault.enc"_s), false },
        { "RelativeIgnored", u"vault/v.enc"_s, secrets(u"vault.enc"_s), true },
        { "OtherUsersTildeIgnored", u"~root/v.enc"_s, secrets(u"vault.enc"_s), true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setVaultPathDefault(c.value);
        SystemLog::Capture log;
        EXPECT_EQ(vault.vaultURL(), c.expected);
        EXPECT_EQ(log.contains(u"not an absolute path"_s), c.logged);
    }
}

TEST_F(SecretVaultTest, PythonCryptographyOpensTheVault)
{
    ASSERT_TRUE(vault.save(sampleEntries(), vault.vaultURL()).ok());
    EXPECT_EQ(std::strlen(ProductSettings::kVaultLabel), 16u);
    QString errors;
    const auto opened = openWithPython({ u"vault"_s,
                                           vault.vaultURL(),
                                           QString::fromLatin1(ProductSettings::kVaultLabel),
                                           MachineIdentity::machineFingerprint(),
                                           secrets(u".pepper"_s) },
        &errors);
    ASSERT_TRUE(opened.has_value()) << errors.toStdString();
    EXPECT_EQ(opened->key, vault.deriveVaultKey().value());
    const nlohmann::json entries = parse(opened->plaintext);
    EXPECT_EQ(entries["remote.archive"]["secret_access_key"], "hunter2-s3cret");
    EXPECT_EQ(entries["remote.nas"]["pass"], "pässwörd/with\"quotes");
}

// Vault files that must not load, and that no save may replace.
struct BadVault {
    const char *name;
    std::function<QByteArray(nlohmann::json)> make;
    Code expected;
    QString detail;
    friend void PrintTo(const BadVault &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const QString kNotJson = u"Envelope didn't parse as JSON."_s;
const QString kBadBase64 = u"Envelope contains malformed base64."_s;

const BadVault kBadVaults[] = {
    { "NotJson", [](nlohmann::json) { return QByteArray("{{{"); }, Code::Corrupted, kNotJson },
    { "TopLevelArray", [](nlohmann::json) { return QByteArray("[]"); }, Code::Corrupted, kNotJson },
    { "NoVersion", [](nlohmann::json e) { return dumped(without(e, "v")); }, Code::Corrupted, kNotJson },
    { "NoIv", [](nlohmann::json e) { return dumped(without(e, "iv")); }, Code::Corrupted, kNotJson },
    { "NoTag", [](nlohmann::json e) { return dumped(without(e, "tag")); }, Code::Corrupted, kNotJson },
    { "NoCt", [](nlohmann::json e) { return dumped(without(e, "ct")); }, Code::Corrupted, kNotJson },
    { "NoSavedAt", [](nlohmann::json e) { return dumped(without(e, "saved_at")); }, Code::Corrupted, kNotJson },
    { "VersionAsText", [](nlohmann::json e) { return dumped(with(e, "v", "1")); }, Code::Corrupted, kNotJson },
    { "VersionTwo", [](nlohmann::json e) { return dumped(with(e, "v", 2)); }, Code::UnsupportedVersion, QString() },
    { "IvWithLineBreak",
        [](nlohmann::json e) { return dumped(with(e, "iv", e["iv"].get<std::string>().insert(8, "\n"))); },
        Code::Corrupted,
        kBadBase64 },
    { "TagWithoutPadding",
        [](nlohmann::json e) {
            std::string tag = e["tag"];
            return dumped(with(e, "tag", tag.substr(0, tag.find('='))));
        },
        Code::Corrupted,
        kBadBase64 },
    { "CtUrlSafe", [](nlohmann::json e) { return dumped(with(e, "ct", "-_-_")); }, Code::Corrupted, kBadBase64 },
    { "IvOfEightBytes",
        [](nlohmann::json e) { return dumped(with(e, "iv", "AAAAAAAAAAA=")); },
        Code::InvalidCipherParameters,
        QString() },
    { "TagOfTwelveBytes",
        [](nlohmann::json e) { return dumped(with(e, "tag", "AAAAAAAAAAAAAAAA")); },
        Code::InvalidCipherParameters,
        QString() },
    { "CtChanged",
        [](nlohmann::json e) {
            std::string ct = e["ct"];
            ct[0] = ct[0] == 'A' ? 'B' : 'A';
            return dumped(with(e, "ct", ct));
        },
        Code::DecryptFailed,
        QString() },
};

class SecretVaultBadInput : public SecretVaultTest, public ::testing::WithParamInterface<BadVault>
{
};

TEST_P(SecretVaultBadInput, FailsToLoadAndIsNeverReplaced)
{
    ASSERT_TRUE(vault.save(sampleEntries(), vault.vaultURL()).ok());
    const QByteArray bad = GetParam().make(parse(contentOf(vault.vaultURL())));
    writeAll(vault.vaultURL(), bad);

    const auto loaded = vault.load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, GetParam().expected);
    if (!GetParam().detail.isEmpty()) {
        EXPECT_EQ(message(loaded.error()), u"Credential vault is corrupted: "_s + GetParam().detail);
    }
    if (GetParam().expected == Code::UnsupportedVersion) {
        EXPECT_EQ(loaded.error().version, 2);
        EXPECT_EQ(message(loaded.error()), u"Credential vault format v2 isn't supported by this build."_s);
    }

    const auto saved = vault.save(sampleEntries(), vault.vaultURL());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, GetParam().expected);
    EXPECT_FALSE(vault.removeEntry(u"remote.nas"_s).ok());
    EXPECT_EQ(contentOf(vault.vaultURL()), bad);
    EXPECT_EQ(QDir(secrets()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { u".pepper"_s, u"CACHEDIR.TAG"_s, u"vault.enc"_s }));
}

INSTANTIATE_TEST_SUITE_P(
    Vaults, SecretVaultBadInput, ::testing::ValuesIn(kBadVaults), [](const ::testing::TestParamInfo<BadVault> &info) {
        return std::string(info.param.name);
    });

TEST_F(SecretVaultTest, SetAsideKeepsEveryUnreadableVault)
{
    EXPECT_FALSE(vault.setAside().value().has_value());
    QStringList asideNames;
    for (int round = 0; round < 2; ++round) {
        writeAll(vault.vaultURL(), "round " + QByteArray::number(round));
        const auto moved = vault.setAside();
        ASSERT_TRUE(moved.ok());
        ASSERT_TRUE(moved.value().has_value());
        EXPECT_FALSE(QFileInfo::exists(vault.vaultURL()));
        EXPECT_EQ(contentOf(*moved.value()), "round " + QByteArray::number(round));
        EXPECT_EQ(modeOf(*moved.value()), 0600);
        EXPECT_TRUE(
            QRegularExpression(u"/vault\\.enc\\.unreadable-\\d{8}T\\d{6}Z(-\\d+)?$"_s).match(*moved.value()).hasMatch())
            << moved.value()->toStdString();
        asideNames << *moved.value();
    }
    // Two set-asides within one second keep both files.
    EXPECT_NE(asideNames[0], asideNames[1]);
    EXPECT_TRUE(QFileInfo::exists(asideNames[0]));
}

// A vault path that is a link (the user's setting may point anywhere): setting it aside
// moves the link and leaves the file it points at, and that file's mode, as they were.
TEST_F(SecretVaultTest, SetAsideOfALinkedVaultLeavesTheLinkedFileAlone)
{
    const QString elsewhere = m_home.file(u"Documents/vault-copy.enc"_s);
    writeAll(elsewhere, "not a vault");
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0644), 0);
    QDir().mkpath(QFileInfo(vault.vaultURL()).absolutePath());
    ASSERT_TRUE(QFile::link(elsewhere, vault.vaultURL()));
    const auto moved = vault.setAside();
    ASSERT_TRUE(moved.ok());
    ASSERT_TRUE(moved.value().has_value());
    EXPECT_TRUE(QFileInfo(*moved.value()).isSymLink());
    EXPECT_EQ(modeOf(elsewhere), 0644);
    EXPECT_EQ(contentOf(elsewhere), "not a vault");
}

// What a user sees across restarts, through a second program over the same files.
class VaultAcrossRestarts : public SecretVaultTest
{
protected:
    struct Run {
        int status;
        QString out;
        QString err;
    };
    Run probe(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral(VELMORA_VAULT_PROBE), arguments);
        process.waitForFinished(30000);
        return { process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed() };
    }
};

// A FIFO in place of either file ends the load with a read failure and is left where it is;
// a load that blocked on it would be killed here.
TEST_F(VaultAcrossRestarts, AFifoInPlaceOfTheVaultOrThePepperFailsTheLoadWithoutHanging)
{
    ASSERT_EQ(probe({ u"save"_s, u"remote.archive"_s, u"pass"_s, u"correct horse"_s }).status, 0);
    for (const QString &name : { u"vault.enc"_s, u".pepper"_s }) {
        SCOPED_TRACE(name.toStdString());
        const QString path = secrets(name);
        const QString kept = path + u".kept"_s;
        ASSERT_TRUE(QFile::rename(path, kept));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QProcess process;
        process.start(QStringLiteral(VELMORA_VAULT_PROBE), { u"load"_s, u"remote.archive"_s, u"pass"_s });
        const bool ended = process.waitForFinished(20000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        EXPECT_TRUE(ended) << "the vault load blocked on a FIFO";
        EXPECT_EQ(process.exitCode(), 1);
        struct stat facts {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &facts), 0);
        EXPECT_TRUE(S_ISFIFO(facts.st_mode)) << "the FIFO was replaced";
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(kept, path));
    }
    const Run run = probe({ u"load"_s, u"remote.archive"_s, u"pass"_s });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, u"correct horse"_s);
}

TEST_F(VaultAcrossRestarts, SecretSurvivesARestartAndALostPepperIsSetAsideNotDestroyed)
{
    Run run = probe({ u"save"_s, u"remote.archive"_s, u"pass"_s, u"correct horse"_s });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = probe({ u"load"_s, u"remote.archive"_s, u"pass"_s });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, u"correct horse"_s);

    // The pepper is lost: the vault no longer opens, and saving must not replace it.
    ASSERT_TRUE(QFile::remove(secrets(u".pepper"_s)));
    const QByteArray unreadable = contentOf(secrets(u"vault.enc"_s));
    run = probe({ u"load"_s, u"remote.archive"_s, u"pass"_s });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kDecryptFailedSentence);
    run = probe({ u"save"_s, u"remote.nas"_s, u"pass"_s, u"new secret"_s });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kDecryptFailedSentence);
    EXPECT_EQ(contentOf(secrets(u"vault.enc"_s)), unreadable);

    // The reset sets the old vault aside; a new vault starts.
    run = probe({ u"set-aside"_s });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(secrets(u"vault.enc.unreadable-"_s))) << run.out.toStdString();
    EXPECT_EQ(contentOf(run.out), unreadable);
    EXPECT_EQ(modeOf(run.out), 0600);
    run = probe({ u"save"_s, u"remote.nas"_s, u"pass"_s, u"new secret"_s });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = probe({ u"load"_s, u"remote.nas"_s, u"pass"_s });
    EXPECT_EQ(run.out, u"new secret"_s);
    const QStringList files = QDir(secrets()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(files.size(), 4) << files.join(u' ').toStdString();
}

// Root writes anywhere; what a user sees when a folder is not writable needs a user.
TEST(VaultAsUser, UnwritableFoldersRefuseTheWriteAndKeepTheEarlierFiles)
{
    if (TestUser::isChild()) {
        SecretVault &vault = SecretVault::shared();
        SecretVault::Entries entries;
        SecretVault::setValue(u"first"_s, u"pass"_s, u"remote.a"_s, entries);
        ASSERT_TRUE(vault.save(entries, vault.vaultURL()).ok());
        const QString sealed = QDir::homePath() + u"/.velmora/state/recent-pairs.enc"_s;
        ASSERT_TRUE(UserConfigCrypto::sealAndWrite("first", sealed).ok());
        const QByteArray vaultBefore = contentOf(vault.vaultURL());
        const QByteArray sealedBefore = contentOf(sealed);
        const QString secretsFolder = QFileInfo(vault.vaultURL()).absolutePath();
        const QString stateFolder = QFileInfo(sealed).absolutePath();
        ASSERT_EQ(::chmod(QFile::encodeName(secretsFolder).constData(), 0500), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(stateFolder).constData(), 0500), 0);

        SecretVault::setValue(u"second"_s, u"pass"_s, u"remote.a"_s, entries);
        const auto saved = vault.save(entries, vault.vaultURL());
        EXPECT_FALSE(saved.ok());
        if (!saved.ok()) {
            EXPECT_EQ(saved.error().code, Code::WriteFailed);
            EXPECT_TRUE(message(saved.error()).startsWith(u"Couldn't save the credential vault: "_s));
        }
        const auto sealedAgain = UserConfigCrypto::sealAndWrite("second", sealed);
        EXPECT_FALSE(sealedAgain.ok());
        if (!sealedAgain.ok()) {
            EXPECT_EQ(sealedAgain.error(), UserConfigCrypto::CryptoError::WriteFailed);
        }

        EXPECT_EQ(contentOf(vault.vaultURL()), vaultBefore);
        EXPECT_EQ(contentOf(sealed), sealedBefore);
        EXPECT_EQ(vault.load().value().value(u"remote.a"_s).value(u"pass"_s), u"first"_s);
        EXPECT_EQ(UserConfigCrypto::readAndOpen(sealed).value(), QByteArray("first"));
        // A vault elsewhere in a folder the user cannot create is refused too.
        const auto elsewhere = vault.save(entries, u"/proc/velmora-vault/vault.enc"_s);
        EXPECT_FALSE(elsewhere.ok());
        ::chmod(QFile::encodeName(secretsFolder).constData(), 0700);
        ::chmod(QFile::encodeName(stateFolder).constData(), 0700);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

} // namespace
