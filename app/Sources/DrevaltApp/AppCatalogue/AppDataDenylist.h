#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QString>

// One folder of application data that must not move: its path (may begin with "~" for the
// current user's home), the application that owns it, why it is protected, an optional page
// and section of the user manual and where the entry comes from.
struct DenylistEntry {
    enum class Source { Baseline, Manifest };

    QString path;
    QString appName;
    QString reason;
    std::optional<QString> helpAnchor;
    Source source = Source::Baseline;

    friend bool operator==(const DenylistEntry &, const DenylistEntry &) = default;
};

// "baseline" and "manifest", and back; none for any other text.
QString rawValue(DenylistEntry::Source source);
std::optional<DenylistEntry::Source> denylistSourceFromRaw(const QString &raw);

// denied, with the entry that matched, or allowed.
struct DenylistVerdict {
    std::optional<DenylistEntry> entry;

    static DenylistVerdict allowed()
    {
        return {};
    }
    static DenylistVerdict denied(DenylistEntry entry)
    {
        return { std::move(entry) };
    }
    bool isDenied() const
    {
        return entry.has_value();
    }

    friend bool operator==(const DenylistVerdict &, const DenylistVerdict &) = default;
};

// The application data folders that must stay on the internal disk: a fixed baseline and
// entries supplied at run time. Main thread.
class AppDataDenylist final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDataDenylist)

public:
    static AppDataDenylist &shared();
    explicit AppDataDenylist(QObject *parent = nullptr);

    // The 13 built-in entries, in order; never changes.
    static const std::vector<DenylistEntry> &baseline();

    const std::vector<DenylistEntry> &manifestEntries() const;
    void setManifestEntries(std::vector<DenylistEntry> entries);

    // The first entry, baseline before run-time entries, whose path (a leading "~" expanded)
    // is `path` or holds it. `path` is compared as given, case-sensitively: no "~", "..",
    // repeated slashes or links are resolved in it. Where an entry names a well-known macOS
    // folder that this platform keeps elsewhere, each of those places counts as the entry's
    // path too.
    DenylistVerdict verdict(const QString &path) const;

Q_SIGNALS:
    void manifestEntriesChanged();

private:
    std::vector<DenylistEntry> m_manifestEntries;
};
