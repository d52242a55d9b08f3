#include "Diagnostics/DebugPin.h"

#include <QRandomGenerator>

#include "Platform/AppBus.h"
#include "Platform/SecureRandom.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kDigits = 8;

bool isValidPIN(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QString)
        return false;
    const QString text = stored.toString();
    if (text.size() != kDigits)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QString generateDebugPIN()
{
    if (const std::optional<QByteArray> drawn = SecureRandom::bytes(kDigits)) {
        QString pin;
        for (const char byte : *drawn)
            pin += QChar(u'0' + static_cast<unsigned char>(byte) % 10);
        return pin;
    }
    // The secure source failed; the PIN must still be made. The system generator reads the
    // kernel's random source itself, independently of OpenSSL.
    const quint32 number = QRandomGenerator::system()->bounded(100000000U);
    return u"%1"_s.arg(number, kDigits, 10, QChar(u'0'));
}

QString currentDebugPIN()
{
    UserDefaults &defaults = UserDefaults::shared();
    const QVariant stored = defaults.value(QString::fromLatin1(kDebugUploadPINKey));
    if (isValidPIN(stored))
        return stored.toString();
    const QString pin = generateDebugPIN();
    defaults.setValue(QString::fromLatin1(kDebugUploadPINKey), pin);
    return pin;
}

QString rotateDebugPIN()
{
    const QString pin = generateDebugPIN();
    UserDefaults::shared().setValue(QString::fromLatin1(kDebugUploadPINKey), pin);
    AppBus::shared().post(QString::fromLatin1(kDebugUploadPINDidRotate));
    return pin;
}
