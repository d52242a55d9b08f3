#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Drives/NVMeInfo.h"
#include "Foundation/ProcessRunner.h"

class Workspace;

// The drive inspector's state and operations: reads nvme-info, runs validate, claims a
// mounted drive that lacks its marker by running the bundle's prep script, and shows the
// drive in the file manager. Lives on the main thread; the runs wait off it. Runs may
// overlap, and each stores its own result when it ends.
class InspectModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InspectModel)

public:
    // Runs the service script with these arguments; `done` runs on the main thread unless
    // `context` is gone.
    using ScriptCall = std::function<void(const QStringList &args, QObject *context, ProcessCompletion done)>;

    enum class Tone { Primary, Secondary, Green, Orange, Red };

    struct StatusCard {
        QString symbol;
        QString title;
        Tone tone = Tone::Primary;
        friend bool operator==(const StatusCard &, const StatusCard &) = default;
    };

    struct DetailRow {
        QString label;
        QString value;
        Tone tone = Tone::Primary;
        bool monospaced = false;
        friend bool operator==(const DetailRow &, const DetailRow &) = default;
    };

    // Seconds; the claim's limit is scaled by the test time hook.
    static constexpr double kClaimLimit = 120;

    // The real script (~/.velmora/velmora.sh, 60 seconds a call) and the shared workspace.
    explicit InspectModel(QObject *parent = nullptr);
    // `workspace` is not owned; null: the shared one.
    InspectModel(ScriptCall script, Workspace *workspace, QObject *parent = nullptr);

    const std::optional<NVMeInfo> &info() const
    {
        return m_info;
    }
    const QString &validationOutput() const
    {
        return m_validationOutput;
    }
    bool isLoading() const
    {
        return m_isLoading;
    }
    bool isValidating() const
    {
        return m_isValidating;
    }
    std::optional<bool> validationPassed() const
    {
        return m_validationPassed;
    }
    bool isClaiming() const
    {
        return m_isClaiming;
    }
    const QString &claimMessage() const
    {
        return m_claimMessage;
    }
    std::optional<bool> claimSucceeded() const
    {
        return m_claimSucceeded;
    }

    // Each takes an optional `done`, run once the operation has ended.
    void refresh(std::function<void()> done = {});
    void validate(std::function<void()> done = {});
    void claimDrive(std::function<void()> done = {});
    // Shows the drive's mount point selected in its parent folder; false when nothing could
    // be asked of the workspace.
    bool showInFinder();

    // What the window shows of a record.
    static StatusCard statusCard(const NVMeInfo &info);
    static QList<DetailRow> detailRows(const NVMeInfo &info);
    // "<free> free of <total>", each whole gigabytes as bytes through the shared formatter.
    static QString spaceText(qint64 freeGigabytes, qint64 totalGigabytes);
    static QString byteSpaceText(qint64 freeBytes, qint64 totalBytes);
    static bool showsClaimBlock(const NVMeInfo &info);
    // The claim's result texts by exit status.
    static QString claimText(int status, bool timedOut);
    static QString missingBundleText();

Q_SIGNALS:
    void changed();

private:
    ScriptCall m_script;
    Workspace *m_workspace = nullptr;
    std::optional<NVMeInfo> m_info;
    QString m_validationOutput;
    bool m_isLoading = true;
    bool m_isValidating = false;
    std::optional<bool> m_validationPassed;
    bool m_isClaiming = false;
    QString m_claimMessage;
    std::optional<bool> m_claimSucceeded;
};
