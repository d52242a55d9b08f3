#pragma once

#include <QLoggingCategory>

// The storage service's logging category, "velmora.service".
Q_DECLARE_LOGGING_CATEGORY(lcService)
