#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

class PressBounceStyle;

// A plain button of the simple window's header: an optional symbol and an optional text on a
// capsule that shows only when `fill` is set, bouncing when pressed. Tab buttons, the Learning
// Center button and the More button.
class SimpleHeaderButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleHeaderButton)

public:
    struct Look {
        QString symbol;
        int symbolSize = 15;
        QFont font;
        QColor foreground;
        // The capsule; an invalid colour draws none.
        QColor fill;
        // The yellow mark at the top-trailing corner.
        bool dot = false;
        int paddingX = 8;
        int paddingY = 4;
        int spacing = 5;
    };

    explicit SimpleHeaderButton(QWidget *parent = nullptr);

    void setLook(const Look &look);
    const Look &look() const;
    bool isHovered() const;
    const PressBounceStyle &bounce() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Look m_look;
    bool m_hovered = false;
    PressBounceStyle *m_bounce = nullptr;
};
