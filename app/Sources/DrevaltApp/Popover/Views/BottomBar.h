#pragma once

#include <QWidget>

#include "Popover/Views/ContentViewActions.h"

class PopoverButton;

// Log, Rules, Inspect, Help, then More and Quit.
class BottomBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BottomBar)

public:
    BottomBar(const ContentViewActions &actions, QWidget *parent = nullptr);

    PopoverButton *button(const QString &accessibleName) const;
    PopoverButton *moreButton() const;

signals:
    void moreRequested();

private:
    PopoverButton *add(const QString &symbol, const QString &title, const QString &tooltip, std::function<void()> action);

    ContentViewActions m_actions;
    QList<PopoverButton *> m_buttons;
    PopoverButton *m_more = nullptr;
};
