#pragma once

#include <QAbstractButton>
#include <QDateTime>

class CareClock;
class FrameTicker;

// The care card's activity line: a pill with the status icon, the sentence and the log symbol.
// While busy it turns blue and a shine sweeps across it, in step with the clock alone; a tap
// is the button's click.
class ActivityPill final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityPill)

public:
    enum class Icon { Spinner, Checkmark, Warning };

    ActivityPill(CareClock &clock, QWidget *parent = nullptr);

    // `anyRunning`: some background kind runs; `needsLook`: the attention list is not empty;
    // `fastShine`: the care routine is at its running phase.
    void setState(const QString &text, bool busy, bool anyRunning, bool needsLook, bool fastShine);

    const QString &sentence() const;
    bool isBusy() const;
    Icon icon() const;
    // Whether frames are being drawn now (the spinner or the shine).
    bool isAnimating() const;

    // Where the shine's band starts, left of the pill's edge, at `at` on a pill `width` wide:
    // it sweeps from −0.3 W to 1.3 W once a period and jumps back.
    static double shineOffset(const QDateTime &at, double periodSeconds, double width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_busy = false;
    bool m_anyRunning = false;
    bool m_needsLook = false;
    bool m_fastShine = false;
    FrameTicker *m_ticker = nullptr;
    QDateTime m_frameAt;
};
