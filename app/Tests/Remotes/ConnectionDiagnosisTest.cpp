// The explanations of failed connection tests, read from errors that real rclone gives against
// real servers (rclone's own SFTP server, OpenSSH's sshd, pyftpdlib) and real network failures
// inside a namespace of the test's own; then the S3 wording, the rule order and the edge cases
// of the diagnosis as tables.
#include "Remotes/ConnectionDiagnosis.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include "CloudFixtures.h"
#include "Platform/PlatformTexts.h"

using namespace Qt::StringLiterals;
using ConnectionDiagnosis::Outcome;

namespace
{

// The port numbers in this paragraph are fixed text, not values from the failed dial. The FTP
// loopback case on port 2121 therefore still expects the `2222->22` example.
const QString kDockerParagraph =
    u"**Docker container?** Run `docker ps` and check the PORTS column. A mapping like "
    "`0.0.0.0:2222->22/tcp` means the server is reachable at `127.0.0.1:2222`, not `:22`."_s;

// Builds the expected text for a refused dial to a loopback address. The order is part of the
// check: what refused, the port advice, the Docker paragraph, the hint for the server type, the
// `nc` command, and last the raw error.
QString loopbackMessage(const QString &target, const QString &port, const QString &hint, const QString &raw)
{
    QString hostPort = target;
    hostPort.replace(u':', u' ');
    // Each arg() binds to its own literal before the pieces are joined. The hint and the raw error
    // are added afterwards, so a "%1" inside them stays as it is.
    return u"Nothing's listening on %1.\n\n"_s.arg(target)
        + u"Velmora is configured to connect on port %1; if your server runs on a different host port (Docker `-p "
          "2222:22` style mapping is the usual cause), open Edit and change the Port field to match.\n\n"_s.arg(port)
        + kDockerParagraph + u"\n\n"_s + hint + u"\n\n**Check it's reachable:** `nc -zv "_s + hostPort
        + u"` should print `succeeded`.\n\nRaw error: "_s + raw;
}

// Expected text for a refusal away from loopback. The target is either an address with port or,
// when none could be read from the error, the phrase "the target host"; the word is SSH or FTP.
QString remoteRefused(const QString &target, const QString &word, const QString &raw)
{
    // The two-argument arg() fills both places in one pass, so a place marker inside the target
    // would not be filled by the word. The raw error stays outside the substitution.
    return u"Nothing's listening on %1. The %2 server is either not running, listening on a different port than you "
           "configured, or blocked by a firewall between this Mac and the server.\n\nRaw error: "_s.arg(target, word)
        + raw;
}

// Shared by missing routes and timeouts, which get the same explanation. When no address can be
// read the phrase here is "the target", not "the target host" as for refusals, so the two are not
// interchangeable.
QString unreachable(const QString &target, const QString &word, const QString &raw)
{
    return u"Couldn't reach %1 — the network connection didn't complete (no route or timed out). Check the host is "
           "online and that no firewall is silently dropping packets between this Mac and the %2 server.\n\nRaw "
           "error: "_s.arg(target, word)
        + raw;
}

// Ends with "Raw error: ", so a case forms its whole expected message by appending the raw text.
// The two constants for rejected sign-ins below work the same way.
const QString kHostKey = u"The SSH host key for this server has changed since it was first trusted. This is either a "
                         "benign server reinstall or a man-in-the-middle attempt — verify with the server admin before "
                         "clearing the known-hosts entry.\n\nRaw error: "_s;

// Expected when the server ran out of sign-in methods ("no supported methods remain") and for
// "unexpected message type 51". The `sftp -P 22 user@host` command is literal and does not follow
// the port that was dialled.
const QString kRejected =
    u"Authentication rejected by the SSH server. Check that:\n\n"
    "• **Username** matches what the server expects (case-sensitive).\n"
    "• **Password** is the current one. If the password contains special characters (`#`, `$`, "
    "`!`, `@`), verify it copied correctly.\n"
    "• The server allows the **auth method** you chose. Run `sudo sshd -T | grep -i auth` on the "
    "server (or check the container's sshd_config) — if `PasswordAuthentication no` is set you'll "
    "need Private-key auth instead.\n"
    "• The username isn't blocked by **AllowUsers** / **DenyUsers** / **AllowGroups** in "
    "sshd_config.\n\n"
    "Sanity-check from Terminal: `sftp -P 22 user@host` — if that prompts for password and works, "
    "the credentials are right and Velmora's stored value is stale (re-enter via Edit).\n\n"
    "Raw error: "_s;

// Expected for "Permission denied (publickey)". It is a separate, shorter text than the one for
// exhausted sign-in methods, so swapping the two constants breaks their cases.
const QString kAuthFailed = u"Authentication failed. Check the username, password / key, and that the user is allowed "
                            "by sshd's AllowUsers / AllowGroups rules on the server.\n\nRaw error: "_s;

// Port 2121 is written into this hint and has to agree with the target of the "ftp-loopback" case.
// The SSH counterpart comes from PlatformTexts instead.
const QString kFtpHint2121 = u"**Local FTP daemon?** Start it (most Macs don't run one by default); confirm with `nc "
                             "-zv 127.0.0.1 2121`."_s;

// One reply of the capture run. A default-constructed entry counts as a success with no text, so
// one looked up by mistake cannot pass for a captured failure.
struct Captured {
    QString type;
    bool ok = true;
    QString message;
};

// Runs the capture script in a network namespace of its own; the replies by case name.
QMap<QString, Captured> captureRealErrors(QString *why)
{
    // Declared before the process, so it is destroyed after it: the QProcess destructor ends the
    // script first, and then the working directory is removed. The replies are copied into
    // strings, so they outlive both.
    QTemporaryDir work;
    QProcess capture;
    // Standard output carries the tab-separated replies and standard error the diagnostics.
    // Merged, the script's log lines would land among the lines parsed below.
    capture.setProcessChannelMode(QProcess::SeparateChannels);
    capture.start(u"unshare"_s, { u"-n"_s, u"bash"_s, QStringLiteral(VELMORA_DIAL_ERRORS_SCRIPT), work.path() });
    // Waits at most three minutes. The wait also fails when `unshare` cannot be started, and the
    // exit code is tested last because it means something only after a normal exit.
    if (!capture.waitForFinished(180000) || capture.exitStatus() != QProcess::NormalExit || capture.exitCode() != 0) {
        *why =
            u"capture failed (%1): %2"_s.arg(capture.exitCode()).arg(QString::fromUtf8(capture.readAllStandardError()));
        // The empty map is how the caller learns of the failure; the reason travels through the
        // out parameter.
        return {};
    }
    QMap<QString, Captured> found;
    for (const QByteArray &line : capture.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // A usable line has exactly three fields: case name, remote type and JSON reply. A tab
        // inside a JSON string is escaped, so it cannot add a field. The empty piece after the
        // final newline is dropped here too. A case lost this way shows up later, when the test
        // asks for it by name.
        if (fields.size() != 3)
            continue;
        // The last argument turns parse exceptions off. Malformed JSON yields a discarded value,
        // which is not an object, so the line is skipped instead of ending the test.
        const nlohmann::json reply = nlohmann::json::parse(fields[2].toStdString(), nullptr, false);
        if (!reply.is_object() || !reply["ok"].is_boolean() || !reply["message"].is_string())
            continue;
        // Keyed by case name: if the script prints a name twice, the later line replaces the
        // earlier one.
        found.insert(QString::fromUtf8(fields[0]),
            { QString::fromUtf8(fields[1]),
                reply["ok"].get<bool>(),
                QString::fromStdString(reply["message"].get<std::string>()) });
    }
    return found;
}

// Runs the capture once, then feeds each captured error to the diagnosis and compares it with the
// text built by the helpers above. The expectations embed the captured raw text, so other wording
// in it may vary as long as the address and the phrases the rules look for remain.
TEST(ConnectionDiagnosisTest, RealDialAndSignInFailuresGetTheirExplanations)
{
    // A trial run of `true` in a new namespace. Any result but zero, including `unshare` not being
    // found, skips the test, so machines without the privilege report a skip and not a failure.
    if (QProcess::execute(u"unshare"_s, { u"-n"_s, u"true"_s }) != 0)
        GTEST_SKIP() << "needs the right to make network namespaces (root)";
    CloudHome home;
    CloudHome::installHelperScript();
    QString why;
    const QMap<QString, Captured> captured = captureRealErrors(&why);
    ASSERT_FALSE(captured.isEmpty()) << why.toStdString();

    // The expected text is a function because the raw error is known only after the capture. It is
    // called for each entry without a check, so a new entry needs a callable even when its text
    // passes unchanged; such a case returns raw.
    struct Case {
        const char *name;
        // What the message must say, from the raw text; empty: passes unchanged.
        std::function<QString(const QString &raw)> expected;
    };
    // Names must equal the first field of the script's output lines. The non-loopback addresses
    // come from the ranges reserved for documentation, so they belong to no real host.
    const Case cases[] = {
        { "sftp-loopback",
            [](const QString &raw) {
                return loopbackMessage(u"127.0.0.1:2222"_s, u"2222"_s, PlatformTexts::localSshServerHintText(), raw);
            } },
        // rclone names localhost in its own words, but the dial that failed went to 127.0.0.1.
        { "ftp-loopback",
            [](const QString &raw) {
                return loopbackMessage(u"127.0.0.1:2121"_s, u"2121"_s, kFtpHint2121, raw);
            } },
        { "sftp-remote",
            [](const QString &raw) {
                return remoteRefused(u"192.0.2.1:22"_s, u"SSH"_s, raw);
            } },
        { "ftp-remote",
            [](const QString &raw) {
                return remoteRefused(u"192.0.2.1:21"_s, u"FTP"_s, raw);
            } },
        { "sftp-noroute",
            [](const QString &raw) {
                return unreachable(u"198.51.100.5:22"_s, u"SSH"_s, raw);
            } },
        { "ftp-noroute",
            [](const QString &raw) {
                return unreachable(u"198.51.100.5:21"_s, u"FTP"_s, raw);
            } },
        { "sftp-timeout",
            [](const QString &raw) {
                return unreachable(u"203.0.113.9:22"_s, u"SSH"_s, raw);
            } },
        { "ftp-timeout",
            [](const QString &raw) {
                return unreachable(u"203.0.113.9:21"_s, u"FTP"_s, raw);
            } },
        { "sftp-password",
            [](const QString &raw) {
                return kRejected + raw;
            } },
        // Said as "knownhosts: key mismatch", without the words "host key".
        { "sftp-hostkey",
            [](const QString &raw) {
                return kHostKey + raw;
            } },
        // FTP has no sign-in rules: the server's answer is shown as it came.
        { "ftp-password",
            [](const QString &raw) {
                return raw;
            } },
    };
    // A missing name stops the test at the ASSERT, before its entry is looked up. The checks on
    // the captured reply come next, because a reply marked as successful would pass through the
    // diagnosis unchanged and prove nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(captured.contains(QString::fromUtf8(c.name)));
        const Captured &real = captured[QString::fromUtf8(c.name)];
        EXPECT_FALSE(real.ok) << real.message.toStdString();
        EXPECT_FALSE(real.message.isEmpty());
        const Outcome shown = ConnectionDiagnosis::diagnose(real.type, { real.ok, real.message });
        EXPECT_FALSE(shown.ok);
        EXPECT_EQ(shown.message, c.expected(real.message)) << real.message.toStdString();
        // The two rule sets see the same text; the S3 one leaves these alone.
        EXPECT_EQ(ConnectionDiagnosis::diagnoseS3TestFailure(real.type, real.ok, real.message),
            (Outcome { real.ok, real.message }));
    }
    // The reply words in the texts: the capture found what the rules look for.
    EXPECT_TRUE(captured[u"sftp-hostkey"_s].message.contains(u"knownhosts: key mismatch"_s));
    EXPECT_TRUE(captured[u"sftp-password"_s].message.contains(u"no supported methods remain"_s));
    EXPECT_TRUE(captured[u"sftp-timeout"_s].message.contains(u"i/o timeout"_s));
}

// Replaces the S3 error completely: unlike the SSH and FTP texts it carries no "Raw error" tail,
// and the outcome turns from failed to ok.
const QString kScoped = u"Authenticated. IAM policy is correctly scoped — it grants access to your bucket(s) but "
                        "deliberately not the global \"list every bucket in this account\" action. Open the bucket "
                        "directly from the Tier window to verify reads and writes end-to-end. (Velmora's Test "
                        "connection uses the global list; if you'd rather it always pass, add s3:ListAllMyBuckets to "
                        "your IAM policy on Resource:\"*\" — but the more conservative scope you have now is the right "
                        "shape for backup workloads.)"_s;

// The expected value is a whole Outcome, so a case checks the ok flag as well as the text. That
// matters for S3, where a failure can become a success.
struct RuleCase {
    const char *name;
    QString type;
    bool ok;
    QString message;
    Outcome expected;
};

// Holds both things the S3 rule needs: AccessDenied, matched in any letter case, and the action
// s3:ListAllMyBuckets, matched exactly.
const QString kDenied = u"operation error S3: ListBuckets, https response error StatusCode: 403, api error "
                        "AccessDenied: User: arn:aws:iam::1:user/b is not authorized to perform: s3:ListAllMyBuckets"_s;
// Same refusal with the action in lower case, which must stay a failure.
const QString kDeniedLowerAction = u"AccessDenied: not authorized to perform: s3:listallmybuckets"_s;
// Has no "dial tcp host:port" part, so the refusal is recognised but the fallback phrase stands in
// for the address.
const QString kRefusedNoTarget = u"ssh: connect to host example: Connection refused"_s;
const QString kTimeoutNoTarget = u"read: i/o timeout"_s;
// Matches two SSH rules at once. The host key explanation must win, or the user would be sent to
// check a password while the server's identity is in doubt.
const QString kBoth = u"ssh: handshake failed: host key mismatch; no supported methods remain"_s;
const QString kChanged = u"WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! Host key for 10.0.0.2 has changed"_s;
const QString kPublickey = u"Permission denied (publickey)."_s;
// Contains "Permission denied" without "(publickey)". An SFTP server also answers this way for a
// file it won't open, so it must not be explained as a failed sign-in.
const QString kDeniedOther = u"sftp: \"Permission denied\" (SSH_FX_PERMISSION_DENIED)"_s;
const QString kTcp6 = u"dial tcp6 10.1.1.1:2200: connect: connection refused"_s;
// A loopback address, but in brackets, which the target reader does not accept. The case therefore
// expects the remote wording with "the target host", not the loopback text.
const QString kIPv6 = u"dial tcp [::1]:22: connect: connection refused"_s;

// Built during static initialisation from the strings and helpers above. Within one source file,
// such objects are initialised in the order they are defined, so the constants used here must stay
// ahead of the table.
const RuleCase kRuleCases[] = {
    { "S3DeniedListAllBucketsIsASuccess", u"s3"_s, false, kDenied, { true, kScoped } },
    { "S3AccessDeniedAnyCase", u"s3"_s, false, u"accessdenied: s3:ListAllMyBuckets"_s, { true, kScoped } },
    { "S3ActionInAnotherCaseStays", u"s3"_s, false, kDeniedLowerAction, { false, kDeniedLowerAction } },
    { "S3WithoutAccessDeniedStays",
        u"s3"_s,
        false,
        u"s3:ListAllMyBuckets NoSuchBucket"_s,
        { false, u"s3:ListAllMyBuckets NoSuchBucket"_s } },
    { "S3RefusedIsNotAnSftpRule",
        u"s3"_s,
        false,
        u"dial tcp 127.0.0.1:9000: connect: connection refused"_s,
        { false, u"dial tcp 127.0.0.1:9000: connect: connection refused"_s } },
    { "SuccessIsNeverRewritten", u"sftp"_s, true, u"connection refused"_s, { true, u"connection refused"_s } },
    { "S3SuccessIsNeverRewritten", u"s3"_s, true, kDenied, { true, kDenied } },
    { "DriveFailurePasses",
        u"drive"_s,
        false,
        u"dial tcp 127.0.0.1:22: connection refused"_s,
        { false, u"dial tcp 127.0.0.1:22: connection refused"_s } },
    { "B2FailurePasses", u"b2"_s, false, kPublickey, { false, kPublickey } },
    { "TypeIsExact", u"SFTP"_s, false, kPublickey, { false, kPublickey } },
    { "RefusedWithoutTarget",
        u"sftp"_s,
        false,
        kRefusedNoTarget,
        { false, remoteRefused(u"the target host"_s, u"SSH"_s, kRefusedNoTarget) } },
    { "TimeoutWithoutTarget",
        u"ftp"_s,
        false,
        kTimeoutNoTarget,
        { false, unreachable(u"the target"_s, u"FTP"_s, kTimeoutNoTarget) } },
    { "Tcp6DialIsRead", u"sftp"_s, false, kTcp6, { false, remoteRefused(u"10.1.1.1:2200"_s, u"SSH"_s, kTcp6) } },
    { "BracketedIPv6NeverMatches",
        u"sftp"_s,
        false,
        kIPv6,
        { false, remoteRefused(u"the target host"_s, u"SSH"_s, kIPv6) } },
    { "FtpChangedHostKeyPasses", u"ftp"_s, false, kChanged, { false, kChanged } },
    { "FtpPublickeyPasses", u"ftp"_s, false, kPublickey, { false, kPublickey } },
    { "SftpChangedHostKey", u"sftp"_s, false, kChanged, { false, kHostKey + kChanged } },
    { "HostKeyRuleComesFirst", u"sftp"_s, false, kBoth, { false, kHostKey + kBoth } },
    { "Publickey", u"sftp"_s, false, kPublickey, { false, kAuthFailed + kPublickey } },
    { "PermissionDeniedOtherwisePasses", u"sftp"_s, false, kDeniedOther, { false, kDeniedOther } },
    { "MessageType51",
        u"sftp"_s,
        false,
        u"ssh: unexpected message type 51"_s,
        { false, kRejected + u"ssh: unexpected message type 51"_s } },
    { "UnknownSftpTextPasses", u"sftp"_s, false, u"file does not exist"_s, { false, u"file does not exist"_s } },
};

TEST(ConnectionDiagnosisTest, RulesApplyInOrderToTheirTypesOnly)
{
    for (const RuleCase &c : kRuleCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConnectionDiagnosis::diagnose(c.type, { c.ok, c.message }), c.expected);
    }
}

TEST(ConnectionDiagnosisTest, HostileTextStaysExactlyAsReceivedAtTheEnd)
{
    // Aims at loopback so that the longest template is used, with its several substitutions. The
    // "%1 %2" would be swallowed if the raw text were joined before arg() ran; the quotes,
    // backslash, control character and tags would show any escaping or trimming.
    const QString hostile = u"dial tcp 127.0.0.1:2222: connect: connection refused \"q\" \\ %1 %2\n\t\x01<b>x</b>"_s;
    const Outcome shown = ConnectionDiagnosis::diagnose(u"sftp"_s, { false, hostile });
    EXPECT_TRUE(shown.message.endsWith(u"\n\nRaw error: "_s + hostile));
    // Shows that the odd tail does not stop the address from being read: the target ends after
    // 2222, before the colon that follows.
    EXPECT_TRUE(shown.message.startsWith(u"Nothing's listening on 127.0.0.1:2222.\n\n"_s));
}

// An empty target means the text names no usable dial address. The port is what portText() should
// read from the target, not from the whole text.
struct DialCase {
    const char *name;
    QString text;
    std::optional<QString> target;
    std::optional<QString> port;
};

const DialCase kDialCases[] = {
    { "Plain", u"x dial tcp 192.168.1.20:22: i/o timeout"_s, u"192.168.1.20:22"_s, u"22"_s },
    { "FirstOfTwo", u"dial tcp 10.0.0.1:21: a; dial tcp 10.0.0.2:22: b"_s, u"10.0.0.1:21"_s, u"21"_s },
    { "CaseSensitive", u"Dial TCP 10.0.0.1:21"_s, std::nullopt, std::nullopt },
    { "NoPort", u"dial tcp example.com: lookup failed"_s, std::nullopt, std::nullopt },
    { "Hostname", u"dial tcp  files.example:2022: refused"_s, u"files.example:2022"_s, u"2022"_s },
};

TEST(ConnectionDiagnosisTest, DialTargetsAndPorts)
{
    for (const DialCase &c : kDialCases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> target = ConnectionDiagnosis::dialTarget(c.text);
        EXPECT_EQ(target, c.target);
        // The port is read only from a target that was found, since dereferencing an empty
        // optional is undefined. A missing target has already been reported by the comparison
        // above.
        if (target) {
            EXPECT_EQ(ConnectionDiagnosis::portText(*target), c.port);
        }
    }
    // The port is the text after the last colon, returned as written with its sign, provided it
    // reads as a signed 64-bit number. 9223372036854775807 is the largest that fits and one more
    // is refused. There is no limit to real port numbers here. Spaces, a trailing newline, an
    // empty tail, no colon and non-ASCII digits give no port.
    const struct {
        QString text;
        std::optional<QString> port;
    } ports[] = {
        { u"h:+22"_s, u"+22"_s },
        { u"h:-1"_s, u"-1"_s },
        { u"a:b:9223372036854775807"_s, u"9223372036854775807"_s },
        { u"h:9223372036854775808"_s, std::nullopt },
        { u"h:22\n"_s, std::nullopt },
        { u"h: 22"_s, std::nullopt },
        { u"h:"_s, std::nullopt },
        { u"22"_s, std::nullopt },
        { u"h:٢٢"_s, std::nullopt },
    };
    for (const auto &p : ports) {
        SCOPED_TRACE(p.text.toStdString());
        EXPECT_EQ(ConnectionDiagnosis::portText(p.text), p.port);
    }
}

TEST(ConnectionDiagnosisTest, ExpressEndpointsAreRecognisedAndExplained)
{
    // The endpoint may be a full URL with its scheme. The upper-case spelling further down is not
    // recognised, so the match depends on letter case.
    EXPECT_TRUE(ConnectionDiagnosis::isExpressEndpoint(u"https://s3express-control.us-east-1.amazonaws.com"_s));
    EXPECT_FALSE(ConnectionDiagnosis::isExpressEndpoint(u"https://s3.us-east-1.amazonaws.com"_s));
    EXPECT_FALSE(ConnectionDiagnosis::isExpressEndpoint(u"S3EXPRESS-x"_s));
    // The endpoint is inserted into the explanation as given, and the outcome is a failure made
    // without any raw error. The parentheses around the expected Outcome keep the macro from
    // splitting it at the comma inside the braces.
    EXPECT_EQ(ConnectionDiagnosis::expressOutcome(u"s3express-usw2-az1.us-west-2.amazonaws.com"_s),
        (Outcome { false,
            u"S3 Express buckets can't be tested with a bare ListBuckets call — Express only exposes per-bucket "
            "virtual hosts on s3express-usw2-az1.us-west-2.amazonaws.com. Test by opening the bucket directly from "
            "the Tier window. Note: rclone v1.69 has known upload limitations with Express; for backups, classic S3 "
            "(no endpoint) is the recommended path."_s }));
}

} // namespace
