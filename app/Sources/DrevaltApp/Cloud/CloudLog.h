#pragma once

#include <QLoggingCategory>

// The cloud subsystem's diagnostics: never what rclone prints, which may hold secrets.
Q_DECLARE_LOGGING_CATEGORY(lcCloud)
