#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QString>

#include "Cloud/RcloneRunResult.h"

// Account changes that carry secrets, made through a private rclone control server instead of
// rclone's command line, which every local user can read. Each call starts
// `rclone rcd --rc-addr 127.0.0.1:0` with a fresh random user and password in that child's
// environment only, posts one request with the values in its body and stops the server.
// Blocking: call off the main thread.
class RcloneControl final
{
public:
    RcloneControl() = delete;

    // config/create or config/update with `body`. ok when the server took the request and
    // rclone is left with no question pending (State) and no Error; the output is rclone's
    // reply {State, Option, Error, Result}, or the server's error text.
    static RcloneRunResult configChange(const QString &rclone, const QString &path, const nlohmann::json &body);

    // core/command "reveal": the clear value trimmed, or none when rclone refuses it.
    static std::optional<QString> reveal(const QString &rclone, const QString &obscured);

    struct Reply {
        bool reached = false; // the server answered at all
        int httpStatus = 0;
        QByteArray body;
        QString failure; // why there is no reply
    };
    static Reply post(const QString &rclone, const QString &path, const nlohmann::json &body);
};
