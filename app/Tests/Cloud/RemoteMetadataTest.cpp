/*
 * Checks how the metadata kept for each account is found, decoded and saved, with real files in a
 * temporary home. A test lays down a sealed file, a plain JSON file or a copy on the drive,
 * constructs a RemoteMetadata, which has its records from then on, and after a save looks at what
 * is on disk. The sealed file is preferred, and the drive's copy serves when nothing local exists.
 * A successful sealed save removes the plain files; when sealing fails, the plain file is written
 * instead. Content that could not be read is kept under an ".unreadable-" name before a save
 * replaces it.
 */
#include "Cloud/RemoteMetadata.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include "Platform/InternetDate.h"
#include "Foundation/StateFiles.h"
#include "Foundation/UserConfigCrypto.h"
#include "Platform/TestHooks.h"
#include "Support/QtPrinters.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;

namespace
{

// Worked out on each call, because the state folder belongs to the home of the running test.
QString sealedFile()
{
    return stateURL(u"remote-metadata.enc"_s);
}

// Both an input that a sealed save retires and the fallback output when sealing fails.
QString plainFile()
{
    return stateURL(u"remote-metadata.json"_s);
}

// Creates the folder first, since a fresh home need not have one. Tests also use it to put
// unsealed text where the sealed file belongs.
void writePlain(const QString &path, const QByteArray &json)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(TreeFiles::writeFile(path, json, 0600));
}

void writeSealed(const QByteArray &json)
{
    ASSERT_TRUE(UserConfigCrypto::sealAndWrite(json, sealedFile()));
}

// The argument must be a complete JSON object, keyed by account name; it is inserted as it stands.
QByteArray envelopeOf(const QByteArray &records)
{
    return R"({"version": 1, "records": )" + records + "}";
}

// The result wraps an optional, so both layers are checked: reading can fail, or succeed with no
// content. Either way the caller gets a null value, and the false argument makes unparsable text a
// discarded value instead of an exception.
nlohmann::json openedSealed()
{
    const auto opened = UserConfigCrypto::readAndOpen(sealedFile());
    if (!opened || !opened.value())
        return nlohmann::json();
    return nlohmann::json::parse(opened.value()->toStdString(), nullptr, false);
}

// Returns bare file names, so callers put the folder in front again to open one.
QStringList setAsideBeside(const QString &path)
{
    return QDir(QFileInfo(path).path()).entryList({ QFileInfo(path).fileName() + u".unreadable-*"_s }, QDir::Files);
}

class RemoteMetadataTest : public ::testing::Test
{
protected:
    TempHome m_home;
};

// A blank bucket, a record without one and an unknown account all answer nullopt, so a caller gets
// either a usable name or none. "  media \n" is read as "media".
TEST_F(RemoteMetadataTest, DefaultBucketsAreTrimmedAndBlanksAreNone)
{
    writePlain(plainFile(),
        envelopeOf(R"({
        "media": {"remoteName": "media", "defaultBucket": "  media \n"},
        "blank": {"remoteName": "blank", "defaultBucket": "   "},
        "none": {"remoteName": "none"}})"));
    const RemoteMetadata store;
    struct Case {
        QString name;
        std::optional<QString> bucket;
    };
    for (const Case &c : { Case { u"media"_s, u"media"_s },
             Case { u"blank"_s, std::nullopt },
             Case { u"none"_s, std::nullopt },
             Case { u"absent"_s, std::nullopt } }) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(store.defaultBucket(c.name), c.bucket);
    }
}

TEST_F(RemoteMetadataTest, MissingAndMistypedMembersTakeTheirDefaults)
{
    // A second of slack on both sides leaves room for a time kept in whole seconds: 12:00:00.7
    // stored as 12:00:00 still lies after 11:59:59.7.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    writeSealed(envelopeOf(R"({
        "bare": {"remoteName": "bare"},
        "fraction": {"remoteName": "fraction", "createdAt": "2025-01-31T14:05:09.5Z",
                     "lastUsedAt": "2025-01-31T14:05:09.250Z"},
        "mistyped": {"remoteName": "mistyped", "displayName": 7, "acknowledgedWarnings": "ftp-plaintext",
                     "createdAt": 1700000000, "defaultBucket": ["b"]},
        "whole": {"remoteName": "whole", "displayName": "Work", "acknowledgedWarnings": ["ftp-plaintext"],
                  "createdAt": "2025-01-31T14:05:09Z", "lastUsedAt": "2025-02-01T00:00:00Z",
                  "defaultBucket": "media"}})"));
    const RemoteMetadata store;
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    const auto &records = store.records();
    ASSERT_EQ(records.size(), 4);

    for (const QString &name : { u"bare"_s, u"fraction"_s, u"mistyped"_s }) {
        SCOPED_TRACE(name.toStdString());
        const RemoteMetadataRecord &record = records[name];
        EXPECT_EQ(record.remoteName, name);
        EXPECT_EQ(record.displayName, QString());
        EXPECT_TRUE(record.acknowledgedWarnings.isEmpty());
        EXPECT_EQ(record.lastUsedAt, std::nullopt);
        EXPECT_EQ(record.defaultBucket, std::nullopt);
        // The moment of reading stands in for a creation time that does not read.
        EXPECT_GE(record.createdAt, before);
        EXPECT_LE(record.createdAt, after);
    }
    // The counterpart to the three above: with well-formed members nothing falls back to a
    // default.
    const RemoteMetadataRecord &whole = records[u"whole"_s];
    EXPECT_EQ(whole.displayName, u"Work"_s);
    EXPECT_EQ(whole.acknowledgedWarnings, QStringList { u"ftp-plaintext"_s });
    EXPECT_EQ(whole.createdAt, InternetDate::parse(u"2025-01-31T14:05:09Z"_s));
    EXPECT_EQ(whole.lastUsedAt, InternetDate::parse(u"2025-02-01T00:00:00Z"_s));
    EXPECT_EQ(whole.defaultBucket, u"media"_s);
}

// The saved text is compared byte for byte, so indentation and key order count. An unset
// defaultBucket or lastUsedAt is left out, while an empty displayName and an empty list of
// warnings are written. "ftp box" is set second but comes first, since the names are sorted.
TEST_F(RemoteMetadataTest, ASaveSealsSortedMembersAndLeavesOutWhatIsEmpty)
{
    {
        RemoteMetadata store;
        // For an unknown name recordFor gives a new record with the name already filled in, which
        // is why remoteName appears in the output without being set here.
        RemoteMetadataRecord work = store.recordFor(u"work"_s);
        // Fixed times replace the moment of creation, which would make the expected text differ
        // from run to run.
        work.createdAt = *InternetDate::parse(u"2025-01-31T14:05:09Z"_s);
        work.defaultBucket = u"media"_s;
        store.setRecord(u"work"_s, work);
        RemoteMetadataRecord ftp = store.recordFor(u"ftp box"_s);
        ftp.createdAt = *InternetDate::parse(u"2025-01-31T14:05:10Z"_s);
        ftp.acknowledgedWarnings.append(u"ftp-plaintext"_s);
        store.setRecord(u"ftp box"_s, ftp);
        store.save();
    }
    // The sealed file is no plain JSON record file: nothing of the records shows.
    const QByteArray sealed = contentOf(sealedFile());
    EXPECT_FALSE(sealed.contains("records"));
    EXPECT_FALSE(sealed.contains("work"));
    EXPECT_EQ(modeOf(sealedFile()), 0600);
    EXPECT_FALSE(QFileInfo::exists(plainFile()));

    const auto opened = UserConfigCrypto::readAndOpen(sealedFile());
    ASSERT_TRUE(opened && opened.value());
    EXPECT_EQ(opened.value()->toStdString(),
        R"({
  "records": {
    "ftp box": {
      "acknowledgedWarnings": [
        "ftp-plaintext"
      ],
      "createdAt": "2025-01-31T14:05:10Z",
      "displayName": "",
      "remoteName": "ftp box"
    },
    "work": {
      "acknowledgedWarnings": [],
      "createdAt": "2025-01-31T14:05:09Z",
      "defaultBucket": "media",
      "displayName": "",
      "remoteName": "work"
    }
  },
  "version": 1
})");

    // A restart reads back what was saved.
    const RemoteMetadata reloaded;
    EXPECT_EQ(reloaded.records().size(), 2);
    EXPECT_EQ(reloaded.defaultBucket(u"work"_s), u"media"_s);
    EXPECT_EQ(reloaded.records()[u"ftp box"_s].acknowledgedWarnings, QStringList { u"ftp-plaintext"_s });
}

// "bad" has no remoteName, so it is dropped on reading. The save then writes one record over a
// file that held two, so the whole file has to be kept aside first or the damaged record would be
// lost.
TEST_F(RemoteMetadataTest, ADamagedRecordCostsOnlyItselfAndTheFileIsKeptAside)
{
    writeSealed(envelopeOf(R"({"good": {"remoteName": "good", "defaultBucket": "b"}, "bad": {"displayName": "x"}})"));
    // Read before the save, which puts a new file at this path.
    const QByteArray original = *UserConfigCrypto::readAndOpen(sealedFile()).value();
    RemoteMetadata store;
    ASSERT_EQ(store.records().keys(), QStringList { u"good"_s });
    store.save();

    const QStringList aside = setAsideBeside(sealedFile());
    ASSERT_EQ(aside.size(), 1) << aside.join(u", "_s).toStdString();
    const QString kept = QFileInfo(sealedFile()).path() + u'/' + aside.first();
    EXPECT_EQ(modeOf(kept), 0600);
    // The kept file is still sealed and opens to the same bytes, so neither its protection nor its
    // content changed.
    EXPECT_EQ(*UserConfigCrypto::readAndOpen(kept).value(), original);
    EXPECT_EQ(openedSealed()["records"].size(), 1U);
}

// The stub is valid JSON but does not open as a sealed file, so the records come from the plain
// file. The save then has three effects: the stub is set aside unchanged, a new sealed file holds
// "old", and the plain file is gone.
TEST_F(RemoteMetadataTest, AnUnopenableSealedFileIsKeptAsideAndThePlainFileRead)
{
    writePlain(sealedFile(), "{\"v\":1,\"ct\":\"AAAA\"}");
    writePlain(plainFile(), envelopeOf(R"({"old": {"remoteName": "old"}})"));
    RemoteMetadata store;
    EXPECT_EQ(store.records().keys(), QStringList { u"old"_s });
    store.save();

    const QStringList aside = setAsideBeside(sealedFile());
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contentOf(QFileInfo(sealedFile()).path() + u'/' + aside.first()), "{\"v\":1,\"ct\":\"AAAA\"}");
    EXPECT_EQ(openedSealed()["records"]["old"]["remoteName"], "old");
    EXPECT_FALSE(QFileInfo::exists(plainFile()));
}

// A sealed save deletes the plain file, so text that did not decode must be copied or moved away
// first. The store itself starts empty.
TEST_F(RemoteMetadataTest, AnUndecodablePlainFileIsKeptAsideBeforeTheSealedSaveRetiresIt)
{
    writePlain(plainFile(), "{not json");
    RemoteMetadata store;
    EXPECT_TRUE(store.records().isEmpty());
    store.setRecord(u"n"_s, store.recordFor(u"n"_s));
    store.save();
    EXPECT_FALSE(QFileInfo::exists(plainFile()));
    const QStringList aside = setAsideBeside(plainFile());
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contentOf(QFileInfo(plainFile()).path() + u'/' + aside.first()), "{not json");
}

TEST_F(RemoteMetadataTest, WhenSealingFailsThePlainFileIsWritten)
{
    // A folder where the sealed file belongs: the seal cannot be written.
    ASSERT_TRUE(QDir().mkpath(sealedFile()));
    RemoteMetadata store;
    RemoteMetadataRecord record = store.recordFor(u"s3"_s);
    record.defaultBucket = u"photos"_s;
    store.setRecord(u"s3"_s, record);
    store.save();
    // The failed seal must leave the folder in place.
    EXPECT_TRUE(QFileInfo(sealedFile()).isDir());
    EXPECT_EQ(modeOf(plainFile()), 0600);
    const nlohmann::json plain = nlohmann::json::parse(contentOf(plainFile()).toStdString(), nullptr, false);
    EXPECT_EQ(plain["records"]["s3"]["defaultBucket"], "photos");
    // A new store meets the same folder where the sealed file belongs and still finds the bucket,
    // so the fallback is read back as well as written.
    EXPECT_EQ(RemoteMetadata().defaultBucket(u"s3"_s), u"photos"_s);
}

// Records are keyed by name alone, so an account created again as "ftp" takes over the earlier
// one's acknowledged warning and bucket.
TEST_F(RemoteMetadataTest, ARecordOutlivesItsAccountUnderTheSameName)
{
    {
        RemoteMetadata store;
        RemoteMetadataRecord record = store.recordFor(u"ftp"_s);
        record.acknowledgedWarnings = { u"ftp-plaintext"_s };
        record.defaultBucket = u"b"_s;
        store.setRecord(u"ftp"_s, record);
        store.save();
    }
    const RemoteMetadata later;
    const RemoteMetadataRecord again = later.recordFor(u"ftp"_s);
    EXPECT_EQ(again.acknowledgedWarnings, QStringList { u"ftp-plaintext"_s });
    EXPECT_EQ(again.defaultBucket, u"b"_s);
}

class RemoteMetadataDriveTest : public ::testing::Test
{
protected:
    // GTEST_SKIP returns from here and keeps the test body from running, so a machine without the
    // hook or the drive reports a skip, not a failure. status.json names the drive, and the final
    // assertion confirms that a state directory follows from it.
    void SetUp() override
    {
        if (!TestHooks::kCompiledIn)
            GTEST_SKIP() << "the computer-name hook exists only in test builds";
        m_environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab's Mac"_s);
        if (!m_drive.isAvailable())
            GTEST_SKIP() << m_drive.skipReason().toStdString();
        writePlain(stateURL(u"status.json"_s), R"({"nvme_path": ")" + m_drive.path().toUtf8() + R"("})");
        ASSERT_TRUE(nvmeStateDirectory().has_value());
    }
    // Dereferences without a check, relying on the assertion at the end of SetUp.
    QString onDrive() const
    {
        return *nvmeStateDirectory() + u"/remote-metadata.json"_s;
    }

    ScopedEnvironment m_environment;
    TempHome m_home;
    DriveFixture m_drive;
};

TEST_F(RemoteMetadataDriveTest, TheDrivesCopyIsReadWhenNothingLocalIs)
{
    writePlain(onDrive(), envelopeOf(R"({"d": {"remoteName": "d", "defaultBucket": "on-drive"}})"));
    EXPECT_EQ(RemoteMetadata().defaultBucket(u"d"_s), u"on-drive"_s);
}

// The sources are not merged: "plain" stands in two files and still does not appear beside
// "sealed". All three files are readable, so nothing is set aside when the save removes the plain
// ones.
TEST_F(RemoteMetadataDriveTest, TheSealedFileWinsAndItsSaveRetiresTheLegacyFilesEverywhere)
{
    writeSealed(envelopeOf(R"({"sealed": {"remoteName": "sealed"}})"));
    writePlain(plainFile(), envelopeOf(R"({"plain": {"remoteName": "plain"}})"));
    writePlain(onDrive(), envelopeOf(R"({"plain": {"remoteName": "plain"}})"));
    RemoteMetadata store;
    EXPECT_EQ(store.records().keys(), QStringList { u"sealed"_s });
    store.save();
    EXPECT_FALSE(QFileInfo::exists(plainFile()));
    EXPECT_FALSE(QFileInfo::exists(onDrive()));
    EXPECT_TRUE(setAsideBeside(sealedFile()).isEmpty());
}

TEST_F(RemoteMetadataDriveTest, TheFallbackPlainFileIsMirroredToTheDrive)
{
    // A folder at the sealed path makes sealing fail, which is the case in which plain files are
    // written.
    ASSERT_TRUE(QDir().mkpath(sealedFile()));
    RemoteMetadata store;
    store.setRecord(u"m"_s, store.recordFor(u"m"_s));
    store.save();
    EXPECT_EQ(modeOf(onDrive()), 0600);
    EXPECT_EQ(contentOf(onDrive()), contentOf(plainFile()));
}

} // namespace
