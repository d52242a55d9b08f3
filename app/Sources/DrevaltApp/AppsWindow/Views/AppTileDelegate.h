#pragma once

#include <QStyledItemDelegate>

// Paints one tile of the All Apps grid inside its cell: the icon (an offloaded app's faded,
// a busy tile's at 0.3), the location badge, the spinner of a busy tile, the name on at most
// two lines and the highlight or hover background. The tile's width comes from the view.
class AppTileDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppTileDelegate)

public:
    static constexpr int kIconSide = 64;
    static constexpr int kPadding = 8;
    static constexpr int kGap = 7;

    using QStyledItemDelegate::QStyledItemDelegate;

    void setTileWidth(int width) { m_tileWidth = width; }
    int tileWidth() const { return m_tileWidth; }
    int tileHeight(const QFont &font) const;
    // The tile's rectangle inside its cell: centred across, at the cell's top.
    QRect tileRect(const QRect &cell) const;
    // Where the spinner turns, in degrees; the view advances it while tiles are busy.
    void setSpinnerAngle(int degrees) { m_spinnerAngle = degrees; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_tileWidth = 104;
    int m_spinnerAngle = 0;
};

// A name set on at most `lines` lines of `width`, the last one cut with "…" when it does not fit.
QStringList wrappedName(const QString &name, const QFont &font, int width, int lines);
