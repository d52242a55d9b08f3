#pragma once

#include <QObject>

class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QWidget;

// How a check row changes on screen: "· working" fades in when the row starts checking,
// pulses while it checks and fades out when it is done; the detail fades in with the result;
// the toast slides in from the top with a fade and leaves the same way. Every change takes
// 0.2 s, easing out.
class CheckRowMotion final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckRowMotion)

public:
    static constexpr int kTransitionMs = 200;
    // One fade out and back in of the working label.
    static constexpr int kPulseMs = 1600;

    CheckRowMotion(QLabel *working, QWidget *detail, QWidget *toastRow, QObject *parent);

    void setWorking(bool on);
    // `changed`: the toast shown stays, with another text.
    void setToastShown(bool shown, bool changed);

    bool isWorking() const
    {
        return m_workingOn;
    }
    bool isToastShown() const
    {
        return m_toastOn;
    }
    double workingOpacity() const;
    double detailOpacity() const;
    double toastOpacity() const;

private:
    void toastFinished();

    QLabel *m_working;
    QWidget *m_toastRow;
    QGraphicsOpacityEffect *m_workingOpacity;
    QGraphicsOpacityEffect *m_detailOpacity;
    QGraphicsOpacityEffect *m_toastOpacity;
    QPropertyAnimation *m_workingFade;
    QPropertyAnimation *m_workingPulse;
    QPropertyAnimation *m_detailFade;
    QPropertyAnimation *m_toastFade;
    QPropertyAnimation *m_toastSlide;
    QParallelAnimationGroup *m_toastMove;
    bool m_workingOn = false;
    bool m_toastOn = false;
};
