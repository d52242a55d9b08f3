#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A small capsule label of a cleanup rule: 9-point bold text in its colour, either inside an
// outline (what the rule does) or on a faint fill of that colour (where it stands).
class RuleBadge final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleBadge)

public:
    enum class Style { Outlined, Filled };

    RuleBadge(const QString &text, const QColor &colour, Style style, QWidget *parent = nullptr);

    QString text() const;
    QColor colour() const;
    Style style() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_colour;
    Style m_style;
};
