/*
 * Supplies the wording of the account screens as functions that return literals, some with values
 * filled in, and keeps no state. The removal texts depend on how many transfers are affected: zero
 * selects a plain wording, anything else one with a count or a shortened list. The connection test
 * texts are paragraphs or lines that ConnectionDiagnosis puts together into one message. Commands
 * and backticks inside them are part of what the user sees.
 */
#include "Remotes/AccountTexts.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace
{

// A path of 47 characters loses its first 3 and comes out as 45, the ellipsis included. The tail
// must stay below the limit, or the index computed in shortenedPath would go negative.
constexpr int kWholePathLimit = 47;
constexpr int kPathTail = 44;
// Transfers named one by one; the rest are summed up as a count.
constexpr qsizetype kListedJobs = 8;

// The grapheme boundaries of `text`, so an accented letter or a flag counts as one character
// and is never cut in two.
QList<qsizetype> graphemeStarts(const QString &text)
{
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder stands at 0 and moves before it reports, so 0 is not in the list, and the end of
    // the text is left out too: "abc" gives 1 and 2.
    for (qsizetype at = finder.toNextBoundary(); at >= 0 && at < text.size(); at = finder.toNextBoundary())
        starts.append(at);
    return starts;
}

// A count of 0 would also get the "s", but the callers handle 0 before they come here.
QString plural(qsizetype count)
{
    return count == 1 ? QString() : u"s"_s;
}

} // namespace

namespace AccountTexts
{

QString noAccountsTitle()
{
    return u"No accounts yet"_s;
}

QString noAccountsDetail()
{
    return u"Add a Google Drive, Google Photos, or other cloud account to use as a transfer source or destination."_s;
}

QString addCloudAccount()
{
    return u"Add Cloud Account"_s;
}

QString rcloneFirstNote()
{
    return u"rclone must be installed first — see banner above"_s;
}

QString selectPlaceholder()
{
    return u"Select a remote to view details"_s;
}

QString nameLabel()
{
    return u"Name"_s;
}

QString typeLabel()
{
    return u"Type"_s;
}

QString pathLabel()
{
    return u"Path"_s;
}

QString testConnection()
{
    return u"Test connection"_s;
}

QString edit()
{
    return u"Edit"_s;
}

QString remove()
{
    return u"Remove"_s;
}

QString cancel()
{
    return u"Cancel"_s;
}

QString accountPath(const QString &name)
{
    return name + u':';
}

QString removeConfirmationTitle(const QString &name, qsizetype affected)
{
    if (affected == 0)
        return u"Remove “%1”?"_s.arg(name);
    // Both values go in with one call, which replaces the markers in a single pass, so a name that
    // itself contains "%2" stays as it is. Chained arg calls would put the count into the name.
    return u"“%1” is used by %2 transfer%3"_s.arg(name, QString::number(affected), plural(affected));
}

QString removeConfirmationMessage(const QList<std::pair<QString, QString>> &jobs)
{
    if (jobs.isEmpty())
        return u"This deletes the connection for this account. Your data in the cloud is not affected — you can "
               "re-add the account later."_s;
    QStringList lines;
    // Ten jobs give eight bullet lines and then "…and 2 more"; exactly eight give no closing line.
    // Each side is shortened separately, so a long source does not hide the destination.
    for (qsizetype i = 0; i < std::min(jobs.size(), kListedJobs); ++i)
        lines.append(u"•  "_s + shortenedPath(jobs[i].first) + u"  →  "_s + shortenedPath(jobs[i].second));
    QString listed = lines.join(u'\n');
    if (jobs.size() > kListedJobs)
        listed += u"\n…and %1 more"_s.arg(jobs.size() - kListedJobs);
    return u"These transfers use this account and will be removed too:\n"_s + listed
        + u"\n\nYour cloud data is not affected — you can re-add the account later."_s;
}

// Says on the button itself that transfers go with the account: 0 gives "Remove", 1 gives "Remove
// account + 1 link", 3 gives "Remove account + 3 links".
QString removeButtonTitle(qsizetype affected)
{
    if (affected == 0)
        return u"Remove"_s;
    return u"Remove account + %1 link%2"_s.arg(QString::number(affected), plural(affected));
}

QString shortenedPath(const QString &path)
{
    // For 50 characters starts holds 49 entries, and index 50 - 44 - 1 = 5 is where character 6
    // begins. That leaves characters 6 to 49, which are 44.
    const QList<qsizetype> starts = graphemeStarts(path);
    // The plus one stands for the character at 0, which starts leaves out. An empty path has no
    // such character and would otherwise count as one.
    const qsizetype characters = path.isEmpty() ? 0 : starts.size() + 1;
    if (characters < kWholePathLimit)
        return path;
    // starts[k - 1] begins character k (character 0 begins at 0).
    return u"…"_s + path.mid(starts[characters - kPathTail - 1]);
}

QString removalFailed(const QString &name)
{
    return u"Couldn't remove “%1” — its transfers were kept."_s.arg(name);
}

QString copyError()
{
    return u"Copy error"_s;
}

QString copied()
{
    return u"Copied"_s;
}

QString rawError(const QString &raw)
{
    // Appended unchanged, so the tool's own words stay readable below the explanation.
    return u"Raw error: "_s + raw;
}

QString expressTestNote(const QString &endpoint)
{
    return u"S3 Express buckets can't be tested with a bare ListBuckets call — Express only exposes per-bucket "
           "virtual hosts on %1. Test by opening the bucket directly from the Tier window. Note: rclone v1.69 has "
           "known upload limitations with Express; for backups, classic S3 (no endpoint) is the recommended path."_s
               .arg(endpoint);
}

QString s3ScopedPolicy()
{
    // Goes with an outcome that counts as passed, unlike the other explanations here, so it
    // confirms the login before it gives advice.
    return u"Authenticated. IAM policy is correctly scoped — it grants access to your bucket(s) but deliberately not "
           "the global \"list every bucket in this account\" action. Open the bucket directly from the Tier window to "
           "verify reads and writes end-to-end. (Velmora's Test connection uses the global list; if you'd rather it "
           "always pass, add s3:ListAllMyBuckets to your IAM policy on Resource:\"*\" — but the more conservative "
           "scope you have now is the right shape for backup workloads.)"_s;
}

QString refusedRemote(const QString &target, const QString &protocolWord)
{
    // The protocol word arrives as "SSH" or "FTP"; the sentence itself adds "server" after it.
    return u"Nothing's listening on %1. The %2 server is either not running, listening on a different port than you "
           "configured, or blocked by a firewall between this Mac and the server."_s.arg(target, protocolWord);
}

QString refusedLoopbackLead(const QString &target)
{
    // Opens the loopback message; the advice follows in separate paragraphs, because a refused
    // local port has other likely causes than a remote one.
    return u"Nothing's listening on %1."_s.arg(target);
}

QString refusedLoopbackPort(const QString &port)
{
    // Only the configured port is filled in, and it is "?" when the diagnosis could not read one.
    // The Docker mapping is a fixed example.
    return u"Velmora is configured to connect on port %1; if your server runs on a different host port (Docker `-p "
           "2222:22` style mapping is the usual cause), open Edit and change the Port field to match."_s.arg(port);
}

QString refusedLoopbackDocker()
{
    return u"**Docker container?** Run `docker ps` and check the PORTS column. A mapping like `0.0.0.0:2222->22/tcp` "
           "means the server is reachable at `127.0.0.1:2222`, not `:22`."_s;
}

QString refusedLoopbackFtpHint(const QString &port)
{
    return u"**Local FTP daemon?** Start it (most Macs don't run one by default); confirm with `nc -zv 127.0.0.1 %1`."_s
        .arg(port);
}

QString refusedLoopbackReachable(const QString &hostPort)
{
    // The caller passes host and port separated by a space, since nc takes them as two arguments.
    return u"**Check it's reachable:** `nc -zv %1` should print `succeeded`."_s.arg(hostPort);
}

QString unreachable(const QString &target, const QString &protocolWord)
{
    return u"Couldn't reach %1 — the network connection didn't complete (no route or timed out). Check the host is "
           "online and that no firewall is silently dropping packets between this Mac and the %2 server."_s.arg(
               target, protocolWord);
}

QString hostKeyChanged()
{
    return u"The SSH host key for this server has changed since it was first trusted. This is either a benign server "
           "reinstall or a man-in-the-middle attempt — verify with the server admin before clearing the known-hosts "
           "entry."_s;
}

QString authenticationRejectedLead()
{
    return u"Authentication rejected by the SSH server. Check that:"_s;
}

QStringList authenticationRejectedChecks()
{
    // Each item brings its own bullet, because the caller only joins them with line feeds.
    // Neighbouring literals without a comma between them form one item, so a stray comma would
    // split a bullet in two.
    return {
        u"• **Username** matches what the server expects (case-sensitive)."_s,
        u"• **Password** is the current one. If the password contains special characters (`#`, `$`, `!`, `@`), "
        "verify it copied correctly."_s,
        u"• The server allows the **auth method** you chose. Run `sudo sshd -T | grep -i auth` on the server (or "
        "check the container's sshd_config) — if `PasswordAuthentication no` is set you'll need Private-key auth "
        "instead."_s,
        u"• The username isn't blocked by **AllowUsers** / **DenyUsers** / **AllowGroups** in sshd_config."_s,
    };
}

QString authenticationRejectedSanityCheck()
{
    // The command is a sample: port 22 and user@host are literal and not taken from the account.
    return u"Sanity-check from Terminal: `sftp -P 22 user@host` — if that prompts for password and works, the "
           "credentials are right and Velmora's stored value is stale (re-enter via Edit)."_s;
}

QString authenticationFailed()
{
    // The shorter text for a "permission denied" answer; the checklist goes with the other
    // rejections.
    return u"Authentication failed. Check the username, password / key, and that the user is allowed by sshd's "
           "AllowUsers / AllowGroups rules on the server."_s;
}

QString regionWarningTitle()
{
    return u"This remote's region looks invalid"_s;
}

QString regionWarningText(const QString &region, const QString &regionalHost, const QString &suggested)
{
    // The caller works out all three values: the setting as it stands, the host name that results
    // from it and the region to use instead. Nothing is derived or checked here.
    return u"Current value `%1` is an AWS Availability Zone ID, not a region — so rclone is trying to resolve `%2`, "
           "which doesn't exist. The canonical region for that AZ is `%3`."_s.arg(region, regionalHost, suggested);
}

QString patchingRegion()
{
    return u"Patching rclone.conf…"_s;
}

QString useSuggestedRegion(const QString &suggested)
{
    return u"Use %1 and retest"_s.arg(suggested);
}

QString patchRegionFailed(const QString &output)
{
    return u"Couldn't patch region: "_s + output;
}

QString expressWarningTitle()
{
    return u"S3 Express One Zone — upload not supported"_s;
}

QString expressWarningText()
{
    return u"This remote points at an S3 Express endpoint. rclone v1.69 can list Express buckets but can't upload — "
           "the AWS SDK it bundles sends Content-MD5 headers Express rejects. For backup workloads we recommend "
           "classic S3 (cheaper, multi-AZ durable, works with every rclone operation). Express is designed for "
           "sub-millisecond latency next to compute, not for backup."_s;
}

QString storageClassesLink()
{
    return u"S3 storage classes"_s;
}

QString bucketWarningTitle()
{
    return u"Bucket not set — transfers will fail"_s;
}

QString bucketWarningText(const QString &name)
{
    // Only the account name is filled in; the host in angle brackets is literal text. rclone takes
    // the first path part after the colon as the bucket, which is why a path without one ends in
    // NoSuchBucket.
    return u"This remote was added before Velmora v2.2.2 (when bucket persistence shipped) or saved without a bucket. "
           "S3 has no default-bucket field — every rclone path is `bucket/key` — so without a bucket here, Velmora "
           "sends `%1:VELM-<host>/…` and rclone reads VELM-<host> as the bucket name. Result: NoSuchBucket on every "
           "upload."_s.arg(name);
}

QString editBucket()
{
    return u"Edit bucket…"_s;
}

} // namespace AccountTexts
