#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

// How serious a notification-centre entry is; ordered by raw value.
enum class NotifSeverity { Success = 0, Info = 1, Warning = 2, Critical = 3 };

std::optional<NotifSeverity> notifSeverityFromRaw(int raw);

// Which part of the system an entry is about; raw values equal the case names.
enum class NotifSource {
    Ai,
    CollabConflict,
    Cleanup,
    BackgroundJob,
    Transfers,
    Ruzoda,
    Drive,
    BigApps,
    UsageTrend,
    Storage,
    FullDiskAccess,
    Paused,
    System,
    Nudge,
    Learning,
};

QString rawValue(NotifSource source);
// Exact and case-sensitive: "Drive" is no source.
std::optional<NotifSource> notifSourceFromRaw(const QString &raw);

// The button of an entry. Two kinds carry a value: OpenLearning an optional learning-item
// identifier, OpenUrl a web address. Never stored.
class NotifAction
{
public:
    enum class Kind {
        OpenLearning,
        OpenUrl,
        OpenTransfers,
        ManageAccounts,
        OpenApps,
        FindBigFiles,
        OpenTier,
        OpenCharts,
        OpenRuzoda,
        OpenCollabSync,
        OpenAutoRules,
        OpenSettings,
        RunQuillo,
        OpenJobInsights,
        GrantFullDiskAccess,
        Resume,
        InstallUpdate,
        OpenSmartCare,
    };

    // A case without a value.
    explicit NotifAction(Kind kind);
    static NotifAction openLearning(std::optional<QString> id = std::nullopt);
    static NotifAction openUrl(const QUrl &url);
    // A nudge's call-to-action text ("openApps", "openLearning:<id>", "openURL:<address>", …);
    // none when absent or blank, the learning action for anything unknown.
    static std::optional<NotifAction> parse(const std::optional<QString> &text);

    Kind kind() const;
    const std::optional<QString> &learningId() const;
    const QUrl &url() const;

    // The button label.
    QString title() const;

    friend bool operator==(const NotifAction &, const NotifAction &) = default;

private:
    Kind m_kind;
    std::optional<QString> m_learningId;
    QUrl m_url;
};

// One entry of the in-app notification centre; built fresh, never persisted.
struct AppNotification {
    QString id;
    NotifSeverity severity = NotifSeverity::Info;
    NotifSource source = NotifSource::System;
    QString icon;
    QString title;
    QString body;
    QDateTime date;
    bool needsAttention = false;
    std::optional<NotifAction> action;

    // source, icon and date are not compared: a rebuild that only renews them is no change.
    friend bool operator==(const AppNotification &a, const AppNotification &b);
};

// The most serious severity in the list; nothing for an empty list.
std::optional<NotifSeverity> highestSeverity(const QList<AppNotification> &entries);
