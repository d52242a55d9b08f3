#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>

// Reads the members of one JSON object into a value record under the manifests' rules: an
// optional member that is missing or null is absent; a required one that is missing, null or
// of the wrong type fails; URL members must parse as URLs; integers must be JSON integers.
// The first failure is kept in the error slot shared by a record and its nested records, as
// "<member path>: <reason>", and later reads change nothing.
class JsonRecordReader
{
public:
    enum class Presence { Required, Optional };

    // `object` must outlive the reader; `path` names it in messages ("" for the top level).
    JsonRecordReader(const nlohmann::json &object, QString path, std::optional<QString> &error);

    std::optional<QString> text(const char *key, Presence presence);
    std::optional<QUrl> url(const char *key, Presence presence);
    std::optional<qint64> integer(const char *key, Presence presence);
    std::optional<bool> boolean(const char *key, Presence presence);
    // The member when it is an object (or an array); null when absent or failed.
    const nlohmann::json *object(const char *key, Presence presence);
    const nlohmann::json *array(const char *key, Presence presence);

    // A reader over a nested object, sharing this reader's error slot.
    JsonRecordReader nested(const nlohmann::json &object, const QString &path) const;
    QString pathOf(const QString &key) const;
    void fail(const QString &path, const QString &reason);
    bool failed() const;

    // The same tests on a value that is not a member (an element or a map entry).
    static std::optional<QString> textValue(const nlohmann::json &value);
    static std::optional<bool> booleanValue(const nlohmann::json &value);

private:
    // The member's value, or null when it is missing or null (failing when required).
    const nlohmann::json *member(const char *key, Presence presence);
    void failType(const char *key, const char *expected, const nlohmann::json &found);

    const nlohmann::json &m_object;
    QString m_path;
    std::optional<QString> &m_error;
};
