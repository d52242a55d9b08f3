#include "Platform/LibraryFunctions.h"

LibraryFunctions::LibraryFunctions(const QString &name, int major)
    : m_library(name, major)
    , m_complete(m_library.load())
{
}

bool LibraryFunctions::complete() const
{
    return m_complete;
}

QString LibraryFunctions::errorString() const
{
    return m_library.errorString();
}
