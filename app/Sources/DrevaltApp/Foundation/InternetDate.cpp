#include "Foundation/InternetDate.h"

using namespace Qt::StringLiterals;

namespace InternetDate
{

QString format(const QDateTime &time)
{
    return time.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

} // namespace InternetDate
