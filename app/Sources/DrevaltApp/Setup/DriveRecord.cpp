#include "Setup/DriveRecord.h"

#include <QFileInfo>

#include "Foundation/ConfigFile.h"
#include "Setup/WizardModel.h"

using namespace Qt::StringLiterals;

namespace DriveRecord
{

std::optional<QString> pendingPath(const WizardModel &model)
{
    if (model.skipDrive() || !model.selectedDrive() || !model.prepResult() || !model.prepResult()->success)
        return std::nullopt;
    return model.selectedDrive()->path;
}

std::optional<QString> saveIfConfigured(const WizardModel &model, const QString &homeVelmora)
{
    const std::optional<QString> path = pendingPath(model);
    const QString url = homeVelmora + u"/velmora.conf"_s;
    // Before the installation has written its starting configuration there is nothing to
    // change yet; the installation page records the drive once it has.
    if (!path || !QFileInfo(url).isFile())
        return std::nullopt;
    const Result<void, ConfigFileError> saved = ConfigFile(url).save({ { u"NVMe"_s, *path } });
    if (!saved)
        return message(saved.error());
    return std::nullopt;
}

} // namespace DriveRecord
