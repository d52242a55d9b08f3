#pragma once

#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// One end's sign that more content lies beyond it: a dark fade from that end towards the
// middle with a round chevron badge in its middle. Fades in and out over 0.18 s and takes no
// input, so clicks and hover reach the chips beneath.
class CurtainScrollIndicator final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFadeMs = 180;

    // `edge` is the side the fade starts from: Qt::LeftEdge, RightEdge, TopEdge or BottomEdge.
    CurtainScrollIndicator(Qt::Edge edge, QWidget *parent = nullptr);

    QString chevron() const;
    // Shown or fading in.
    bool isOn() const;
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Edge m_edge;
    bool m_on = false;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_fade;
};
