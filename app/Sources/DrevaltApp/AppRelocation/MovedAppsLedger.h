#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

// One app the rsync app relocator moved to the drive. Identified by originalPath.
struct MovedApp {
    std::optional<QString> bundleID;
    QString originalPath; // where the link to the drive stands
    QString nvmePath;
    QString displayName;
    qint64 sizeBytes = 0;
    QDateTime movedAt;

    friend bool operator==(const MovedApp &, const MovedApp &) = default;

    // Every key but bundleID required, sizeBytes a whole number, movedAt an internet
    // date-time without fraction.
    static std::optional<MovedApp> decode(const nlohmann::json &object);
    nlohmann::json encode() const;
};

// The ledger ~/.velmora/state/moved-apps.json, a JSON array of MovedApp. Read tolerantly: a
// record that cannot be read is dropped from memory only, and once a load left anything unread
// (or the file was no array at all) no save touches the file for the rest of the process, so
// the unread records survive. Main thread (the relocator's).
class MovedAppsLedger
{
public:
    static QString path();

    // Fills moved() from the file and decides whether saving is allowed.
    void load();
    // Writes moved() atomically (0600) unless the last load was incomplete; errors are silent.
    void save() const;

    bool loadWasClean() const
    {
        return m_clean;
    }
    const std::vector<MovedApp> &moved() const
    {
        return m_moved;
    }
    std::vector<MovedApp> &moved()
    {
        return m_moved;
    }

    // The file's bytes for `apps`: pretty-printed, keys sorted. None when a text has no JSON form.
    static std::optional<QByteArray> encode(const std::vector<MovedApp> &apps);

private:
    std::vector<MovedApp> m_moved;
    bool m_clean = true;
};
