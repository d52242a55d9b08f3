#include "ScopedEnvironment.h"

#include <QFile>

// Through Qt's calls only: they hold the lock Qt's own readers take, and Qt threads read the
// environment as they start (a bare setenv() could move the table under one and crash it).

ScopedEnvironment::~ScopedEnvironment()
{
    restore();
}

void ScopedEnvironment::restore()
{
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name.c_str(), QByteArray::fromStdString(*value));
        else
            qunsetenv(name.c_str());
    }
    m_saved.clear();
}

void ScopedEnvironment::set(const char *name, const QString &value)
{
    remember(name);
    qputenv(name, QFile::encodeName(value));
}

void ScopedEnvironment::unset(const char *name)
{
    remember(name);
    qunsetenv(name);
}

void ScopedEnvironment::remember(const char *name)
{
    if (m_saved.contains(name))
        return;
    m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name).toStdString()) : std::nullopt;
}
