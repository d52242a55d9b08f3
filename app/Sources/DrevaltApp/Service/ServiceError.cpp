#include "Service/ServiceError.h"

using namespace Qt::StringLiterals;

QString message(ServiceError error)
{
    switch (error) {
    case ServiceError::StatusFileMissing:
        return u"The service's status file does not exist."_s;
    case ServiceError::StatusFileUnreadable:
        return u"The service's status file could not be read."_s;
    case ServiceError::StatusNotJson:
        return u"The service's status file is not valid JSON."_s;
    case ServiceError::StatusNotAnObject:
        return u"The service's status file does not hold a JSON object."_s;
    case ServiceError::StatusKeyMissing:
        return u"The service's status file has no value for a required key."_s;
    case ServiceError::StatusWrongType:
        return u"The service's status file has a value of the wrong type."_s;
    case ServiceError::StatusNotWholeNumber:
        return u"The service's status file has a number that is not a whole number."_s;
    }
    return {};
}

QString message(const StatusDecodeError &failure)
{
    if (failure.key.isEmpty())
        return message(failure.error);
    switch (failure.error) {
    case ServiceError::StatusKeyMissing:
        return u"The service's status file has no value for the required key \u201c%1\u201d."_s.arg(failure.key);
    case ServiceError::StatusWrongType:
        return u"The value of \u201c%1\u201d in the service's status file has the wrong type."_s.arg(failure.key);
    case ServiceError::StatusNotWholeNumber:
        return u"The value of \u201c%1\u201d in the service's status file is not a whole number."_s.arg(failure.key);
    default:
        return message(failure.error);
    }
}
