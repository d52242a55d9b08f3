/*
 * Checks the form's static rules and the token's expiry with tables of cases, without showing a
 * widget or asking the service. Each table is a loop with SCOPED_TRACE, so a failure names its row
 * and the other rows still run. The rules covered here decide when the buttons of the form turn
 * on, which texts it shows and what it sends. Only the machine-info test touches the disk, in a
 * temporary folder of its own.
 */
#include <limits>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Diagnostics/Views/ShareExperienceView.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

struct AddressCase {
    const char *name;
    QString email;
    bool valid;
};

TEST(ShareExperienceRulesTest, AddressValidity)
{
    // "@example.com" has 12 characters, so 242 letters before it make exactly 254, the longest
    // address accepted.
    const QString local254 = QString(254 - 12, u'a') + u"@example.com"_s;
    // Both ends of the length rule are met from each side: 5 and 254 pass, 4 and 255 fail. "@b.c"
    // has an "@" and a dot and fails on length alone. The accented row holds 242 pairs, that is
    // 484 + 12 = 496 code units but 254 visible characters, so a rule that counted QChars would
    // refuse it.
    const AddressCase cases[] = {
        { "SurroundingBlanksAndCapitals", u"  Ada@Example.COM \n"_s, true },
        { "FiveCharacters", u"a@b.c"_s, true },
        { "FourCharacters", u"a@bc"_s, false },
        { "FourWithDot", u"@b.c"_s, false },
        { "NoAt", u"ada.example.com"_s, false },
        { "NoDot", u"ada@example"_s, false },
        { "Length254", local254, true },
        { "Length255", u'a' + local254, false },
        // Counted as the user sees them: an accented letter is one character, not two.
        { "CombiningMarksCountOnce", QString(u"e\u0301"_s).repeated(254 - 12) + u"@example.com"_s, true },
        { "OnlyBlanks", u"     "_s, false },
    };
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShareExperienceView::isEmailValid(c.email), c.valid);
    }
}

TEST(ShareExperienceRulesTest, CodeLength)
{
    // Blanks and line breaks around the code are dropped before counting, but dashes inside it
    // count: 13 letters and 3 dashes make 16. One character too many is refused just like one too
    // few.
    const struct {
        const char *name;
        QString code;
        bool complete;
    } cases[] = {
        { "Sixteen", u"ABCD-EFGH-IJKL-M"_s, true },
        { "SixteenInBlanksAndLineBreaks", u"  ABCDEFGHIJKLMNOP \r\n"_s, true },
        { "Fifteen", u"ABCDEFGHIJKLMNO"_s, false },
        { "Seventeen", u"ABCDEFGHIJKLMNOPQ"_s, false },
        { "Empty", QString(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShareExperienceView::isCodeComplete(c.code), c.complete);
    }
}

TEST(ShareExperienceRulesTest, CaptionMinutes)
{
    // Minutes are rounded down but never shown below one: 119 s gives 1, 120 s gives 2, and zero
    // or negative times give 1. The largest value, divided by 60, gives 153722867280912930, so
    // nothing may be added to the seconds before the division or it would overflow.
    const struct {
        qint64 seconds;
        const char *tail;
    } cases[] = {
        { 0, "about 1 minute." },
        { 59, "about 1 minute." },
        { 60, "about 1 minute." },
        { 119, "about 1 minute." },
        { 120, "about 2 minutes." },
        { 600, "about 10 minutes." },
        { -30, "about 1 minute." },
        { std::numeric_limits<qint64>::min(), "about 1 minute." },
        { std::numeric_limits<qint64>::max(), "about 153722867280912930 minutes." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        // The address appears as passed in, not trimmed: its leading blank is why two blanks
        // follow "code to".
        EXPECT_EQ(ShareExperienceView::verificationCaption(OTPPhase::codeSent(c.seconds), u" Ada@Example.com"_s),
            u"We emailed a 16-character code to  Ada@Example.com. Paste it above — it expires in "_s
                + QString::fromUtf8(c.tail));
    }
}

TEST(ShareExperienceRulesTest, CaptionOfEachPhase)
{
    // Idle, Sending and Verifying have no caption at all. A failure text is passed on letter for
    // letter, tags included.
    const struct {
        const char *name;
        OTPPhase phase;
        QString caption;
    } cases[] = {
        { "Idle", {}, QString() },
        { "Sending", { OTPPhase::Kind::Sending }, QString() },
        { "Verifying", { OTPPhase::Kind::Verifying }, QString() },
        { "Verified", { OTPPhase::Kind::Verified }, u"Email verified — go ahead and send your feedback."_s },
        { "Failed", OTPPhase::failed(u"<b>Too many tries</b>"_s), u"<b>Too many tries</b>"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShareExperienceView::verificationCaption(c.phase, u"a@b.c"_s), c.caption);
    }
}

TEST(ShareExperienceRulesTest, MobileIsSentAsTypedUnlessBlank)
{
    // Blanks and tabs decide only whether there is a number; one that counts is sent with its
    // surrounding blanks.
    const struct {
        const char *name;
        QString typed;
        std::optional<QString> sent;
    } cases[] = {
        { "Empty", QString(), std::nullopt },
        { "BlanksOnly", u"  \t "_s, std::nullopt },
        { "SurroundingBlanksKept", u"  +41 79 000 00 00 "_s, u"  +41 79 000 00 00 "_s },
        // A line break is not a blank: a number of line breaks only is something.
        { "LineBreakOnly", u"\n"_s, u"\n"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShareExperienceView::mobileToSend(c.typed), c.sent);
    }
}

TEST(ShareExperienceRulesTest, ErrorTexts)
{
    // A detail from the service is shown word for word in both places. Without one, the caption is
    // the bare error code while the footer wraps it in a sentence, and an empty detail is treated
    // the same as none.
    const struct {
        const char *name;
        FeedbackAPIError error;
        QString caption;
        QString footer;
    } cases[] = {
        { "WithDetail",
            { 401, u"bad_code"_s, u"That code is wrong."_s },
            u"That code is wrong."_s,
            u"That code is wrong."_s },
        { "EmptyDetailCountsAsNone",
            { 401, u"bad_code"_s, u""_s },
            u"bad_code"_s,
            u"Couldn't send feedback (bad_code)."_s },
        { "NoDetail",
            { 500, u"http_error"_s, std::nullopt },
            u"http_error"_s,
            u"Couldn't send feedback (http_error)."_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShareExperienceView::otpFailureText(c.error), c.caption);
        EXPECT_EQ(ShareExperienceView::submitFailureText(c.error), c.footer);
    }
}

TEST(ShareExperienceRulesTest, MachineInfoHasThreeEntries)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString product = folder.filePath(u"product_name"_s);
    const QString osRelease = folder.filePath(u"os-release"_s);
    QFile release(osRelease);
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    // The system name has to come from PRETTY_NAME, without its quotes, and not from the NAME line
    // before it.
    release.write("NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    release.close();
    MachineInfo::Sources sources;
    sources.productNameFile = product;
    sources.osReleaseFiles = { osRelease };

    const struct {
        const char *name;
        std::optional<QByteArray> content; // none: no file
        QString model;
    } cases[] = {
        { "ProductName", QByteArray("ThinkPad X1 Carbon\n"), u"ThinkPad X1 Carbon"_s },
        { "NoFile", std::nullopt, u"Mac"_s },
        { "EmptyFile", QByteArray(), u"Mac"_s },
        { "OnlyALineFeed", QByteArray("\n"), u"Mac"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path, so without this the "NoFile" row would still read the name
        // written by the row before it.
        QFile::remove(product);
        if (c.content) {
            // Closed at the end of this block, which puts the bytes on disk before hardwareModel()
            // reads them.
            QFile file(product);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        EXPECT_EQ(ShareExperienceView::hardwareModel(sources), c.model);
        const std::map<QString, QString> expected { { u"model"_s, c.model },
            { u"os_version"_s, u"Debian GNU/Linux 12 (bookworm)"_s },
            { u"arch"_s, MachineInfo::architecture() } };
        // Whole maps are compared, so an additional entry fails as well as a wrong or missing one.
        EXPECT_EQ(ShareExperienceView::machineInfo(sources), expected);
    }
}

TEST(FeedbackVerifyTokenTest, ExpiryHoldsAtTheEndsOfTheRange)
{
    // A fixed time of issue makes every expected expiry a plain number.
    const QDateTime issued = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    // The expiry is the time of issue plus the seconds times 1000, held at the ends of qint64
    // instead of wrapping. The largest value already overflows when multiplied. A thousandth of it
    // can still be multiplied, giving a number just 807 below the limit, and overflows only when
    // the time of issue is added.
    const struct {
        const char *name;
        qint64 expiresIn;
        qint64 expiresAt;
        bool usableAtIssue;
    } cases[] = {
        { "TenMinutes", 600, 1'800'000'600'000, true },
        { "Zero", 0, 1'800'000'000'000, false },
        { "Negative", -60, 1'799'999'940'000, false },
        { "HugeMultipliesPastTheRange", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), true },
        { "HugeAddsPastTheRange", std::numeric_limits<qint64>::max() / 1000, std::numeric_limits<qint64>::max(), true },
        { "HugeNegative", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FeedbackVerifyToken token { u"t"_s, c.expiresIn, issued };
        EXPECT_EQ(token.expiresAtMSecs(), c.expiresAt);
        // The end is exclusive: a token with a lifetime of 0 is already unusable at the moment of
        // issue.
        EXPECT_EQ(token.isUsableAt(issued), c.usableAtIssue);
    }
}

} // namespace
