#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QVariantMap>

// A folder read as an application bundle: <path>/Contents/Info.plist (XML or binary) and what
// it declares. A bundle whose list is missing, unreadable, damaged or no dictionary still has
// its path; every value is then absent. Values come typed: a key holding another kind than the
// one asked for is absent, never converted. Reads the list once, when made; links are followed.
class BundleInfo
{
public:
    // Quiet reads log no failure: for bundles of other programs, which may go while we look.
    enum class Reading { Logged, Quiet };
    explicit BundleInfo(const QString &bundlePath, Reading reading = Reading::Logged);

    QString path() const
    {
        return m_path;
    }
    QString infoPlistPath() const;
    // True when Info.plist was read as a dictionary.
    bool isValid() const
    {
        return m_valid;
    }
    const QVariantMap &infoDictionary() const
    {
        return m_info;
    }

    // CFBundleIdentifier when it is non-empty text.
    std::optional<QString> identifier() const;
    // CFBundleExecutable when it is a plain file name (no "/", not "." or "..").
    std::optional<QString> executableName() const;
    // <path>/Contents/MacOS/<executable>; none without a usable CFBundleExecutable.
    std::optional<QString> executablePath() const;

    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<QVariantMap> dictionary(const QString &key) const;
    std::optional<QVariantList> array(const QString &key) const;
    // An array whose every element is text.
    std::optional<QStringList> strings(const QString &key) const;

private:
    QString m_path;
    QVariantMap m_info;
    bool m_valid = false;
};
