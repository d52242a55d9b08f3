#pragma once

#include <functional>

#include <QWidget>

// Claims right-button presses over its parent while enabled and calls a closure; left
// clicks, wheel and hover reach the widgets beneath as if it were not there, and no context
// menu appears over a claimed press. Covers its parent and follows its size.
class RightClickCatcher final : public QWidget
{
    Q_OBJECT

public:
    RightClickCatcher(QWidget *parent, std::function<void()> onRightClick);
    ~RightClickCatcher() override;

    bool isCatching() const;
    void setCatching(bool enabled);
    void setOnRightClick(std::function<void()> onRightClick);

    // Whether this catcher claims a right-button event at `global` in `window`.
    bool claims(const QWidget *window, const QPoint &global) const;
    void fire();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_enabled = true;
    std::function<void()> m_onRightClick;
};
