#include "Foundation/WebAddress.h"

#include <QUrl>

using namespace Qt::StringLiterals;

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s);
}
