// The service's pre-check reply, decoded whole or not at all.
#include "Drives/TransferCheck.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// The two shapes the service prints: a missing destination's fixed reply, and a checked one.
const QString kMissing =
    uR"({"verdict":"block","reasons":["The destination drive isn't available."],"warnings":[],"freeBytes":0,)"
    uR"("sourceBytes":0,"destHasVelm":false,"assessVerdict":"block"})"_s;
const QString kChecked = uR"({"verdict":"ok","assessVerdict":"ok","freeBytes":5368709120,"sourceBytes":734003200,)"
                         uR"("destHasVelm":false,"reasons":[],"warnings":[]})"_s;

// Works on its own copy, since replace() edits in place, and changes every occurrence of `from`.
// When `from` isn't found the text comes back unchanged, so a row that expects a refusal would
// decode as the plain checked reply and fail. Any change to the wording or key order of kChecked
// must therefore be carried into the rows below.
QString with(QString text, const QString &from, const QString &to)
{
    return text.replace(from, to);
}

// One reply and what it must decode to; std::nullopt stands for a refusal of the whole reply.
struct DecodeCase {
    const char *name;
    QString output;
    std::optional<TransferCheck> expected;
};

TEST(TransferCheckTest, DecodesEitherShapeAndNothingElse)
{
    const TransferCheck missing {
        u"block"_s, u"block"_s, 0, 0, false, { u"The destination drive isn't available."_s }, {}
    };
    const TransferCheck checked { u"ok"_s, u"ok"_s, 5368709120, 734003200, false, {}, {} };
    // Each variant below starts from the checked reply and changes just the fields its row edits
    // in the text, so the comparison also proves that the other fields stay as they were.
    TransferCheck large = checked;
    // This is 2^53 + 1, which a double can't hold: read through one it would become
    // 9007199254740992 and the row would fail.
    large.freeBytes = 9007199254740993;
    TransferCheck noAssessment = checked;
    noAssessment.assessVerdict.reset();
    TransferCheck odd = checked;
    // An unfamiliar verdict is passed on as text and is no reason to refuse the reply.
    odd.verdict = u"maybe"_s;
    TransferCheck both = checked;
    both.verdict = u"block"_s;
    both.destHasVelm = true;
    both.reasons = { u"This drive already has a Velmora folder for this Mac. Choose a different drive."_s,
        u"Not enough free space on the destination drive for everything on your current drive."_s };
    // The accepted rows come first. Among the refused ones, 18446744073709551615 is 2^64 - 1,
    // which fits an unsigned 64-bit number but not a signed one, and must not be wrapped or
    // clamped. Numbers written as text, fractions and null aren't converted either. A trailing
    // line break is allowed, but a log line before or after the object is not. The truncated row
    // keeps 40 characters, which ends the text inside the "freeBytes" key.
    const DecodeCase cases[] = {
        { "MissingDestinationShape", kMissing, missing },
        { "CheckedShape", kChecked, checked },
        { "TrailingLineBreak", kChecked + u'\n', checked },
        { "UnknownKeysIgnored", with(kChecked, u"{"_s, u"{\"extra\":{\"a\":[1]},"_s), checked },
        { "AssessVerdictMayBeMissing", with(kChecked, u"\"assessVerdict\":\"ok\","_s, {}), noAssessment },
        { "SixtyFourBitValue", with(kChecked, u"5368709120"_s, u"9007199254740993"_s), large },
        { "OtherVerdictKept", with(kChecked, u"\"ok\",\"assess"_s, u"\"maybe\",\"assess"_s), odd },
        { "BothReasonsInOrder",
            with(
                with(kChecked,
                    u"\"destHasVelm\":false,\"reasons\":[]"_s,
                    u"\"destHasVelm\":true,\"reasons\":[\"This drive already has a Velmora folder for this Mac. Choose "
                    u"a different drive.\",\"Not enough free space on the destination drive for everything on your "
                    u"current drive.\"]"_s),
                u"\"verdict\":\"ok\""_s,
                u"\"verdict\":\"block\""_s),
            both },
        { "MissingVerdict", with(kChecked, u"\"verdict\":\"ok\","_s, {}), std::nullopt },
        { "MissingFreeBytes", with(kChecked, u"\"freeBytes\":5368709120,"_s, {}), std::nullopt },
        { "MissingWarnings", with(kChecked, u",\"warnings\":[]"_s, {}), std::nullopt },
        { "NullSourceBytes", with(kChecked, u"734003200"_s, u"null"_s), std::nullopt },
        { "TextForBytes", with(kChecked, u"734003200"_s, u"\"734003200\""_s), std::nullopt },
        { "FractionalBytes", with(kChecked, u"734003200"_s, u"734003200.5"_s), std::nullopt },
        { "BeyondSixtyFourBits", with(kChecked, u"5368709120"_s, u"18446744073709551615"_s), std::nullopt },
        { "TextForBoolean", with(kChecked, u"\"destHasVelm\":false"_s, u"\"destHasVelm\":\"false\""_s), std::nullopt },
        { "NumberInReasons", with(kChecked, u"\"reasons\":[]"_s, u"\"reasons\":[1]"_s), std::nullopt },
        { "ReasonsNotAList", with(kChecked, u"\"reasons\":[]"_s, u"\"reasons\":\"none\""_s), std::nullopt },
        { "NumberForAssessVerdict",
            with(kChecked, u"\"assessVerdict\":\"ok\""_s, u"\"assessVerdict\":1"_s),
            std::nullopt },
        { "StrayLineBefore", u"[12:00:00] ERROR: something\n"_s + kChecked, std::nullopt },
        { "StrayLineAfter", kChecked + u"\nwarning: slow\n"_s, std::nullopt },
        { "ConfigurationError",
            u"[2026-01-01 12:00:00] ERROR: config not found at /x. Run install-service.sh.\n"_s,
            std::nullopt },
        { "Empty", QString(), std::nullopt },
        { "Array", u"[]"_s, std::nullopt },
        { "Truncated", kChecked.left(40), std::nullopt },
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the optionals as a whole, so a wrong field, an unexpected refusal and an
        // unexpected success all fail. EXPECT lets the remaining rows run, and the trace names the
        // one that failed.
        EXPECT_EQ(TransferCheck::decode(c.output), c.expected);
    }
}

} // namespace
