/*
 * Checks how the activity log and the device list are read from and written to their state files.
 * Two tables pair the text of a file with what must survive decoding, and a parameterized test
 * runs each: a bad entry is dropped, its neighbours are kept and the unreadable flag is raised. A
 * further test encodes one event and one sample, decodes the bytes and encodes them again to show
 * that nothing shifts. The last one writes through the fixture's home folder and looks at
 * permissions and leftovers on disk.
 */
#include "Ruzoda/RuzodaStateFiles.h"

#include <sys/stat.h>

#include "RuzodaFixture.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;
using Ruzoda::ActivityEvent;

namespace
{

// Two different ids in the upper-case form that encoding writes. The lower-case row and the
// encoding test below spell the first of them in lower case.
const char *kId1 = "0B5B3C4A-8E8C-4C9A-9D2E-3F0B1A2C3D4E";
const char *kId2 = "1C6C4D5B-9F9D-4DAB-8E3F-4A1C2B3D4E5F";

// A complete event that loads as it stands; rows spoil it one key at a time, so that a failure
// points to that key.
json event(const char *id, double date, const char *kind = "received")
{
    return { { "id", id },
        { "date", date },
        { "kind", kind },
        { "peer", "" },
        { "name", "Mac" },
        { "text", "Received a" },
        { "category", "text" },
        { "fileCount", 0 } };
}

json with(json object, const char *key, json value)
{
    object[key] = std::move(value);
    return object;
}

json without(json object, const char *key)
{
    object.erase(key);
    return object;
}

struct ActivityCase {
    const char *name;
    std::string file;
    int events; // readable events
    int samples; // readable samples over all keys
    // True when something was dropped or missing, even if the rest loaded; extra keys do not set
    // it.
    bool unreadable;
};

std::vector<ActivityCase> activityCases()
{
    const json good = event(kId1, 10);
    const json sample = { { "t", 1.5 }, { "i", 2 }, { "o", 3 } };
    // A missing section raises the flag but leaves the other one loaded: without hist the one
    // event still counts, giving 1, 0, true. In the row without o, one of two samples is kept,
    // giving 0, 1, true. A file of zero bytes is unreadable, not an empty log.
    return {
        { "WellFormed", json { { "events", { good } }, { "hist", { { "all", { sample } } } } }.dump(), 1, 1, false },
        { "ExtraKeysAreIgnored",
            json { { "events", { with(good, "extra", 1) } }, { "hist", json::object() }, { "more", true } }.dump(),
            1,
            0,
            false },
        { "AnEventWithoutCategoryIsSkippedTheRestLoaded",
            json { { "events", { without(good, "category"), event(kId2, 11) } }, { "hist", { { "all", { sample } } } } }
                .dump(),
            1,
            1,
            true },
        { "AnUnknownKindIsSkipped",
            json { { "events", { event(kId1, 10, "teleported"), event(kId2, 11) } }, { "hist", json::object() } }
                .dump(),
            1,
            0,
            true },
        { "AnInvalidUuidIsSkipped",
            json { { "events", { event("not-a-uuid", 10) } }, { "hist", json::object() } }.dump(),
            0,
            0,
            true },
        { "ALowerCaseUuidIsAccepted",
            json { { "events", { event("0b5b3c4a-8e8c-4c9a-9d2e-3f0b1a2c3d4e", 10) } }, { "hist", json::object() } }
                .dump(),
            1,
            0,
            false },
        { "AFractionalFileCountIsSkipped",
            json { { "events", { with(good, "fileCount", 1.5) } }, { "hist", json::object() } }.dump(),
            0,
            0,
            true },
        { "ADateAsTextIsSkipped",
            json { { "events", { with(good, "date", "2026-01-01") } }, { "hist", json::object() } }.dump(),
            0,
            0,
            true },
        { "ASampleWithoutOIsSkipped",
            json { { "events", json::array() }, { "hist", { { "all", { sample, without(sample, "o") } } } } }.dump(),
            0,
            1,
            true },
        { "MissingHistKeepsTheEvents", json { { "events", { good } } }.dump(), 1, 0, true },
        { "MissingEventsKeepsTheSamples", json { { "hist", { { "P", { sample } } } } }.dump(), 0, 1, true },
        { "NotJson", "{\"events\": [", 0, 0, true },
        { "AnArrayAtTheTop", "[]", 0, 0, true },
        { "Empty", "", 0, 0, true },
    };
}

void PrintTo(const ActivityCase &c, std::ostream *os)
{
    *os << c.name;
}

class ActivityDecoding : public testing::TestWithParam<ActivityCase>
{
};

TEST_P(ActivityDecoding, KeepsWhatIsReadable)
{
    const ActivityCase &c = GetParam();
    const RuzodaStateFiles::Activity read = RuzodaStateFiles::decodeActivity(QByteArray::fromStdString(c.file));
    EXPECT_EQ(read.events.size(), c.events);
    // Summed over the keys because rows file their samples under different ones, such as "all" and
    // "P".
    int samples = 0;
    for (const auto &[key, list] : read.hist)
        samples += int(list.size());
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(read.unreadable, c.unreadable);
}

INSTANTIATE_TEST_SUITE_P(RuzodaStateFiles,
    ActivityDecoding,
    testing::ValuesIn(activityCases()),
    [](const testing::TestParamInfo<ActivityCase> &info) { return std::string(info.param.name); });

struct DevicesCase {
    const char *name;
    std::string file;
    QStringList peers;
    bool unreadable;
};

// A bare [] is a readable list with no devices, while broken text or an object at the top raises
// the flag. Whole and fractional addedAt values both load, and the extra x is ignored.
const std::vector<DevicesCase> kDevicesCases = {
    { "EmptyArray", "[]", {}, false },
    { "Two",
        R"([{"peer":"A","name":"a","addedAt":0,"readWrite":false},{"peer":"B","name":"b","addedAt":1.5,"readWrite":true,"x":1}])",
        { u"A"_s, u"B"_s },
        false },
    { "OneWithoutReadWriteIsSkippedTheOtherLoaded",
        R"([{"peer":"A","name":"a","addedAt":0},{"peer":"B","name":"b","addedAt":1,"readWrite":false}])",
        { u"B"_s },
        true },
    { "ANameOfTheWrongTypeIsSkipped", R"([{"peer":"A","name":7,"addedAt":0,"readWrite":false}])", {}, true },
    { "NotAnArray", R"({"peer":"A"})", {}, true },
    { "NotJson", "[{", {}, true },
};

void PrintTo(const DevicesCase &c, std::ostream *os)
{
    *os << c.name;
}

class DevicesDecoding : public testing::TestWithParam<DevicesCase>
{
};

TEST_P(DevicesDecoding, KeepsWhatIsReadable)
{
    const DevicesCase &c = GetParam();
    const RuzodaStateFiles::Devices read = RuzodaStateFiles::decodeDevices(QByteArray::fromStdString(c.file));
    QStringList peers;
    for (const Ruzoda::Device &device : read.devices)
        peers.append(device.peer);
    EXPECT_EQ(peers, c.peers);
    EXPECT_EQ(read.unreadable, c.unreadable);
}

INSTANTIATE_TEST_SUITE_P(RuzodaStateFiles,
    DevicesDecoding,
    testing::ValuesIn(kDevicesCases),
    [](const testing::TestParamInfo<DevicesCase> &info) { return std::string(info.param.name); });

TEST(RuzodaStateFiles, EncodingIsCompactWithUpperCaseUuidsAndDatesKeepTheirFractions)
{
    ActivityEvent e;
    e.id = QUuid::fromString(QString::fromLatin1("0b5b3c4a-8e8c-4c9a-9d2e-3f0b1a2c3d4e"));
    // A double of this size moves in steps of about 0.00000012, so the last digits are rounded on
    // entry. The encoder has to write enough digits to get the same double back, or the comparison
    // of whole events fails.
    e.date = 795100000.123456789;
    e.kind = ActivityEvent::Kind::Paused;
    // The quotes and the line break must be escaped; an unescaped break would show up in the
    // search for '\n' below.
    e.name = u"Mac \"Studio\"\n"_s;
    e.text = u"Paused sharing — data out stopped, link kept warm"_s;
    const Ruzoda::History hist { { u"all"_s, { { 795100000.5, 1.25, 0 } } } };
    const QByteArray bytes = RuzodaStateFiles::encodeActivity({ e }, hist);
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains(": "));
    EXPECT_TRUE(bytes.contains("\"id\":\"0B5B3C4A-8E8C-4C9A-9D2E-3F0B1A2C3D4E\""));
    EXPECT_TRUE(bytes.contains("\"kind\":\"paused\""));
    const RuzodaStateFiles::Activity back = RuzodaStateFiles::decodeActivity(bytes);
    ASSERT_EQ(back.events.size(), 1);
    EXPECT_EQ(back.events[0], e);
    EXPECT_EQ(back.hist.at(u"all"_s).first().t, 795100000.5);
    EXPECT_EQ(RuzodaStateFiles::encodeActivity(back.events, back.hist), bytes);

    const Ruzoda::Device device { u"P"_s, u"Mac"_s, 0, false };
    // The text fixes the key order too, and a whole number is written as 0, not 0.0.
    EXPECT_EQ(
        RuzodaStateFiles::encodeDevices({ device }), R"([{"peer":"P","name":"Mac","addedAt":0,"readWrite":false}])");
    EXPECT_EQ(Ruzoda::fromReferenceSeconds(0), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    // From 1970 to 2001 there are 11323 days of 86400 seconds, which makes 978307200; earlier
    // dates are negative.
    EXPECT_DOUBLE_EQ(Ruzoda::referenceSeconds(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)), -978307200.0);
}

class RuzodaFilesOnDisk : public RuzodaTest
{
};

TEST_F(RuzodaFilesOnDisk, AWriteMakesThePrivateFolderAndAPrivateFileReplacedAtomically)
{
    const QString path = RuzodaStateFiles::devicesPath();
    ASSERT_TRUE(RuzodaStateFiles::write(path, "[]", false));
    // The second write differs by one space, so the content read back tells which write won; it
    // also covers replacing a file that exists.
    ASSERT_TRUE(RuzodaStateFiles::write(path, "[ ]", false));
    struct stat folder {
    };
    struct stat file {
    };
    ASSERT_EQ(::stat(QFile::encodeName(m_home.file(u".velmora/state"_s)).constData(), &folder), 0);
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file), 0);
    // The mask removes the file type bits. 0700 and 0600 leave group and others with no access.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(readState(u"ruzoda-devices.json"_s), "[ ]");
    EXPECT_EQ(stateEntries(), QStringList { u"ruzoda-devices.json"_s }) << "no temporary file left";
}

} // namespace
