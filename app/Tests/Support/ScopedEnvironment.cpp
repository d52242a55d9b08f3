#include "ScopedEnvironment.h"

#include <cstdlib>

#include <QFile>

ScopedEnvironment::~ScopedEnvironment()
{
    restore();
}

void ScopedEnvironment::restore()
{
    for (const auto &[name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    m_saved.clear();
}

void ScopedEnvironment::set(const char *name, const QString &value)
{
    remember(name);
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}

void ScopedEnvironment::unset(const char *name)
{
    remember(name);
    ::unsetenv(name);
}

void ScopedEnvironment::remember(const char *name)
{
    if (m_saved.contains(name))
        return;
    const char *old = std::getenv(name);
    m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
}
