#pragma once

#include <functional>

#include <QColor>
#include <QMargins>
#include <QWidget>

#include "SimpleHome/Views/CardBubbleShape.h"

class CardSymbol;
class CardSymbolButton;
class CardText;
class QLabel;

// A feature chip's explanation: a small card in the chip's colour with its symbol, title and
// text, and a Close button while it is pinned open; its tail points down at `tailX` from its
// leading edge. It places nothing itself: the host sets its width (250 points), position and
// tail. The widget is the bubble with room for its shadow around it.
class CardInfoBubble final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardInfoBubble)

public:
    static constexpr QMargins kShadowMargins { 20, 4, 20, 30 };

    explicit CardInfoBubble(QWidget *parent = nullptr);

    void setContent(const QString &symbol, const QColor &tint, const QString &title, const QString &text);
    // Pinned: opened by a click, so it offers Close.
    void setPinned(bool showsClose);
    void setOnClose(std::function<void()> onClose);
    void setTailX(double tailX);

    bool isPinned() const;
    double tailX() const;
    QString title() const;
    QString text() const;
    QColor tint() const;
    CardBubbleShape shape() const;
    // The bubble's height at `width` for its content.
    int bubbleHeightForWidth(int width) const;
    // The bubble, without its shadow, in the parent's coordinates.
    QRect bubbleGeometry() const;
    void setBubbleGeometry(const QRect &bubble);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint { 0, 122, 255 };
    double m_tailX = 0;
    bool m_pinned = false;
    std::function<void()> m_onClose;
    CardSymbol *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    CardText *m_text = nullptr;
    CardSymbolButton *m_close = nullptr;
    QString m_symbolName;
};
