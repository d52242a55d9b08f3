#pragma once

#include <array>

#include <QDialog>
#include <QPointer>

#include "Assistant/CareRecords.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class SmartCareRunner;

// The care run's sheet: six fixed step rows, a progress bar and line while a run goes on, the
// result with a short fade once it is done. It only follows the shared runner: closing it
// never stops, pauses or resets a run, and reopening it shows the run where it is.
//
// It starts a run only when the user presses its "Run Quillo": opened for confirmation with
// the runner idle or done, it shows the plan's rows pending, says that nothing has changed yet
// and which steps delete for good, and waits.
class SimpleSmartCareSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleSmartCareSheet)

public:
    enum class Opening {
        // Shows the runner as it is (a run the user's own control has just started, or any
        // earlier one).
        Follow,
        // Asks first when no run is in progress: nothing runs until "Run Quillo" is pressed.
        Confirm,
    };

    static constexpr int kWidth = 470;
    static constexpr int kHeight = 480;
    static constexpr int kFadeMs = 250;

    SimpleSmartCareSheet(SmartPlan plan, SmartCareRunner &runner, Opening opening, QWidget *parent = nullptr);
    ~SimpleSmartCareSheet() override;

    // Waiting for the user's "Run Quillo".
    bool isConfirming() const;
    // What the sheet shows now, as the user reads it.
    QString stageLine() const;
    QString progressLine() const;
    QString resultText() const;
    QString buttonText() const;
    int progressValue() const;
    int progressMaximum() const;
    // Per displayed row: "done", "current", "pending" or "not needed".
    QStringList rowStates() const;
    bool resultShown() const;

    // The six rows, in order, with their titles.
    static const std::array<std::pair<CareStep, QString>, 6> &displayedSteps();

Q_SIGNALS:
    // The user pressed "Run Quillo" and a run started.
    void runStarted();

private:
    struct Row {
        QLabel *icon = nullptr;
        QLabel *title = nullptr;
        QLabel *tag = nullptr;
        QString state;
    };

    void build();
    void showState();
    void setRow(Row &row, const QString &title, const QString &state);
    void runPressed();

    SmartPlan m_plan;
    QPointer<SmartCareRunner> m_runner;
    bool m_confirming = false;
    bool m_resultShown = false;

    QLabel *m_stageLine = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_doneLabel = nullptr;
    QLabel *m_resultText = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_progressLine = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_run = nullptr;
    QPushButton *m_done = nullptr;
    std::array<Row, 6> m_rows;
};
