/*
 * Paints the lines from top to bottom into an image in memory and saves it; text beyond the edges
 * is clipped, not wrapped.
 */
#include "RenderedScreenshot.h"

#include <QFont>
#include <QImage>
#include <QPainter>

using namespace Qt::StringLiterals;

bool renderScreenshot(const QString &path, const QStringList &lines, QSize size, int pixelSize)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = pixelSize * 3;
    for (const QString &line : lines) {
        painter.drawText(pixelSize * 2, y, line);
        // Multiplying before dividing keeps the integer step exact: 28 gives 49.
        y += pixelSize * 7 / 4;
    }
    painter.end();
    return image.save(path, "PNG");
}
