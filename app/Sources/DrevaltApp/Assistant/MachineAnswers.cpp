/*
 * Answers questions about the Mac by matching words in the lowered question, then filling fixed
 * sentences from a snapshot of machine facts. The facts are gathered first by Facts::read();
 * machineAnswer() then checks that the question passes the intent test, turns its words into flags
 * and picks one answer by a fixed precedence. The answer builders touch no shared state, and apart
 * from the system time zone they work only on what is passed in, so a given snapshot, time and
 * locale lead to the same text. The greeting is separate and depends only on the hour and on
 * whether the user is returning.
 */
#include "Assistant/MachineAnswers.h"

#include <array>
#include <utility>

#include <QTimeZone>

#include "Assistant/HeuristicRules.h"
#include "Assistant/MachineFacts.h"
#include "Assistant/QuestionIntent.h"
#include "Platform/Formatters.h"
#include "Platform/MachineInfo.h"

using namespace Qt::StringLiterals;
using HeuristicRules::containsAny;

namespace
{

// A plain char16_t pointer, since a QString cannot be a constexpr variable here; hence the
// fromUtf16() calls in greeting().
constexpr auto kPersona = u"Quillo";

// Several flags can be set by one question; their precedence is settled in machineAnswer(), not
// here.
struct Flags {
    bool host = false;
    bool name = false;
    bool model = false;
    bool chip = false;
    bool system = false;
    bool memory = false;
    bool time = false;
};

// The patterns are lower case and the direct contains() calls are case-sensitive, so `q` must
// already be lowered.
Flags flagsOf(QStringView q)
{
    Flags flags;
    flags.host = containsAny(q, { u"hostname", u"host name" });
    // "name" alone is not enough, since it also occurs inside "rename" or "hostname"; a word for
    // the machine must be present too. "hostname of my mac" sets both host and name.
    flags.name = q.contains(u"name") && containsAny(q, { u"computer", u"system", u"mac", u"machine", u"device" });
    flags.model = containsAny(q,
        { u"model", u"what mac", u"which mac", u"kind of mac", u"type of mac", u"macbook", u"imac", u"mac mini",
            u"mac studio", u"mac pro" });
    flags.chip = containsAny(q, { u"chip", u"processor", u"cpu" });
    // Three ways in: a fixed phrase, "macos" or "mac os" with a question word or mark, or "what"
    // and "running" with "os" or "system", as in "what os is it running".
    flags.system = containsAny(q, { u"macos version", u"os version", u"system version", u"version of macos",
                       u"version of mac os" })
        || (containsAny(q, { u"macos", u"mac os" }) && containsAny(q, { u"what", u"which", u"running", u"?" }))
        || (q.contains(u"what") && q.contains(u"running") && containsAny(q, { u"os", u"system" }));
    flags.memory = containsAny(q, { u"ram", u"memory" });
    flags.time = containsAny(q, { u"time", u"date", u"what day", u"time zone", u"timezone", u"region" });
    return flags;
}

// A memoryGB of 0 means the total was unreadable. The percentage is independent of it, so the
// usage sentence can still follow the apology.
QString memoryAnswer(const MachineAnswers::Facts &facts)
{
    QString text = facts.memoryGB > 0
        ? u"Your Mac has about %1 GB of memory (RAM)."_s.arg(facts.memoryGB)
        : u"I couldn't read your Mac's total memory just now."_s;
    if (facts.memoryInUsePercent) {
        const std::int64_t percent = *facts.memoryInUsePercent;
        // These limits repeat kVeryHighMemoryPercent and kHighMemoryPercent in MachineFacts.cpp;
        // change them together, or the assistant rates the same load in two ways.
        const QString level = percent >= 90 ? u"very high — memory is under heavy pressure right now"_s
            : percent >= 78                 ? u"high — memory is getting tight"_s
                                            : u"normal — you have memory headroom"_s;
        text += u" About %1% is in use, which is %2."_s.arg(percent).arg(level);
    }
    return text;
}

QString timeAnswer(const QDateTime &now, const QLocale &locale)
{
    const QString when =
        Formatters::dateTimeFormatter(DateTimeFormatter::Style::Full, DateTimeFormatter::Style::Short)
            .string(now, locale);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The standard-time name is asked for in every season; when the locale data has none, the
    // zone's id, such as "Europe/Berlin", takes its place.
    QString zoneName = zone.displayName(QTimeZone::StandardTime, QTimeZone::LongName, locale);
    if (zoneName.isEmpty())
        zoneName = QString::fromUtf8(zone.id());
    QString text = u"Right now it's "_s + when + u". Your time zone is "_s + zoneName + u'.';
    // A locale without a territory has no region to tell, so the sentence is left out.
    if (locale.territory() != QLocale::AnyTerritory) {
        const QString region = locale.nativeTerritoryName();
        if (!region.isEmpty())
            text += u" Your region is set to "_s + region + u'.';
    }
    return text;
}

QString systemAnswer(const MachineAnswers::Facts &facts)
{
    return u"You're running "_s + facts.systemVersion + u'.';
}

QString hostAnswer(const MachineAnswers::Facts &facts)
{
    return facts.hostName ? u"Your Mac's network host name is "_s + *facts.hostName + u'.'
                          : u"I couldn't read your Mac's host name just now."_s;
}

QString modelAnswer(const MachineAnswers::Facts &facts, const Flags &flags)
{
    const QString phrase = MachineAnswers::machinePhrase(facts);
    if (flags.name && facts.computerName)
        return u"Your Mac is named "_s + *facts.computerName + u" — it's "_s + phrase + u'.';
    return u"This is "_s + phrase + u'.';
}

QString nameAnswer(const MachineAnswers::Facts &facts, const Flags &flags)
{
    if (!facts.computerName)
        return u"I couldn't read your Mac's name just now, but I can still help with your storage."_s;
    QString text = u"Your Mac is named "_s + *facts.computerName + u". It's "_s
        + MachineAnswers::machinePhrase(facts) + u", running "_s + facts.systemVersion + u'.';
    // The host name is added only when it was asked for and could be read; otherwise the answer
    // stays silent about it.
    if (flags.host && facts.hostName)
        text += u" Its network host name is "_s + *facts.hostName + u'.';
    return text;
}

} // namespace

// The names come from calls that take no sources; the other facts share one sources object.
// sysctlString() knows just the two names passed here, so any other would give an empty fact.
MachineAnswers::Facts MachineAnswers::Facts::read()
{
    const MachineInfo::Sources sources = MachineInfo::systemSources();
    Facts facts;
    facts.memoryGB = MachineFacts::physicalMemoryGB(sources);
    facts.memoryInUsePercent = MachineFacts::memoryInUsePercent(sources);
    facts.computerName = MachineFacts::computerName();
    facts.hostName = MachineFacts::localHostName();
    facts.model = MachineFacts::sysctlString(u"hw.model"_s, sources);
    facts.chip = MachineFacts::sysctlString(u"machdep.cpu.brand_string"_s, sources);
    facts.systemVersion = MachineInfo::osVersion(sources);
    return facts;
}

std::optional<QString> MachineAnswers::machineAnswer(
    QStringView q, const Facts &facts, const QDateTime &now, const QLocale &locale)
{
    if (!QuestionIntent::intent(q))
        return std::nullopt;
    const Flags flags = flagsOf(q);
    // Memory wins over every other flag, so "how much memory does my macbook have" is not answered
    // with the model.
    if (flags.memory)
        return memoryAnswer(facts);
    // Time words also turn up in version questions: "is my macos version up to date" sets time
    // through "date", and the system flag then steers it to the version. With a model or chip
    // word, the time flag is ignored.
    if (flags.time && !flags.model && !flags.chip) {
        if (!flags.system)
            return timeAnswer(now, locale);
        return flags.name ? nameAnswer(facts, flags) : systemAnswer(facts);
    }
    // A system question that also asks for the name falls through to nameAnswer(), which includes
    // the version, unless a model or chip word sends it to modelAnswer() first.
    if (flags.system && !flags.name)
        return systemAnswer(facts);
    if (flags.host && !flags.name)
        return hostAnswer(facts);
    if (flags.model || flags.chip)
        return modelAnswer(facts, flags);
    if (flags.name || flags.host)
        return nameAnswer(facts, flags);
    return std::nullopt;
}

QString MachineAnswers::machinePhrase(const Facts &facts)
{
    if (facts.model && facts.chip)
        return u"a "_s + friendlyModelName(*facts.model) + u" with the "_s + *facts.chip + u" chip"_s;
    if (facts.model)
        return u"a "_s + friendlyModelName(*facts.model);
    if (facts.chip)
        return u"a Mac with the "_s + *facts.chip + u" chip"_s;
    return u"a Mac"_s;
}

// The whole lead is compared, not a prefix, so the table's order does not matter: "MacBookPro18,3"
// gives "MacBookPro", which cannot match "MacBook". An identifier without digits is compared in
// full.
QString MachineAnswers::friendlyModelName(const QString &identifier)
{
    qsizetype digit = 0;
    while (digit < identifier.size() && !identifier.at(digit).isDigit())
        ++digit;
    const QStringView lead = QStringView(identifier).left(digit);
    static constexpr std::array<std::pair<const char16_t *, const char16_t *>, 9> families { {
        { u"MacBookPro", u"MacBook Pro" }, { u"MacBookAir", u"MacBook Air" }, { u"MacBook", u"MacBook" },
        { u"Macmini", u"Mac mini" }, { u"MacStudio", u"Mac Studio" }, { u"MacPro", u"Mac Pro" },
        { u"iMac", u"iMac" }, { u"iMacPro", u"iMac" }, { u"Mac", u"Mac" } } };
    for (const auto &[leading, family] : families) {
        if (lead == QStringView(leading))
            return QString::fromUtf16(family);
    }
    return identifier;
}

QString MachineAnswers::greeting(bool returning, const QTime &timeOfDay)
{
    const int hour = timeOfDay.hour();
    // Morning is 5 to 11, afternoon 12 to 16, and evening the rest, including the small hours; an
    // invalid QTime has hour -1 and lands there too.
    const QString opening = hour >= 5 && hour <= 11 ? u"Good morning"_s
        : hour >= 12 && hour <= 16                  ? u"Good afternoon"_s
                                                    : u"Good evening"_s;
    if (returning)
        return opening + u" — welcome back! I'm "_s + QString::fromUtf16(kPersona)
            + u". Ask me anything about your Mac's storage."_s;
    return opening + u"! I'm "_s + QString::fromUtf16(kPersona)
        + u", your storage assistant. Ask me anything about your Mac's space — or just tap Run Quillo."_s;
}
