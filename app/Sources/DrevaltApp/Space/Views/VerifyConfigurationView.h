#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include "Space/VerifyConfigurationModel.h"

class CheckRowMotion;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QProgressBar;

// One row of the check: status mark, title, subtitle, detail, toast and the repairs it offers.
// A destructive repair asks first, in a message box.
class CheckRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckRow)

public:
    using OnAction = std::function<void(const VerifyConfigurationModel::CheckAction &)>;
    CheckRow(OnAction onAction, QWidget *parent = nullptr);
    ~CheckRow() override;

    void display(const VerifyConfigurationModel::Check &check, const std::optional<QString> &toast);
    const VerifyConfigurationModel::Check &check() const { return m_check; }
    const std::optional<VerifyConfigurationModel::CheckAction> &pendingConfirmation() const { return m_pending; }
    const CheckRowMotion &motion() const { return *m_motion; }

    static QColor colour(VerifyConfigurationModel::Tint tint);
    static QString symbol(VerifyConfigurationModel::CheckStatus::Kind kind);

private:
    void press(const VerifyConfigurationModel::CheckAction &action);
    void confirm(const VerifyConfigurationModel::CheckAction &action);

    OnAction m_onAction;
    VerifyConfigurationModel::Check m_check;
    std::optional<VerifyConfigurationModel::CheckAction> m_pending;
    QLabel *m_mark = nullptr;
    QProgressBar *m_spinner = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_working = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_detail = nullptr;
    QWidget *m_toastRow = nullptr;
    QLabel *m_toast = nullptr;
    QVBoxLayout *m_buttons = nullptr;
    CheckRowMotion *m_motion = nullptr;
};

// The check's window content: summary header with "Re-scan" and "Fix all", one row per check,
// and the footer. Its first showing starts a sweep; later showings start nothing. What it shows
// lives in the model; whether the sweep ran lives in its session, which a window that makes its
// view anew hands each new view.
class VerifyConfigurationView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VerifyConfigurationView)

public:
    struct Session {
        bool didAutoScan = false;
    };

    explicit VerifyConfigurationView(VerifyConfigurationModel &model, QWidget *parent = nullptr);
    VerifyConfigurationView(
        VerifyConfigurationModel &model, std::shared_ptr<Session> session, QWidget *parent = nullptr);
    ~VerifyConfigurationView() override;

    VerifyConfigurationModel &model() const { return m_model; }
    bool didAutoScan() const { return m_session->didAutoScan; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    VerifyConfigurationModel &m_model;
    std::shared_ptr<Session> m_session;
    QLabel *m_badge = nullptr;
    QLabel *m_summary = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_rescan = nullptr;
    QPushButton *m_fixAll = nullptr;
    QList<CheckRow *> m_rows;
};
