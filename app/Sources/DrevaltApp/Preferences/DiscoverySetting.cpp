/*
 * Maps one key of the caller's ConfigFile to a switch and back, holding no state of its own
 * between calls.
 */
#include "Preferences/DiscoverySetting.h"

using namespace Qt::StringLiterals;

namespace DiscoverySetting
{

bool isEnabled(const ConfigFile &file)
{
    return file.value(QString::fromUtf16(kKey)).value_or(u"1"_s) != u"0"_s;
}

Result<void, ConfigFileError> save(const ConfigFile &file, bool enabled)
{
    return file.save({ { QString::fromUtf16(kKey), enabled ? u"1"_s : u"0"_s } });
}

} // namespace DiscoverySetting
