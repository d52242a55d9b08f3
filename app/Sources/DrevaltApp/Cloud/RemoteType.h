#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QString>

// An account type the user can add.
struct RemoteType {
    QString id; // the backend type id
    QString name; // the label shown
    QString icon; // the symbol image shown with it
    bool oauth = false; // signs in through the browser

    friend bool operator==(const RemoteType &, const RemoteType &) = default;

    // All four members required.
    static std::optional<RemoteType> fromJson(const nlohmann::json &object);

    // The name shown for a type id: the well-known ones by table (compared exactly), any
    // other with each word capitalised ("sftp" gives "Sftp").
    static QString displayName(const QString &id);
    // The symbol shown for an account of a type id: Google Drive, Google Photos and local
    // folders have their own; every other type the filled cloud.
    static QString symbolName(const QString &id);
};
