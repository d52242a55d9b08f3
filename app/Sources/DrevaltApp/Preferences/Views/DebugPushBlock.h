#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "Preferences/Views/NotificationsPane.h"

class DebugConsentSheet;
class QLabel;
class QLineEdit;
class QPushButton;

// Log Push mode's block: what is captured, the note and "Push debug logs" (which only opens
// the consent sheet; the sheet's "Agree & push" uploads), "Switch OFF" and the last push's
// receipt or failure. Main thread.
class DebugPushBlock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DebugPushBlock)

public:
    // The outcome of the last push.
    struct DebugFeedback {
        enum class Kind { Uploaded, Failed };
        Kind kind = Kind::Failed;
        QString logID;
        qint64 sizeBytes = 0;
        // As the service wrote it.
        QString expiresAt;
        QString message;
        bool operator==(const DebugFeedback &) const = default;
    };

    DebugPushBlock(NotificationsPane::Stores stores, QWidget *parent = nullptr);

    bool isUploading() const;
    const std::optional<DebugFeedback> &uploadFeedback() const;
    void setDisabling(bool disabling);
    void render();

    // Resets the three confirmations and opens the sheet.
    void openConsentSheet();
    // Uploads the capture with the note, unless a push runs.
    void push();

    QLineEdit *noteField() const;
    QPushButton *pushButton() const;
    QPushButton *switchOffButton() const;
    QLabel *capturingLabel() const;
    QWidget *resultRow() const;
    QLabel *resultTitle() const;
    QLabel *resultLogID() const;
    QLabel *resultRetention() const;
    QLabel *failureLabel() const;
    // None while the sheet is closed.
    DebugConsentSheet *consentSheet() const;

signals:
    void switchOffClicked();

private:
    NotificationsPane::Stores m_stores;
    bool m_isUploading = false;
    bool m_isDisabling = false;
    std::optional<DebugFeedback> m_feedback;

    QLabel *m_recordSymbol = nullptr;
    QLabel *m_capturing = nullptr;
    QLineEdit *m_note = nullptr;
    QPushButton *m_push = nullptr;
    QPushButton *m_switchOff = nullptr;
    QWidget *m_result = nullptr;
    QWidget *m_success = nullptr;
    QLabel *m_resultTitle = nullptr;
    QLabel *m_logID = nullptr;
    QLabel *m_retention = nullptr;
    QWidget *m_failure = nullptr;
    QLabel *m_failureText = nullptr;
    DebugConsentSheet *m_sheet = nullptr;
};
