#pragma once

#include <QAbstractButton>

#include "Popover/PopoverStatusRules.h"

// A banner at the top of the popover: one button over the whole row, a leading symbol in the
// banner's colour, a title over a one-line subtitle and a trailing symbol, on the banner's
// colour at 18 %.
class TopBanner final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopBanner)

public:
    struct Look {
        QColor colour;
        QString symbol;
        QString title;
        QString subtitle;
        QString trailingSymbol;
        QString tooltip;
    };

    TopBanner(Look look, QWidget *parent = nullptr);

    const Look &look() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};
