#pragma once

#include <QString>

// Rewrites status lines, error messages and log excerpts for a non-technical reader: paths,
// error numbers, tool names and reverse-DNS identifiers become plain words. Pure and
// thread-safe.
QString plainLanguage(const QString &text);
