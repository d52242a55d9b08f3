#include "JunkWindow/JunkCardRules.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>

#include "Platform/ByteCountFormatter.h"

using namespace Qt::StringLiterals;

namespace JunkCardRules
{

QString remainingLifetimeText(const QDateTime &expiresAt, const QDateTime &now)
{
    // Whole seconds as a 64-bit count: dates span at most 10,000 years, so nothing overflows.
    if (!expiresAt.isValid() || !now.isValid())
        return u"<1m"_s;
    const qint64 d = now.msecsTo(expiresAt) / 1000;
    if (d < 60)
        return u"<1m"_s;
    if (d < 3600)
        return QString::number(d / 60) + u'm';
    if (d < 86400)
        return QString::number(d / 3600) + u'h';
    return QString::number(d / 86400) + u'd';
}

QString kindSymbol(const JunkItem &item)
{
    if (item.isLink())
        return u"link"_s;
    switch (item.kind) {
    case JunkKind::Text:
        return u"text.alignleft"_s;
    case JunkKind::RichText:
        return u"textformat"_s;
    case JunkKind::Image:
        return u"photo"_s;
    case JunkKind::FileRef:
        return u"paperclip"_s;
    case JunkKind::FileGroup:
        return u"doc.on.doc"_s;
    }
    return u"text.alignleft"_s;
}

bool takesEdit(JunkKind kind)
{
    return kind == JunkKind::Text || kind == JunkKind::RichText || kind == JunkKind::Image;
}

bool showsSend(const JunkItem &item, bool assistantAvailable)
{
    return assistantAvailable && !item.plainText.isEmpty()
        && (item.kind == JunkKind::Text || item.kind == JunkKind::RichText);
}

bool awaitsReceive(const JunkItem &item)
{
    return item.ruzodaFileID.has_value() && item.fileRefPath.value_or(QString()).isEmpty();
}

QString transferWord(const JunkItem &item)
{
    return awaitsReceive(item) ? u"Receiving"_s : u"Sending"_s;
}

int transferPercent(double progress)
{
    if (!std::isfinite(progress))
        return 0;
    // Rounded from the decimal text so that 0.995 (stored just below) still reads 100.
    const double percent = QString::number(progress * 100, 'g', 15).toDouble();
    return static_cast<int>(std::clamp(std::round(percent), -1e9, 1e9));
}

QString progressText(const JunkItem &item)
{
    return transferWord(item) + u"… "_s + QString::number(transferPercent(item.ruzodaProgress)) + u'%';
}

QString receiveTitle(qint64 sizeBytes)
{
    if (sizeBytes < 1)
        return u"Receive"_s;
    return u"Receive ("_s + ByteCountFormatter().string(sizeBytes) + u')';
}

FileCheck checkFile(const QString &path)
{
    const JunkItem::LinkTarget link = JunkItem::resolvedLinkTarget(path);
    switch (link.kind) {
    case JunkItem::LinkTarget::Kind::Resolved:
        return { FileCheck::Status::Moved, link.path };
    case JunkItem::LinkTarget::Kind::Broken:
        return { FileCheck::Status::Missing, path };
    case JunkItem::LinkTarget::Kind::NotALink:
        break;
    }
    // Not a link: present when its attributes can be read (an unreadable folder on the way
    // hides it, and it counts as missing).
    const QFileInfo info(path);
    return { !path.isEmpty() && info.exists() ? FileCheck::Status::Present : FileCheck::Status::Missing, path };
}

JunkTTL selectedLifetime(double ttlSeconds)
{
    return JunkTTL::nearest(ttlSeconds);
}

PinPill pinPill(bool pinned)
{
    return pinned ? PinPill { u"Unpin"_s, u"pin.slash"_s } : PinPill { u"Pin to top"_s, u"pin"_s };
}

double springProgress(double seconds)
{
    return springProgress(seconds, 0.28, 0.55);
}

double springProgress(double seconds, double response, double dampingFraction)
{
    if (seconds <= 0)
        return 0;
    // An underdamped spring released from rest: its natural frequency from the response.
    const double omega = 2 * M_PI / response;
    const double damped = omega * std::sqrt(1 - dampingFraction * dampingFraction);
    const double decay = std::exp(-dampingFraction * omega * seconds);
    return 1 - decay * (std::cos(damped * seconds) + dampingFraction * omega / damped * std::sin(damped * seconds));
}

double easeOutProgress(double fraction)
{
    // The standard ease-out curve, a cubic Bezier with control points (0, 0) and (0.58, 1):
    // x(u) rises monotonically, so u is found by bisection and y(u) returned.
    if (fraction <= 0)
        return 0;
    if (fraction >= 1)
        return 1;
    const auto along = [](double control, double u) { return 3 * (1 - u) * u * u * control + u * u * u; };
    double low = 0;
    double high = 1;
    for (int step = 0; step < 40; ++step) {
        const double mid = (low + high) / 2;
        (along(0.58, mid) < fraction ? low : high) = mid;
    }
    return along(1, (low + high) / 2);
}

} // namespace JunkCardRules
