#pragma once

#include <optional>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "JunkCurtain/CurtainScrollEnds.h"

class EdgeAutoScroll;
class QPropertyAnimation;
class QScrollArea;
class CurtainScrollIndicator;

// The scroll container of the curtain's chips: one axis, no scroll bars, a fade with a chevron
// badge at each end while more lies beyond it, the edge auto-scroll, and the chip of a newly
// focused scrap brought to the middle over 0.28 s. Chips are found among the content's
// descendants by their "junkScrapID" property.
class CurtainScroll final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFocusMs = 280;
    static constexpr int kIndicatorDepth = 44;
    static constexpr auto kScrapIDProperty = "junkScrapID";

    CurtainScroll(Qt::Orientation axis, QWidget *content, QWidget *parent = nullptr);

    Qt::Orientation axis() const;
    QScrollArea *area() const;
    EdgeAutoScroll *autoScroll() const;
    QWidget *content() const;

    double offset() const;
    double contentLength() const;
    double viewportLength() const;
    CurtainScrollEnds ends() const;
    // Both badges, for tests and screenshots: the back and the forward one.
    QWidget *backIndicator() const;
    QWidget *forwardIndicator() const;
    bool focusScrollRunning() const;

    std::optional<QUuid> focusID() const;
    // Centres the chip of a new, non-empty id; the same id again, none, or an id no chip has
    // moves nothing.
    void setFocusID(const std::optional<QUuid> &id);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshEnds();
    void placeIndicators();

    Qt::Orientation m_axis;
    QScrollArea *m_area;
    EdgeAutoScroll *m_autoScroll;
    CurtainScrollIndicator *m_back;
    CurtainScrollIndicator *m_forward;
    QPropertyAnimation *m_focusScroll;
    std::optional<QUuid> m_focusID;
};
