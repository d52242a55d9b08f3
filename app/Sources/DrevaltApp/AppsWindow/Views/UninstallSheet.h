#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QSet>
#include <QUuid>

#include "AppCatalogue/AppUninstaller.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class Spinner;

// The window-modal sheet that lists what an uninstall moves to the Trash: the bundle and the
// leftovers with their paths and sizes, tickable but for the bundle, and the space to be freed;
// then the run's progress line, and at the end its result with a single Close. It removes
// nothing: it edits the selection it is given and reports its two buttons.
class UninstallSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallSheet)

public:
    static constexpr int kWidth = 520;
    static constexpr int kListMaxHeight = 280;

    struct Inputs {
        QSet<QUuid> selection;
        bool isRemoving = false;
        std::optional<QString> progressText;
        std::optional<QString> resultText;
    };

    UninstallSheet(AppUninstaller::Plan plan,
        std::function<void(QSet<QUuid>)> setSelection,
        std::function<void()> onCancel,
        std::function<void()> onConfirm,
        QWidget *parent);

    // Redraws from the owner's state.
    void update(const Inputs &inputs);
    const AppUninstaller::Plan &plan() const { return m_plan; }
    // Ticked items with every bundle item.
    static qint64 bytesToFree(const AppUninstaller::Plan &plan, const QSet<QUuid> &selection);

    QToolButton *checkBox(const QUuid &itemID) const;
    QLabel *estimateLabel() const { return m_estimate; }
    QLabel *progressLabel() const { return m_progressText; }
    QLabel *resultLabel() const { return m_resultText; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *closeButton() const { return m_close; }
    QScrollArea *list() const { return m_list; }

    void reject() override;

private:
    QWidget *makeRow(const AppUninstaller::Item &item, QWidget *parent);
    void toggle(const AppUninstaller::Item &item);

    AppUninstaller::Plan m_plan;
    std::function<void(QSet<QUuid>)> m_setSelection;
    std::function<void()> m_onCancel;
    Inputs m_inputs;
    std::vector<std::pair<QUuid, QToolButton *>> m_checks;
    QScrollArea *m_list = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QWidget *m_result = nullptr;
    QLabel *m_resultText = nullptr;
    QLabel *m_estimate = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_close = nullptr;
    Spinner *m_confirmSpinner = nullptr;
    QLabel *m_confirmText = nullptr;
};
