#pragma once

#include <functional>
#include <optional>

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include "Preferences/Views/NotificationsPane.h"

class DebugPushBlock;
class QLabel;
class QPushButton;

// The support diagnostics under the notifications switch: the Application ID and PIN with
// copy and rotation, then by Log Push state the targeting status with "Refresh manifest" and
// "Restart application", the consent card, or the push block with "Switch OFF". Redrawn
// whenever the fetcher, the logger or the PIN changes. Main thread.
class DiagnosticsSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiagnosticsSection)

public:
    enum class State { NotTargeted, ReadyToTurnOn, LogPushTargeted };

    DiagnosticsSection(NotificationsPane::Stores stores, QWidget *parent = nullptr);

    State state() const;
    QString pin() const;
    bool isRefreshingManifest() const;
    bool isDisablingLogPush() const;
    const std::optional<QString> &refreshNote() const;

    // Starts a refresh unless one runs.
    void refreshManifest();
    // Stores the new PIN, withdraws the consent and re-applies the manifest's targets.
    void rotatePIN();
    void switchOff();

    QLabel *applicationIDLabel() const;
    QLabel *pinLabel() const;
    QPushButton *copyIDButton() const;
    QPushButton *copyPINButton() const;
    QPushButton *rotateButton() const;
    QWidget *statusBlock() const;
    QLabel *statusTitle() const;
    QLabel *statusSentence() const;
    QLabel *manifestLine() const;
    QLabel *statusSymbol() const;
    QString statusSymbolName() const;
    QLabel *lastErrorLabel() const;
    QLabel *refreshNoteLabel() const;
    QPushButton *refreshButton() const;
    QPushButton *restartButton() const;
    QWidget *consentCard() const;
    QPushButton *continueButton() const;
    QPushButton *disableButton() const;
    DebugPushBlock *pushBlock() const;
    // The open rotate or restart alert; none when none is.
    QMessageBox *alert() const;

private:
    QWidget *makeIdBlock();
    QWidget *makeStatusBlock();
    QWidget *makeConsentCard();
    void showRotateAlert();
    void showRestartAlert();
    struct AlertText {
        QMessageBox::Icon icon;
        QString name;
        QString title;
        QString message;
        QString confirm;
    };
    void showAlert(const AlertText &text, std::function<void()> onConfirm);
    void render();

    NotificationsPane::Stores m_stores;
    QString m_pin;
    bool m_isRefreshingManifest = false;
    bool m_isDisablingLogPush = false;
    std::optional<QString> m_refreshNote;
    State m_state = State::NotTargeted;
    QString m_statusSymbolName;

    QLabel *m_id = nullptr;
    QLabel *m_pinLabel = nullptr;
    QPushButton *m_copyID = nullptr;
    QPushButton *m_copyPIN = nullptr;
    QPushButton *m_rotate = nullptr;
    QWidget *m_stateDivider = nullptr;
    QWidget *m_statusBlock = nullptr;
    QLabel *m_statusSymbol = nullptr;
    QLabel *m_statusTitle = nullptr;
    QLabel *m_statusSentence = nullptr;
    QLabel *m_manifestLine = nullptr;
    QLabel *m_lastError = nullptr;
    QLabel *m_refreshNoteLabel = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_restart = nullptr;
    QWidget *m_consentCard = nullptr;
    QPushButton *m_continue = nullptr;
    QPushButton *m_disable = nullptr;
    DebugPushBlock *m_pushBlock = nullptr;
    QMessageBox *m_alert = nullptr;
};
