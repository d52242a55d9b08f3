#include "Platform/Views/SymbolIconEngine.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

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
    if (!m_last.isNull() && m_lastMode == mode && m_last.width() == side && m_last.devicePixelRatio() == scale)
        return m_last;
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
    image.setDevicePixelRatio(scale);
    m_last = image;
    m_lastMode = mode;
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
    return new SymbolIconEngine(m_name, m_tint);
}

QString SymbolIconEngine::key() const
{
    return u"SymbolIconEngine"_s;
}
