#include "Cloud/RcloneFlagsCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/time.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CloudFixtures.h"
#include "Cloud/RcloneClient.h"
#include "Foundation/StateFiles.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// Both listings have the shape of rclone's flag help. The second names another flag, so the probe
// has output to read and must still answer no.
constexpr auto kListsFlag = "echo '      --partial-suffix string   Add partial-suffix to temporary file name'";
constexpr auto kListsNoFlag = "echo '      --progress   Show progress during transfer'";

// A stand-in rclone that counts its runs beside itself, with the probe's memory of earlier
// answers in this process forgotten before each ask, as a new process starts.
class RcloneFlagsCacheTest : public ::testing::Test
{
public:
    // Without the forgetting, a second ask could be answered from the process's memory and the
    // counts below would mean nothing. A skip in SetUp also keeps the test body from running.
    void SetUp() override
    {
#ifndef VELMORA_TEST_BUILD
        GTEST_SKIP() << "forgetting the process's answers exists only in test builds";
#endif
    }
    // The remembered answers belong to the process and not to the fixture, so they would otherwise
    // reach the next test.
    void TearDown() override
    {
#ifdef VELMORA_TEST_BUILD
        RcloneClient::forgetProbesForTesting();
#endif
    }
    void writeRclone(const char *listing)
    {
        // The script finds its folder through $0, so the log lands at bin/runs, where runs()
        // looks. It is appended to, and counts therefore keep growing through a test.
        CloudHome::writeProgram(m_program, "echo run >> \"$(dirname \"$0\")/runs\"\n" + QByteArray(listing));
    }
    bool askAfresh()
    {
#ifdef VELMORA_TEST_BUILD
        RcloneClient::forgetProbesForTesting();
#endif
        return awaitFuture(RcloneClient::probePartialSuffix(m_program));
    }
    int runs() const
    {
        const QByteArray text = FileChecks::contentOf(m_home.file(u"bin/runs"_s));
        // contentOf reports an absent file as "<missing>", which here means that the program has
        // not been started yet.
        return text == "<missing>" ? 0 : int(text.count('\n'));
    }
    QString cachePath() const { return stateURL(QString::fromUtf16(RcloneFlagsCache::kFileName)); }
    // One entry that claims the option for the program exactly as it is now.
    QByteArray claimingEntry() const
    {
        // Size and modification time are taken at the moment of the call, so writeRclone must come
        // first. An entry made earlier would be turned down for not fitting the program, and the
        // fault a case plants would go untested.
        const std::optional<RcloneFlagsCache::Program> program = RcloneFlagsCache::programOf(m_program);
        EXPECT_TRUE(program);
        return "{\"path\":\"" + program->path.toUtf8() + "\",\"size\":" + QByteArray::number(program->size)
            + ",\"modifiedNs\":" + QByteArray::number(program->modifiedNs) + ",\"partialSuffix\":true}";
    }

    CloudHome m_home;
    // Initialised from m_home, so it has to stay declared after it.
    QString m_program = m_home.file(u"bin/rclone"_s);
};

TEST_F(RcloneFlagsCacheTest, ALaterProcessTakesTheAnswerWithoutStartingTheProgram)
{
    writeRclone(kListsFlag);
    EXPECT_TRUE(askAfresh());
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(FileChecks::modeOf(cachePath()), 0600);
    EXPECT_TRUE(askAfresh());
    EXPECT_TRUE(askAfresh());
    // Three asks and one run: the second and third answers came from the file.
    EXPECT_EQ(runs(), 1);
}

// Size and modification time each have to be enough to void an entry, so one case changes the
// listing and the other leaves the bytes alone and moves the time.
TEST_F(RcloneFlagsCacheTest, AChangedProgramIsAskedAgain)
{
    struct Case {
        const char *name;
        std::function<void(RcloneFlagsCacheTest &)> change;
        bool expected;
    };
    const Case cases[] = {
        { "an update that drops the option (another size)",
            [](RcloneFlagsCacheTest &t) { t.writeRclone(kListsNoFlag); }, false },
        { "the same bytes with another modification time",
            [](RcloneFlagsCacheTest &t) {
                const timeval times[2] = { { 1'000'000'000, 0 }, { 1'000'000'000, 0 } };
                ASSERT_EQ(::utimes(QFile::encodeName(t.m_program).constData(), times), 0);
            },
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeRclone(kListsFlag);
        ASSERT_TRUE(askAfresh());
        // Taken anew in each case because the log carries over. After the change the count must
        // rise by one and then stay there on the next ask.
        const int before = runs();
        c.change(*this);
        EXPECT_EQ(askAfresh(), c.expected);
        EXPECT_EQ(runs(), before + 1);
        // The new answer is the one remembered.
        EXPECT_EQ(askAfresh(), c.expected);
        EXPECT_EQ(runs(), before + 1);
    }
}

TEST_F(RcloneFlagsCacheTest, AnUntrustworthyCacheIsIgnoredAndReplaced)
{
    // The program truly lacks the option while the claim planted in each case says it has it.
    // Believing the file would therefore show twice: a true answer and no new run.
    writeRclone(kListsNoFlag);
    const QString elsewhere = m_home.file(u"elsewhere.json"_s);
    struct Case {
        const char *name;
        std::function<void(RcloneFlagsCacheTest &)> plant;
        bool replaced; // a regular 0600 file of ours stands there afterwards
    };
    // The mode is set after writing, so the umask has no say in it and the permissions are exactly
    // those the case names.
    const auto writeCache = [](RcloneFlagsCacheTest &t, const QByteArray &content, int mode) {
        ASSERT_TRUE(CloudHome::writeFile(t.cachePath(), content));
        ASSERT_EQ(::chmod(QFile::encodeName(t.cachePath()).constData(), mode_t(mode)), 0);
    };
    // Apart from the text that is cut short, each plant holds a claim that would fit the program,
    // or is something other than a regular file, so one fault at a time decides. The blanks of
    // "too large" leave the JSON valid, which leaves size as the reason. One mistyped entry voids
    // its sound neighbour too.
    const Case cases[] = {
        { "readable by others", [&](RcloneFlagsCacheTest &t) { writeCache(t, "[" + t.claimingEntry() + "]", 0644); },
            true },
        { "a link to a private file elsewhere",
            [&](RcloneFlagsCacheTest &t) {
                ASSERT_TRUE(CloudHome::writeFile(elsewhere, "[" + t.claimingEntry() + "]"));
                ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0600), 0);
                ASSERT_TRUE(QFile::link(elsewhere, t.cachePath()));
            },
            true },
        { "not JSON", [&](RcloneFlagsCacheTest &t) { writeCache(t, "[{\"path\":", 0600); }, true },
        { "not UTF-8",
            [&](RcloneFlagsCacheTest &t) {
                QByteArray entry = t.claimingEntry();
                entry.insert(entry.indexOf("\"size\""), "\"note\":\"\xff\xfe\",");
                writeCache(t, "[" + entry + "]", 0600);
            },
            true },
        { "one mistyped entry beside the claim",
            [&](RcloneFlagsCacheTest &t) {
                const QByteArray mistyped = R"({"path":"/x","size":"1","modifiedNs":1,"partialSuffix":true})";
                writeCache(t, "[" + t.claimingEntry() + "," + mistyped + "]", 0600);
            },
            true },
        { "the claim with an answer that is not a boolean",
            [&](RcloneFlagsCacheTest &t) { writeCache(t, "[" + t.claimingEntry().replace("true", "1") + "]", 0600); },
            true },
        { "too large",
            [&](RcloneFlagsCacheTest &t) {
                writeCache(t, "[" + t.claimingEntry() + "]" + QByteArray(70'000, ' '), 0600);
            },
            true },
        { "a FIFO a reader would block on",
            [&](RcloneFlagsCacheTest &t) {
                // mkfifo makes no parent folders, so a file is written and removed first to have
                // the state folder in place.
                ASSERT_TRUE(CloudHome::writeFile(t.cachePath(), {}));
                ASSERT_TRUE(QFile::remove(t.cachePath()));
                ASSERT_EQ(::mkfifo(QFile::encodeName(t.cachePath()).constData(), 0600), 0);
            },
            true },
        { "a folder",
            [&](RcloneFlagsCacheTest &t) {
                ASSERT_TRUE(CloudHome::writeFile(t.cachePath() + u"/inside"_s, "[" + t.claimingEntry() + "]"));
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a link takes the link and not its target, so both paths are cleared. A folder
        // is not removed this way, which is why that case cleans up after itself below.
        QFile::remove(cachePath());
        QFile::remove(elsewhere);
        c.plant(*this);
        const int before = runs();
        EXPECT_FALSE(askAfresh());
        EXPECT_EQ(runs(), before + 1);
        if (c.replaced) {
            const QFileInfo left(cachePath());
            // isFile() follows links, so a link to a regular file would pass without the second
            // check.
            EXPECT_TRUE(left.isFile() && !left.isSymLink());
            EXPECT_EQ(FileChecks::modeOf(cachePath()), 0600);
            EXPECT_TRUE(FileChecks::contentOf(cachePath()).contains("\"partialSuffix\":false"));
            EXPECT_FALSE(askAfresh());
            EXPECT_EQ(runs(), before + 1);
        } else {
            QDir(cachePath()).removeRecursively();
        }
        // A link's target is never written through.
        if (QFile::exists(elsewhere)) {
            EXPECT_TRUE(FileChecks::contentOf(elsewhere).contains("\"partialSuffix\":true"));
        }
    }
}

} // namespace
