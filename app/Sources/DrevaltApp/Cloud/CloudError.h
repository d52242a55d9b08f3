#pragma once

#include <QString>

// Why a cloud operation could not start, with what the sentence needs to name.
struct CloudError {
    enum class Kind {
        // No rclone program was found.
        RcloneMissing,
        // The child could not be started; detail is the system's reason.
        LaunchFailed,
        // detail, a location or remote name, begins with "-" and would read as an option.
        OptionLikeArgument,
        // detail, a setting's key, holds a line break in its key or value: rclone keeps each
        // setting on one line of its configuration, so the rest would become settings of its own.
        MultiLineSetting,
    };
    Kind kind = Kind::RcloneMissing;
    QString detail;
};

// The complete sentence for the user.
QString message(const CloudError &error);
