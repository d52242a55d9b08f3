#pragma once

#include <optional>

#include <QString>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

// The log window's content: the end of the service's log, read again every 2 seconds while
// the window is on screen. The file is read on a worker thread, from its end, so a log of
// any size costs one tail's worth per tick and the window never waits on the disk. Once its
// window is released while hidden the laid-out document goes; the next show lays out the text
// it kept again, where the user had scrolled, before the first read.
class LogWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogWindowView)

public:
    explicit LogWindowView(QWidget *parent = nullptr);

    // "~/.velmora/velmora.log" in the current home.
    static QString logPath();

    // The text of the last reload; empty for an empty log (the area then shows "(log empty)").
    QString text() const;
    bool autoScroll() const;
    int maxLines() const;
    bool isPolling() const;
    // A read has started and not yet come back.
    bool isReloading() const;
    // Reads started since the view was built.
    int readsStarted() const;

    void reload();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startPolling();
    void stopPolling();
    void showText(const QString &text);
    void scrollToBottom();
    void releaseDocument();

    QString m_text;
    QTimer m_timer;
    QCheckBox *m_autoScroll = nullptr;
    QComboBox *m_lines = nullptr;
    QPlainTextEdit *m_area = nullptr;
    bool m_reloading = false;
    // Where the text was scrolled to when the document went; none while it is laid out.
    std::optional<int> m_releasedAt;
    int m_readsStarted = 0;
};
