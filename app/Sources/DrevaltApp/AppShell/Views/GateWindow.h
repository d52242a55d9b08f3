#pragma once

#include <functional>

#include <QSize>
#include <QString>
#include <QWidget>

// A window of the start-up gate chain: titled and closable only, of fixed size, centred and
// kept when closed. Its close handler stands for the window's delegate: it runs when the
// window closes while set, so an action clears it before closing the window itself.
class GateWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GateWindow)

public:
    GateWindow(const QString &title, QSize size, QWidget *content);

    QWidget *content() const;
    void setCloseHandler(std::function<void()> handler);
    // Closes without running the handler.
    void closeQuietly();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_content = nullptr;
    std::function<void()> m_closeHandler;
};
