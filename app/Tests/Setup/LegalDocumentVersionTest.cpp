#include "Setup/LegalDocumentVersion.h"

#include <gtest/gtest.h>

#include "Setup/LegalDocumentSnapshot.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

QByteArray fillerLines(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "Line " + QByteArray::number(i + 1) + " of the preamble.\n";
    return text;
}

TEST(LegalDocumentVersion, IsFoundInTheFirstTwentyNonEmptyLinesOnly)
{
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<QString> expected;
    } cases[] = {
        { "near the top", "# Terms\n\nversion: 2.1\n\nText.\n", u"2.1"_s },
        { "capitals, blanks and tabs around", "# Terms\n \t VERSION:   2.1 \t \nText\n", u"2.1"_s },
        { "no blank after the colon", "Version:2.1-beta\n", u"2.1-beta"_s },
        { "the value keeps its letter case", "version: 2.1 RC\n", u"2.1 RC"_s },
        { "the first of two wins", "version: 1.0\nversion: 2.0\n", u"1.0"_s },
        { "as the 20th non-empty line", fillerLines(19) + "version: 2.1\n", u"2.1"_s },
        { "as the 21st non-empty line", fillerLines(20) + "version: 2.1\n", std::nullopt },
        { "empty lines do not count",
            "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n" + fillerLines(19) + "version: 2.1\n",
            u"2.1"_s },
        { "not at the start of its line", "The version: 2.1\n", std::nullopt },
        { "a word that only begins alike", "versions: 2.1\n", std::nullopt },
        { "no version line", "# Terms\nText only.\n", std::nullopt },
        { "empty", "", std::nullopt },
        { "invalid UTF-8 after the line", "version: 2.1\n\xff\xfe\n", std::nullopt },
        { "an empty value", "version:\n", u""_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseLegalDocumentVersion(c.bytes), c.expected);
    }
}

TEST(LegalDocumentSnapshot, MissingVersionsReadAsZeroAndTheDigestIsOfTheBytes)
{
    const LegalDocumentSnapshot empty = LegalDocumentSnapshot::of({});
    EXPECT_EQ(empty.version, u"0.0.0"_s);
    EXPECT_EQ(empty.sha256, u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    const LegalDocumentSnapshot abc = LegalDocumentSnapshot::of("abc");
    EXPECT_EQ(abc.sha256, u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    EXPECT_EQ(LegalDocumentSnapshot::of("version: 1.0\n\xff").version, u"0.0.0"_s);
}

} // namespace
