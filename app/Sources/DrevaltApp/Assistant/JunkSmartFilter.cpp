// The scrap search's smart find asks the on-device model through a seam the search owns; the
// model lives here, above the search, so its standard filling is defined here too.
#include "Junk/JunkSearchEngine.h"

#include "Assistant/FoundationModelsProvider.h"
#include "Assistant/IntelligenceSelection.h"

JunkSearchEngine::SmartFilterModel JunkSearchEngine::SmartFilterModel::standard()
{
    return SmartFilterModel {
        [] { return onDeviceModelUsable(); },
        [](const QString &request) { return FoundationModelsProvider().junkSearchFilter(request); },
    };
}
