// The machine-question test and the machine answers: literal substrings over the lowered text.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QLocale>

#include "Assistant/MachineAnswers.h"
#include "Assistant/QuestionIntent.h"

using namespace Qt::StringLiterals;

namespace
{

// The text is matched as it stands: "What's The Time" fails where "what's the time" passes, so a
// caller has to lowercase first. A curly apostrophe isn't taken for a straight one either.
// Matching ignores word limits and length, as "timezone" behind 20000 letters shows, and doesn't
// look at meaning: "what time does the clean-up run" counts as a machine question.
TEST(QuestionIntentTest, DecidesAsTheKeywordTablesSay)
{
    const struct {
        QString text;
        bool machine;
    } cases[] = {
        { QString(), false },
        { u"what's my hostname"_s, true },
        { u"how full is my memory"_s, false },
        { u"is my memory full"_s, true },
        { u"how much free space does my macbook have"_s, false },
        { u"what is the name of this mac"_s, true },
        { u"what's the name of the drive on my mac"_s, false },
        { u"what's the computer name of the drive"_s, true },
        { u"what's the name of this apple computer"_s, false },
        { u"what's my profile name on this mac"_s, false },
        { u"what time does the clean-up run"_s, true },
        { u"What's The Time"_s, false },
        { u"what's the time"_s, true },
        { u"what\u2019s the time"_s, false },
        { u"how much free space?"_s, false },
        { u"\u202ewhat time is it \U0001F600\u0007"_s, true },
        { QString(20000, u'x') + u"timezone"_s, true },
    };
    for (const auto &c : cases) {
        // Keeps the label of a failure short, as the last case is over 20000 characters long.
        SCOPED_TRACE(c.text.left(60).toStdString());
        EXPECT_EQ(QuestionIntent::intent(c.text), c.machine);
    }
}

class MachineAnswersTest : public ::testing::Test
{
protected:
    // Lowercases the question, as the matching needs, and fixes the locale to US English so that
    // the region in the replies doesn't follow the computer's settings. The facts are read at the
    // call, so a test changes them before asking.
    std::optional<QString> answer(const QString &question) const
    {
        return MachineAnswers::machineAnswer(question.toLower(), facts, QDateTime::currentDateTime(),
            QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The values go in by position: memory in GB, percent in use, computer name, host name, model,
    // chip and system version. A field added in the middle of the struct would shift them.
    MachineAnswers::Facts facts { 16, 61, u"Office Mac"_s, u"office-mac"_s, u"MacBookPro18,3"_s, u"Apple M2 Pro"_s,
        u"Version 14.5 (Build 23F79)"_s };
};

// A question that touches several subjects doesn't get one sentence for each. Version wins over
// time zone in the first case, a host name is added to the computer name in the third, and chip
// plus name get a shorter joined sentence.
TEST_F(MachineAnswersTest, EachQuestionGetsItsAnswer)
{
    const struct {
        QString question;
        // No value means that the machine answers have nothing to say, which differs from a reply
        // that a figure couldn't be read. Questions about disk space belong to the first kind.
        std::optional<QString> reply;
    } cases[] = {
        { u"What's my time zone and which macOS version?"_s, u"You're running Version 14.5 (Build 23F79)."_s },
        { u"What's my computer name?"_s,
            u"Your Mac is named Office Mac. It's a MacBook Pro with the Apple M2 Pro chip, running Version 14.5 "
            u"(Build 23F79)."_s },
        { u"what's my computer name and host name?"_s,
            u"Your Mac is named Office Mac. It's a MacBook Pro with the Apple M2 Pro chip, running Version 14.5 "
            u"(Build 23F79). Its network host name is office-mac."_s },
        { u"What chip is in my Mac and what is it named?"_s,
            u"Your Mac is named Office Mac — it's a MacBook Pro with the Apple M2 Pro chip."_s },
        { u"What processor do I have?"_s, u"This is a MacBook Pro with the Apple M2 Pro chip."_s },
        { u"How much memory do I have?"_s,
            u"Your Mac has about 16 GB of memory (RAM). About 61% is in use, which is normal — you have memory "
            u"headroom."_s },
        { u"what's my disk space?"_s, std::nullopt },
        { u"how do I free up space"_s, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        EXPECT_EQ(answer(c.question), c.reply);
    }
    // The time itself changes from run to run, so only the fixed parts around it are compared.
    const std::optional<QString> time = answer(u"What time is it?"_s);
    // An empty optional must not be dereferenced below.
    ASSERT_TRUE(time);
    EXPECT_TRUE(time->startsWith(u"Right now it's "_s)) << time->toStdString();
    EXPECT_TRUE(time->contains(u" Your time zone is "_s));
    EXPECT_TRUE(time->endsWith(u" Your region is set to United States."_s)) << time->toStdString();
}

TEST_F(MachineAnswersTest, TheHostNameQuestionGivesOnlyThisMachinesHostName)
{
    char host[256] = {};
    // The buffer starts as zeros and one byte is held back, so the name is terminated even where
    // gethostname cuts a long one without a closing zero.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const MachineAnswers::Facts real = MachineAnswers::Facts::read();
    // The whole reply is compared with the name the system gives, so anything else added to the
    // sentence would fail.
    EXPECT_EQ(MachineAnswers::machineAnswer(u"what's my hostname"_s, real, QDateTime::currentDateTime(), QLocale()),
        u"Your Mac's network host name is "_s + QString::fromLocal8Bit(host) + u'.');
    MachineAnswers::Facts none = facts;
    // An unreadable name still gets a reply that says so, not an empty optional, because the
    // question was understood.
    none.hostName.reset();
    EXPECT_EQ(MachineAnswers::machineAnswer(u"what's my hostname"_s, none, QDateTime::currentDateTime(), QLocale()),
        u"I couldn't read your Mac's host name just now."_s);
}

// Both limits belong to the higher level: 77 is still normal, 78 is already high and 90 is very
// high. A total of 0 GB stands for a figure that couldn't be read and gives the apology, with no
// word about use.
TEST_F(MachineAnswersTest, MemoryLevelsTurnAt78And90AndAnUnreadableFigureIsToldOrLeftOut)
{
    const struct {
        std::int64_t gigabytes;
        std::optional<std::int64_t> percent;
        QString reply;
    } cases[] = {
        { 16, 77, u"Your Mac has about 16 GB of memory (RAM). About 77% is in use, which is normal — you have memory headroom."_s },
        { 16, 78, u"Your Mac has about 16 GB of memory (RAM). About 78% is in use, which is high — memory is getting tight."_s },
        { 16, 90,
            u"Your Mac has about 16 GB of memory (RAM). About 90% is in use, which is very high — memory is under heavy "
            u"pressure right now."_s },
        { 0, std::nullopt, u"I couldn't read your Mac's total memory just now."_s },
    };
    for (const auto &c : cases) {
        // Changes the facts of this test's own fixture object. GoogleTest builds a new one for
        // each test, so the values don't reach the others.
        facts.memoryGB = c.gigabytes;
        facts.memoryInUsePercent = c.percent;
        // "program" holds "ram": a machine question about programs is a memory question.
        EXPECT_EQ(answer(u"how much memory is this program using"_s), c.reply);
    }
}

TEST(MachineModelTest, FamilyNamesAndPhrases)
{
    // Several names begin alike, so the longer one has to win: "MacBookPro18,3" must not end as
    // "MacBook" or "Mac". Case matters, since "macbookpro18,3" comes back unchanged like any
    // unknown identifier, and an empty one stays empty. "iMacPro1,1" is reported as plain "iMac".
    const struct {
        QString identifier;
        QString family;
    } cases[] = {
        { u"Mac14,2"_s, u"Mac"_s }, { u"MacBookAir10,1"_s, u"MacBook Air"_s }, { u"MacBookPro18,3"_s, u"MacBook Pro"_s },
        { u"MacBook10,1"_s, u"MacBook"_s }, { u"Macmini9,1"_s, u"Mac mini"_s }, { u"MacStudio1,1"_s, u"Mac Studio"_s },
        { u"MacPro7,1"_s, u"Mac Pro"_s }, { u"iMac21,1"_s, u"iMac"_s }, { u"iMacPro1,1"_s, u"iMac"_s },
        { u"macbookpro18,3"_s, u"macbookpro18,3"_s }, { u"ThinkPad X1"_s, u"ThinkPad X1"_s }, { QString(), QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(MachineAnswers::friendlyModelName(c.identifier), c.family) << c.identifier.toStdString();

    // Starts with no facts at all and adds them one by one: without a model the phrase says "a
    // Mac", and without a chip the "with the" part is left out, so no gap shows in the sentence.
    MachineAnswers::Facts facts;
    EXPECT_EQ(MachineAnswers::machinePhrase(facts), u"a Mac"_s);
    facts.chip = u"Apple M1"_s;
    EXPECT_EQ(MachineAnswers::machinePhrase(facts), u"a Mac with the Apple M1 chip"_s);
    facts.model = u"Macmini9,1"_s;
    EXPECT_EQ(MachineAnswers::machinePhrase(facts), u"a Mac mini with the Apple M1 chip"_s);
    facts.chip.reset();
    EXPECT_EQ(MachineAnswers::machinePhrase(facts), u"a Mac mini"_s);
}

} // namespace
