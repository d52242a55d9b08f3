/*
 * Exercises UserDefaults, a key-value store kept in one JSON file, both through its own calls and
 * through the raw file on disk. A typical test creates a TempHome first, because the default path
 * and the shared instance follow it, then writes through one instance and reads through a second
 * one on the same path, so that the answer comes from the file and not from memory. Inode numbers
 * show whether a write replaced the file, and mode bits show who may read it. The later tests
 * plant damaged, oversized or odd files and check two outcomes: text that is not a JSON object
 * stays in place and blocks writes, while a file too deep, too large or of the wrong kind is moved
 * aside so that writes work again.
 */
#include "Platform/UserDefaults.h"

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include "Platform/UserDefaultsNotice.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. A failed stat
// gives 0, which cannot pass for the 0700 or 0600 the tests expect.
mode_t modeOf(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Tells a replaced file from an edited one: writing in place keeps the inode, while a new file
// renamed over the old name brings its own. A missing file gives 0.
ino_t inodeOf(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A file that cannot be opened reads as empty, so a comparison is only telling when the expected
// text is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Follows the change signal through real changes, repeated ones, a refused value, a write from
// another thread and a move to another file.
TEST(UserDefaultsTest, TheNoticeTellsOfRealChangesOnTheMainThread)
{
    TempHome home;
    UserDefaults defaults(home.file(u"notice.json"_s));
    QStringList told;
    QList<QThread *> threads;
    QObject context;
    // The context object lives on the test's thread, so Qt runs the lambda there even for a signal
    // sent from elsewhere. That is why the two lists need no lock.
    QObject::connect(&UserDefaultsNotice::of(defaults), &UserDefaultsNotice::changed, &context,
        [&](const QString &key) {
            told.append(key);
            threads.append(QThread::currentThread());
        });
    // Four calls but two changes: the first set and the first remove each report the key, while
    // the repeated set and the second remove find nothing to change.
    ASSERT_TRUE(defaults.setValue(u"JunkCurtainEdge"_s, u"top"_s));
    ASSERT_TRUE(defaults.setValue(u"JunkCurtainEdge"_s, u"top"_s));
    ASSERT_TRUE(defaults.remove(u"JunkCurtainEdge"_s));
    ASSERT_TRUE(defaults.remove(u"JunkCurtainEdge"_s));
    EXPECT_EQ(told, (QStringList { u"JunkCurtainEdge"_s, u"JunkCurtainEdge"_s })) << "the same value and a missing key tell nothing";
    // A refused value changes nothing and tells nothing.
    EXPECT_FALSE(defaults.setValue(u"Bytes"_s, QByteArray("\x00\x01", 2)));
    // QByteArray has no JSON form here, so the count stays at the two changes made before.
    EXPECT_EQ(told.size(), 2);

    // From a worker: told later, on the main thread.
    std::thread worker([&] { defaults.setValue(u"FromWorker"_s, 3); });
    worker.join();
    // No event loop has run since the worker started, so a queued notice cannot have arrived yet.
    // A count of 3 here would mean that it was delivered inside the call.
    EXPECT_EQ(told.size(), 2) << "not inside the worker's call";
    // Spins the event loop until the queued notice lands, for at most ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 3; }, 10000));
    EXPECT_EQ(told.last(), u"FromWorker"_s);
    for (QThread *thread : threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());

    // Re-pointed: anything may differ.
    defaults.relocate(home.file(u"other.json"_s));
    // An empty key stands for the whole store. It has to be there right after relocate returns,
    // since no event loop runs in between.
    EXPECT_EQ(told.last(), QString());
}

// Checks one set of values three ways: as raw JSON, through a fresh instance, and after that
// instance removes a key behind the shared one's back.
TEST(UserDefaultsTest, ValuesKeepTheirTypesAndKeysStayVerbatim)
{
    TempHome home;
    UserDefaults &defaults = UserDefaults::shared();
    const QString path = home.file(u".config/velmora/defaults.json"_s);
    // Makes sure that the shared instance already points into the temporary home before anything
    // is written.
    ASSERT_EQ(defaults.filePath(), path);

    const QVariantMap nested { { u"edge"_s, u"left"_s }, { u"count"_s, 3 }, { u"on"_s, false } };
    // Mixes five element types in one list, with a map inside, so that the conversion has to
    // recurse and not treat the list as all text or all numbers.
    const QVariantList list { 1, u"two"_s, 3.5, true, QVariantMap { { u"k"_s, u"v"_s } } };
    EXPECT_TRUE(defaults.setValue(u"UIMode"_s, u"advanced"_s));
    EXPECT_TRUE(defaults.setValue(u"uimode"_s, u"other"_s)); // keys are case-sensitive
    EXPECT_TRUE(defaults.setValue(u"velmora.mover.maxConcurrent"_s, 2));
    // 2 to the power 53 is 9007199254740992, far beyond 32 bits, so any step through a plain int
    // would lose it.
    EXPECT_TRUE(defaults.setValue(u"vl.big"_s, qlonglong(1) << 53));
    EXPECT_TRUE(defaults.setValue(u"ShowAppsInDock"_s, true));
    EXPECT_TRUE(defaults.setValue(u"Ratio"_s, 0.25));
    EXPECT_TRUE(defaults.setValue(u"JunkCurtain"_s, nested));
    EXPECT_TRUE(defaults.setValue(u"Recent Pairs"_s, list));
    EXPECT_TRUE(defaults.setValue(u"Names"_s, QStringList { u"a"_s, u"b"_s }));
    EXPECT_TRUE(defaults.setValue(u"Text"_s, u"Lab’s \"Mac\"\n$HOME"_s));

    // What another process reading the file sees.
    const json document = json::parse(readAll(path).toStdString(), nullptr, false);
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document["UIMode"], "advanced");
    EXPECT_EQ(document["uimode"], "other");
    EXPECT_TRUE(document["velmora.mover.maxConcurrent"].is_number_integer());
    EXPECT_EQ(document["velmora.mover.maxConcurrent"], 2);
    EXPECT_TRUE(document["ShowAppsInDock"].is_boolean());
    EXPECT_TRUE(document["Ratio"].is_number_float());
    EXPECT_TRUE(document["JunkCurtain"].is_object());
    EXPECT_EQ(document["JunkCurtain"]["on"], false);
    EXPECT_TRUE(document["Recent Pairs"].is_array());
    EXPECT_EQ(document["Names"], json::array({ "a", "b" }));

    // What a fresh reader of the same file gets back.
    UserDefaults again(path);
    EXPECT_EQ(again.value(u"UIMode"_s), u"advanced"_s);
    EXPECT_EQ(again.value(u"uimode"_s), u"other"_s);
    EXPECT_EQ(again.value(u"velmora.mover.maxConcurrent"_s).toInt(), 2);
    EXPECT_EQ(again.value(u"vl.big"_s).toLongLong(), qlonglong(1) << 53);
    EXPECT_TRUE(again.value(u"ShowAppsInDock"_s).toBool());
    EXPECT_DOUBLE_EQ(again.value(u"Ratio"_s).toDouble(), 0.25);
    const QVariantMap readNested = again.value(u"JunkCurtain"_s).toMap();
    EXPECT_EQ(readNested.value(u"edge"_s), u"left"_s);
    EXPECT_EQ(readNested.value(u"count"_s).toInt(), 3);
    const QVariantList readList = again.value(u"Recent Pairs"_s).toList();
    // Stops the test before the index below could run past a shorter list.
    ASSERT_EQ(readList.size(), 5);
    EXPECT_EQ(readList[1], u"two"_s);
    EXPECT_EQ(again.value(u"Names"_s).toStringList(), (QStringList { u"a"_s, u"b"_s }));
    EXPECT_EQ(again.value(u"Text"_s), u"Lab’s \"Mac\"\n$HOME"_s);
    // The caller's fallback comes back for an absent key, and asking for it does not create the
    // key.
    EXPECT_EQ(again.value(u"Missing"_s, 7).toInt(), 7);
    EXPECT_FALSE(again.contains(u"Missing"_s));

    // Removes one of two keys that differ only in case; the other has to survive.
    EXPECT_TRUE(again.remove(u"uimode"_s));
    EXPECT_FALSE(defaults.contains(u"uimode"_s)); // the shared instance sees the other writer
    EXPECT_TRUE(defaults.contains(u"UIMode"_s));
}

// A file written elsewhere (by hand, another process): each JSON type reads as its own.
TEST(UserDefaultsTest, JsonTypesReadAsTheirQtTypes)
{
    TempHome home;
    const QString path = UserDefaults::defaultFilePath();
    // The file is written directly here, so its folder has to be made first; QFile does not create
    // it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The huge number is 2 to the power 64 minus 1. It does not fit a signed 64-bit integer and so
    // must read as ULongLong, while 2 and -5 fit and stay signed.
    file.write(R"({"int": 2, "huge": 18446744073709551615, "neg": -5, "real": 0.5, "flag": false,
                   "text": "x", "list": [1, "a", true], "map": {"inner": {"deep": 1.5}}, "none": null})");
    file.close();
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.value(u"int"_s).typeId(), QMetaType::LongLong);
    EXPECT_EQ(defaults.value(u"int"_s).toInt(), 2);
    EXPECT_EQ(defaults.value(u"huge"_s).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(defaults.value(u"huge"_s).toULongLong(), 18446744073709551615ULL);
    EXPECT_EQ(defaults.value(u"neg"_s).toLongLong(), -5);
    EXPECT_EQ(defaults.value(u"real"_s).typeId(), QMetaType::Double);
    EXPECT_EQ(defaults.value(u"flag"_s).typeId(), QMetaType::Bool);
    EXPECT_EQ(defaults.value(u"text"_s).typeId(), QMetaType::QString);
    const QVariantList list = defaults.value(u"list"_s).toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(list[2].typeId(), QMetaType::Bool);
    EXPECT_DOUBLE_EQ(defaults.value(u"map"_s).toMap().value(u"inner"_s).toMap().value(u"deep"_s).toDouble(), 1.5);
    // A JSON null is a key that is present with an invalid value, so contains and value give
    // different answers for it.
    EXPECT_TRUE(defaults.contains(u"none"_s));
    EXPECT_FALSE(defaults.value(u"none"_s).isValid());

    // A write keeps what it did not touch, types included.
    ASSERT_TRUE(defaults.setValue(u"added"_s, 1));
    // Checks the raw file, because a rewrite that passed values through a narrower type would
    // change keys nobody set: huge could turn into a double, or none could vanish.
    const json document = json::parse(readAll(path).toStdString(), nullptr, false);
    EXPECT_EQ(document["huge"], 18446744073709551615ULL);
    EXPECT_TRUE(document["flag"].is_boolean());
    EXPECT_TRUE(document["none"].is_null());
    EXPECT_EQ(document["map"]["inner"]["deep"], 1.5);
}

// JSON has no date type, so the value is stored as text and toDateTime parses it on the way back.
TEST(UserDefaultsTest, DatesComeBackThroughTheirIsoText)
{
    TempHome home;
    // The 89 milliseconds matter: a text form cut to whole seconds would come back as 05:06:07.000
    // and fail the comparison.
    const QDateTime when = QDateTime::fromString(u"2026-03-04T05:06:07.089Z"_s, Qt::ISODateWithMs);
    ASSERT_TRUE(UserDefaults::shared().setValue(u"vl.heartbeat.nextPingDue"_s, when));
    UserDefaults again(UserDefaults::defaultFilePath());
    EXPECT_EQ(again.value(u"vl.heartbeat.nextPingDue"_s).toDateTime(), when);
}

TEST(UserDefaultsTest, WritesAreAtomicAndPrivate)
{
    TempHome home;
    const QString folder = home.file(u".config/velmora"_s);
    const QString path = folder + u"/defaults.json"_s;
    UserDefaults &defaults = UserDefaults::shared();
    // This first write has to create both the folder and the file, so the modes checked next are
    // the ones the store chooses.
    ASSERT_TRUE(defaults.setValue(u"A"_s, 1));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    // A wider file (made by hand) is narrowed; each write replaces the file, never edits it.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const ino_t before = inodeOf(path);
    ASSERT_TRUE(defaults.setValue(u"B"_s, 2));
    // A replacement made beside the old file exists at the same time as it and so must have
    // another inode.
    EXPECT_NE(inodeOf(path), before);
    EXPECT_EQ(modeOf(path), 0600u);
    // Hidden entries are listed too, so that a temporary file left behind by a write shows up.
    // Only the settings and a lock file may remain.
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : left)
        EXPECT_TRUE(name == u"defaults.json"_s || name.endsWith(u".lock"_s)) << name.toStdString();
}

// Writing what the file already holds, or removing what it lacks, leaves the file alone (each
// rewrite costs a disk sync); anything else that differs in its JSON form is written.
TEST(UserDefaultsTest, OnlyAChangeRewritesTheFile)
{
    TempHome home;
    const QString path = home.file(u".config/velmora/defaults.json"_s);
    UserDefaults &defaults = UserDefaults::shared();
    const QDateTime when = QDateTime::fromString(u"2026-12-19T10:00:00Z"_s, Qt::ISODate);
    ASSERT_TRUE(defaults.setValue(u"Count"_s, 1));
    ASSERT_TRUE(defaults.setValue(u"When"_s, when));
    ASSERT_TRUE(defaults.setValue(u"List"_s, QVariantList { 1, u"a"_s }));

    // One step of the sequence: its name for messages, the call to make, and whether the file must
    // have been replaced afterwards.
    struct Case
    {
        const char *what;
        std::function<bool()> change;
        bool rewrites;
    };
    // The order matters, as each step starts from what the earlier ones left: Count goes from 1 to
    // 1.5 to the text "1.5", and Other has to be added before it can be removed.
    const std::vector<Case> cases {
        { "the same number", [&] { return defaults.setValue(u"Count"_s, qlonglong(1)); }, false },
        { "the same date", [&] { return defaults.setValue(u"When"_s, when); }, false },
        { "the same list", [&] { return defaults.setValue(u"List"_s, QVariantList { 1, u"a"_s }); }, false },
        { "an absent key removed", [&] { return defaults.remove(u"Nothing"_s); }, false },
        { "a double for an integer", [&] { return defaults.setValue(u"Count"_s, 1.5); }, true },
        { "a number turned text", [&] { return defaults.setValue(u"Count"_s, u"1.5"_s); }, true },
        { "a later date", [&] { return defaults.setValue(u"When"_s, when.addSecs(1)); }, true },
        { "a new key", [&] { return defaults.setValue(u"Other"_s, false); }, true },
        { "a present key removed", [&] { return defaults.remove(u"Other"_s); }, true },
    };
    for (const Case &c : cases) {
        // Taken anew for each step, since a rewriting step changes the inode that the next one
        // starts from.
        const ino_t before = inodeOf(path);
        // The call reports success even when there was nothing to write; only the inode tells the
        // two apart.
        ASSERT_TRUE(c.change()) << c.what;
        EXPECT_EQ(inodeOf(path) != before, c.rewrites) << c.what;
    }
    EXPECT_EQ(defaults.value(u"Count"_s).toString(), u"1.5"_s);
    EXPECT_EQ(defaults.value(u"When"_s).toDateTime(), when.addSecs(1));
    EXPECT_FALSE(defaults.contains(u"Other"_s));
    // Another process's change is seen before comparing: writing the old value back is a change.
    json text = json::parse(readAll(path).toStdString());
    // Plays the other process: the file now says 7 while this instance last wrote "1.5".
    text["Count"] = 7;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(text.dump()));
    file.close();
    // Compared with a remembered value this would look like no change, and the 7 would stay in the
    // file.
    ASSERT_TRUE(defaults.setValue(u"Count"_s, u"1.5"_s));
    EXPECT_EQ(json::parse(readAll(path).toStdString())["Count"], "1.5");
}

// A refused value must leave neither a key nor a changed byte behind.
TEST(UserDefaultsTest, ValuesWithoutAJsonFormAreRefused)
{
    TempHome home;
    UserDefaults &defaults = UserDefaults::shared();
    ASSERT_TRUE(defaults.setValue(u"Kept"_s, u"yes"_s));
    const QByteArray before = readAll(defaults.filePath());
    // NaN and infinity have no JSON number. The last entry hides its byte array inside a list, so
    // the check has to look into containers as well.
    const QVariant refused[] = {
        QVariant(QByteArray("\x00\xff", 2)),
        QVariant(std::nan("")),
        QVariant(INFINITY),
        QVariant(QVariantList { 1, QByteArray("x") }),
    };
    for (const QVariant &value : refused) {
        SCOPED_TRACE(value.typeName());
        EXPECT_FALSE(defaults.setValue(u"Bad"_s, value));
        EXPECT_FALSE(defaults.contains(u"Bad"_s));
    }
    EXPECT_EQ(readAll(defaults.filePath()), before);
}

TEST(UserDefaultsTest, AFileThatIsNotAJsonObjectIsNeverOverwritten)
{
    TempHome home;
    const QString path = UserDefaults::defaultFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    // The first text breaks off inside an object; the second is valid JSON but an array, which has
    // no keys to hold settings.
    for (const QByteArray &text : { QByteArray("{\"UIMode\": \"simple\", broken"), QByteArray("[1, 2]") }) {
        SCOPED_TRACE(text.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains(u"UIMode"_s));
        EXPECT_EQ(defaults.value(u"UIMode"_s, u"fallback"_s), u"fallback"_s);
        // The write is refused because going ahead would replace text that somebody may still
        // repair by hand.
        EXPECT_FALSE(defaults.setValue(u"UIMode"_s, u"advanced"_s));
        EXPECT_EQ(readAll(path), text);
    }
    // Repaired, the file takes changes again.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"UIMode": "simple"})");
    file.close();
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.value(u"UIMode"_s), u"simple"_s);
    EXPECT_TRUE(defaults.setValue(u"ShowAppsInDock"_s, true));
    EXPECT_TRUE(readAll(path).contains("ShowAppsInDock"));
}

// Nesting past the limit (which the conversion would recurse through, out of stack) reads
// as damaged: the file is set aside with its bytes, the defaults apply, and writes work again.
TEST(UserDefaultsTest, AFileNestedTooDeepIsSetAsideAndTheDefaultsApply)
{
    // A name for messages and the whole text of the file to plant.
    struct Case {
        const char *name;
        QByteArray text;
    };
    // The second case counts 65 levels: 64 nested objects inside the outer one. The first is deep
    // enough to exhaust the stack of a recursive conversion.
    const Case cases[] = {
        { "ArraysFiftyThousandDeep",
            "{\"UIMode\": " + QByteArray(50000, '[') + QByteArray(50000, ']') + "}" },
        { "ObjectsJustPastTheLimit", "{\"UIMode\": " + QByteArray(64, '{').replace("{", "{\"k\":") + "1" + QByteArray(64, '}') + "}" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so the file set aside by one case is not counted in the next.
        TempHome home;
        const QString path = UserDefaults::defaultFilePath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        UserDefaults defaults(path);
        EXPECT_EQ(defaults.value(u"UIMode"_s, u"fallback"_s), u"fallback"_s);
        const QStringList aside =
            QDir(QFileInfo(path).absolutePath()).entryList({ u"defaults.json.unreadable-*"_s }, QDir::Files);
        // Exactly one: the damaged file is moved once, and the index below relies on it.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(QFileInfo(path).absolutePath() + u'/' + aside[0]), c.text);
        EXPECT_TRUE(defaults.setValue(u"UIMode"_s, u"advanced"_s));
        // A new instance reads the value back, which shows that a proper file stands at the old
        // path again.
        EXPECT_EQ(UserDefaults(path).value(u"UIMode"_s), u"advanced"_s);
    }
}

// Nesting up to the limit still reads.
TEST(UserDefaultsTest, NestingUpToTheLimitReads)
{
    TempHome home;
    const QString path = UserDefaults::defaultFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The outer object and 62 arrays make 63 levels, with a single 1 in the innermost array.
    file.write("{\"Deep\": " + QByteArray(62, '[') + "1" + QByteArray(62, ']') + "}");
    file.close();
    UserDefaults defaults(path);
    QVariant value = defaults.value(u"Deep"_s);
    // Peels off one list per round. An empty list would give an invalid value, so a lost level
    // fails the type check with its number.
    for (int level = 0; level < 62; ++level) {
        ASSERT_EQ(value.typeId(), QMetaType::QVariantList) << level;
        value = value.toList().value(0);
    }
    EXPECT_EQ(value.toLongLong(), 1);
}

// QSettings opens the file itself: a FIFO there is set aside before it could block a read.
TEST(UserDefaultsTest, AFifoInPlaceOfTheFileIsSetAside)
{
    TempHome home;
    const QString path = UserDefaults::defaultFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Held open for writing, so a reader that opened it anyway would block on read, not open:
    // closing it then lets a blocked test end.
    const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Runs the read on another thread, so that a blocked one can be timed out here instead of
    // hanging the whole test.
    auto read = std::async(std::launch::async, [&] {
        UserDefaults defaults(path);
        return defaults.value(u"UIMode"_s, u"fallback"_s);
    });
    const bool ended = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::close(writer);
    // Checked only after the writer is closed: the future of std::async waits for its thread when
    // destroyed, so returning earlier with a blocked reader would hang.
    ASSERT_TRUE(ended) << "the defaults read blocked on a FIFO";
    EXPECT_EQ(read.get(), u"fallback"_s);
    EXPECT_TRUE(QFileInfo(path).isFile() || !QFileInfo::exists(path));
    // QDir::System is needed because QDir::Files does not list a FIFO.
    EXPECT_EQ(
        QDir(QFileInfo(path).absolutePath()).entryList({ u"defaults.json.unreadable-*"_s }, QDir::System).size(), 1);
}

// A file far larger than settings take is not read at all (reading one took most of a minute
// and gigabytes before any work): it is set aside, the defaults apply and changes are kept.
TEST(UserDefaultsTest, AFilePastTheSizeBoundIsSetAsideUnread)
{
    TempHome home;
    const QString path = UserDefaults::defaultFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray start = "{\"UIMode\": \"advanced\"}";
    // Sparse: the size is what counts, the disk holds one block.
    constexpr off_t kSize = 300LL * 1024 * 1024;
    {
        // The inner block closes the file, and so flushes its text, before UserDefaults looks at
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(start), start.size());
        ASSERT_EQ(::ftruncate(file.handle(), kSize), 0);
    }
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.value(u"UIMode"_s, u"fallback"_s), u"fallback"_s);
    const QString folder = QFileInfo(path).absolutePath();
    const QStringList aside = QDir(folder).entryList({ u"defaults.json.unreadable-*"_s }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The full 314572800 bytes are still there, so the file was moved and not cut down.
    EXPECT_EQ(QFileInfo(folder + u'/' + aside[0]).size(), kSize);
    EXPECT_TRUE(defaults.setValue(u"UIMode"_s, u"simple"_s));
    EXPECT_EQ(UserDefaults(path).value(u"UIMode"_s), u"simple"_s);
    // The new file starts afresh and holds little more than the one key just set.
    EXPECT_LT(QFileInfo(path).size(), 1024);
}

TEST(UserDefaultsTest, EachTempHomeGetsItsOwnDefaults)
{
    // Taken before any TempHome exists, to compare with once both are gone.
    const QString outside = UserDefaults::shared().filePath();
    {
        TempHome first;
        ASSERT_EQ(UserDefaults::shared().filePath(), first.file(u".config/velmora/defaults.json"_s));
        ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    }
    {
        TempHome second;
        // The key set in the first home must not show here, neither from its file nor from
        // anything the shared instance remembers.
        EXPECT_FALSE(UserDefaults::shared().contains(u"UIMode"_s));
    }
    EXPECT_EQ(UserDefaults::shared().filePath(), outside);
}

TEST(UserDefaultsTest, LocationFollowsXdgConfigHomeElseHome)
{
    TempHome home;
    ScopedEnvironment env;
    env.set("XDG_CONFIG_HOME", home.file(u"elsewhere"_s));
    // Only the base folder changes; the velmora/defaults.json part is the same under either base.
    EXPECT_EQ(UserDefaults::defaultFilePath(), home.file(u"elsewhere/velmora/defaults.json"_s));
    env.set("XDG_CONFIG_HOME", u"relative/config"_s); // not absolute: ignored, as XDG says
    EXPECT_EQ(UserDefaults::defaultFilePath(), home.file(u".config/velmora/defaults.json"_s));
    env.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::defaultFilePath(), home.file(u".config/velmora/defaults.json"_s));
}

// Each write has to keep the other threads' keys. If two threads read the same old content and
// both wrote it back with one key added, one key would be lost.
TEST(UserDefaultsTest, ThreadsWritingAtOnceLoseNothing)
{
    TempHome home;
    UserDefaults &defaults = UserDefaults::shared();
    constexpr int kThreads = 4;
    constexpr int kKeys = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop variable moves on while the
        // thread runs.
        threads.emplace_back([&defaults, t] {
            for (int k = 0; k < kKeys; ++k)
                defaults.setValue(u"key.%1.%2"_s.arg(t).arg(k), t * 100 + k);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    UserDefaults again(defaults.filePath());
    // Four threads with 15 keys each make 60. The writes' own results are not looked at, so this
    // count is what catches a failed or lost one.
    EXPECT_EQ(again.keys().size(), kThreads * kKeys);
    // Thread 3 and key 14 give 3 * 100 + 14 = 314, which shows that values did not get swapped
    // between keys.
    EXPECT_EQ(again.value(u"key.3.14"_s).toInt(), 314);
}

} // namespace
