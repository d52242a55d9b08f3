#pragma once

#include <QColor>
#include <QIconEngine>
#include <QList>
#include <QPixmap>
#include <QString>

// A symbol as an icon, drawn at whatever size it is asked for rather than kept as a set of
// pixmaps: hundreds of icons live in windows kept after close, each set a few dozen kilobytes.
// Only the last few pixmaps asked for are kept, for the repaints of a button or row (one size,
// in a mode or two).
class SymbolIconEngine final : public QIconEngine
{
public:
    SymbolIconEngine(QString name, QColor tint);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    // The sizes toolbars, lists and menus ask for; any other is drawn as well.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

private:
    // The square drawing for `size` device pixels, in `mode` as the style shows it.
    QPixmap drawn(const QSize &size, QIcon::Mode mode, qreal scale);

    const QString m_name;
    const QColor m_tint;
    struct Drawn {
        QPixmap image;
        QIcon::Mode mode = QIcon::Normal;
    };
    // The most recently asked for first.
    QList<Drawn> m_drawn;
};
