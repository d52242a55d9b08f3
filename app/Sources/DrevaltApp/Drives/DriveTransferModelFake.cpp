/*
 * Answers the drive transfer questions from one process-wide instance: the phase is read afresh
 * from the job file at every call, the switching flag is whatever was last set on the object, and
 * start() only leaves a log entry.
 */
#include "Drives/DriveTransferModelFake.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

DriveTransferModel &DriveTransferModel::shared()
{
    return DriveTransferModelFake::instance();
}

DriveTransferModelFake &DriveTransferModelFake::instance()
{
    // Built on the first call and shared by every later one, so a flag set here is seen by users
    // of shared() too.
    static DriveTransferModelFake model;
    return model;
}

void DriveTransferModelFake::start()
{
    NeighbourCallLog::record(u"DriveTransferModel.start()"_s);
}

bool DriveTransferModelFake::isSwitching() const
{
    return switching;
}

QString DriveTransferModelFake::phase() const
{
    // The service script writes the job's "phase"; idle when absent or unknown.
    const Result<QByteArray, FileError> read = StoreFileReader::read(stateURL(u"transfer-job.json"_s));
    if (!read)
        return u"idle"_s;
    // Exceptions are off, so garbled text gives a discarded value, which fails is_object() below
    // and ends as idle.
    const nlohmann::json json = nlohmann::json::parse(read.value().toStdString(), nullptr, false);
    // The order matters: the key must exist before it is indexed on a const object, and
    // get<std::string>() would throw on a number.
    if (!json.is_object() || !json.contains("phase") || !json["phase"].is_string())
        return u"idle"_s;
    const QString state = QString::fromStdString(json["phase"].get<std::string>());
    static const QStringList kKnown { u"idle"_s,
        u"preflighting"_s,
        u"copying"_s,
        u"verifying"_s,
        u"copied"_s,
        u"switching"_s,
        u"done"_s,
        u"failed"_s,
        u"paused"_s,
        u"waitingForDrive"_s };
    return kKnown.contains(state) ? state : u"idle"_s;
}
