#pragma once

#include <QString>

// What can go wrong reading the service's status file.
enum class ServiceError {
    StatusFileMissing,
    StatusFileUnreadable,
    StatusNotJson,
    StatusNotAnObject,
    StatusKeyMissing,
    StatusWrongType,
    StatusNotWholeNumber,
};

// One failure with the key it concerns, when there is one.
struct StatusDecodeError {
    ServiceError error = ServiceError::StatusNotJson;
    QString key;
};

// The user's sentence for an error.
QString message(ServiceError error);
QString message(const StatusDecodeError &failure);
