#pragma once

#include <QDateTime>
#include <QString>

namespace InternetDate
{

// ISO 8601 internet date and time in UTC to the second, e.g. 2025-01-02T03:04:05Z.
QString format(const QDateTime &time);

} // namespace InternetDate
