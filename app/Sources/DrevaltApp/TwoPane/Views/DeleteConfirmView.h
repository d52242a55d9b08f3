#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QDialog>
#include <QFuture>

#include "TwoPane/DeleteChallenge.h"
#include "TwoPane/TwoPaneWindowModel.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The guard sheet of a permanent delete: type DELETE and solve a one-digit sum or difference,
// then the deletion runs, and the sheet shows its result until Close. Window-modal; Escape is
// Cancel while confirming, and nothing stops a deletion once it runs.
class DeleteConfirmView final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeleteConfirmView)

public:
    struct Phase {
        enum class Kind { Confirming, Deleting, Succeeded, Failed };
        Kind kind = Kind::Confirming;
        QString message;
        friend bool operator==(const Phase &, const Phase &) = default;
    };
    using DeleteAction = std::function<QFuture<std::pair<bool, QString>>()>;

    DeleteConfirmView(TwoPaneWindowModel::PendingDelete request,
        DeleteAction deleteAction,
        std::function<void(bool)> onFinished,
        std::function<void()> onDismiss,
        QWidget *parent);

    const TwoPaneWindowModel::PendingDelete &request() const;
    const Phase &phase() const;
    // None when the system's generator failed: then the delete never enables.
    const std::optional<DeleteChallenge> &challenge() const;
    bool canDelete() const;
    void confirmDelete();

    // The header's title and the noun's texts, by phase.
    static QString title(const Phase &phase, bool isDirectory);
    static QString warningText(const TwoPaneWindowModel::PendingDelete &request);

    // Escape and the close box: Cancel while confirming, Close on a result, nothing while deleting.
    void reject() override;

private:
    QWidget *makeConfirming();
    QWidget *makeDeleting();
    QWidget *makeResult();
    void rollChallenge();
    void runDelete();
    void refresh();

    TwoPaneWindowModel::PendingDelete m_request;
    DeleteAction m_deleteAction;
    std::function<void(bool)> m_onFinished;
    std::function<void()> m_onDismiss;
    std::optional<DeleteChallenge> m_challenge;
    Phase m_phase;
    bool m_dismissed = false;

    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_targetLabel = nullptr;
    QStackedWidget *m_phases = nullptr;
    QLineEdit *m_typed = nullptr;
    QLineEdit *m_answer = nullptr;
    QLabel *m_equation = nullptr;
    QPushButton *m_delete = nullptr;
    QLabel *m_resultSymbol = nullptr;
    QLabel *m_resultLabel = nullptr;
    QLabel *m_resultMessage = nullptr;
    QWidget *m_resultPanel = nullptr;
    QPushButton *m_close = nullptr;
};
