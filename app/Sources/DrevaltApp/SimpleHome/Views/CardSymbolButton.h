#pragma once

#include <QAbstractButton>
#include <QColor>

// A plain symbol button of the home screen's bubbles: the symbol centred on an optional
// filled circle, the whole square taking clicks, the pointing-hand cursor over it.
class CardSymbolButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardSymbolButton)

public:
    struct Look {
        QString symbol;
        double symbolSize = 11.5;
        QColor colour;
        // The clickable square's side.
        double side = 26;
        // No fill: no circle.
        QColor circle;
    };

    CardSymbolButton(const Look &look, const QString &help, QWidget *parent = nullptr);

    const Look &look() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};
