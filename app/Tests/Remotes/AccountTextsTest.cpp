// The Availability Zone check behind the S3 region warning, and the removal dialog's texts for
// the job counts and path lengths where their wording changes.
#include "Remotes/AccountTexts.h"

#include <gtest/gtest.h>

#include "Remotes/S3Checks.h"

using namespace Qt::StringLiterals;

namespace
{

// One zone check: the text given to canonicalRegion() and the region it must give. An empty region
// means the text must not be taken for a zone id at all, which differs from an empty string as an
// answer.
struct ZoneCase {
    QString value;
    std::optional<QString> region;
};

// The accepted rows show that letter case is ignored and that one letter may follow the zone
// digit, as in "apse4-az2b". The refused rows fix the edges: region names themselves, a two-digit
// zone number, anything after the zone, and surrounding white space, since the value is not
// trimmed before it is matched.
const ZoneCase kZoneCases[] = {
    { u"use1-az4"_s, u"us-east-1"_s },
    { u"USE1-AZ4"_s, u"us-east-1"_s },
    { u"Use1-Az4"_s, u"us-east-1"_s },
    { u"apse4-az2b"_s, u"ap-southeast-4"_s },
    { u"ilc1-az1"_s, u"il-central-1"_s },
    { u"eus2-az3"_s, u"eu-south-2"_s },
    { u"usw3-az1"_s, std::nullopt }, // the pattern holds, the table has no such prefix
    { u"us-east-1"_s, std::nullopt },
    { u"eu-west-1"_s, std::nullopt },
    { u""_s, std::nullopt },
    { u"use1-az12"_s, std::nullopt },
    { u"use1-az1-x"_s, std::nullopt },
    { u"use1-az4\n"_s, std::nullopt },
    { u" use1-az4"_s, std::nullopt },
    { u"1use-az4"_s, std::nullopt },
};

TEST(S3ChecksTest, AvailabilityZoneIdsGiveTheirRegion)
{
    for (const ZoneCase &c : kZoneCases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(S3Checks::canonicalRegion(c.value), c.region);
    }
}

TEST(S3ChecksTest, TheTableHoldsEveryRegionOnce)
{
    const QStringList prefixes { u"use1"_s,
        u"use2"_s,
        u"usw1"_s,
        u"usw2"_s,
        u"cac1"_s,
        u"sae1"_s,
        u"euw1"_s,
        u"euw2"_s,
        u"euw3"_s,
        u"euc1"_s,
        u"euc2"_s,
        u"eun1"_s,
        u"eus1"_s,
        u"eus2"_s,
        u"aps1"_s,
        u"aps2"_s,
        u"apse1"_s,
        u"apse2"_s,
        u"apse3"_s,
        u"apse4"_s,
        u"apne1"_s,
        u"apne2"_s,
        u"apne3"_s,
        u"ape1"_s,
        u"afs1"_s,
        u"mec1"_s,
        u"mes1"_s,
        u"ilc1"_s };
    QStringList regions;
    for (const QString &prefix : prefixes) {
        // canonicalRegion() takes whole zone ids, so each prefix is made into one first: "use1"
        // becomes "use1-az1".
        const std::optional<QString> region = S3Checks::canonicalRegion(prefix + u"-az1"_s);
        // This has to stop the test, because the next step dereferences the optional.
        ASSERT_TRUE(region) << prefix.toStdString();
        regions.append(*region);
    }
    // The list above holds 28 prefixes. If two of them gave the same region, removing duplicates
    // would leave 27 or fewer, so a size of 28 proves that the regions are all different.
    regions.removeDuplicates();
    EXPECT_EQ(regions.size(), 28);
    // The text goes into the host name as given: the zone id is not turned into "us-east-1" on the
    // way.
    EXPECT_EQ(S3Checks::regionalHost(u"use1-az4"_s), u"s3.use1-az4.amazonaws.com"_s);
    EXPECT_TRUE(S3Checks::storageClassesAddress().startsWith(u"https://"_s));
    EXPECT_TRUE(S3Checks::storageClassesAddress().endsWith(u"/AmazonS3/latest/userguide/storage-class-intro.html"_s));
}

// Builds source and destination pairs numbered from 0, so jobs(9) ends with "w:in/8" and jobs(0)
// would be empty.
QList<std::pair<QString, QString>> jobs(int count)
{
    QList<std::pair<QString, QString>> listed;
    for (int i = 0; i < count; ++i)
        listed.append({ u"w:in/%1"_s.arg(i), u"/Users/me/out%1"_s.arg(i) });
    return listed;
}

TEST(AccountTextsTest, TheRemovalDialogFollowsTheNumberOfTransfers)
{
    EXPECT_EQ(AccountTexts::removeConfirmationTitle(u"w"_s, 0), u"Remove “w”?"_s);
    EXPECT_EQ(AccountTexts::removeConfirmationTitle(u"w"_s, 1), u"“w” is used by 1 transfer"_s);
    EXPECT_EQ(AccountTexts::removeConfirmationTitle(u"w"_s, 2), u"“w” is used by 2 transfers"_s);
    // An account name may look like a placeholder. Filling in the name and then the count with
    // chained arg() calls would replace the markers inside the name, so this row fails if the
    // texts are built that way.
    EXPECT_EQ(AccountTexts::removeConfirmationTitle(u"%2 %1"_s, 9), u"“%2 %1” is used by 9 transfers"_s);
    EXPECT_EQ(AccountTexts::removeButtonTitle(0), u"Remove"_s);
    EXPECT_EQ(AccountTexts::removeButtonTitle(1), u"Remove account + 1 link"_s);
    EXPECT_EQ(AccountTexts::removeButtonTitle(8), u"Remove account + 8 links"_s);
    EXPECT_EQ(AccountTexts::removeConfirmationMessage({}),
        u"This deletes the connection for this account. Your data in the cloud is not affected — you can re-add the "
        "account later."_s);
    EXPECT_EQ(AccountTexts::removeConfirmationMessage(jobs(1)),
        u"These transfers use this account and will be removed too:\n•  w:in/0  →  /Users/me/out0\n\nYour cloud data "
        "is not affected — you can re-add the account later."_s);
    // Eight transfers are the most that are listed one by one, so there is no closing line yet.
    const QString eight = AccountTexts::removeConfirmationMessage(jobs(8));
    EXPECT_EQ(eight.count(u"•  "_s), 8);
    EXPECT_FALSE(eight.contains(u"more"_s));
    // With nine, the bullets stay at eight, the last pair "w:in/8" is left out, and the closing
    // line counts it as 1 more.
    const QString nine = AccountTexts::removeConfirmationMessage(jobs(9));
    EXPECT_EQ(nine.count(u"•  "_s), 8);
    EXPECT_FALSE(nine.contains(u"w:in/8"_s));
    EXPECT_TRUE(nine.contains(u"•  w:in/7  →  /Users/me/out7\n…and 1 more\n\nYour cloud data"_s));
}

TEST(AccountTextsTest, PathsFrom47CharactersOnKeepTheirLast44)
{
    // The prefix has 13 characters, and 13 + 33 gives 46, the longest path that stays whole.
    const QString path46 = u"w:/deep/path/"_s + QString(33, u'a');
    const QString path47 = path46 + u'b';
    ASSERT_EQ(path46.size(), 46);
    EXPECT_EQ(AccountTexts::shortenedPath(path46), path46);
    // One character more and the text gets shorter than the limit: the ellipsis and 44 characters
    // make 45.
    EXPECT_EQ(AccountTexts::shortenedPath(path47), u"…"_s + path47.right(44));
    EXPECT_EQ(AccountTexts::shortenedPath(u""_s), u""_s);
    // Characters as the user sees them: a letter with a combining accent is one, and is never cut.
    const QString accented = u"e\u0301"_s;
    QString composed;
    for (int i = 0; i < 46; ++i)
        composed += accented;
    // These are 46 visible characters but 92 QString units, so a limit that counted size() would
    // shorten them.
    EXPECT_EQ(AccountTexts::shortenedPath(composed), composed);
    const QString longer = composed + accented;
    // The last 44 characters take two units each, hence 88.
    EXPECT_EQ(AccountTexts::shortenedPath(longer), u"…"_s + longer.right(88));
    // A flag is two code points twice over, still one character.
    const QString flags = QString(45, u'x') + u"🇩🇪"_s;
    EXPECT_EQ(AccountTexts::shortenedPath(flags), flags);
    // Now there are 47 characters. The last 44 are 42 times x, the flag and the y; counting units
    // would take fewer x, as the flag alone fills four.
    EXPECT_EQ(AccountTexts::shortenedPath(flags + u'y'), u"…"_s + QString(42, u'x') + u"🇩🇪y"_s);
}

} // namespace
