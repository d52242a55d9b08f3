#pragma once

#include <QColor>
#include <QWidget>

#include "Service/ServiceHealth.h"
#include "Service/Views/ActionOutcome.h"

class QLabel;
class QPushButton;

// One health row: its light, the component's symbol and title, the status, the detail and,
// when the row offers a repair, a small button that runs it and shows "Done" for 1.5 s or
// "Failed" for 3.5 s. The pane hands it each refreshed copy of its row; the button's state
// (working, outcome) belongs to the view and survives those updates.
class ServiceRowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceRowView)

public:
    static constexpr int kDoneMs = 1500;
    static constexpr int kFailedMs = 3500;

    explicit ServiceRowView(const ServiceHealth::Row &row, QWidget *parent = nullptr);

    static QColor color(ServiceHealth::Light light);
    // A label of the pane's type: the system font at `points`, semibold or not, in the
    // primary or the secondary text colour.
    static QLabel *makeLabel(const QString &text, qreal points, bool semibold, bool secondary, QWidget *parent);

    const ServiceHealth::Row &row() const;
    void setRow(const ServiceHealth::Row &row);
    bool isWorking() const;
    ActionOutcome outcome() const;
    // The repair button; null while the row offers none.
    QPushButton *actionButton() const;

    // What pressing the button does: runs the row's action unless one is running.
    void runAction();

Q_SIGNALS:
    void stateChanged();

private:
    void render();
    void renderButton();

    ServiceHealth::Row m_row;
    bool m_isWorking = false;
    ActionOutcome m_outcome = ActionOutcome::Idle;
    QWidget *m_light = nullptr;
    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_button = nullptr;
};
