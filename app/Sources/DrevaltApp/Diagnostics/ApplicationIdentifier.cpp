#include "Diagnostics/ApplicationIdentifier.h"

#include <QCryptographicHash>

#include "Diagnostics/DebugLogCollector.h"
#include "Foundation/MachineIdentity.h"

using namespace Qt::StringLiterals;

QString applicationID()
{
    const QString fingerprint = MachineIdentity::machineFingerprint();
    const QByteArray digest
        = QCryptographicHash::hash((fingerprint + u"||"_s + fingerprint).toUtf8(), QCryptographicHash::Sha256);
    return u"appid:"_s + DebugLogCollector::hexDigits(digest).join(QString()).left(32);
}
