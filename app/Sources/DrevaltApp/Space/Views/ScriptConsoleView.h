#pragma once

#include <functional>

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class Spinner;

// The console sheet of a long script run: a header with the run's state, its output in a
// monospaced pane that follows the end, a footer with the outcome, a copy button and
// Hide/Close (also on Return). It keeps no state of its own: each owner draws its runner's
// state into it through show().
class ScriptConsoleView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptConsoleView)

public:
    // What the sheet shows at one moment.
    struct Look {
        bool running = false;
        QString icon; // a symbol; unused while running (the spinner shows)
        QColor iconTint;
        QString title;
        QString subtitle; // empty: none
        QString output;
        QString placeholder;
        QString note; // the running note, wrapping
        QString status; // the outcome line; empty: none
        QString statusIcon;
        QColor statusTint;
    };

    // The tints of the states.
    static inline const QColor kGreen { 0x34, 0xc7, 0x59 };
    static inline const QColor kRed { 0xff, 0x3b, 0x30 };
    static inline const QColor kAccent { 0x00, 0x7a, 0xff };

    ScriptConsoleView(std::function<void()> onCancel, std::function<void()> onClose, QString bottomAnchorID,
        QWidget *parent = nullptr);
    ~ScriptConsoleView() override;

    const Look &look() const
    {
        return m_look;
    }
    QString bottomAnchorID() const
    {
        return m_bottomAnchorID;
    }
    // The text the pane holds now, and whether its newest line is in view.
    QString consoleText() const;
    bool isScrolledToEnd() const;
    QPushButton *closeButton() const
    {
        return m_close;
    }
    QPushButton *cancelButton() const
    {
        return m_cancel;
    }
    QToolButton *copyButton() const
    {
        return m_copy;
    }
    // The subtitle as drawn: one line, shortened in the middle to its width.
    QString shownSubtitle() const;

protected:
    void show(const Look &look);
    // The ended states: the green seal and its status line, or the red triangle and the
    // failure line.
    static void markCompleted(Look &look, const QString &title, const QString &status);
    static void markFailed(Look &look, const QString &title);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void copyOutput();
    void elideSubtitle();

    std::function<void()> m_onClose;
    QString m_bottomAnchorID;
    Look m_look;
    QLabel *m_icon = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_cancel = nullptr;
    QPlainTextEdit *m_console = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_copy = nullptr;
    QPushButton *m_close = nullptr;
};
