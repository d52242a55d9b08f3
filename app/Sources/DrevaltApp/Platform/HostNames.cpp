#include "Platform/HostNames.h"

#include <unistd.h>

#include <QFile>

#include "Platform/TestHooks.h"

#include <limits.h>

using namespace Qt::StringLiterals;

namespace
{

// machine-info is an environment-style file: KEY=value, the value optionally
// quoted, with backslash escapes inside double quotes.
QString unquoteEnvironmentValue(QStringView raw)
{
    raw = raw.trimmed();
    if (raw.size() >= 2 && raw.front() == u'\'' && raw.back() == u'\'')
        return raw.sliced(1, raw.size() - 2).toString();
    if (raw.size() >= 2 && raw.front() == u'"' && raw.back() == u'"') {
        raw = raw.sliced(1, raw.size() - 2);
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == u'\\' && i + 1 < raw.size())
                ++i;
            value.append(raw[i]);
        }
        return value;
    }
    return raw.toString();
}

QString prettyHostName()
{
    QFile file(u"/etc/machine-info"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u"PRETTY_HOSTNAME="))
            return unquoteEnvironmentValue(line.sliced(16));
    }
    return {};
}

QString kernelHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromUtf8(name);
}

} // namespace

namespace HostNames
{

QString computerName()
{
    if (const std::optional<QString> hooked = TestHooks::computerName())
        return *hooked;
    const QString pretty = prettyHostName();
    return pretty.isEmpty() ? kernelHostName() : pretty;
}

QString localHostName()
{
    const QString name = kernelHostName();
    return name.section(u'.', 0, 0);
}

} // namespace HostNames
