#include <gtest/gtest.h>

#include <QProcess>

#include "Foundation/ShellQuote.h"

using namespace Qt::StringLiterals;

namespace {

struct Case {
    const char *name;
    QString value;
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class ShellQuoteTest : public ::testing::TestWithParam<Case> {};

// Real sh and bash must read every quoted value back exactly.
TEST_P(ShellQuoteTest, ShellsReadTheValueBack)
{
    const QString value = GetParam().value;
    for (const QString &shell : {u"/bin/sh"_s, u"/bin/bash"_s}) {
        SCOPED_TRACE(shell.toStdString());
        QProcess process;
        process.start(shell, {u"-c"_s, u"printf '%s' "_s + shellQuote(value)});
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), value);
    }
}

const Case kCases[] = {
    {"Empty", u""_s},
    {"Plain", u"hello"_s},
    {"Blank", u"Team Apps"_s},
    {"SingleQuote", u"Team's Apps"_s},
    {"OnlyQuotes", u"'''"_s},
    {"DoubleQuoteDollarBacktick", u"a\"b$HOME`id`"_s},
    {"Backslash", u"C:\\path\\n"_s},
    {"LineBreak", u"one\ntwo"_s},
    {"Unicode", u"Müsik ✓"_s},
};

INSTANTIATE_TEST_SUITE_P(Values, ShellQuoteTest, ::testing::ValuesIn(kCases), [](const auto &info) {
    return std::string(info.param.name);
});

} // namespace
