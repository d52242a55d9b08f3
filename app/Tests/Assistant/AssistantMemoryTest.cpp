/*
 * Runs the assistant's memory of questions and taps against real files in a scratch home.
 * Recording a question or a tap changes the counts held by the object at once and hands the file
 * to a writer, so tests wait for the writes before they read the file. Tests of loading plant a
 * file first and then construct the object, which reads it. A file that does not load gives an
 * empty record and stays in place until the first write, which moves it aside. The hint to the
 * language model is worked out from the same counts.
 */
#include "Assistant/AssistantMemory.h"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "Foundation/StateFiles.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

class AssistantMemoryTest : public ::testing::Test
{
protected:
    // Asks for the path on each call, so it follows the scratch home of the running test.
    QString memoryPath() const
    {
        return stateURL(u"assistant-memory.json"_s);
    }

    // Makes the folder first, as nothing else in the fixture does. The content goes in as raw
    // bytes, so broken JSON and invalid UTF-8 can be planted too. It has to run before the object
    // is constructed.
    void plant(const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(memoryPath()).path());
        QFile file(memoryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // The files set aside next to the memory file.
    QStringList setAside() const
    {
        return QDir(QFileInfo(memoryPath()).path())
            .entryList({ u"assistant-memory.json.unreadable-*"_s }, QDir::Files | QDir::Hidden);
    }

    // Parses without exceptions: a missing or broken file gives a discarded value, and the checks
    // on its keys then fail instead of the parse throwing.
    nlohmann::json written() const
    {
        return nlohmann::json::parse(FileChecks::contentOf(memoryPath()).toStdString(), nullptr, false);
    }

    TempHome m_home;
};

TEST_F(AssistantMemoryTest, TheFirstAnsweredQuestionWritesThePrivateFile)
{
    {
        AssistantMemory memory(memoryPath());
        memory.recordAsk(SimpleActionID::FreeUpSpace);
        memory.waitForWrites();
    }
    const QByteArray text = FileChecks::contentOf(memoryPath());
    EXPECT_TRUE(text.contains("\"totalAsks\": 1")) << text.toStdString();
    // Pins the layout to the byte: two spaces per level and a colon followed by one space.
    EXPECT_TRUE(text.contains("\n  \"suggested\": {\n    \"freeUpSpace\": 1\n  },\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"tapped\": {}"));
    // Keys sorted.
    const QList<QByteArray> keys = {
        "\"lastAskedAt\"", "\"suggested\"", "\"tapped\"", "\"totalAsks\"", "\"updatedAt\""
    };
    // Positions rise strictly only if the keys stand in alphabetical order. The quotes are part of
    // each search, so a key is not found inside a longer word.
    for (qsizetype i = 1; i < keys.size(); ++i)
        EXPECT_LT(text.indexOf(keys[i - 1]), text.indexOf(keys[i]));
    static const QRegularExpression time(
        u"\"(lastAskedAt|updatedAt)\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\""_s);
    // Both times must match the form with whole seconds and a Z. A fraction or an offset in either
    // would lower the count to 1.
    EXPECT_EQ(QString::fromUtf8(text).count(time), 2) << text.toStdString();
    EXPECT_EQ(FileChecks::modeOf(memoryPath()), 0600);
    // The folder is private as well, not just the file.
    EXPECT_EQ(FileChecks::modeOf(QFileInfo(memoryPath()).path()), 0700);
    EXPECT_TRUE(setAside().isEmpty());
}

TEST_F(AssistantMemoryTest, AsksAndTapsCountSeparately)
{
    AssistantMemory memory(memoryPath());
    // A tap without any question: it changes "tapped" and "updatedAt" but neither the number of
    // questions nor the time of the last one.
    memory.recordTap(SimpleActionID::BackUp);
    memory.waitForWrites();
    nlohmann::json file = written();
    EXPECT_EQ(file["totalAsks"], 0);
    EXPECT_EQ(file["tapped"]["backUp"], 1);
    EXPECT_FALSE(file.contains("lastAskedAt")); // absent times are left out, not null
    EXPECT_TRUE(file.contains("updatedAt"));

    // A question answered without suggesting an action still counts as asked, and adds no key to
    // "suggested".
    memory.recordAsk(std::nullopt);
    memory.recordTap(SimpleActionID::BackUp);
    memory.waitForWrites();
    file = written();
    EXPECT_EQ(file["totalAsks"], 1);
    EXPECT_EQ(file["suggested"], nlohmann::json::object());
    EXPECT_EQ(file["tapped"]["backUp"], 2);
    EXPECT_TRUE(file.contains("lastAskedAt"));
}

TEST_F(AssistantMemoryTest, ThePersonalHint)
{
    struct Case {
        const char *name;
        std::int64_t asks;
        std::map<QString, std::int64_t> tapped;
        std::optional<QString> middle; // none: no hint
    };
    // The top two keywords are picked first and only then turned into phrases. With somethingElse
    // 9, reviewApps 3 and backUp 1, the unknown one is dropped and backUp does not move up, so one
    // phrase remains. With x 9 and y 8 on top nothing remains, and there is no hint. Two keywords
    // that share a phrase are not merged.
    const Case cases[] = {
        { "two asks are not enough", 2, { { u"backUp"_s, 9 } }, std::nullopt },
        { "three asks and no taps", 3, {}, std::nullopt },
        { "one tapped action", 3, { { u"backUp"_s, 1 } }, u"back up to another drive"_s },
        { "the two highest, higher first",
            5,
            { { u"backUp"_s, 2 }, { u"usageHistory"_s, 7 }, { u"editRules"_s, 4 }, { u"browseTier"_s, 1 } },
            u"check their storage history and tune their automatic-move rules"_s },
        { "an unknown top keyword is dropped",
            3,
            { { u"somethingElse"_s, 9 }, { u"reviewApps"_s, 3 }, { u"backUp"_s, 1 } },
            u"move large apps to the fast drive"_s },
        { "neither of the top two names an action",
            3,
            { { u"x"_s, 9 }, { u"y"_s, 8 }, { u"backUp"_s, 1 } },
            std::nullopt },
        { "the shared phrase twice",
            3,
            { { u"freeUpSpace"_s, 2 }, { u"allGood"_s, 3 } },
            u"run quick clean-ups and run quick clean-ups"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written by hand and not through recordTap, because some keywords in the table belong to
        // no action.
        nlohmann::json file = {
            { "suggested", nlohmann::json::object() }, { "tapped", nlohmann::json::object() }, { "totalAsks", c.asks }
        };
        for (const auto &[key, count] : c.tapped)
            file["tapped"][key.toStdString()] = count;
        plant(QByteArray::fromStdString(file.dump()));
        const AssistantMemory memory(memoryPath());
        const std::optional<QString> expected = c.middle
            ? std::optional(u"Context about this person: they tend to "_s + *c.middle
                + u". Lean toward that when it's relevant, but always answer the actual question."_s)
            : std::nullopt;
        EXPECT_EQ(memory.personalizationHint(), expected);
    }
}

TEST_F(AssistantMemoryTest, TheHintComesWithTheThirdAnsweredQuestion)
{
    AssistantMemory memory(memoryPath());
    // Five taps alone must not bring the hint: it waits for three questions, however many taps
    // there are.
    for (int i = 0; i < 5; ++i)
        memory.recordTap(SimpleActionID::ReviewApps);
    memory.recordAsk(SimpleActionID::ReviewApps);
    memory.recordAsk(std::nullopt);
    // Needs no wait for the writes, as the hint comes from the counts in memory. Two questions
    // have been asked so far, and the next one reaches the limit.
    EXPECT_EQ(memory.personalizationHint(), std::nullopt);
    memory.recordAsk(std::nullopt);
    EXPECT_TRUE(memory.personalizationHint().has_value());
}

TEST_F(AssistantMemoryTest, FilesThatLoad)
{
    // A null time reads as absent, missing times are accepted, and an unknown member does not make
    // the file unreadable.
    plant(R"({"suggested": {"backUp": 2, "fromElsewhere": 4}, "tapped": {"reviewApps": 1}, "totalAsks": 7,
              "lastAskedAt": null, "extra": [1, 2, 3]})");
    AssistantMemory memory(memoryPath());
    const AssistantMemory::Record record = memory.record();
    EXPECT_EQ(record.totalAsks, 7);
    EXPECT_EQ(record.suggested.at(u"fromElsewhere"_s), 4);
    EXPECT_FALSE(record.lastAskedAt.has_value());
    EXPECT_FALSE(record.updatedAt.has_value());
    // The loaded count of 1 must become 2. Starting again from nothing would write 1 and lose the
    // planted total of 7.
    memory.recordTap(SimpleActionID::ReviewApps);
    memory.waitForWrites();
    const nlohmann::json file = written();
    EXPECT_EQ(file["totalAsks"], 7);
    EXPECT_EQ(file["tapped"]["reviewApps"], 2);
    EXPECT_EQ(file["suggested"]["fromElsewhere"], 4); // foreign keys stay
    EXPECT_FALSE(file.contains("extra")); // other members go
    EXPECT_TRUE(setAside().isEmpty());
}

TEST_F(AssistantMemoryTest, FilesThatDoNotLoadAreSetAsideBeforeTheFirstWrite)
{
    struct Case {
        const char *name;
        QByteArray content;
    };
    // One wrong value rejects the whole file; no part of it is rescued. The huge row is valid JSON
    // behind 2 MiB of spaces, so only its size counts against it.
    const Case cases[] = {
        { "fractional seconds",
            R"({"suggested": {}, "tapped": {"backUp": 40}, "totalAsks": 90, "updatedAt": "2025-01-02T03:04:05.250Z"})" },
        { "no totalAsks", R"({"suggested": {}, "tapped": {"backUp": 40}})" },
        { "a count that is text", R"({"suggested": {"backUp": "4"}, "tapped": {}, "totalAsks": 1})" },
        { "a fractional count", R"({"suggested": {}, "tapped": {"backUp": 1.5}, "totalAsks": 1})" },
        { "a time that is a number", R"({"suggested": {}, "tapped": {}, "totalAsks": 1, "lastAskedAt": 12})" },
        { "an array", "[1, 2]" },
        { "empty", "" },
        { "invalid UTF-8", "{\"suggested\": {\"\xff\xfe\": 1}, \"tapped\": {}, \"totalAsks\": 1}" },
        { "huge", QByteArray(2 * 1024 * 1024, ' ') + R"({"suggested": {}, "tapped": {}, "totalAsks": 1})" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round expects exactly one file set aside, so the one from the round before has to
        // go.
        for (const QString &old : setAside())
            QFile::remove(QFileInfo(memoryPath()).path() + u'/' + old);
        plant(c.content);
        AssistantMemory memory(memoryPath());
        EXPECT_EQ(memory.record(), AssistantMemory::Record {});
        // Loading leaves the file where it is.
        EXPECT_EQ(FileChecks::contentOf(memoryPath()), c.content);
        EXPECT_TRUE(setAside().isEmpty());

        // Recorded twice because the first write sets the old file aside and the second must not
        // do the same to the new one.
        memory.recordAsk(SimpleActionID::FreeUpSpace);
        memory.recordAsk(SimpleActionID::FreeUpSpace);
        memory.waitForWrites();
        // Counting begins at zero after a failed load: the first row's file said 90, yet two
        // questions give 2.
        EXPECT_EQ(written()["totalAsks"], 2);
        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(
            QRegularExpression(u"^assistant-memory\\.json\\.unreadable-\\d{8}T\\d{6}Z$"_s).match(aside[0]).hasMatch())
            << aside[0].toStdString();
        const QString asidePath = QFileInfo(memoryPath()).path() + u'/' + aside[0];
        // The old bytes survive in full, so nothing of the rejected file is lost.
        EXPECT_EQ(FileChecks::contentOf(asidePath), c.content);
        EXPECT_EQ(FileChecks::modeOf(asidePath), 0600);
    }
}

// Both threads change one object and cause writes of the same file. A lost update would show as a
// count below 300, and an older state written last would leave the file behind the memory.
TEST_F(AssistantMemoryTest, TwoThreadsLeaveTheFinalCounts)
{
    constexpr int kEach = 300;
    AssistantMemory memory(memoryPath());
    std::thread asks([&memory] {
        for (int i = 0; i < kEach; ++i)
            memory.recordAsk(SimpleActionID::OptimizeCloud);
    });
    std::thread taps([&memory] {
        for (int i = 0; i < kEach; ++i)
            memory.recordTap(SimpleActionID::EditRules);
    });
    // Both threads must have finished before the wait, or it could return while records are still
    // being added.
    asks.join();
    taps.join();
    memory.waitForWrites();
    const nlohmann::json file = written();
    EXPECT_EQ(file["totalAsks"], kEach);
    EXPECT_EQ(file["suggested"]["optimizeCloud"], kEach);
    EXPECT_EQ(file["tapped"]["editRules"], kEach);
    // And a fresh instance reads back exactly what the last one held.
    const AssistantMemory reread(memoryPath());
    EXPECT_EQ(reread.record().totalAsks, kEach);
    EXPECT_EQ(reread.record().tapped, memory.record().tapped);
}

TEST_F(AssistantMemoryTest, TheSharedMemoryLivesInTheStateFolder)
{
    // The shared object must take its path from the scratch home, or tests would write to the real
    // one.
    EXPECT_EQ(AssistantMemory::shared().filePath(), m_home.file(u".velmora/state/assistant-memory.json"_s));
}

} // namespace
