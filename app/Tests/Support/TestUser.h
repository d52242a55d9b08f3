#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

// An unprivileged account for the permission cases that running as root hides.
// The account (`velmora-test`, no login shell, no home of its own) is created once per
// machine with useradd, safely when several test programs race, and is never removed.
// Creating it and switching to it need root: elsewhere isAvailable() is false and
// VELMORA_REQUIRE_TEST_USER skips with skipReason().
//
//     TestUser user;
//     VELMORA_REQUIRE_TEST_USER(user);
//     TestUser::Home home(user);
//     const TestUser::Outcome out = user.run(u"/bin/sh"_s, {u"-c"_s, u"touch /root/x"_s}, home);
//
// To run the project's own code as the user, re-run the current test in a child:
//
//     TEST(AuditTest, RootOwnedFileCountsOneError) {
//         if (TestUser::isChild()) { ...the body, as velmora-test, HOME = the child's home...; return; }
//         TestUser user; VELMORA_REQUIRE_TEST_USER(user);
//         TestUser::Home home(user);
//         const TestUser::Outcome out = user.runCurrentTest(home);
//         EXPECT_EQ(out.exitCode, 0) << out.output.toStdString();
//     }
class TestUser
{
public:
    static constexpr const char *kName = "velmora-test";

    // A fresh 0700 HOME owned by the test user, laid out as TempHome's (XDG folders and
    // runtime folder); removed, whatever the child left in it, with the object.
    class Home
    {
    public:
        explicit Home(const TestUser &user);
        Home(const Home &) = delete;
        Home &operator=(const Home &) = delete;

        bool isValid() const;
        QString path() const;
        QString file(const QString &relative) const;
        // HOME, USER, LOGNAME and the XDG variables for a process of the user living here.
        QProcessEnvironment environment() const;

    private:
        QTemporaryDir m_dir;
        QProcessEnvironment m_environment;
    };

    struct Outcome {
        bool finished = false; // false: it did not start or ran past the time limit (then killed)
        int exitCode = -1;
        QByteArray output; // standard output and error, merged
    };

    TestUser();

    bool isAvailable() const;
    QString skipReason() const;
    uid_t uid() const;
    gid_t gid() const;

    // Sets up `process` to start as the user (its only group the user's), in `home`, with this
    // program's environment, the home's variables and then `extra` on top.
    void prepare(QProcess &process, const Home &home, const QProcessEnvironment &extra = {}) const;
    // Runs a program as the user to its end; kills it after timeoutMs.
    Outcome run(const QString &program,
        const QStringList &args,
        const Home &home,
        const QProcessEnvironment &extra = {},
        int timeoutMs = 60000) const;
    // Runs the GoogleTest test now running again, alone, in a child of this test program as
    // the user; in that child isChild() is true. Exit code 0 means the child's test passed.
    Outcome runCurrentTest(const Home &home, const QProcessEnvironment &extra = {}, int timeoutMs = 60000) const;

    // True in the child that runCurrentTest() started.
    static bool isChild();

private:
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QString m_skipReason;
};

// Skips the current test, with the reason, where the test user cannot be made or used.
#define VELMORA_REQUIRE_TEST_USER(user)                                                                                \
    do {                                                                                                               \
        if (!(user).isAvailable())                                                                                     \
            GTEST_SKIP() << (user).skipReason().toStdString();                                                         \
    } while (false)
