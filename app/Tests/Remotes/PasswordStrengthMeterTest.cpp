/*
 * Checks the password score, its common words and keyboard runs, the texts for each level and the
 * widget that draws them. A table of passwords pins the level from 0 to 4 that score gives, and
 * further tests go through the word set and the run list that the scorer itself exposes. The last
 * test sets passwords on one meter in turn and reads the outcome from its child widgets.
 */
#include "Remotes/PasswordStrengthMeter.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QLabel>

#include "Remotes/Views/PasswordStrengthMeterView.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

struct Case {
    const char *name;
    QString password;
    int level;
};

// Many rows work in pairs that differ in one thing. "hjklmnbvQ1899" and "hjklmnbvQ2099" have the
// same length and the same classes but score 3 and 2, so the year alone costs a level. When a rule
// of the scorer changes, look for the row's partner before changing an expected level.
const Case kCases[] = {
    { "empty", u""_s, 0 },
    { "common entry with a capital", u"Password"_s, 0 },
    { "eight lower-case letters", u"hjklmnbv"_s, 1 },
    { "ten, with a capital and a digit", u"hjklmnbvQ7"_s, 2 },
    { "sixteen in all four classes", u"hjklmnbvQ7!xypoT"_s, 4 },
    { "eleven in four classes with a year", u"hjK!xp1987b"_s, 2 },
    { "nine beginning with a triple", u"aaahjklmn"_s, 0 },
    { "a run in capitals", u"ghjkASDFmnb"_s, 1 },
    { "two runs lose one", u"QWERTYzxcv!1"_s, 3 },
    { "many penalties on a short text", u"1999aaa"_s, 0 },
    { "4.5 is 4", u"hjklmnbvpoiuytre7!"_s, 4 },
    { "seven characters in four classes", u"hJ7!xpo"_s, 2 },
    { "twelve lower-case letters", u"hjklmnbvpoiu"_s, 2 },
    // A blank and a non-ASCII letter count as symbols.
    { "a blank is a symbol", u"hjklmnbv x"_s, 2 },
    { "an accented letter is a symbol", u"hjklmnbvé"_s, 2 },
    // Length counts what a reader sees: a decomposed é is one character.
    { "composed é, eight characters", u"hjklmnb\u00e9"_s, 2 },
    { "decomposed é, eleven characters", u"hjklmnbvpoe\u0301"_s, 2 },
    { "decomposed é, seven characters", u"hjklmne\u0301"_s, 1 },
    // Seven letters and a family: eight characters (fourteen code units).
    { "emoji family counted once", u"hjklmnb\U0001F468\u200D\U0001F469\u200D\U0001F467"_s, 2 },
    { "three families in a row are a triple",
        u"hjklmnbv\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F468\u200D\U0001F469\u200D\U0001F467"_s,
        1 },
    { "year 2099", u"hjklmnbvQ2099"_s, 2 },
    { "1899 is no year", u"hjklmnbvQ1899"_s, 3 },
};

class PasswordScoreTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(PasswordScoreTest, GivesTheLevel)
{
    EXPECT_EQ(PasswordStrengthMeter::score(GetParam().password), GetParam().level) << GetParam().password.toStdString();
}

// Test names may hold only letters, digits and underscores, so each other byte becomes an
// underscore: "4.5 is 4" turns into "4_5_is_4". Two names in the table must still differ after
// this, or gtest refuses the duplicate.
std::string nameOf(const ::testing::TestParamInfo<Case> &info)
{
    std::string name;
    // The cast is needed because isalnum is undefined for negative values, which the bytes of "é"
    // are where char is signed.
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, PasswordScoreTest, ::testing::ValuesIn(kCases), nameOf);

// Every entry of the common set, in three letter cases, is level 0, although most are long
// enough to score more.
TEST(PasswordStrengthMeterTest, EveryCommonEntryInAnyLetterCaseIsVeryWeak)
{
    const QSet<QString> &common = PasswordStrengthMeter::commonPasswords();
    EXPECT_EQ(common.size(), 40);
    EXPECT_TRUE(common.contains(u"velmora"_s));
    EXPECT_TRUE(common.contains(u"kestrune"_s));
    for (const QString &entry : common) {
        SCOPED_TRACE(entry.toStdString());
        QString capital = entry;
        // Needs an entry of at least one character. The entry was copied first, so the shared set
        // keeps its own spelling.
        capital[0] = capital[0].toUpper();
        for (const QString &form : { entry, entry.toUpper(), capital })
            EXPECT_EQ(PasswordStrengthMeter::score(form), 0) << form.toStdString();
    }
    // The same words with more around them are not in the set.
    EXPECT_GT(PasswordStrengthMeter::score(u"Velmora!Mine7x"_s), 0);
}

// Compares two texts of the same length and classes, one with the run and one without, so only the
// run can explain the lost level.
TEST(PasswordStrengthMeterTest, EveryRunCostsOneInAnyLetterCase)
{
    const QString filler = u"hjklmnbvpoiu"_s;
    for (const QString &run : PasswordStrengthMeter::keyboardRuns()) {
        SCOPED_TRACE(run.toStdString());
        // Twelve characters in four classes score 4; with the run, in capitals, 3.
        const QString withRun = (u"Hj!7"_s + run.toUpper() + filler).left(12);
        // The prefix "Hj!7" already holds all four classes, and cutting to 12 gives
        // "Hj!7hjklmnbv", the same length as the text with the run.
        const QString without = (u"Hj!7"_s + filler).left(12);
        EXPECT_EQ(PasswordStrengthMeter::score(without), 4);
        EXPECT_EQ(PasswordStrengthMeter::score(withRun), 3) << withRun.toStdString();
    }
}

TEST(PasswordStrengthMeterTest, LevelTexts)
{
    const QStringList labels { u"Very weak"_s, u"Weak"_s, u"Fair"_s, u"Good"_s, u"Strong"_s };
    const QStringList symbols { u"exclamationmark.shield.fill"_s,
        u"exclamationmark.shield.fill"_s,
        u"shield.lefthalf.filled"_s,
        u"checkmark.shield"_s,
        u"checkmark.shield.fill"_s };
    for (int level = 0; level <= 4; ++level) {
        EXPECT_EQ(PasswordStrengthMeter::label(level), labels[level]);
        EXPECT_EQ(PasswordStrengthMeter::symbolName(level), symbols[level]);
    }
    // Levels 0 and 1 are worded as refused and levels 2 to 4 as accepted. Level 4 has no hint at
    // all, which the view below shows by hiding the label.
    EXPECT_EQ(PasswordStrengthMeter::hint(0), u"Won't be accepted — too short or too common."_s);
    EXPECT_EQ(PasswordStrengthMeter::hint(1), u"Won't be accepted — add length and mix character types."_s);
    EXPECT_EQ(PasswordStrengthMeter::hint(2), u"Accepted, but consider adding more length or symbols."_s);
    EXPECT_EQ(PasswordStrengthMeter::hint(3), u"Accepted. A few more characters would make it stronger."_s);
    EXPECT_EQ(PasswordStrengthMeter::hint(4), std::nullopt);
}

// The segments filled, the label and whether a hint shows, as the meter draws them.
TEST(PasswordStrengthMeterViewTest, DrawsTheLevel)
{
    PasswordStrengthMeterView meter;
    // Segments painted in the level's own colour.
    const auto filled = [&meter] {
        // The colour is taken afresh from the current level at each call, so the lambda stays
        // right after setPassword.
        const QColor tint = PasswordStrengthMeterView::colour(meter.level());
        // The full opacity is part of the text searched for, so a segment that carries the same
        // colour at another opacity isn't counted.
        const QString own = u"rgba(%1, %2, %3, 1.000)"_s.arg(tint.red()).arg(tint.green()).arg(tint.blue());
        int count = 0;
        for (int i = 0; i < 4; ++i)
            count += meter.findChild<QWidget *>(u"segment%1"_s.arg(i))->styleSheet().contains(own);
        return count;
    };
    const auto label = [&meter] {
        return meter.findChild<QLabel *>(u"strengthLabel"_s)->text();
    };
    const auto hint = [&meter] {
        return meter.findChild<QLabel *>(u"strengthHint"_s);
    };

    EXPECT_EQ(meter.level(), 0);
    // The segments filled are the level plus one, up to four: level 0 fills one, level 1 two,
    // level 2 three, and levels 3 and 4 both fill four.
    EXPECT_EQ(filled(), 1);
    EXPECT_EQ(label(), u"Very weak"_s);
    // With no password yet the hint stays hidden, although level 0 has a text for it. isHidden is
    // asked because the meter is never shown, so isVisible would be false whatever the hint's
    // state.
    EXPECT_TRUE(hint()->isHidden());

    meter.setPassword(u"hjklmnbv"_s);
    EXPECT_EQ(filled(), 2);
    EXPECT_EQ(label(), u"Weak"_s);
    EXPECT_FALSE(hint()->isHidden());
    EXPECT_EQ(hint()->text(), u"Won't be accepted — add length and mix character types."_s);

    meter.setPassword(u"hjklmnbvQ7"_s);
    EXPECT_EQ(filled(), 3);
    EXPECT_EQ(label(), u"Fair"_s);

    meter.setPassword(u"hjklmnbvQ7xp"_s);
    EXPECT_EQ(meter.level(), 3);
    EXPECT_EQ(filled(), 4);
    EXPECT_EQ(label(), u"Good"_s);

    meter.setPassword(u"hjklmnbvQ7!xypoT"_s);
    // Four segments are filled as at level 3, so only the label and the missing hint tell the two
    // levels apart.
    EXPECT_EQ(filled(), 4);
    EXPECT_EQ(label(), u"Strong"_s);
    EXPECT_TRUE(hint()->isHidden());
}

} // namespace
