#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "Service/ServiceHealth.h"

class QLabel;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;
class ServiceRowView;

// The preferences tab with the live health of every background component: a heading with
// the three-colour legend, when the rows were last refreshed, a refresh button and one row
// per health row. While on screen it refreshes the rows every 5 s; off screen, never. Row
// views are kept by the row's id, so a row's button state survives each refresh.
class ServicesPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServicesPane)

public:
    static constexpr int kRefreshIntervalMs = 5000;
    static constexpr int kRefreshToleranceMs = 1000;
    static constexpr int kSpinMs = 350;

    explicit ServicesPane(ServiceHealth &health, QWidget *parent = nullptr);
    ~ServicesPane() override;

    // The running refresh timer; null while the pane is off screen.
    QTimer *refreshTimer() const;
    bool isSpinning() const;
    QToolButton *refreshButton() const;
    // The view of the row with this id; null when the list holds none.
    ServiceRowView *rowView(ServiceHealth::ServiceID id) const;
    QString refreshedText() const;

    // The refresh button's press.
    void refreshNow();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeHeader();
    void rebuildRows();
    void renderRefreshed();
    void setSpinAngle(qreal degrees);

    ServiceHealth &m_health;
    QTimer *m_refreshTimer = nullptr;
    bool m_isSpinning = false;
    QLabel *m_refreshed = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QVariantAnimation *m_spin = nullptr;
    QVBoxLayout *m_list = nullptr;
    QHash<int, QPointer<ServiceRowView>> m_rowViews;
    QList<QWidget *> m_dividers;
};
