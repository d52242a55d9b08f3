/*
 * Derives a chip's captions from a scrap's fields without changing the scrap. transferCaption
 * builds on isOfferedFile for its verb and on percent for its number; the other functions stand
 * alone.
 */
#include "JunkCurtain/CurtainChipFace.h"

#include <algorithm>
#include <cmath>

#include <QObject>

using namespace Qt::StringLiterals;

namespace CurtainChipFace
{

bool isOfferedFile(const JunkItem &item)
{
    // A missing path and an empty one count alike.
    return item.ruzodaFileID.has_value() && item.fileRefPath.value_or(QString()).isEmpty();
}

int percent(double progress)
{
    // NaN is sorted out first because std::clamp would pass it on, and converting it to int is
    // undefined. A progress of 0.125 gives 12.5, shown as 13.
    const double held = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    return int(std::round(held * 100));
}

QString transferCaption(const JunkItem &item)
{
    const QString word = isOfferedFile(item) ? QObject::tr("Receiving") : QObject::tr("Sending");
    return word + u' ' + QString::number(percent(item.ruzodaProgress)) + u'%';
}

QString fileCountText(const JunkItem &item)
{
    return QString::number(item.fileCount()) + QObject::tr(" files");
}

QString firstFileNames(const JunkItem &item)
{
    QStringList names;
    for (const JunkFile &file : item.files.value_or(QList<JunkFile>())) {
        if (names.size() == 2)
            break;
        names.append(file.name);
    }
    return names.join(u", "_s);
}

QString fileName(const JunkItem &item)
{
    return item.fileRefName.value_or(item.plainText);
}

QString firstLines(const QString &text)
{
    // A bounded chip shows a few hundred characters at most; a huge scrap is never split whole.
    constexpr qsizetype kMaxChars = 1200;
    qsizetype end = 0;
    // `end` stays just past the last newline found. Text with fewer than kTextLines newlines, or
    // whose next one lies at 1200 or beyond, is cut by length instead.
    for (int line = 0; line < kTextLines; ++line) {
        const qsizetype next = text.indexOf(u'\n', end);
        if (next < 0 || next >= kMaxChars)
            return text.left(kMaxChars);
        end = next + 1;
    }
    // Leaves out the newline that closes the last line.
    return text.left(end - 1);
}

} // namespace CurtainChipFace
