// Whether a remembered cloud folder can still be listed, before a pair with it is restored.
#include <QtConcurrentRun>

#include "Cloud/RcloneClient.h"
#include "Platform/StrictUtf8.h"
#include "Foundation/UserPerceivedLength.h"
#include "TwoPane/TwoPaneWindowModel.h"

using namespace Qt::StringLiterals;

// Checks in the background whether rclone can list a cloud folder, and turns a failure into one
// short reason. Known error texts are matched first; otherwise the last line of the output is
// used, cut to a length limit. Output that isn't valid UTF-8 becomes empty text and so ends in the
// general message.
QString TwoPaneWindowModel::probeFailureReason(const QByteArray &standardError)
{
    const QString text = decodeStrictUtf8(standardError).value_or(QString()).trimmed();
    if (text.contains(u"directory not found"_s, Qt::CaseInsensitive))
        return u"folder no longer exists at this path"_s;
    if (text.contains(u"NoSuchBucket"_s, Qt::CaseInsensitive))
        return u"S3 bucket missing (check Edit Account → Bucket)"_s;
    if (text.contains(u"AccessDenied"_s, Qt::CaseInsensitive))
        return u"permission denied (IAM / token may have expired)"_s;
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    QString last = lines.isEmpty() ? text : lines.last();
    // Length and cut both count characters as a reader sees them, so an emoji or accented letter
    // isn't split.
    if (userPerceivedLength(last) > kProbeReasonLength)
        last = userPerceivedPrefix(last, kProbeReasonLength) + u'…';
    if (last.isEmpty())
        return u"rclone refused the listing"_s;
    return last;
}

// An empty result means the folder can be listed; a string is the reason it can't. The task
// captures only the target, by value, so it doesn't depend on the window staying alive.
QFuture<std::optional<QString>> TwoPaneWindowModel::rcloneProbe(const QString &target)
{
    return QtConcurrent::run([target]() -> std::optional<QString> {
        const std::optional<QString> rclone = RcloneClient::locateRclone();
        if (!rclone)
            return u"rclone isn't installed"_s;
        const RcloneRunResult result = RcloneClient::runNow(
            *rclone, { u"lsd"_s, target, u"--max-depth"_s, u"1"_s }, std::nullopt, kProbeTimeLimitSeconds);
        if (!result.launchError.isEmpty())
            return u"rclone failed to launch: "_s + result.launchError;
        if (result.ok)
            return std::nullopt;
        return probeFailureReason(result.standardError.toUtf8());
    });
}
