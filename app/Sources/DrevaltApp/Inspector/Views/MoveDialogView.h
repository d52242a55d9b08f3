#pragma once

#include <QDialog>
#include <QPointer>

class MoveDialogModel;
class MoveStatsBar;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// A move's progress dialog: header with the state mark, title and subtitle; the statistics
// bar; the log, appended as it grows without moving the user's scroll position; and the
// footer with Cancel (while running) or the result line, and Hide (running) or Close. It only
// reads its model and calls its cancel; Hide, Close and Escape emit closeRequested.
class MoveDialogView : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveDialogView)

public:
    struct Texts {
        QString runningTitle;
        QString succeededTitle;
        QString failedTitle;
        QString succeededLine;
        QString failedLine;
        QString partlyLinkedLine; // a failure after the source began to be replaced by links
    };

    enum class State { Running, Succeeded, NotCompleted };

    MoveDialogView(MoveDialogModel &model, const Texts &texts, QWidget *parent = nullptr);

    MoveDialogModel *model() const;
    State state() const;
    QString title() const;
    QString subtitle() const;
    QString resultLine() const; // empty while running
    QPlainTextEdit *log() const;
    MoveStatsBar *statsBar() const;
    QPushButton *cancelButton() const;
    QPushButton *dismissButton() const;

    void reject() override;

Q_SIGNALS:
    void closeRequested();

private:
    void refresh();

    QPointer<MoveDialogModel> m_model;
    Texts m_texts;
    QString m_shownLog;
    QStackedWidget *m_mark = nullptr;
    QLabel *m_doneMark = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    MoveStatsBar *m_stats = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_result = nullptr;
    QPushButton *m_dismiss = nullptr;
};
