#pragma once

#include <functional>

#include <QColor>
#include <QDateTime>
#include <QMargins>
#include <QWidget>

#include "Foundation/AppNotification.h"

class CareClock;
class FrameTicker;
class NotificationCenterStore;
class QScrollArea;
class QVBoxLayout;

// The bell's bubble on the home screen: a paper card with a beak pointing up at the bell that
// lists the notification centre's items by severity and calls into the centre for snooze,
// mark all read, remove and close. A row's action is marked seen and the bubble closed before
// `onAction` gets it. The outline and its glow breathe while the bubble is on screen. The
// widget is the card with room for its shadow around it; the host places the card.
class NotificationBubble final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationBubble)

public:
    using ActionHandler = std::function<void(const NotifAction &)>;

    static constexpr QMargins kShadowMargins { 24, 4, 24, 36 };
    static constexpr int kGlowPeriodMs = 1800;

    NotificationBubble(NotificationCenterStore &center, ActionHandler onAction, double maxListHeight,
        CareClock *clock = nullptr, QWidget *parent = nullptr);

    double maxListHeight() const;
    void setMaxListHeight(double height);
    // The card's height at its width with the list as it is now.
    int cardHeight() const;
    // The card, without its shadow, in the parent's coordinates.
    QRect cardGeometry() const;
    void setCardGeometry(const QRect &card);

    // What the header shows.
    QString headerSymbol() const;
    QColor headerColour() const;
    QString summaryText() const;
    QColor summaryColour() const;
    // The groups' titles as shown, in order; empty for the empty state.
    QStringList groupTitles() const;
    QScrollArea *list() const;
    // The outline's colour and the breathing's progress, 0 to 1.
    QColor outlineColour() const;
    double glow() const;
    const FrameTicker &ticker() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void rebuildHeader();
    QWidget *buildList();
    QWidget *buildEmptyState();
    void act(const AppNotification &item);
    void fitList();

    NotificationCenterStore &m_center;
    ActionHandler m_onAction;
    double m_maxListHeight = 0;
    CareClock &m_clock;
    FrameTicker *m_ticker = nullptr;
    QDateTime m_glowStart;
    double m_glow = 0;
    QWidget *m_header = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
    QString m_headerSymbol;
    QColor m_headerColour;
    QColor m_summaryColour;
    QStringList m_groupTitles;
    QList<AppNotification> m_shownItems;
    std::optional<QString> m_shownFlash;
    bool m_built = false;
};
