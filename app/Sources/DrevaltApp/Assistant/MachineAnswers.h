#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTime>

// The assistant's answers about the Mac itself, and its greeting. A fact that cannot be read
// is told as such or left out.
namespace MachineAnswers
{
// What the answers read of the machine, gathered at once.
struct Facts {
    std::int64_t memoryGB = 0;
    std::optional<std::int64_t> memoryInUsePercent;
    std::optional<QString> computerName;
    std::optional<QString> hostName;
    // The model identifier ("MacBookPro18,3") and the chip ("Apple M2 Pro").
    std::optional<QString> model;
    std::optional<QString> chip;
    QString systemVersion;

    // Read from the system now.
    static Facts read();
};

// The answer to the lowered question `q` when it asks about the Mac itself; none otherwise.
// `now` and `locale` write the time answer.
std::optional<QString> machineAnswer(QStringView q, const Facts &facts, const QDateTime &now, const QLocale &locale);
// "a MacBook Pro with the Apple M2 Pro chip", down to "a Mac".
QString machinePhrase(const Facts &facts);
// The family of a model identifier by its part before the first digit ("Macmini9,1" is
// "Mac mini"); an unknown one unchanged.
QString friendlyModelName(const QString &identifier);
// The persona's line when the Home tab opens, by the hour of `timeOfDay`.
QString greeting(bool returning, const QTime &timeOfDay);
} // namespace MachineAnswers
