#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include "Popover/Views/MenuRowButtonStyle.h"
#include "Popover/Views/PressableButtonStyle.h"

class QVariantAnimation;

// A button of the popover that paints itself: a symbol (or a spinner while busy), a title and
// for the prominent kind a subtitle, on an optional rounded fill, with the pressable or the
// menu-row style over it. Painting creates no child widgets, so a button updates in place.
class PopoverButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopoverButton)

public:
    enum class Kind {
        Icon, // the symbol alone
        Label, // symbol and caption title at their natural width
        Tile, // symbol and caption title centred, filling the width, at least 28 high
        Prominent, // large symbol, title over subtitle, at least 44 high
        Wide, // symbol and headline title, leading, filling the width
        MenuRow, // title (and symbol) leading, menu-row style
    };

    PopoverButton(Kind kind, const QString &symbol, const QString &title, QWidget *parent = nullptr);

    Kind kind() const;
    QString symbol() const;
    void setSymbol(const QString &symbol);
    QString subtitle() const;
    void setSubtitle(const QString &subtitle);
    int symbolSize() const;
    void setSymbolSize(int pixels);
    void setTitleFont(const QFont &font);
    void setCornerRadius(double radius);

    // The fill behind the label (transparent: none) and the label's colour; without a
    // foreground of its own the label takes the style's colours.
    QColor background() const;
    QColor foreground() const;
    void setBackground(const QColor &colour);
    void setForeground(const QColor &colour);

    bool isBusy() const;
    void setBusy(bool busy);
    // The whole button's opacity (1, or 0.4 while dimmed for its state).
    double opacity() const;
    void setOpacity(double opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QVariantAnimation *animation(double seconds);
    void animate(QVariantAnimation *animation, double to);
    QSize contentSize() const;
    QMargins padding() const;
    QFont titleFont() const;
    QFont subtitleFont() const;

    Kind m_kind;
    QString m_symbol;
    QString m_subtitle;
    int m_symbolSize = 12;
    QFont m_titleFont;
    bool m_hasTitleFont = false;
    double m_cornerRadius = 6;
    QColor m_background = Qt::transparent;
    QColor m_foreground;
    bool m_busy = false;
    double m_opacity = 1;
    double m_hover = 0;
    double m_press = 0;
    double m_spin = 0;
    PressableButtonStyle m_pressable;
    MenuRowButtonStyle m_menuRow;
    QVariantAnimation *m_hoverAnimation = nullptr;
    QVariantAnimation *m_pressAnimation = nullptr;
    QVariantAnimation *m_spinAnimation = nullptr;
};
