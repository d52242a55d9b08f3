#pragma once

#include <QColor>
#include <QWidget>

class QTextLayout;

// Plain text that wraps onto as many lines as it needs at the width it is given, breaking
// inside a word only when the word alone is wider than that: a long title or body grows the
// bubble in height, never in width. Never read as markup.
class CardText final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardText)

public:
    CardText(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void setColour(const QColor &colour);
    void setAlignment(Qt::Alignment alignment);

    // Lays `layout`'s text out in lines no wider than `width`; the height the lines take.
    static double layOutLines(QTextLayout &layout, double width, Qt::Alignment alignment = Qt::AlignLeft);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_colour;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};
