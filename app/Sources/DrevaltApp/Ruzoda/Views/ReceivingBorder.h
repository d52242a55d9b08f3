#pragma once

#include <QVariantAnimation>
#include <QWidget>

// The border a scrap chip draws while its transfer runs: a rounded outline whose accent-coloured
// gradient turns once every 1.1 seconds for as long as it is shown. Lies over the chip and
// takes no input.
class ReceivingBorder final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTurnMs = 1100;
    static constexpr qreal kLineWidth = 2.5;
    static constexpr qreal kRadius = 8;

    explicit ReceivingBorder(QWidget *parent = nullptr);

    bool spinning() const;
    // The gradient's start angle now, in turns (0 to 1).
    qreal turn() const;
    const QVariantAnimation &animation() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_spinning = false;
    QVariantAnimation m_animation;
};
