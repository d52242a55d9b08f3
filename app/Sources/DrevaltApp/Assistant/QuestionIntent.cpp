/*
 * Decides by literal substring search whether a lowered question is about the Mac itself. The
 * checks run in a fixed order: a storage phrase refuses, a known fact phrase accepts, and what
 * remains passes only when "name" meets a machine word and no other named object.
 */
#include "Assistant/QuestionIntent.h"

#include <initializer_list>

#include "Assistant/HeuristicRules.h"

namespace
{

// A storage question is never a machine question, whatever else it names.
constexpr std::initializer_list<const char16_t *> kStoragePhrases = {
    u"free space", u"free up", u"how full", u"disk space", u"storage space" };

constexpr std::initializer_list<const char16_t *> kSystemFactPhrases = { u"hostname", u"host name",
    u"computer name", u"machine name", u"device name", u"serial number", u"serial no", u"model number",
    u"model name", u"what model", u"which model", u"mac model", u"what mac", u"which mac", u"kind of mac",
    u"type of mac", u"macos version", u"os version", u"system version", u"version of macos",
    u"version of mac os", u"what chip", u"which chip", u"processor", u"what cpu", u"computer's name",
    u"system's name", u"system name", u"mac's name", u"macbook", u"imac", u"mac mini", u"mac studio",
    u"mac pro", u"how much ram", u"how much memory", u"memory full", u"ram do i", u"memory pressure",
    u"physical memory", u"total ram", u"total memory", u"what time", u"what's the time", u"current time",
    u"the date", u"what day", u"today's date", u"what's the date", u"time zone", u"timezone", u"my region" };

// Looked at only when the question says "name".
constexpr std::initializer_list<const char16_t *> kMachineWords = {
    u"system", u"computer", u"machine", u"device", u"mac" };

// A name of one of these is not the Mac's name.
constexpr std::initializer_list<const char16_t *> kOtherObjectWords = { u"drive", u"folder", u"file", u"account" };

} // namespace

bool QuestionIntent::intent(QStringView lowered)
{
    using HeuristicRules::containsAny;
    // Has to run first: "how much free space on my macbook" also contains "macbook", which the
    // next check would accept.
    if (containsAny(lowered, kStoragePhrases))
        return false;
    if (containsAny(lowered, kSystemFactPhrases))
        return true;
    // Catches wordings the phrase list lacks: "what's the name of this computer" has "name" and
    // "computer" and is accepted, while "name of the drive on my mac" is refused by the next
    // check.
    if (!lowered.contains(u"name") || !containsAny(lowered, kMachineWords))
        return false;
    if (containsAny(lowered, kOtherObjectWords))
        return false;
    return !lowered.contains(u"app");
}
