#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "Engagement/LearningItem.h"
#include "Foundation/AppNotification.h"

class EngagementStore;
class LearningItemCard;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The Learning Center: a speech bubble listing the store's learning content in sections by
// category (those holding a highlight first), each item as a card. Its host places it (420
// points wide), points its beak at the button, caps its height, closes it and performs the
// actions chosen on its cards; the panel itself changes nothing in the store.
class LearningCenterPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LearningCenterPanel)

public:
    static constexpr int kWidth = 420;
    static constexpr double kArrowHeight = 11;
    static constexpr double kArrowWidth = 22;
    static constexpr double kCornerRadius = 16;

    using ActionHandler = std::function<void(const NotifAction &)>;

    struct Section {
        QString name;
        QList<LearningItem> items;
    };
    // Items grouped by exact category, each group by sort_order (stable), the groups holding
    // a highlight first, then by their first item's sort_order.
    static QList<Section> sections(const QList<LearningItem> &content);

    LearningCenterPanel(EngagementStore &engagement,
        std::optional<QString> focusID,
        double beakOffset,
        double maximumHeight,
        std::function<void()> close,
        ActionHandler handler,
        QWidget *parent = nullptr);
    ~LearningCenterPanel() override;

    const std::optional<QString> &focusID() const;
    // From the panel's left edge.
    double beakOffset() const;
    double maximumPanelHeight() const;

    // The item to bring to the top of the list; none leaves the list where it is.
    void setFocusID(const std::optional<QString> &id);
    void setPlacement(double beakOffset, double maximumHeight);

    QToolButton *closeButton() const;
    // Null while the content is empty.
    QScrollArea *list() const;
    // The section titles and the cards, in display order.
    QStringList sectionTitles() const;
    QList<LearningItemCard *> cards() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void fitHeight();
    void scheduleScrollToFocus();
    void scrollToFocus();
    QWidget *makeHeader();
    QWidget *makeEmptyState();

    EngagementStore &m_engagement;
    std::optional<QString> m_focusID;
    double m_beakOffset;
    double m_maximumHeight;
    std::function<void()> m_close;
    ActionHandler m_handler;
    QColor m_gradientTop;
    QColor m_gradientBottom;
    QColor m_accent;
    QVBoxLayout *m_layout;
    QWidget *m_header;
    QToolButton *m_closeButton = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_list = nullptr;
    QStringList m_sectionTitles;
    QList<LearningItemCard *> m_cards;
};
