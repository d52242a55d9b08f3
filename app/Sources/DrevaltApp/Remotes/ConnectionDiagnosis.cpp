/*
 * Turns the raw output of a failed connection test into an explanation with advice, by searching
 * it for known phrases. diagnose tries the S3 rule first and then the SFTP and FTP rules; whatever
 * matches none of them comes back unchanged. The rules run from network faults to login faults,
 * and the first match decides. Apart from the S3 policy case, an explained failure stays a failure
 * and ends with the raw text.
 */
#include "Remotes/ConnectionDiagnosis.h"

#include <QRegularExpression>
#include <QStringList>

#include "Platform/PlatformTexts.h"
#include "Remotes/AccountTexts.h"

using namespace Qt::StringLiterals;

namespace ConnectionDiagnosis
{

namespace
{

QString paragraphs(const QStringList &parts)
{
    return parts.join(u"\n\n"_s);
}

// Compares by exact case, so the text must already be lower case and the needles written that way.
bool containsAny(const QString &lower, std::initializer_list<QStringView> needles)
{
    for (QStringView needle : needles) {
        if (lower.contains(needle))
            return true;
    }
    return false;
}

// Every type but "sftp" gives "FTP"; the caller has already let through only these two.
QString protocolWord(const QString &type)
{
    return type == u"sftp"_s ? u"SSH"_s : u"FTP"_s;
}

QString refusedMessage(const QString &type, const QString &raw)
{
    const std::optional<QString> target = dialTarget(raw);
    const QString shown = target.value_or(u"the target host"_s);
    // The fallback wording names no loopback address, so the local advice is given only when a
    // dialled target was found.
    const bool loopback = shown.contains(u"127.0.0.1"_s) || shown.contains(u"localhost"_s) || shown.contains(u"::1"_s);
    if (!loopback)
        return paragraphs({ AccountTexts::refusedRemote(shown, protocolWord(type)), AccountTexts::rawError(raw) });
    const std::optional<QString> port = target ? portText(*target) : std::nullopt;
    const QString localHint = type == u"sftp"_s ? PlatformTexts::localSshServerHintText()
                                                : AccountTexts::refusedLoopbackFtpHint(port.value_or(u"21"_s));
    QString hostPort = shown;
    hostPort.replace(u':', u' ');
    return paragraphs({ AccountTexts::refusedLoopbackLead(shown),
        AccountTexts::refusedLoopbackPort(port.value_or(u"?"_s)),
        AccountTexts::refusedLoopbackDocker(),
        localHint,
        AccountTexts::refusedLoopbackReachable(hostPort),
        AccountTexts::rawError(raw) });
}

QString authenticationRejected(const QString &raw)
{
    return paragraphs({ AccountTexts::authenticationRejectedLead(),
        AccountTexts::authenticationRejectedChecks().join(u'\n'),
        AccountTexts::authenticationRejectedSanityCheck(),
        AccountTexts::rawError(raw) });
}

} // namespace

Outcome diagnoseS3TestFailure(const QString &type, bool ok, const QString &message)
{
    // A denied bucket listing still shows that the keys were accepted, so the outcome turns into a
    // pass. The action name must match in its exact case, the error code in any case.
    if (type == u"s3"_s && !ok && message.contains(u"s3:ListAllMyBuckets"_s)
        && message.toLower().contains(u"accessdenied"_s))
        return { true, AccountTexts::s3ScopedPolicy() };
    return { ok, message };
}

Outcome diagnoseSFTPOrFTPTestFailure(const QString &type, bool ok, const QString &message)
{
    const bool sftp = type == u"sftp"_s;
    if (ok || (!sftp && type != u"ftp"_s))
        return { ok, message };
    const QString &raw = message;
    const QString lower = raw.toLower();
    if (lower.contains(u"connection refused"_s))
        return { false, refusedMessage(type, raw) };
    if (containsAny(lower, { u"no route to host", u"i/o timeout" })) {
        const QString target = dialTarget(raw).value_or(u"the target"_s);
        return { false,
            paragraphs({ AccountTexts::unreachable(target, protocolWord(type)), AccountTexts::rawError(raw) }) };
    }
    // The phrases below come from SSH, so an FTP failure keeps its raw message from here on.
    if (!sftp)
        return { ok, message };
    // rclone words a changed known-hosts key "knownhosts: key mismatch", without "host key".
    if ((lower.contains(u"host key"_s) && containsAny(lower, { u"changed", u"mismatch" }))
        || lower.contains(u"knownhosts: key mismatch"_s))
        return { false, paragraphs({ AccountTexts::hostKeyChanged(), AccountTexts::rawError(raw) }) };
    if (containsAny(lower,
            { u"unexpected message type 51",
                u"unexpected message type 60",
                u"all configured authentication methods failed",
                u"no supported methods remain",
                u"no auth method" }))
        return { false, authenticationRejected(raw) };
    // "Permission denied" alone can also concern a file; only together with a login method does it
    // count as a rejected login.
    if (lower.contains(u"permission denied"_s) && containsAny(lower, { u"publickey", u"password" }))
        return { false, paragraphs({ AccountTexts::authenticationFailed(), AccountTexts::rawError(raw) }) };
    return { ok, message };
}

Outcome diagnose(const QString &type, const Outcome &tested)
{
    const Outcome s3 = diagnoseS3TestFailure(type, tested.ok, tested.message);
    // A changed outcome means the S3 rule applied. It returns its input untouched otherwise, and
    // the next rules start from the original result.
    if (s3 != tested)
        return s3;
    return diagnoseSFTPOrFTPTestFailure(type, tested.ok, tested.message);
}

std::optional<QString> dialTarget(const QString &text)
{
    // The host part may contain blanks, so the match can hold more words than the address. Its
    // last word is taken: "dial tcp nas:22: connect: connection refused" matches up to "nas:22"
    // and gives just that.
    static const QRegularExpression kDial(u"dial tcp6?\\s+([^:]+:\\d+)"_s);
    const QRegularExpressionMatch match = kDial.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    static const QRegularExpression kBlanks(u"\\s+"_s);
    const QStringList pieces = match.captured(0).split(kBlanks, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? std::nullopt : std::optional(pieces.last());
}

std::optional<QString> portText(const QString &hostPort)
{
    // The last colon separates the port: "nas:2222" gives "2222", and a text without a colon gives
    // none.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QString port = hostPort.mid(colon + 1);
    // Unlike "$", "\z" does not accept a line feed at the end. A sign is allowed and kept in the
    // result.
    static const QRegularExpression kWhole(u"\\A[+-]?[0-9]+\\z"_s);
    bool fits = false;
    if (!kWhole.match(port).hasMatch())
        return std::nullopt;
    // Rejects only what overflows 64 bits; "99999" passes, as there is no check of the port range.
    port.toLongLong(&fits);
    return fits ? std::optional(port) : std::nullopt;
}

Outcome expressOutcome(const QString &endpoint)
{
    // No test runs for this outcome: it is a failure whose message explains why a listing cannot
    // work.
    return { false, AccountTexts::expressTestNote(endpoint) };
}

bool isExpressEndpoint(const QString &endpoint)
{
    // Matches anywhere in the text, with or without a scheme in front, but only in lower case.
    return endpoint.contains(u"s3express-"_s);
}

} // namespace ConnectionDiagnosis
