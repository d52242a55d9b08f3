#pragma once

#include <optional>
#include <variant>
#include <vector>

#include <QObject>
#include <QString>

// One folder of application data that must not move: its path (may begin with "~"), the
// application that owns it, why moving it breaks the application, an optional help anchor
// and where the entry comes from.
struct DenylistEntry {
    enum class Source { Baseline, Manifest };

    QString path;
    QString displayName;
    QString reason;
    std::optional<QString> helpAnchor;
    Source source = Source::Baseline;

    friend bool operator==(const DenylistEntry &, const DenylistEntry &) = default;
};

// denied (with the matching entry) or allowed.
struct DenylistVerdict {
    std::optional<DenylistEntry> deniedBy;

    bool isDenied() const
    {
        return deniedBy.has_value();
    }
};

// The application data that must stay on the internal disk: a built-in table and entries
// published later. The built-in paths are given as macOS names and taken to this platform's
// equivalent folder where it has one. Main thread.
class AppDataDenylist final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDataDenylist)

public:
    static AppDataDenylist &shared();
    explicit AppDataDenylist(QObject *parent = nullptr);

    // The 13 built-in entries, in order, with their paths for this platform.
    const std::vector<DenylistEntry> &baseline() const;
    const std::vector<DenylistEntry> &manifestEntries() const;
    void setManifestEntries(std::vector<DenylistEntry> entries);

    // The first entry whose path (a leading "~" expanded) equals `path` or holds it.
    DenylistVerdict verdict(const QString &path) const;

Q_SIGNALS:
    void manifestEntriesChanged();

private:
    std::vector<DenylistEntry> m_baseline;
    std::vector<DenylistEntry> m_manifestEntries;
};
