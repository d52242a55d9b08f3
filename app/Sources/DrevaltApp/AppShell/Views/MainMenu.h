#pragma once

#include <functional>

#include <QList>
#include <QObject>

class QAction;
class QWidget;

// The application's main menu. A tray application on Linux has no menu bar, so its items
// are actions added to every window the application shows, with Ctrl for Command; the Edit
// items act on the focused widget.
class MainMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainMenu)

public:
    MainMenu(std::function<void()> openSettings, std::function<void()> quit, QObject *parent = nullptr);
    ~MainMenu() override;

    // "Settings…", "Quit Velmora", then the Edit items, in menu order.
    QList<QAction *> actions() const;

    // The Edit items' work on `widget`; false when it has no such operation.
    static bool pasteAsPlainText(QWidget *widget);
    static bool deleteSelection(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *add(const QString &text, const QKeySequence &key, std::function<void()> run);
    void addTo(QWidget *window) const;

    QList<QAction *> m_actions;
};
