#pragma once

#include <functional>

#include <QObject>

class QWidget;

// Tells its owner when a watched window is about to close (its close button, Escape or
// close()).
class CloseWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloseWatcher)

public:
    explicit CloseWatcher(std::function<void(QWidget *window)> willClose, QObject *parent = nullptr);
    ~CloseWatcher() override;

    void watch(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(QWidget *)> m_willClose;
};
