#include "CollabSync/SyncNames.h"

#include "Platform/HostNames.h"

using namespace Qt::StringLiterals;

namespace SyncNames
{

QString thisMacName()
{
    const QString name = HostNames::computerName();
    return name.isEmpty() ? u"This Mac"_s : name;
}

} // namespace SyncNames
