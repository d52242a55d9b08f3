/*
 * Hands out one function-local static pointer by reference, so callers can assign it.
 */
#include "Service/StatusModelReference.h"

#include "Service/StatusModel.h"

QPointer<StatusModel> &statusModelReference()
{
    static QPointer<StatusModel> reference;
    return reference;
}
