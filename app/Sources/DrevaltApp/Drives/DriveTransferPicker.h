#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "Drives/Drive.h"
#include "Drives/DriveRecords.h"
#include "Drives/DriveTransferPresentation.h"
#include "Drives/TransferCheck.h"
#include "Drives/TransferMode.h"

class DriveTransferModel;

// The drive transfer window's own state and operations: the service's drive list, the
// selected drive's pre-check and speed test, and the start request, over the shared transfer
// model that holds the job. Created afresh with every opening of the window and never stored.
// Main thread only; the service commands wait off it.
class DriveTransferPicker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveTransferPicker)

public:
    static constexpr double kListSeconds = 60;
    static constexpr double kBenchmarkSeconds = 120;

    // Over `model` (the shared one when null), which must outlive the picker.
    explicit DriveTransferPicker(TransferMode mode, DriveTransferModel *model = nullptr, QObject *parent = nullptr);

    TransferMode mode() const
    {
        return m_mode;
    }
    DriveTransferModel &model() const
    {
        return *m_model;
    }
    const QList<Drive> &drives() const
    {
        return m_drives;
    }
    bool isLoading() const
    {
        return m_isLoading;
    }
    const std::optional<QString> &selectedPath() const
    {
        return m_selectedPath;
    }
    const std::optional<TransferCheck> &check() const
    {
        return m_check;
    }
    const std::optional<Benchmark> &benchmark() const
    {
        return m_benchmark;
    }
    bool isChecking() const
    {
        return m_isChecking;
    }
    bool isStarting() const
    {
        return m_isStarting;
    }
    bool showsContinuePrompt() const
    {
        return m_showsContinuePrompt;
    }
    const std::optional<QString> &startError() const
    {
        return m_startError;
    }

    QList<Drive> candidates() const;
    std::optional<Drive> selectedDrive() const;
    DriveTransferPresentation::Stage stage() const;
    bool canStart() const;
    QString revealPath() const;

    // The window came up: the model reads the job file again and the drives are listed.
    void appear();
    void loadDrives(std::function<void()> done = {});
    // A new selection is checked at once.
    void select(const std::optional<QString> &path);
    void checkSelectedDrive(std::function<void()> done = {});
    // The start button: nothing without a record, the confirmation for a warning or a slow
    // drive, else the start request.
    void pressStart();
    // The confirmation's buttons.
    void confirmContinue();
    void dismissContinue();
    void startTransfer(std::function<void()> done = {});

Q_SIGNALS:
    // Any of the picker's own values changed; the model signals its own.
    void changed();

private:
    void setContinuePrompt(bool shown);

    TransferMode m_mode;
    DriveTransferModel *m_model;
    QList<Drive> m_drives;
    bool m_isLoading = true;
    std::optional<QString> m_selectedPath;
    std::optional<TransferCheck> m_check;
    std::optional<Benchmark> m_benchmark;
    bool m_isChecking = false;
    bool m_isStarting = false;
    bool m_showsContinuePrompt = false;
    std::optional<QString> m_startError;
    // The newest check started; an older one's answers belong to a drive no longer selected.
    quint64 m_checkRun = 0;
};
