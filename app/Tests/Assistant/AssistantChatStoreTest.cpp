// The chat store on real files in a scratch home: the file's exact form, the cap, the order of
// saves and clears on its worker, the turn-by-turn reader, and damaged files set aside before
// anything replaces them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "Assistant/AssistantChatStore.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

using Turn = AssistantChatStore::Turn;

// The base time has whole seconds because the file keeps no fraction. A base with milliseconds
// would come back changed and break the equality checks between saved and loaded turns.
const QDateTime kAt(QDate(2026, 3, 1), QTime(9, 0, 5), Qt::UTC);

// Builds turn n with the role taken from parity: 1 is "assistant" and 2 is "user", each n seconds
// after kAt. Every call makes a new random id, so two calls with the same n give unequal turns.
// Tests that don't keep the original turn therefore compare texts.
Turn turnNumber(int n)
{
    return { QUuid::createUuid(), n % 2 ? u"assistant"_s : u"user"_s, u"Turn %1"_s.arg(n), std::nullopt,
        kAt.addSecs(n), u"builtin"_s };
}

// Gives empty bytes both for an empty file and for one that cannot be opened, so a check against
// expected non-empty bytes also proves that the file is there.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT macros leave the function with a plain return. A failed ASSERT
// here marks the test as failed but ends only this helper, not the calling test. The QFile is
// closed, and so flushed, when it goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Reads the permission bits without following a symbolic link. The mask drops the file type, so an
// ordinary private file gives 0600. A path that cannot be examined gives 0, which fails any
// comparison with 0600.
mode_t modeOf(const QString &path)
{
    struct stat facts {
    };
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0 ? facts.st_mode & 07777 : 0;
}

QStringList textsOf(const QList<Turn> &turns)
{
    QStringList texts;
    for (const Turn &turn : turns)
        texts << turn.text;
    return texts;
}

// One good turn, as the file holds it.
QByteArray goodTurn(const char *text)
{
    // The text goes into the JSON unescaped, so callers must pass words without quotes or
    // backslashes. The id is the same in every turn built here, so files made of several of them
    // also show that the reader keeps turns with equal ids.
    return R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"user","text":")" + QByteArray(text)
        + R"(","at":"2026-03-01T09:00:00Z"})";
}

// Each test gets its own scratch home with the state folder already made, so a test can plant a
// file before any store exists.
class AssistantChatStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora/state"_s)));
    }

    // Lists folders as well as files, since whatever stood at the chat file's path is moved aside
    // as it is, even a folder.
    QStringList setAside() const
    {
        return QDir(m_home.file(u".velmora/state"_s))
            .entryList({ u"assistant-chat.json.unreadable-*"_s }, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    TempHome m_home;
    // Initialised from m_home, so it has to stay declared after it: members are built in the order
    // of declaration.
    const QString m_path = m_home.file(u".velmora/state/assistant-chat.json"_s);
};

// The shared store follows the home of the moment, so no run writes into another's folder.
TEST_F(AssistantChatStoreTest, TheSharedStoreKeepsTheConversationInTheHomesStateFolder)
{
    AssistantChatStore &shared = AssistantChatStore::shared();
    // The one shared object is asked for its path again after each change of home. A path fixed at
    // first use would pass here and fail in the inner block.
    EXPECT_EQ(shared.fileURL(), m_path);
    shared.save({ turnNumber(1) });
    // Saves are carried out on the worker, so the file may be read by another store only after
    // this wait.
    shared.waitForWrites();
    EXPECT_EQ(textsOf(AssistantChatStore(m_path).load()), QStringList { u"Turn 1"_s });
    {
        // While this second home exists it is the current one, and the shared store must turn to
        // it without being told.
        TempHome other;
        const QString otherPath = other.file(u".velmora/state/assistant-chat.json"_s);
        EXPECT_EQ(shared.fileURL(), otherPath);
        // The new home holds no chat yet. "Turn 1" appearing here would mean that the store
        // carried turns over from the first home.
        EXPECT_TRUE(shared.load().isEmpty());
        shared.save({ turnNumber(2) });
        shared.waitForWrites();
        EXPECT_EQ(textsOf(AssistantChatStore(otherPath).load()), QStringList { u"Turn 2"_s });
    }
    // With the inner home gone the store is back at the first file, and the save of "Turn 2" has
    // left that file alone.
    EXPECT_EQ(textsOf(shared.load()), QStringList { u"Turn 1"_s });
}

TEST_F(AssistantChatStoreTest, ASavedConversationReadsBackAsItWasWritten)
{
    const QUuid first = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s);
    // The texts cover what JSON must escape (newline, quotes, backslash) and what an encoding step
    // could alter: an emoji beyond 16 bits, right-to-left letters, and an e followed by a separate
    // accent that must not be merged into one character. The last turn has an empty text and
    // neither optional value.
    const QList<Turn> turns {
        { first, u"user"_s, u"Why is my disk full?\nAsk \"twice\" \\ then"_s, std::nullopt, kAt, u"builtin"_s },
        { QUuid::createUuid(), u"assistant"_s, u"Caches — 12 GB 🧹 مرحبا ∑ e\u0301"_s, u"freeUpSpace"_s, kAt.addSecs(3),
            u"ai"_s },
        { QUuid::createUuid(), u"assistant"_s, QString(), std::nullopt, kAt.addSecs(4), std::nullopt },
    };
    {
        AssistantChatStore store(m_path);
        store.save(turns);
        store.waitForWrites();
        EXPECT_EQ(store.load(), turns);
    }
    // Only the owner may read or write the conversation.
    EXPECT_EQ(modeOf(m_path), 0600);

    // The form on disk: sorted keys, absent ones left out, upper-case ids, whole seconds in UTC.
    const QByteArray bytes = contentOf(m_path);
    const nlohmann::json root = nlohmann::json::parse(bytes.toStdString());
    ASSERT_TRUE(root.is_array());
    ASSERT_EQ(root.size(), 3U);
    // The id was given in lower case, so this shows that the writer chooses the case and does not
    // echo its input.
    EXPECT_EQ(root[0]["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(root[0]["at"], "2026-03-01T09:00:05Z");
    EXPECT_FALSE(root[0].contains("action"));
    EXPECT_EQ(root[1]["action"], "freeUpSpace");
    // An absent value leaves its key out altogether, so a null here would fail too.
    EXPECT_FALSE(root[2].contains("action"));
    EXPECT_FALSE(root[2].contains("source"));
    // Each search starts at the previous hit. "action" occurs only in the second turn, so the
    // chain begins there. A key that is not found gives -1, which fails its comparison.
    const qsizetype action = bytes.indexOf("\"action\"");
    const qsizetype at = bytes.indexOf("\"at\"", action);
    const qsizetype id = bytes.indexOf("\"id\"", at);
    const qsizetype role = bytes.indexOf("\"role\"", id);
    const qsizetype source = bytes.indexOf("\"source\"", role);
    const qsizetype text = bytes.indexOf("\"text\"", source);
    EXPECT_TRUE(action >= 0 && at > action && id > at && role > id && source > role && text > source)
        << bytes.toStdString();
    EXPECT_TRUE(bytes.contains('\n')) << "pretty-printed";

    // A later store of another run reads the same turns to the second.
    EXPECT_EQ(AssistantChatStore(m_path).load(), turns);
}

TEST_F(AssistantChatStoreTest, ASaveKeepsTheNewest200Turns)
{
    // The counts sit on both sides of the cap: nothing, one, exactly full, one too many, and far
    // too many. Each round opens a new store on the file that the round before left.
    for (const int count : { 0, 1, 200, 201, 450 }) {
        SCOPED_TRACE(count);
        QList<Turn> turns;
        for (int n = 1; n <= count; ++n)
            turns.append(turnNumber(n));
        AssistantChatStore store(m_path);
        store.save(turns);
        store.waitForWrites();
        const QList<Turn> stored = store.load();
        // The expected start is count minus 200, but not below 0. With 200 turns nothing is
        // dropped, with 201 the first one goes, and with 450 the list starts at index 250, which
        // is "Turn 251".
        EXPECT_EQ(stored, turns.mid(std::max(0, count - 200)));
        if (count == 201) {
            ASSERT_EQ(stored.size(), 200);
            EXPECT_EQ(stored.constFirst().text, u"Turn 2"_s);
            EXPECT_EQ(stored.constLast().text, u"Turn 201"_s);
        }
    }
}

// All checks follow a wait, because between a request and its wait the state of the file is
// undetermined.
TEST_F(AssistantChatStoreTest, SavesAndClearsApplyInTheOrderAsked)
{
    AssistantChatStore store(m_path);
    // Clearing with no file does nothing.
    store.clear();
    store.waitForWrites();
    EXPECT_FALSE(QFile::exists(m_path));

    // Many requests from the caller at once, the worker applies them one by one in order.
    for (int n = 1; n <= 50; ++n)
        store.save({ turnNumber(n) });
    // If the worker let this overtake any of the fifty saves, a file would be left behind.
    store.clear();
    store.waitForWrites();
    EXPECT_FALSE(QFile::exists(m_path)) << "the clear came last";

    // Three requests whose order shows in the result: a clear applied last would leave no file,
    // and the first save applied last would leave two turns.
    store.save({ turnNumber(1), turnNumber(2) });
    store.clear();
    store.save({});
    store.waitForWrites();
    // Saving an empty conversation is not the same as clearing: it leaves a file with an empty
    // array, where a clear leaves no file.
    EXPECT_EQ(contentOf(m_path), "[]");
    EXPECT_TRUE(store.load().isEmpty());

    store.save({ turnNumber(7) });
    store.save({ turnNumber(8), turnNumber(9) });
    store.waitForWrites();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // Lists of one element need none.
    EXPECT_EQ(textsOf(store.load()), (QStringList { u"Turn 8"_s, u"Turn 9"_s }));
    EXPECT_TRUE(setAside().isEmpty()) << "a file this store wrote is never set aside";
}

TEST_F(AssistantChatStoreTest, TheReaderSkipsOnlyTheTurnsThatDoNotRead)
{
    // The field "reads" tells both whether the middle turn is kept and, negated, whether the
    // result is reported as damaged.
    struct Case {
        const char *name;
        QByteArray turn;
        bool reads;
    };
    // The accepted rows mark how far the reader bends: either case of id, any UTC offset, null for
    // an optional key, unknown keys, and a role it does not know. A wrong type in an optional key
    // still costs the whole turn, as the number for "action" shows.
    const Case cases[] = {
        { "all six keys", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"assistant","text":"x","action":"backUp","at":"2026-03-01T09:00:00Z","source":"ai"})", true },
        { "a lower-case id", R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","role":"user","text":"x","at":"2026-03-01T09:00:00Z"})", true },
        { "an offset instead of Z", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"user","text":"x","at":"2026-03-01T10:00:00+01:00"})", true },
        { "null optional keys and unknown keys", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"robot","text":"x","at":"2026-03-01T09:00:00Z","action":null,"source":null,"mood":7})", true },
        { "fractional seconds", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"user","text":"x","at":"2026-03-01T09:00:00.250Z"})", false },
        { "no at", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"user","text":"x"})", false },
        { "no id", R"({"role":"user","text":"x","at":"2026-03-01T09:00:00Z"})", false },
        { "an id that is no UUID", R"({"id":"A","role":"user","text":"x","at":"2026-03-01T09:00:00Z"})", false },
        { "a braced id", R"({"id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","role":"user","text":"x","at":"2026-03-01T09:00:00Z"})", false },
        { "a number for text", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"user","text":5,"at":"2026-03-01T09:00:00Z"})", false },
        { "a number for action", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"user","text":"x","action":3,"at":"2026-03-01T09:00:00Z"})", false },
        { "a date that is not ISO 8601", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"user","text":"x","at":"yesterday"})", false },
        { "not an object", R"(["id","role"])", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The turn under test stands between two good ones, so a reader that stops at the first
        // bad turn would lose "after", and one that rejects the whole array would lose both.
        const AssistantChatStore::Decoded decoded =
            AssistantChatStore::decode("[" + goodTurn("before") + "," + c.turn + "," + goodTurn("after") + "]");
        EXPECT_EQ(decoded.damaged, !c.reads);
        EXPECT_EQ(decoded.turns.size(), c.reads ? 3 : 2);
        EXPECT_EQ(decoded.turns.constFirst().text, u"before"_s);
        EXPECT_EQ(decoded.turns.constLast().text, u"after"_s);
    }
    // Picks the offset row by its index, so a row added above it in the table needs this index
    // changed. 10:00 at +01:00 is the instant 09:00 UTC, and QDateTime compares instants.
    const AssistantChatStore::Decoded offset = AssistantChatStore::decode("[" + cases[2].turn + "]");
    ASSERT_EQ(offset.turns.size(), 1);
    EXPECT_EQ(offset.turns[0].at, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
}

// A file with something unreadable in it: what reads is restored, and the first save sets the
// whole file aside, untouched, before it writes; later saves of the run replace the new file.
TEST_F(AssistantChatStoreTest, ADamagedFileIsSetAsideByTheFirstSaveOfTheRun)
{
    // Grows to at least 40 MiB of well-formed turns, so its size is the only reason for restoring
    // nothing.
    QByteArray huge = "[" + goodTurn("first");
    while (huge.size() < 40 * 1024 * 1024)
        huge += "," + goodTurn("more");
    huge += "]";
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList restored;
    };
    // Damage inside an array costs only the bad turns, while a file that does not parse as an
    // array restores nothing. The truncated row loses its last nine bytes, which ends it inside
    // the time at "T09" with the string, object and array all open. An empty file counts as
    // damaged, unlike a missing one.
    const Case cases[] = {
        { "one bad turn among good ones",
            "[" + goodTurn("kept") + R"(,{"role":"user","text":"no id","at":"2026-03-01T09:00:00.5Z"},)" + goodTurn("also kept") + "]",
            { u"kept"_s, u"also kept"_s } },
        { "not a JSON array", R"({"turns":[]})", {} },
        { "not JSON", "[{\"id\": tru", {} },
        { "truncated", "[" + goodTurn("cut").chopped(9), {} },
        { "empty", QByteArray(), {} },
        { "wrong types everywhere", R"([1,"two",null,true,{"id":5}])", {} },
        { "invalid UTF-8", "[\"\xff\xfe\"]", {} },
        { "larger than any conversation", huge, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous round set aside, as this round counts exactly one such file and
        // expects its name to carry no number at the end.
        for (const QString &name : setAside())
            QFile::remove(m_home.file(u".velmora/state/"_s + name));
        writeFile(m_path, c.bytes);
        // A new store stands for a new run. Reusing one store would fail from the second round on,
        // since setting aside happens once per run.
        AssistantChatStore store(m_path);
        EXPECT_EQ(textsOf(store.load()), c.restored);
        store.save({ turnNumber(1) });
        store.waitForWrites();
        const QStringList aside = setAside();
        // An ASSERT, because the lines below index the first entry.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression(u"^assistant-chat\\.json\\.unreadable-\\d{8}T\\d{6}Z$"_s).match(aside[0]).hasMatch())
            << aside[0].toStdString();
        const QString asidePath = m_home.file(u".velmora/state/"_s + aside[0]);
        EXPECT_EQ(contentOf(asidePath), c.bytes) << "kept as it was";
        // The planted file was created without asking for any mode, so the private mode is
        // something that setting aside must see to.
        EXPECT_EQ(modeOf(asidePath), 0600);
        EXPECT_EQ(textsOf(store.load()), QStringList { u"Turn 1"_s });
        store.save({ turnNumber(2) });
        store.waitForWrites();
        EXPECT_EQ(setAside().size(), 1) << "only the first save of the run sets aside";
        EXPECT_EQ(textsOf(store.load()), QStringList { u"Turn 2"_s });
    }
}

TEST_F(AssistantChatStoreTest, AFolderInTheFilesPlaceIsSetAsideToo)
{
    // Creating the subfolder also creates a folder at the chat file's own path, which can be
    // neither read nor overwritten as a file.
    ASSERT_TRUE(QDir().mkpath(m_path + u"/inside"_s));
    writeFile(m_path + u"/inside/note.txt"_s, "mine");
    AssistantChatStore store(m_path);
    EXPECT_TRUE(store.load().isEmpty());
    store.save({ turnNumber(1) });
    store.waitForWrites();
    const QStringList aside = setAside();
    ASSERT_EQ(aside.size(), 1);
    // The folder moves as a whole, with the note still inside under its new name.
    EXPECT_EQ(contentOf(m_home.file(u".velmora/state/"_s + aside[0] + u"/inside/note.txt"_s)), "mine");
    EXPECT_EQ(textsOf(store.load()), QStringList { u"Turn 1"_s });
}

// A clear of a damaged file moves it aside instead of removing it.
TEST_F(AssistantChatStoreTest, AClearKeepsADamagedFileAside)
{
    const QByteArray damaged = "[" + goodTurn("kept") + ",{\"bad\":1}]";
    writeFile(m_path, damaged);
    AssistantChatStore store(m_path);
    // Nothing has called load on this store, so the clear must find out by itself that the file is
    // damaged.
    store.clear();
    store.waitForWrites();
    EXPECT_FALSE(QFile::exists(m_path));
    const QStringList aside = setAside();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contentOf(m_home.file(u".velmora/state/"_s + aside[0])), damaged);
}

// Where the damaged file cannot be moved aside (every name it could take is taken), no save or
// clear of the run touches it.
TEST_F(AssistantChatStoreTest, WhenSettingAsideFailsNothingReplacesTheFile)
{
    const QByteArray damaged = "[" + goodTurn("kept") + ",{\"bad\":1}]";
    writeFile(m_path, damaged);
    // Every name of this second and the next few: the worker runs well within them.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int second = 0; second < 4; ++second) {
        const QString base =
            m_path + u".unreadable-"_s + now.addSecs(second).toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
        // The first name has no number and the next ones end in -2 up to -1000, the form the store
        // tries in turn. Over four seconds that makes 4000 files.
        for (int attempt = 1; attempt <= 1000; ++attempt)
            writeFile(attempt == 1 ? base : base + u'-' + QString::number(attempt), "taken");
    }
    AssistantChatStore store(m_path);
    // Reading does not depend on the move: the good turn is still restored.
    ASSERT_EQ(textsOf(store.load()), QStringList { u"kept"_s });
    // A save, a clear and an empty save each meet the same obstacle, so a store that gives up its
    // guard after the first failed move would be caught by the later two.
    store.save({ turnNumber(1) });
    store.clear();
    store.save({});
    store.waitForWrites();
    EXPECT_EQ(contentOf(m_path), damaged);
}

// As the unprivileged user, a file it may not read restores nothing and is set aside, its
// bytes untouched, before the first save writes the new one.
TEST(AssistantChatStoreAsUserTest, AnUnreadableFileIsSetAsideBeforeTheFirstSave)
{
    // The test body serves two processes. The child takes this branch as the unprivileged user and
    // does the store's work, while the parent below prepares the files and inspects what is left.
    if (TestUser::isChild()) {
        AssistantChatStore store(QDir::homePath() + u"/.velmora/state/assistant-chat.json"_s);
        EXPECT_TRUE(store.load().isEmpty());
        store.save({ turnNumber(1) });
        store.waitForWrites();
        EXPECT_EQ(textsOf(store.load()), QStringList { u"Turn 1"_s });
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const QString state = home.file(u".velmora/state"_s);
    ASSERT_TRUE(QDir().mkpath(state));
    // The user must own the folders, because moving a file aside needs write permission on its
    // folder and not on the file.
    for (const QString &path : { home.file(u".velmora"_s), state })
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user.uid(), user.gid()), 0);
    const QString file = state + u"/assistant-chat.json"_s;
    const QByteArray original = "[" + goodTurn("private") + "]";
    writeFile(file, original);
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), user.uid(), user.gid()), 0);
    // With no permission bits even the owner cannot open the file. Root would read it regardless,
    // which is why the store has to run as another user here.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0000), 0);

    const TestUser::Outcome outcome = user.runCurrentTest(home);
    ASSERT_TRUE(outcome.finished);
    // The child's expectations reach the parent only through its exit code, so its output is shown
    // when that is not 0.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    const QStringList aside = QDir(state).entryList({ u"assistant-chat.json.unreadable-*"_s }, QDir::Files | QDir::System);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contentOf(state + u'/' + aside[0]), original);
}

} // namespace
