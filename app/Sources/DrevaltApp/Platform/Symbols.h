#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The application's symbol set: small SVG drawings of our own in Resources/symbols, looked
// up by the names the interface uses ("externaldrive.fill", "checkmark.circle.fill").
// A drawing paints its lines and glyphs in "@PRIMARY@" and any filled backdrop (the disc of
// a ".circle.fill") in "@SECONDARY@". A name with no drawing gets a visible fallback glyph,
// and a log line names it once.
namespace Symbols
{

// The drawing shown for a name the set lacks.
QString fallbackName();
// The folder the drawings are read from.
QString folder();
// Whether the set has a drawing of `name`.
bool has(const QString &name);
// Every name the set draws, sorted.
QStringList names();
// The SVG of `name` (or of the fallback) with its colours filled in, as "#rrggbb" or any
// SVG colour text. Empty only when the set itself is missing.
QByteArray svg(const QString &name, const QString &primary, const QString &secondary);

} // namespace Symbols
