#pragma once

#include <QLoggingCategory>

// The updates subsystem's logging category, "velmora.updates".
Q_DECLARE_LOGGING_CATEGORY(lcUpdates)
