#pragma once

#include <functional>
#include <map>

#include <QPointer>
#include <QWidget>

#include "SimpleRoot/SimpleTabModel.h"

class LearningCenterOverlay;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class SimpleHeaderButton;

// The simple window's content at its design width: the header bar (icon, name, the centred
// tab bar, the Learning Center and More buttons), a divider and the shown tab's view, with
// the Learning Center layer over all of it.
class SimpleRootContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleRootContent)

public:
    static constexpr int kDesignWidth = 1120;

    using TabViewFactory = std::function<QWidget *(SimpleTab)>;

    SimpleRootContent(SimpleTabModel &tabs, TabViewFactory makeTabView, QWidget *parent = nullptr);

    // The tab bar and the tab's view, after a change of the selection or of the offered tabs.
    void refreshTabs();
    // The Learning Center button's look: open, and whether content is unseen.
    void setLearningState(bool open, bool unseen);

    SimpleHeaderButton *tabButton(SimpleTab tab) const;
    SimpleHeaderButton *learningButton() const;
    SimpleHeaderButton *moreButton() const;
    QWidget *tabView() const;
    LearningCenterOverlay *learningOverlay() const;
    // The Learning Center button's rectangle in this widget's coordinates.
    QRectF learningAnchor() const;

Q_SIGNALS:
    void learningClicked();
    void moreClicked();
    // The size changed: the Learning Center panel is placed again.
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildTabBar(const std::vector<SimpleTab> &tabs);
    void restyleTabButton(SimpleTab tab);
    void restyleMoreButton();
    void placeTabBar();

    SimpleTabModel &m_tabs;
    TabViewFactory m_makeTabView;
    QWidget *m_header = nullptr;
    QWidget *m_tabBar = nullptr;
    QHBoxLayout *m_tabBarLayout = nullptr;
    std::map<SimpleTab, SimpleHeaderButton *> m_tabButtons;
    std::vector<SimpleTab> m_barTabs;
    std::optional<SimpleTab> m_hoveredTab;
    SimpleHeaderButton *m_learning = nullptr;
    SimpleHeaderButton *m_more = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_tabView;
    std::optional<SimpleTab> m_viewTab;
    LearningCenterOverlay *m_overlay = nullptr;
};
