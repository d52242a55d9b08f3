#include "Remotes/AvailabilityZone.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

bool looksLikeAvailabilityZoneID(const QString &text)
{
    // Anchored at both ends of the whole text ("$" would also take a trailing line feed).
    static const QRegularExpression kZone(QRegularExpression::anchoredPattern(u"[a-z][a-z0-9]+-az[0-9][a-z]?"_s),
        QRegularExpression::CaseInsensitiveOption);
    return kZone.match(text).hasMatch();
}
