#include "Foundation/PlainLanguage.h"

#include <QRegularExpression>

#include "Foundation/BlankTrim.h"

using namespace Qt::StringLiterals;

namespace
{

struct Step {
    QRegularExpression pattern;
    QString replacement;
};

// In this order: tilde paths before absolute ones (so ~/Library/Logs goes as a whole), and
// paths before numbers (so a number inside a path goes with the path). Unicode properties
// on, so \s, \d and \b mean what they mean in ICU.
const std::vector<Step> &steps()
{
    static const std::vector<Step> rewrites = [] {
        const auto unicode = QRegularExpression::UseUnicodePropertiesOption;
        std::vector<Step> list {
            { QRegularExpression(u"~/[^\\s,;\"'()\\]]*"_s, unicode), u"a folder in your home"_s },
            { QRegularExpression(u"(?:/(?:Users|Library|Volumes|System|private|var|tmp|Applications|opt|usr|bin|sbin|"
                                 "etc|dev|cores)\\b[^\\s,;\"'()\\]]*)"_s,
                  unicode),
                u"a location on your Mac"_s },
            { QRegularExpression(
                  u"(?i)\\b(?:exit|error|err|code|errno|status|signal)\\s*[:#=]?\\s*-?\\d+\\b"_s, unicode),
                u"an error"_s },
            { QRegularExpression(u"(?i)\\b(rsync|rclone|tmutil|launchd|launchctl|launchagent|plist|chmod|chown|chflags|"
                                 "sudo|symlink|hardlink|kext|dylib|stderr|stdout|APFS|reverse-DNS)\\b"_s,
                  unicode),
                u"the system"_s },
            { QRegularExpression(u"\\b(?:com|us|io|org|net|app)\\.[A-Za-z0-9_.\\-]+"_s, unicode), u"the app"_s },
        };
        for (Step &step : list)
            step.pattern.optimize();
        return list;
    }();
    return rewrites;
}

} // namespace

QString plainLanguage(const QString &text)
{
    QString result = text;
    for (const Step &step : steps()) {
        // A pattern that does not compile leaves its step out.
        if (step.pattern.isValid())
            result.replace(step.pattern, step.replacement);
    }
    // One pass: a run of four blanks becomes two.
    result.replace(u"  "_s, u" "_s);
    return trimBlanksAndTabs(result).toString();
}
