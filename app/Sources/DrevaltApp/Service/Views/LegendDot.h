#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// One entry of the services pane's legend: a filled 8-point dot in its colour, then its label
// in small secondary text.
class LegendDot final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LegendDot)

public:
    LegendDot(const QColor &color, const QString &label, QWidget *parent = nullptr);

    QColor color() const;
    QString label() const;

private:
    QColor m_color;
    QString m_label;
};
