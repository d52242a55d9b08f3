#pragma once

#include <QColor>
#include <QWidget>

// A symbol centred in a square, on a disc of its own colour when `discAlpha` is above 0.
class CardSymbol final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardSymbol)

public:
    CardSymbol(const QString &symbol, double symbolSize, const QColor &colour, double discAlpha, int side, QWidget *parent = nullptr);

    const QString &symbol() const;
    const QColor &colour() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    double m_symbolSize;
    QColor m_colour;
    double m_discAlpha;
};
