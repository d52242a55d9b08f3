/*
 * Renders a symbol on demand for QIcon and remembers the latest results. The two pixmap calls and
 * paint() all end in drawn(), which looks through m_drawn first and otherwise has SymbolImage draw
 * a square that the style then adapts to the mode. The on/off state is ignored throughout, so both
 * states look the same.
 */
#include "Platform/Views/SymbolIconEngine.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// Pixmaps an icon keeps: a button's normal and pressed or disabled looks, and one more size.
constexpr qsizetype kKeptPixmaps = 3;

} // namespace

SymbolIconEngine::SymbolIconEngine(QString name, QColor tint)
    : m_name(std::move(name))
    , m_tint(std::move(tint))
{
}

QSize SymbolIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    // Symbols are square: the largest square the size holds.
    const int side = std::min(size.width(), size.height());
    return { side, side };
}

QPixmap SymbolIconEngine::drawn(const QSize &size, QIcon::Mode mode, qreal scale)
{
    const int side = std::min(size.width(), size.height());
    if (side <= 0)
        return {};
    // A hit needs the same mode, pixel width and ratio. The name and tint are const, so they need
    // no place in the key.
    for (qsizetype i = 0; i < m_drawn.size(); ++i) {
        const Drawn &kept = m_drawn.at(i);
        if (kept.mode == mode && kept.image.width() == side && kept.image.devicePixelRatio() == scale) {
            // The move shifts the entries, so `kept` no longer names the hit; it is read back from
            // the front. Keeping hits there makes the last entry the least recently used, the one
            // dropped when a fourth look arrives.
            m_drawn.move(i, 0);
            return m_drawn.first().image;
        }
    }
    QPixmap image = SymbolImage::pixmap(m_name, QSize(side, side), m_tint);
    if (mode != QIcon::Normal) {
        // Disabled and selected looks come from the style, as for an icon made of pixmaps.
        if (QStyle *style = QApplication::style()) {
            QStyleOption option;
            option.palette = QApplication::palette();
            const QPixmap generated = style->generatedIconPixmap(mode, image, &option);
            if (!generated.isNull())
                image = generated;
        }
    }
    // Set after the style has had its turn, since its pixmap may carry another ratio and the
    // lookup above compares this one.
    image.setDevicePixelRatio(scale);
    m_drawn.prepend({ image, mode });
    if (m_drawn.size() > kKeptPixmaps)
        m_drawn.removeLast();
    return image;
}

QPixmap SymbolIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State)
{
    return drawn(size, mode, 1.0);
}

QPixmap SymbolIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    return drawn(size, mode, scale);
}

void SymbolIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize side = actualSize(rect.size(), mode, state);
    // A 30 x 20 rectangle at ratio 2 gives a side of 20, a 40 x 40 pixel drawing, and a target 5
    // to the right of the rectangle's left edge.
    const QPixmap image = drawn(side * scale, mode, scale);
    if (image.isNull())
        return;
    // Centred in the rectangle, as an icon of pixmaps paints.
    const QRect target(QPoint(rect.x() + (rect.width() - side.width()) / 2, rect.y() + (rect.height() - side.height()) / 2), side);
    painter->drawPixmap(target, image);
}

QList<QSize> SymbolIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    return { QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(64, 64) };
}

QIconEngine *SymbolIconEngine::clone() const
{
    // The copy starts with no kept pixmaps and draws its own.
    return new SymbolIconEngine(m_name, m_tint);
}

QString SymbolIconEngine::key() const
{
    return u"SymbolIconEngine"_s;
}
