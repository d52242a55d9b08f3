// Host keys read from a real rclone SFTP server with the real ssh-keyscan, and the trust file.
#include "Remotes/SshHostKeys.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "Remotes/AccountFormRules.h"
#include "RemotesFixtures.h"
#include "SftpServer.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// A .pub file starts with the key type, while parseKeyLines() reads lines that begin with a host,
// so a host word is put in front. If the file gives no key, value(0) returns a default key after
// the failed expectation instead of reading past the list.
SshHostKeys::Key publicKeyOf(const QString &publicKeyFile)
{
    QFile file(publicKeyFile);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<SshHostKeys::Key> keys = SshHostKeys::parseKeyLines("host " + file.readAll());
    EXPECT_EQ(keys.size(), 1);
    return keys.value(0);
}

// ssh-keygen -l prints the key size, the fingerprint and the comment with spaces between, so field
// 1 is the fingerprint, "SHA256:" prefix included. No output gives an empty string, which then
// fails the caller's comparison.
QString keygenFingerprint(const QString &publicKeyFile)
{
    QProcess keygen;
    keygen.start(u"ssh-keygen"_s, { u"-l"_s, u"-E"_s, u"sha256"_s, u"-f"_s, publicKeyFile });
    EXPECT_TRUE(keygen.waitForFinished(30000));
    return QString::fromUtf8(keygen.readAllStandardOutput()).split(u' ').value(1);
}

// The mask drops the file type bits, so a regular file with st_mode 0100600 compares as 0600.
mode_t permissionsOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

class SshHostKeysTest : public ::testing::Test
{
protected:
    // Made anew for each test, as gtest builds one fixture object per test.
    AccountHome m_home;
};

TEST(AccountFormRulesTest, PortsUserAtHostAndTrimming)
{
    struct Port {
        const char *text;
        bool whole;
    };
    // The limits are those of a signed 64-bit number: 9223372036854775807 passes and one more
    // fails. One leading sign is accepted, and only ASCII digits count. Being whole says nothing
    // of being a usable port, as "-1" passes too.
    const Port ports[] = { { "+22", true }, { " 22 ", true }, { "021", true }, { "-1", true }, { "2 2", false },
        { "22a", false }, { "", false }, { "+", false }, { "+-2", false }, { "٢٢", false },
        { "9223372036854775807", true }, { "9223372036854775808", false }, { "-9223372036854775808", true },
        { "-9223372036854775809", false } };
    for (const Port &port : ports) {
        SCOPED_TRACE(port.text);
        // Trimmed first, so " 22 " passes, while the inner space of "2 2" stays and fails it.
        EXPECT_EQ(AccountFormRules::isWholeNumber(AccountFormRules::trimSpaces(QString::fromUtf8(port.text))),
            port.whole);
    }
    struct Host {
        const char *text;
        std::optional<std::pair<QString, QString>> parts;
    };
    // Exactly one @ is needed, with something left on both sides once each is trimmed: " @ " has
    // the sign but two empty parts.
    const Host hosts[] = { { " me@box.lan ", std::pair { u"me"_s, u"box.lan"_s } },
        { "me @ box", std::pair { u"me"_s, u"box"_s } }, { "@box", std::nullopt }, { "me@", std::nullopt },
        { "a@b@c", std::nullopt }, { "box.lan", std::nullopt }, { " \n ", std::nullopt }, { " @ ", std::nullopt } };
    for (const Host &host : hosts) {
        SCOPED_TRACE(host.text);
        EXPECT_EQ(AccountFormRules::userAtHostParts(QString::fromUtf8(host.text)), host.parts);
    }
    // Spaces are the space separators and tabs; line breaks stay for the name rule to see.
    EXPECT_EQ(AccountFormRules::trimSpaces(u"\t\u00a0\u2003 box \n"_s), u"box \n"_s);
    // Unlike trimSpaces(), this one also takes off the line separator and the closing line break.
    EXPECT_EQ(AccountFormRules::trimWhiteSpace(u"\t\u2028 box \r\n"_s), u"box"_s);
}

TEST_F(SshHostKeysTest, ParsesScanLinesAndFingerprintsAsSshKeygen)
{
    const QString key = m_home.cloud.file(u"host_key"_s);
    ASSERT_TRUE(SftpServer::makeKey(key, QString()));
    // ssh-keygen writes the public half beside the private key, under the same name with .pub
    // added.
    const SshHostKeys::Key parsed = publicKeyOf(key + u".pub"_s);
    EXPECT_EQ(parsed.type, u"ssh-ed25519"_s);
    EXPECT_EQ(parsed.fingerprint(), keygenFingerprint(key + u".pub"_s));

    const QByteArray blob = parsed.blob.toBase64();
    // Six lines for one key: a comment, the same key under two spellings of the host, bad base64,
    // too few fields and a blank line. The expected list of one shows that repeats are dropped and
    // unreadable lines passed over without failing the rest.
    const QByteArray output = "# 127.0.0.1:2222 SSH-2.0-rclone\n"
                              "127.0.0.1 ssh-ed25519 " + blob + "\n"
                              "[127.0.0.1]:2222 ssh-ed25519 " + blob + "\n"
                              "127.0.0.1 ssh-rsa not*base64\n"
                              "only-two fields\n"
                              "\n";
    EXPECT_EQ(SshHostKeys::parseKeyLines(output), (QList<SshHostKeys::Key> { parsed }));
    EXPECT_TRUE(SshHostKeys::parseKeyLines("# 127.0.0.1:22 SSH-2.0-OpenSSH\n").isEmpty());
}

TEST_F(SshHostKeysTest, TrustIsKeptPerHostAndPortAndOtherLinesStay)
{
    const QString first = m_home.cloud.file(u"first"_s);
    const QString second = m_home.cloud.file(u"second"_s);
    ASSERT_TRUE(SftpServer::makeKey(first, QString()));
    ASSERT_TRUE(SftpServer::makeKey(second, QString()));
    const QList<SshHostKeys::Key> a { publicKeyOf(first + u".pub"_s) };
    const QList<SshHostKeys::Key> b { publicKeyOf(second + u".pub"_s) };
    using S = SshHostKeys::Standing;
    // Asked before anything is trusted: a server without an entry is Unknown, not Changed.
    EXPECT_EQ(SshHostKeys::standing(u"box"_s, u"22"_s, a), S::Unknown);

    // A line of the user's that does not parse is kept through every rewrite.
    const QString path = SshHostKeys::knownHostsPath();
    ASSERT_TRUE(CloudHome::writeFile(path, "@cert-authority *.lan ssh-ed25519 whatever\nnot a key line at all\n"));
    // trust() returns something that is false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(SshHostKeys::trust(u"box"_s, u"22"_s, a));
    ASSERT_FALSE(SshHostKeys::trust(u"box"_s, u"2222"_s, b));
    // Checked after trust() has rewritten the file: both it and its folder must be open to their
    // owner alone.
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_EQ(permissionsOf(QFileInfo(path).path()), 0700u);
    EXPECT_EQ(m_home.cloud.lines(u".velmora/ssh/known_hosts"_s).mid(0, 2),
        (QStringList { u"@cert-authority *.lan ssh-ed25519 whatever"_s, u"not a key line at all"_s }));
    EXPECT_TRUE(m_home.cloud.lines(u".velmora/ssh/known_hosts"_s).contains(
        u"box ssh-ed25519 "_s + QString::fromLatin1(a.first().blob.toBase64())));
    // Port 22 is written as the bare host, another port as [host]:port, so the two servers on one
    // host keep separate entries.
    EXPECT_TRUE(m_home.cloud.lines(u".velmora/ssh/known_hosts"_s).contains(
        u"[box]:2222 ssh-ed25519 "_s + QString::fromLatin1(b.first().blob.toBase64())));

    struct Case {
        const char *host;
        const char *port;
        QList<SshHostKeys::Key> keys;
        S standing;
    };
    // One unknown key among the offered ones is enough for Changed, as a + b shows. The port
    // counts as written, so "022" finds neither entry, and the pattern in the user's
    // @cert-authority line does not make "*.lan" a known host.
    const Case cases[] = { { "box", "22", a, S::Trusted }, { "box", "22", b, S::Changed },
        { "box", "22", a + b, S::Changed }, { "box", "2222", b, S::Trusted }, { "box", "2222", a, S::Changed },
        { "box", "022", b, S::Unknown }, { "other", "22", a, S::Unknown }, { "*.lan", "22", a, S::Unknown } };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + c.port);
        EXPECT_EQ(SshHostKeys::standing(QString::fromUtf8(c.host), QString::fromUtf8(c.port), c.keys), c.standing);
    }
    // Trusting new keys replaces the old ones of that server only.
    ASSERT_FALSE(SshHostKeys::trust(u"box"_s, u"22"_s, b));
    EXPECT_TRUE(SshHostKeys::isTrusted(u"box"_s, u"22"_s, b));
    // The old key must be gone, not merely joined by the new one, or the replaced key would still
    // be accepted.
    EXPECT_FALSE(SshHostKeys::isTrusted(u"box"_s, u"22"_s, a));
    EXPECT_TRUE(SshHostKeys::isTrusted(u"box"_s, u"2222"_s, b));
    // The user's two lines plus one for each port; adding instead of replacing would give five.
    EXPECT_EQ(m_home.cloud.lines(u".velmora/ssh/known_hosts"_s).size(), 4);
}

TEST_F(SshHostKeysTest, ScansARealServerAndReportsOnesThatDoNotAnswer)
{
    const QString hostKey = m_home.cloud.file(u"served_key"_s);
    // No key exists at this path yet, so the server makes the pair itself, and the .pub file gives
    // the expected key.
    SftpServer server(m_home.cloud, SftpServer::Options { hostKey });
    ASSERT_FALSE(server.port().isEmpty());
    const SshHostKeys::Scan scan = awaitFuture(SshHostKeys::scan(u"127.0.0.1"_s, server.port()));
    ASSERT_TRUE(scan.keys);
    EXPECT_EQ(*scan.keys, (QList<SshHostKeys::Key> { publicKeyOf(hostKey + u".pub"_s) }));
    EXPECT_EQ(scan.keys->first().fingerprint(), keygenFingerprint(hostKey + u".pub"_s));

    const QString port = server.port();
    // stop() waits for the process to end, so the next scan meets a port that nobody serves.
    server.stop();
    const SshHostKeys::Scan closed = awaitFuture(SshHostKeys::scan(u"127.0.0.1"_s, port));
    EXPECT_FALSE(closed.keys);
    // A failed scan leaves keys unset but still hands back output that can tell the user why.
    EXPECT_FALSE(closed.output.isEmpty());

    // A host that looks like an option stays a host name.
    const QString planted = m_home.cloud.file(u"planted"_s);
    // The text has the form of an ssh option whose command would create the planted file. Its
    // absence afterwards shows that no such command ran.
    const SshHostKeys::Scan hostile
        = awaitFuture(SshHostKeys::scan(u"-oProxyCommand=touch "_s + planted, u"22"_s));
    EXPECT_FALSE(hostile.keys);
    EXPECT_FALSE(QFileInfo::exists(planted));
}

} // namespace
