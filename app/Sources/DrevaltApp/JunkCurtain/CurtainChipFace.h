#pragma once

#include <QString>

#include "Junk/JunkItem.h"

// The words and numbers a curtain chip shows for a scrap, apart from its drawing.
namespace CurtainChipFace
{

// Lines of a text scrap shown before the rest is cut.
constexpr int kTextLines = 5;

// A file a paired device offered and has not sent yet: a click asks for it instead of copying.
bool isOfferedFile(const JunkItem &item);
// The transfer's share in whole per cent: outside 0 to 1 (NaN counting as 0) held at the
// nearer bound, halves rounded away from zero.
int percent(double progress);
// "Receiving 13%" for an offered file, "Sending 40%" otherwise.
QString transferCaption(const JunkItem &item);
// "3 files": the count has no singular form.
QString fileCountText(const JunkItem &item);
// The first two members' names joined by ", ".
QString firstFileNames(const JunkItem &item);
// A file scrap's name: its name, else its text.
QString fileName(const JunkItem &item);
// The first kTextLines lines of `text`.
QString firstLines(const QString &text);

} // namespace CurtainChipFace
