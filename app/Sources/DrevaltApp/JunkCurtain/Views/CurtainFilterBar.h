#pragma once

#include <functional>

#include <QList>
#include <QMap>
#include <QWidget>

#include "Junk/JunkItem.h"
#include "JunkCurtain/CurtainFilters.h"
#include "JunkCurtain/JunkCurtain.h"

class CurtainFilterButton;

// The head of the curtain: a button per filter cycling off → showing only → hiding, "New
// note" and "Open the Zozi Zore". Writes only the two filter sets it is given (owned by the
// curtain view) and tells of each write; counts every scrap of the store, not the strip's.
class CurtainFilterBar final : public QWidget
{
    Q_OBJECT

public:
    CurtainFilterBar(JunkCurtain::Edge edge,
        JunkFilterSet &onlyFilters,
        JunkFilterSet &hiddenFilters,
        std::function<void()> onOpenWindow,
        std::function<void()> onNewNote,
        QWidget *parent = nullptr);

    // The whole store's scraps, for the counts.
    void setItems(const QList<JunkItem> &items);
    // Redraws every button from the sets and the counts.
    void refresh();

    CurtainFilterButton *button(JunkFilter filter) const;
    CurtainFilterButton *newNoteButton() const;
    CurtainFilterButton *openWindowButton() const;

Q_SIGNALS:
    void filtersChanged();

private:
    JunkCurtain::Edge m_edge;
    JunkFilterSet &m_only;
    JunkFilterSet &m_hidden;
    QList<JunkItem> m_items;
    QMap<JunkFilter, CurtainFilterButton *> m_buttons;
    CurtainFilterButton *m_newNote;
    CurtainFilterButton *m_openWindow;
};
