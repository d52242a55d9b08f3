#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include "Service/SelfHealAudit.h"

class StatusModel;

// The installation check: one row per area (update profile, configuration, schedules, service,
// scripts, the drive's folder, app-move records, launch at sign-in), one sweep at a time, the
// summary the window shows, and the repairs its rows offer. One shared instance for the process.
// Main thread: each check runs there between its waits, which end through completions.
class VerifyConfigurationModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VerifyConfigurationModel)

public:
    struct CheckAction {
        QString id;
        QString title;
        bool isDestructive = false;
        friend bool operator==(const CheckAction &, const CheckAction &) = default;
    };

    struct CheckStatus {
        enum class Kind { Ok, Repaired, NeedsAttention, CouldNotCheck, Pending, Checking };
        Kind kind = Kind::Pending;
        QString detail;
        QList<CheckAction> actions;

        static CheckStatus ok(QString detail) { return { Kind::Ok, std::move(detail), {} }; }
        static CheckStatus repaired(QString detail) { return { Kind::Repaired, std::move(detail), {} }; }
        static CheckStatus needsAttention(QString detail, QList<CheckAction> actions = {})
        {
            return { Kind::NeedsAttention, std::move(detail), std::move(actions) };
        }
        static CheckStatus couldNotCheck(QString detail) { return { Kind::CouldNotCheck, std::move(detail), {} }; }
        static CheckStatus checking() { return { Kind::Checking, {}, {} }; }
        friend bool operator==(const CheckStatus &, const CheckStatus &) = default;
    };

    struct Check {
        QString id;
        QString title;
        QString subtitle;
        CheckStatus status;
        friend bool operator==(const Check &, const Check &) = default;
    };

    struct StatusCounts {
        int ok = 0;
        int repaired = 0;
        int needsAttention = 0;
        int couldNotCheck = 0;
        friend bool operator==(const StatusCounts &, const StatusCounts &) = default;
    };

    struct DiscardTally {
        int cleaned = 0;
        int promoted = 0;
        int brokenCleaned = 0;
        int unresolved = 0;
        friend bool operator==(const DiscardTally &, const DiscardTally &) = default;
    };

    // The summary's and the rows' colours, named by role; the window maps them to colours.
    enum class Tint { Secondary, Green, Blue, Orange, Grey };

    // What the checks read and the repairs run: the shared instances unless a test scripts them.
    struct Sources {
        std::function<void(std::function<void(const SelfHealAudit::Report &)>)> runAudit;
        std::function<std::optional<QString>()> fetcherLastError;
        // The fetched manifest's version; none when no manifest has been fetched.
        std::function<std::optional<QString>()> manifestVersion;
        std::function<std::optional<QDateTime>()> lastChecked;
        std::function<bool()> updateAvailable;
        std::function<void(std::function<void()>)> fetchManifest;
        std::function<bool()> loginItemEnabled;
        std::function<void(std::function<void(int resumed)>)> recoverPendingManifests;
    };

    static constexpr int kToastMilliseconds = 4500;

    static Sources sharedSources();
    static VerifyConfigurationModel &shared();
    explicit VerifyConfigurationModel(Sources sources = sharedSources(), QObject *parent = nullptr);
    ~VerifyConfigurationModel() override;

    static QList<Check> initialChecks();
    static CheckAction action(const QString &id);

    // Published.
    const QList<Check> &checks() const { return m_checks; }
    bool isRunning() const { return m_isRunning; }
    const std::optional<QDateTime> &lastRunAt() const { return m_lastRunAt; }
    const QMap<QString, QString> &actionToastByRow() const { return m_toasts; }
    const std::optional<SelfHealAudit::Report> &auditReportThisSweep() const { return m_auditReport; }

    StatusModel *statusModel() const;
    void setStatusModel(StatusModel *model);

    // One sweep over every row; nothing while one runs.
    void runAll(std::function<void()> done = {});
    // The status of one check; writes no row.
    void runCheck(const QString &id, std::function<void(const CheckStatus &)> done);

    StatusCounts statusCounts() const;
    QString summaryText() const;
    Tint summaryColor() const;
    // The badge's symbol name.
    QString summarySymbol() const;
    static Tint tint(CheckStatus::Kind kind);

    // "3 min ago" and the like, from `from` to `now`.
    static QString ageText(const QDateTime &from, const QDateTime &now);

    // Repairs.
    void perform(const QString &actionID, const QString &checkID, std::function<void(const std::optional<QString> &)> done);
    void run(const CheckAction &action, const QString &onCheck, std::function<void()> done = {});
    void fixAll(std::function<void()> done = {});
    DiscardTally discardUnfinishedMoves();
    static QString discardSummaryText(int cleaned, int promoted, int brokenCleaned, int unresolved);
    // The toast timer's end: removes the row's toast only while it is still `text`.
    void expireToast(const QString &checkID, const QString &text);

Q_SIGNALS:
    void checksChanged();
    void isRunningChanged();
    void lastRunAtChanged();
    void actionToastByRowChanged();

private:
    void sweepFrom(int index, std::function<void()> done);
    void fixFrom(int index, std::function<void()> done);
    void sweepAudit(std::function<void(const SelfHealAudit::Report &)> done);
    void evaluateAudit(const QList<SelfHealAudit::ProbeKind> &kinds, const QString &healthy, const QString &label,
        const QString &repairedText, std::function<void(const CheckStatus &)> done);
    CheckStatus updateProfileStatus() const;
    CheckStatus appConfigStatus() const;
    CheckStatus schedulesStatus() const;
    CheckStatus nvmeFolderStatus() const;
    static CheckStatus appRelocatorStatus();
    void setRowStatus(int index, const CheckStatus &status);
    int rowIndex(const QString &id) const;
    void setRunning(bool running);
    void setLastRunAt(const QDateTime &at);
    void setToast(const QString &checkID, const std::optional<QString> &text);
    void refreshAfterNotice(std::function<void()> done);

    Sources m_sources;
    QPointer<StatusModel> m_statusModel;
    QList<Check> m_checks;
    bool m_isRunning = false;
    std::optional<QDateTime> m_lastRunAt;
    QMap<QString, QString> m_toasts;
    std::optional<SelfHealAudit::Report> m_auditReport;
};
