/*
 * Checks the store of accepted legal documents against real files in the fixture's folders. Most
 * tests follow one path: accept() writes a JSON record, the test edits or replaces that file or a
 * document, and reloadShared() or a fresh LegalAcceptance reads the disk again. They then compare
 * three answers that can differ from one another: whether a record was read, whether it is
 * current, and which documents count as changed. The shared() store outlives a single test, so a
 * change on disk needs a reload before the checks, and replaced machine sources have to be put
 * back.
 */
#include "Setup/LegalAcceptance.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Platform/SystemLog.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/JsonEdits.h"
#include "Support/LegalDocumentsFixture.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Compared with changedDocuments() as a list, so the order counts as well as the members: terms,
// privacy policy, disclaimer.
const QList<LegalDocument> kAll {
    LegalDocument::TermsOfService, LegalDocument::PrivacyPolicy, LegalDocument::Disclaimer
};

// The digest the system's own sha256sum gives for a file.
QString sha256sum(const QString &path)
{
    // An outside tool gives the expected digest, so an error in the store's own hashing cannot
    // cancel itself out. The path goes in as a separate argument without a shell, so blanks in it
    // need no quoting.
    QProcess process;
    process.start(u"sha256sum"_s, { path });
    // A tool that cannot start, runs past ten seconds or exits with an error yields a marker with
    // no hex form, so the comparison fails with a readable reason.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return u"<sha256sum failed>"_s;
    // The tool prints the digest, blanks and then the file name, so the part before the first
    // blank is the bare digest.
    return QString::fromUtf8(process.readAllStandardOutput()).section(u' ', 0, 0);
}

// Looks the name up by effective user id rather than from the environment. The passwd entry
// belongs to the C library and a later lookup may overwrite it, so the name is copied into a
// QString at once; a user without an entry gives an empty string.
QString accountName()
{
    const struct passwd *account = ::getpwuid(::geteuid());
    return account ? QString::fromLocal8Bit(account->pw_name) : QString();
}

json parsed(const QByteArray &bytes)
{
    return JsonEdits::parse(bytes);
}

// GoogleTest builds a new object of this class for each test, so the files start afresh, while the
// store behind shared() is the same object throughout.
class LegalAcceptanceTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Runs even when an ASSERT ended the test early. Without it, the sources set by the test
        // for an unreadable machine id would still be in use in whichever test comes next.
        LegalAcceptance::shared().setMachineSources(MachineInfo::systemSources());
    }

    // Destroyed after TearDown() has run, so the fixture still exists while the store is being
    // reset.
    LegalDocumentsFixture m_fixture;
};

TEST_F(LegalAcceptanceTest, FirstStartHasNoRecordAndListsEveryDocument)
{
    LegalAcceptance &store = LegalAcceptance::shared();
    EXPECT_FALSE(store.record().has_value());
    EXPECT_FALSE(store.hasAcceptedCurrent());
    EXPECT_EQ(store.changedDocuments(), kAll);
    // Stops here on a wrong count, because at() in the loop below throws for a document that has
    // no snapshot.
    ASSERT_EQ(store.bundledSnapshots().size(), 3u);
    for (LegalDocument document : kAll) {
        SCOPED_TRACE(legalDocumentRawValue(document).toStdString());
        EXPECT_EQ(store.bundledSnapshots().at(document).version, u"1.0"_s);
        EXPECT_EQ(store.documentURL(document), m_fixture.documentPath(document));
        ASSERT_TRUE(store.documentText(document).has_value());
        EXPECT_TRUE(store.documentText(document)->contains(legalDocumentTitle(document)));
    }
}

TEST_F(LegalAcceptanceTest, AcceptWritesThePrivateRecordThatReadsBackAsCurrent)
{
    LegalAcceptance &store = LegalAcceptance::shared();
    // Has to be connected before accept(), since a spy records just the signals sent after its
    // creation.
    QSignalSpy published(&store, &LegalAcceptance::hasAcceptedCurrentChanged);
    // Both bounds are whole seconds because the record stores whole seconds. An acceptance at 05.9
    // is written as 05; a bound of 05.9 in milliseconds would wrongly place it before the start,
    // while 05 does not.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    store.accept();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(store.hasAcceptedCurrent());
    EXPECT_GE(published.count(), 1);
    EXPECT_TRUE(store.changedDocuments().isEmpty());

    EXPECT_EQ(FileChecks::modeOf(m_fixture.recordPath()), 0600);
    const QByteArray bytes = m_fixture.readRecord();
    const json record = parsed(bytes);
    ASSERT_TRUE(record.is_object()) << bytes.toStdString();
    EXPECT_EQ(record.at("version"), 1);
    const QString acceptedAt = QString::fromStdString(record.at("acceptedAt").get<std::string>());
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s).match(acceptedAt).hasMatch())
        << acceptedAt.toStdString();
    // The trailing Z makes Qt read the text as UTC, so the result compares directly with the two
    // epoch values whatever the time zone of the computer.
    const qint64 at = QDateTime::fromString(acceptedAt, Qt::ISODate).toSecsSinceEpoch();
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
    EXPECT_EQ(record.at("acceptedByUsername").get<std::string>(), accountName().toStdString());
    EXPECT_EQ(record.at("language").get<std::string>(), QLocale::system().name().toStdString());
    EXPECT_FALSE(record.contains("withdrawnAt"));

    const json &documents = record.at("documents");
    ASSERT_EQ(documents.size(), 3u);
    for (LegalDocument document : kAll) {
        SCOPED_TRACE(legalDocumentRawValue(document).toStdString());
        const json &snapshot = documents.at(legalDocumentRawValue(document).toStdString());
        // Hashes the file named by builtDocumentPath(), not the one at documentPath(), so the
        // recorded digest has to agree with that file as well.
        EXPECT_EQ(snapshot.at("sha256").get<std::string>(),
            sha256sum(LegalDocumentsFixture::builtDocumentPath(document)).toStdString());
        EXPECT_EQ(snapshot.at("version"), "1.0");
        // Pins the snapshot to the two keys checked above; a third one would fail here even if its
        // value were right.
        EXPECT_EQ(snapshot.size(), 2u);
    }

    // The machine's app-specific identifier, never its machine id.
    const std::optional<QString> machineId = MachineInfo::platformUUID(MachineInfo::systemSources());
    // A computer without a readable machine id skips this block, as the key has its own test with
    // a source that does not exist.
    if (machineId) {
        ASSERT_TRUE(record.contains("deviceUUID"));
        EXPECT_EQ(record.at("deviceUUID").get<std::string>(),
            MachineInfo::appSpecificUUID(MachineInfo::systemSources())->toStdString());
        // Searches the raw bytes instead of one key, so the machine id is found wherever in the
        // record it might turn up.
        EXPECT_FALSE(bytes.contains(machineId->toUtf8()));
    }

    // A new launch reads it back as current.
    LegalAcceptance relaunched;
    EXPECT_TRUE(relaunched.hasAcceptedCurrent());
    ASSERT_TRUE(relaunched.record().has_value());
    // Compares the whole record, so a field lost between writing and reading shows up even where
    // it has no bearing on currency.
    EXPECT_EQ(*relaunched.record(), *store.record());
}

TEST_F(LegalAcceptanceTest, TheRecordIsPrettyPrintedWithItsKeysSortedAtEveryLevel)
{
    LegalAcceptance &store = LegalAcceptance::shared();
    store.accept();
    // Works on the text because parsing would hide the order: the default nlohmann object keeps
    // its keys sorted, whatever order the file had.
    const QString text = QString::fromUtf8(m_fixture.readRecord());
    QStringList keys;
    // A quoted name counts as a key when a colon follows its closing quote. The colons within a
    // time value do not match, as they stand inside the quotes.
    const QRegularExpression key(u"\"([A-Za-z0-9-]+)\"\\s*:"_s);
    for (auto it = key.globalMatch(text); it.hasNext();)
        keys << it.next().captured(1);
    const QStringList top { u"acceptedAt"_s, u"acceptedByUsername"_s, u"deviceUUID"_s, u"documents"_s };
    const QStringList snapshot { u"sha256"_s, u"version"_s };
    QStringList expected;
    // The device key is optional and sorts between the user name and the documents, so the
    // expected list depends on whether this computer has an id.
    if (store.record()->deviceUUID)
        expected = top;
    else
        expected = { u"acceptedAt"_s, u"acceptedByUsername"_s, u"documents"_s };
    // The sort applies at both levels: DISCLAIMER, sha256, version, then PRIVACY-POLICY, sha256,
    // version, and so on, before the outer list goes on with language and version.
    for (const QString &document : { u"DISCLAIMER"_s, u"PRIVACY-POLICY"_s, u"TERMS-OF-SERVICE"_s })
        expected << document << snapshot;
    expected << u"language"_s << u"version"_s;
    EXPECT_EQ(keys, expected) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\n  \"documents\""_s)) << "not indented: " << text.toStdString();
    EXPECT_FALSE(text.contains(u"null"_s));
}

TEST_F(LegalAcceptanceTest, AMachineWithoutAReadableIdWritesNoDeviceKey)
{
    LegalAcceptance &store = LegalAcceptance::shared();
    // Starts from the system's sources and replaces just the id file with a path where nothing
    // exists. The store has to receive them before accept(), which puts the device key into the
    // record.
    MachineInfo::Sources sources = MachineInfo::systemSources();
    sources.machineIdFile = m_fixture.home().file(u"no-machine-id"_s);
    store.setMachineSources(sources);
    store.accept();
    const json record = parsed(m_fixture.readRecord());
    ASSERT_TRUE(record.is_object());
    EXPECT_FALSE(record.contains("deviceUUID"));
    EXPECT_TRUE(store.hasAcceptedCurrent());
    EXPECT_TRUE(LegalAcceptance().hasAcceptedCurrent());
}

// What one change to the accepted state does to currency and to the changed list.
struct CurrencyCase {
    // Also turned into the test's name further down, so two cases must still differ once blanks
    // and punctuation have become underscores.
    const char *name;
    // Runs between the acceptance and the reload. It may alter the documents through the fixture,
    // the parsed record, or both; the test writes the record back afterwards.
    std::function<void(LegalDocumentsFixture &, json &record)> change;
    bool current;
    QList<LegalDocument> changed;
    // False means the file is rejected as a whole, not field by field. Such cases therefore expect
    // a record that is not current and all three documents as changed.
    bool recordRead = true;
};

// Takes the fixture and its TearDown() from the plain tests and adds the parameter, so each row of
// the table runs as a test with its own files.
class LegalAcceptanceCurrencyTest : public LegalAcceptanceTest, public ::testing::WithParamInterface<CurrencyCase>
{
};

const CurrencyCase kCurrencyCases[] = {
    { "unchanged", [](LegalDocumentsFixture &, json &) {}, true, {} },
    { "one changed byte in the privacy policy",
        [](LegalDocumentsFixture &f, json &) {
            // Swaps the next to last byte and keeps the length, so a check by size would miss the
            // change. The choice between x and y guarantees a different byte even if an x was
            // already there.
            QByteArray bytes = FileChecks::contentOf(f.documentPath(LegalDocument::PrivacyPolicy));
            bytes[bytes.size() - 2] = bytes[bytes.size() - 2] == 'x' ? 'y' : 'x';
            f.writeDocument(LegalDocument::PrivacyPolicy, bytes);
        },
        false,
        { LegalDocument::PrivacyPolicy } },
    { "a missing disclaimer",
        [](LegalDocumentsFixture &f, json &) { f.removeDocument(LegalDocument::Disclaimer); },
        false,
        { LegalDocument::Disclaimer } },
    { "an empty terms document",
        [](LegalDocumentsFixture &f, json &) { f.writeDocument(LegalDocument::TermsOfService, {}); },
        false,
        { LegalDocument::TermsOfService } },
    { "a withdrawn record",
        [](LegalDocumentsFixture &, json &r) { r["withdrawnAt"] = "2026-01-02T03:04:05Z"; },
        false,
        {} },
    { "a record without one document",
        [](LegalDocumentsFixture &, json &r) { r["documents"].erase("DISCLAIMER"); },
        false,
        { LegalDocument::Disclaimer } },
    { "accepted versions that differ from the shipped ones",
        [](LegalDocumentsFixture &, json &r) {
            // Separates the two questions. The digests still match, so the record stays current,
            // yet 0.9 against the shipped 1.0 puts all three documents on the changed list.
            for (json &snapshot : r["documents"])
                snapshot["version"] = "0.9";
        },
        true,
        kAll },
    { "an equal version with another digest",
        [](LegalDocumentsFixture &, json &r) { r["documents"]["TERMS-OF-SERVICE"]["sha256"] = std::string(64, '0'); },
        false,
        { LegalDocument::TermsOfService } },
    { "an extra key",
        [](LegalDocumentsFixture &, json &r) {
            // The value becomes a JSON array. A key the reader does not know must neither reject
            // the record nor affect the answers.
            r["futureField"] = { 1, 2 };
        },
        true,
        {} },
    { "another record format version", [](LegalDocumentsFixture &, json &r) { r["version"] = 7; }, true, {} },
    { "fractional seconds",
        [](LegalDocumentsFixture &, json &r) { r["acceptedAt"] = "2026-01-02T03:04:05.250Z"; },
        false,
        kAll,
        false },
    { "a time with an offset instead of Z",
        [](LegalDocumentsFixture &, json &r) { r["acceptedAt"] = "2026-01-02T03:04:05+00:00"; },
        false,
        kAll,
        false },
    { "a withdrawal without Z",
        [](LegalDocumentsFixture &, json &r) { r["withdrawnAt"] = "2026-01-02 03:04:05"; },
        false,
        kAll,
        false },
    { "no language", [](LegalDocumentsFixture &, json &r) { r.erase("language"); }, false, kAll, false },
    { "no user name", [](LegalDocumentsFixture &, json &r) { r.erase("acceptedByUsername"); }, false, kAll, false },
    { "no documents", [](LegalDocumentsFixture &, json &r) { r.erase("documents"); }, false, kAll, false },
    { "no format version", [](LegalDocumentsFixture &, json &r) { r.erase("version"); }, false, kAll, false },
    { "a format version as text", [](LegalDocumentsFixture &, json &r) { r["version"] = "1"; }, false, kAll, false },
    { "a fractional format version", [](LegalDocumentsFixture &, json &r) { r["version"] = 1.5; }, false, kAll, false },
    { "a language that is a number", [](LegalDocumentsFixture &, json &r) { r["language"] = 7; }, false, kAll, false },
    { "a device identifier that is a number",
        [](LegalDocumentsFixture &, json &r) { r["deviceUUID"] = 7; },
        false,
        kAll,
        false },
    { "a null device identifier", [](LegalDocumentsFixture &, json &r) { r["deviceUUID"] = nullptr; }, true, {} },
    { "a snapshot without its digest",
        [](LegalDocumentsFixture &, json &r) { r["documents"]["DISCLAIMER"].erase("sha256"); },
        false,
        kAll,
        false },
    { "documents as a list",
        [](LegalDocumentsFixture &, json &r) { r["documents"] = json::array(); },
        false,
        kAll,
        false },
};

TEST_P(LegalAcceptanceCurrencyTest, DigestsAloneDecideWhetherTheRecordIsCurrent)
{
    const CurrencyCase &c = GetParam();
    // Begins with a record the store wrote itself, so the single change in the case is what
    // explains a different result.
    LegalAcceptance::shared().accept();
    json record = parsed(m_fixture.readRecord());
    ASSERT_TRUE(record.is_object());
    c.change(m_fixture, record);
    m_fixture.writeRecord(QByteArray::fromStdString(record.dump(2)));
    // Read back from disk after the edit, as the baseline for the last check that loading leaves
    // these bytes alone.
    const QByteArray written = m_fixture.readRecord();

    LegalAcceptance &store = m_fixture.reloadShared();
    EXPECT_EQ(store.hasAcceptedCurrent(), c.current);
    EXPECT_EQ(store.record().has_value(), c.recordRead);
    EXPECT_EQ(store.changedDocuments(), c.changed);
    // Reading never repairs or removes the file.
    EXPECT_EQ(m_fixture.readRecord(), written);
}

INSTANTIATE_TEST_SUITE_P(Cases,
    LegalAcceptanceCurrencyTest,
    ::testing::ValuesIn(kCurrencyCases),
    [](const ::testing::TestParamInfo<CurrencyCase> &info) {
        // GoogleTest accepts letters, digits and underscores in a parameter name, so "a withdrawal
        // without Z" becomes a_withdrawal_without_Z. The cast matters because isalnum() is
        // undefined for a negative char.
        std::string name;
        for (const char *p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST_F(LegalAcceptanceTest, ABrokenOrPlantedRecordFileReadsAsNoneUntilTheNextAcceptanceReplacesIt)
{
    // Lies outside the .velmora folder, so clearing that folder between cases does not remove it
    // and the loop deletes it separately.
    const QString outside = m_fixture.home().file(u"elsewhere.json"_s);
    const struct {
        const char *name;
        std::function<void()> plant;
    } cases[] = {
        { "not JSON",
            [&] {
                m_fixture.writeRecord("{\"version\": 1, \"acceptedAt\": ");
            } },
        { "empty",
            [&] {
                m_fixture.writeRecord({});
            } },
        { "a JSON list",
            [&] {
                m_fixture.writeRecord("[1, 2, 3]");
            } },
        { "invalid UTF-8",
            [&] {
                m_fixture.writeRecord("{\"language\": \"\xff\xfe\"}");
            } },
        { "larger than any record",
            [&] {
                m_fixture.writeRecord(QByteArray(2 * 1024 * 1024, ' ') + "{}");
            } },
        { "a link to a valid record",
            [&] {
                // Moves a genuine record away and links to it. The content behind the link is
                // valid, so it is the link itself that makes the record read as none.
                LegalAcceptance::shared().accept();
                QFile::rename(m_fixture.recordPath(), outside);
                QFile::link(outside, m_fixture.recordPath());
            } },
        { "a folder",
            [&] {
                QDir().mkpath(m_fixture.recordPath());
            } },
        { "a FIFO",
            [&] {
                // No earlier write has created the parent folder in this case. A blocking open of
                // a FIFO waits for a writer, and there is none here, so a reload that opened it
                // that way would not return.
                QDir().mkpath(QFileInfo(m_fixture.recordPath()).path());
                ::mkfifo(QFile::encodeName(m_fixture.recordPath()).constData(), 0600);
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing: the case before may have left a record, a link or a
        // folder at the same path.
        QDir(m_fixture.home().file(u".velmora"_s)).removeRecursively();
        QFile::remove(outside);
        c.plant();
        // Taken after planting, because the link case is the one that creates this file.
        const QByteArray outsideBefore = FileChecks::contentOf(outside);

        LegalAcceptance &store = m_fixture.reloadShared();
        EXPECT_FALSE(store.record().has_value());
        EXPECT_FALSE(store.hasAcceptedCurrent());
        EXPECT_EQ(store.changedDocuments(), kAll);

        if (QFileInfo(m_fixture.recordPath()).isDir())
            continue; // nothing can be written there; the next case clears it
        store.accept();
        EXPECT_TRUE(store.hasAcceptedCurrent());
        const QFileInfo written(m_fixture.recordPath());
        // Both checks are needed: isFile() follows a link and would be true for one that points at
        // a regular file, so isSymLink() has to rule that out.
        EXPECT_FALSE(written.isSymLink());
        EXPECT_TRUE(written.isFile());
        EXPECT_EQ(FileChecks::modeOf(m_fixture.recordPath()), 0600);
        // Reads the disk again, so the acceptance has to be in the new file and not just in
        // memory.
        EXPECT_TRUE(m_fixture.reloadShared().hasAcceptedCurrent());
        // A planted link's target is left as it was.
        EXPECT_EQ(FileChecks::contentOf(outside), outsideBefore);
    }
}

TEST_F(LegalAcceptanceTest, AFailedSaveHoldsForThisRunOnly)
{
    QDir().mkpath(m_fixture.home().file(u".velmora"_s));
    // A plain file sits where the state folder belongs, so the folder cannot be created and the
    // save fails. Unlike removed permissions, this also stops a user with full rights.
    QFile blocker(m_fixture.home().file(u".velmora/state"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LegalAcceptance &store = m_fixture.reloadShared();
    // Must exist before accept(), because the failure is logged during that call.
    SystemLog::Capture log;
    store.accept();
    EXPECT_TRUE(log.contains(u"Velmora: failed to persist legal-acceptance.json: "_s))
        << log.lines().join(u'\n').toStdString();
    // The user's decision counts in memory although the write failed. A new LegalAcceptance below
    // reads the disk, finds no record and is not current, so the question would come up again at
    // the next start.
    EXPECT_TRUE(store.hasAcceptedCurrent());
    EXPECT_TRUE(store.record().has_value());
    EXPECT_EQ(FileChecks::contentOf(m_fixture.home().file(u".velmora/state"_s)), QByteArray());
    EXPECT_FALSE(LegalAcceptance().hasAcceptedCurrent());
}

TEST_F(LegalAcceptanceTest, DocumentsAreLookedUpInLegalFirstThenAtTheTopOfTheResources)
{
    LegalAcceptance &store = LegalAcceptance::shared();
    const QString topLevel = m_fixture.bundle().resources() + u"/DISCLAIMER.md"_s;
    QFile top(topLevel);
    ASSERT_TRUE(top.open(QIODevice::WriteOnly));
    // The version 0.5 differs from the 1.0 of the fixture's document, so a later check can tell
    // which of the two files was read.
    top.write("# Older disclaimer\nversion: 0.5\n");
    top.close();
    EXPECT_EQ(store.documentURL(LegalDocument::Disclaimer), m_fixture.documentPath(LegalDocument::Disclaimer));

    m_fixture.removeDocument(LegalDocument::Disclaimer);
    // The location follows the disk without a reload, whereas the snapshots are looked at after
    // reloadShared().
    EXPECT_EQ(store.documentURL(LegalDocument::Disclaimer), topLevel);
    m_fixture.reloadShared();
    EXPECT_EQ(store.bundledSnapshots().at(LegalDocument::Disclaimer).version, u"0.5"_s);

    QFile::remove(topLevel);
    EXPECT_EQ(store.documentURL(LegalDocument::Disclaimer), std::nullopt);
    EXPECT_EQ(store.documentText(LegalDocument::Disclaimer), std::nullopt);
    // A folder of the document's name is no document.
    QDir().mkpath(m_fixture.documentPath(LegalDocument::Disclaimer));
    EXPECT_EQ(store.documentURL(LegalDocument::Disclaimer), std::nullopt);
    m_fixture.reloadShared();
    // A document that cannot be found has no entry at all, rather than an entry with an empty
    // version or digest.
    EXPECT_EQ(store.bundledSnapshots().count(LegalDocument::Disclaimer), 0u);
    store.accept();
    // Accepting still writes a record for the two documents that are there, but with one absent
    // from the bundle the result is not current.
    EXPECT_FALSE(store.hasAcceptedCurrent());
    EXPECT_FALSE(parsed(m_fixture.readRecord()).at("documents").contains("DISCLAIMER"));
}

TEST_F(LegalAcceptanceTest, OddDocumentsAreFingerprintedFromTheirBytes)
{
    // The byte C3 opens a two-byte UTF-8 sequence and must be followed by 80 to BF; 28 is an
    // opening parenthesis, so the text cannot be decoded.
    const QByteArray notUtf8 = "# Terms\nversion: 3.0\n\xc3\x28 broken\n";
    QByteArray large = "version: 9.9\n";
    // Grows past 6 MiB, 6291456 bytes, with the version on the first line, so both the digest and
    // the text have to cover a file of that size.
    while (large.size() < 6 * 1024 * 1024)
        large += "Paragraph of the privacy policy that goes on and on.\n";
    m_fixture.writeDocument(LegalDocument::TermsOfService, notUtf8);
    m_fixture.writeDocument(LegalDocument::PrivacyPolicy, large);
    LegalAcceptance &store = m_fixture.reloadShared();

    // A reference into the store, as is the one for the privacy policy; no reload happens while
    // they are in use.
    const LegalDocumentSnapshot &terms = store.bundledSnapshots().at(LegalDocument::TermsOfService);
    // The file does say 3.0, but text that cannot be decoded yields no version and 0.0.0 stands
    // in. The digest still comes from the raw bytes, so it matches the outside tool.
    EXPECT_EQ(terms.version, u"0.0.0"_s);
    EXPECT_EQ(terms.sha256, sha256sum(m_fixture.documentPath(LegalDocument::TermsOfService)));
    EXPECT_EQ(store.documentText(LegalDocument::TermsOfService), std::nullopt);
    EXPECT_TRUE(store.documentURL(LegalDocument::TermsOfService).has_value());

    const LegalDocumentSnapshot &privacy = store.bundledSnapshots().at(LegalDocument::PrivacyPolicy);
    EXPECT_EQ(privacy.version, u"9.9"_s);
    EXPECT_EQ(privacy.sha256, sha256sum(m_fixture.documentPath(LegalDocument::PrivacyPolicy)));
    ASSERT_TRUE(store.documentText(LegalDocument::PrivacyPolicy).has_value());
    // Compares UTF-16 units with bytes, which works because the text is plain ASCII and each byte
    // becomes one unit.
    EXPECT_EQ(store.documentText(LegalDocument::PrivacyPolicy)->size(), large.size());
}

TEST_F(LegalAcceptanceTest, TheDriveCopyIsReadWhenTheLocalRecordIsGoneAndNeverWritten)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_TRUE(QDir().mkpath(m_fixture.home().file(u".velmora/state"_s)));
    QFile status(stateURL(u"status.json"_s));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    // Names the drive under nvme_path, from which nvmeStateDirectory() is expected to arrive at
    // the folder on the drive. The file is closed before accept(), so the buffered bytes are on
    // disk by then.
    status.write(QByteArray::fromStdString(json { { "nvme_path", drive.path().toStdString() } }.dump()));
    status.close();

    LegalAcceptance::shared().accept();
    const QByteArray accepted = m_fixture.readRecord();
    const QString mirrorFolder = perMacFolder(drive.path()) + u"/.Velmora-State"_s;
    // Settles the folder first; otherwise the check that no copy exists there could pass just by
    // looking in the wrong place.
    ASSERT_EQ(nvmeStateDirectory(), mirrorFolder);
    // accept() keeps the record on this computer.
    EXPECT_FALSE(QFileInfo::exists(mirrorFolder + u"/legal-acceptance.json"_s));

    ASSERT_TRUE(QDir().mkpath(mirrorFolder));
    const QString mirrored = mirrorFolder + u"/legal-acceptance.json"_s;
    // Moves the record instead of copying it, so the drive holds the one copy left. Where the
    // drive is another file system, Qt falls back to copying and removing the source.
    ASSERT_TRUE(QFile::rename(m_fixture.recordPath(), mirrored));
    LegalAcceptance &store = m_fixture.reloadShared();
    EXPECT_TRUE(store.record().has_value());
    EXPECT_TRUE(store.hasAcceptedCurrent());

    store.accept();
    EXPECT_TRUE(QFileInfo(m_fixture.recordPath()).isFile());
    // The second acceptance creates the local file again, while the copy on the drive keeps the
    // bytes of the first one.
    EXPECT_EQ(FileChecks::contentOf(mirrored), accepted);
}

} // namespace
