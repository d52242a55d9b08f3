/*
 * Supplies the empty starting map and the merge that gathers the chips' button bounds.
 */
#include "SimpleHome/InfoAnchorsKey.h"

const InfoAnchorsKey::Value &InfoAnchorsKey::defaultValue()
{
    static const Value empty;
    return empty;
}

void InfoAnchorsKey::reduce(Value &value, const Value &next)
{
    for (const auto &[key, rect] : next)
        value[key] = rect;
}
