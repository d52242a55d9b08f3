// The time limit of service commands, with the real process runner and a shortened clock.
#include <QTest>

#include "PopoverFixture.h"

using namespace Qt::StringLiterals;

namespace
{

class CommandLimitTest : public PopoverFixture
{
protected:
    void SetUp() override
    {
        PopoverFixture::SetUp();
        // 60 s becomes 0.6 s; the stub sleeps 2 s.
        m_env.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
        QFile script(m_home.file(u".velmora/velmora.sh"_s));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/bash\necho \"start $*\"\nsleep 2\necho \"end $*\"\n");
    }

    // Runs one command through the model and waits for its callback. The limit comes from
    // commandLimit, so the tests cover both the choice of limit and its effect.
    QString run(const QString &command)
    {
        bool done = false;
        QString output;
        m_model->runServiceCommand(
            command, [&](const QString &out) {
                output = out;
                done = true;
            },
            StatusModel::commandLimit(command));
        // Far above the stub's 2 s, so a command without a limit has time to finish.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
        return output;
    }
};

TEST_F(CommandLimitTest, CommandsThatMoveFoldersRunToTheirEnd)
{
    // An infinite limit stays infinite when scaled by 0.01, so the stub gets past its sleep and
    // prints its end line. The stub echoes all its arguments, so "rollback --yes" is matched with
    // its flag.
    for (const QString &command : { u"relocate-now"_s, u"clean-app-caches"_s, u"rollback --yes"_s }) {
        const QString output = run(command);
        EXPECT_TRUE(output.contains(u"end "_s + command)) << command.toStdString() << ": " << output.toStdString();
        EXPECT_TRUE(std::isinf(StatusModel::commandLimit(command)));
    }
}

TEST_F(CommandLimitTest, OtherCommandsStopAtTheLimit)
{
    for (const QString &command : { u"dry-run"_s, u"show-in-finder"_s, u"pause"_s }) {
        // The stub prints its start line at once and is stopped at about 0.6 s, before the end
        // line due at 2 s. What it printed until then must still reach the callback.
        const QString output = run(command);
        EXPECT_TRUE(output.contains(u"start "_s + command)) << output.toStdString();
        EXPECT_FALSE(output.contains(u"end "_s)) << command.toStdString() << " outlived the limit";
        EXPECT_EQ(StatusModel::commandLimit(command), StatusModel::kCommandTimeout);
        EXPECT_TRUE(m_model->lastError().value_or(QString()).startsWith(u"exit 15"_s))
            << m_model->lastError().value_or(QString()).toStdString();
    }
}

} // namespace
