#pragma once

#include <memory>
#include <mutex>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

// The user's defaults (interface and feature settings): one JSON object in
// $XDG_CONFIG_HOME/velmora/defaults.json ($HOME/.config when XDG_CONFIG_HOME is unset),
// read through QSettings with a JSON format of our own. Keys are stored exactly as the code
// names them ("UIMode", "velmora.mover.maxConcurrent"; a '/' would make a QSettings group)
// and values keep their JSON types: integers (qlonglong), other numbers (double), booleans,
// text, arrays (QVariantList) and objects (QVariantMap). A date is stored as ISO 8601 text,
// which QVariant::toDateTime() reads back.
//
// Every change is written at once, whole and atomically (temporary file, then rename), as
// a 0600 file in a 0700 folder. A file that is not a JSON object is never overwritten: it
// reads as empty and changes are refused until it is repaired. Any thread may call it.
class UserDefaults
{
public:
    // The process-wide instance, at defaultFilePath() as it was when first used; tests
    // re-point it with relocate() (TempHome does so when it sets and restores HOME).
    static UserDefaults &shared();

    // $XDG_CONFIG_HOME/velmora/defaults.json from the environment as it is now.
    static QString defaultFilePath();

    explicit UserDefaults(const QString &filePath = defaultFilePath());
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const;
    void relocate(const QString &filePath = defaultFilePath());

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    QStringList keys() const;

    // False, with nothing changed, when the value has no JSON form (binary data, a
    // non-finite number) or the file cannot be written.
    bool setValue(const QString &key, const QVariant &value);
    // Whether a read value is a number (of any of the types a JSON number reads back as).
    static bool isNumber(const QVariant &value);
    // A point in time stored as floating-point seconds since 1970-01-01 UTC.
    static QDateTime dateFromSeconds(double seconds);
    bool remove(const QString &key);
    // Whether the user chose the advanced interface (the menu-bar popover and its tool
    // windows) over the simple window: the "UIMode" default reads "advanced".
    bool advancedInterface() const;

private:
    bool write();

    mutable std::mutex m_mutex;
    QString m_filePath;
    std::unique_ptr<QSettings> m_settings;
};
