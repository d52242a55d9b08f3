#pragma once

#include <QWidget>

#include "Setup/Uninstaller.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class UninstallWizardModel;

// The uninstall wizard's running page: the phase with its indicator, the progress, the
// newest log lines and, when the run failed, its message.
class UninstallWorkingStep final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallWorkingStep)

public:
    static constexpr int kShownLogLines = 80;

    UninstallWorkingStep(UninstallWizardModel *model, QWidget *parent = nullptr);

    static QString phaseTitle(const Uninstaller::Phase &phase);
    // The newest kShownLogLines lines, joined by line feeds.
    static QString shownLog(const QStringList &log);

private:
    void refresh();

    UninstallWizardModel *m_model = nullptr;
    QLabel *m_indicator = nullptr;
    QLabel *m_title = nullptr;
    QProgressBar *m_progress = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QLabel *m_failure = nullptr;
    Uninstaller::Phase::Kind m_shownKind = Uninstaller::Phase::Kind::Idle;
};
