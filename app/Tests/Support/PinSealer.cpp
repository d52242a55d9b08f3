#include "Support/PinSealer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QProcess>

#include "Foundation/ProductKeys.h"

using namespace Qt::StringLiterals;

namespace PinSealer
{

ManifestV2::DebugTargetEntry seal(const QString &applicationID, const QString &pin, const std::optional<QByteArray> &label)
{
    QProcess sealer;
    sealer.start(u"python3"_s,
        { QStringLiteral(VELMORA_PIN_SEALER), QString::fromUtf8(label.value_or(QByteArray(ProductSettings::kPinLabel))),
            applicationID, pin });
    EXPECT_TRUE(sealer.waitForFinished(30000));
    EXPECT_EQ(sealer.exitCode(), 0) << sealer.readAllStandardError().toStdString();
    const nlohmann::json sealed = nlohmann::json::parse(sealer.readAllStandardOutput().toStdString(), nullptr, false);
    if (sealed.is_discarded() || !sealed.is_object()) {
        ADD_FAILURE() << "the sealer printed no entry";
        return {};
    }
    return { applicationID, QString::fromStdString(sealed.value("pin_ciphertext", "")),
        QString::fromStdString(sealed.value("pin_nonce", "")) };
}

QByteArray targetsJson(const QList<ManifestV2::DebugTargetEntry> &entries)
{
    nlohmann::json list = nlohmann::json::array();
    for (const ManifestV2::DebugTargetEntry &entry : entries)
        list.push_back({ { "application_id", entry.applicationID.toStdString() },
            { "pin_ciphertext", entry.pinCiphertext.toStdString() }, { "pin_nonce", entry.pinNonce.toStdString() } });
    return QByteArray::fromStdString(list.dump());
}

} // namespace PinSealer
