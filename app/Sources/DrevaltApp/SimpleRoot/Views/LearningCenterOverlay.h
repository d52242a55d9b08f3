#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class LearningCenterPanel;

// The layer over the simple window's content that holds the open Learning Center panel: a
// click anywhere outside the panel asks to close it. Hidden while no panel is open; the
// panel is its child and goes with it.
class LearningCenterOverlay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LearningCenterOverlay)

public:
    explicit LearningCenterOverlay(QWidget *parent = nullptr);

    // Shows `panel` (taken over) at `topLeft`; any earlier one is deleted.
    void present(LearningCenterPanel *panel, QPointF topLeft);
    void move(QPointF topLeft);
    void dismiss();
    LearningCenterPanel *panel() const;

Q_SIGNALS:
    void outsideClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<LearningCenterPanel> m_panel;
};
