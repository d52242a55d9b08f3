#include "Foundation/ShellQuote.h"

using namespace Qt::StringLiterals;

QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u"'"_s + quoted + u"'"_s;
}

QString shellDoubleQuoted(QString text)
{
    text.replace(u'\\', u"\\\\"_s);
    text.replace(u'"', u"\\\""_s);
    text.replace(u'$', u"\\$"_s);
    text.replace(u'`', u"\\`"_s);
    return text;
}
