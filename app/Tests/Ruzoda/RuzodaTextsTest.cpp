// The texts of events and items, the scrap of an offered file and the received-files folder
// with its writer, on real files.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "RuzodaFixture.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

struct SummaryCase {
    const char *name;
    json files;
    QString summary;
};

// Up to three names are joined with commas, while five give the first name and the count of the
// others, 5 - 1 = 4. Entries without a text name are left out, but an empty string is still a
// text, hence ", b". When there is no name to show, or the value is not a list, the plain word
// "files" stands in.
const std::vector<SummaryCase> kSummaries = {
    { "Empty", json::array(), u"files"_s },
    { "NotAList", "a.txt", u"files"_s },
    { "One", { { { "name", "a.txt" } } }, u"a.txt"_s },
    { "ThreeOneWithoutName", { { { "name", "a" } }, { { "size", 3 } }, { { "name", "c" } } }, u"a, c"_s },
    { "ANonTextNameIsSkipped", { { { "name", 5 } }, { { "name", "b" } } }, u"b"_s },
    { "AnEmptyNameCounts", { { { "name", "" } }, { { "name", "b" } } }, u", b"_s },
    { "Three", { { { "name", "a" } }, { { "name", "b" } }, { { "name", "c" } } }, u"a, b, c"_s },
    { "Five",
        { { { "name", "a" } }, { { "name", "b" } }, { { "name", "c" } }, { { "name", "d" } }, { { "name", "e" } } },
        u"a and 4 more"_s },
};

void PrintTo(const SummaryCase &c, std::ostream *os)
{
    *os << c.name;
}

// The summary is a static function of its JSON argument, so these cases need neither a manager nor
// a daemon.
class FileSummaries : public testing::TestWithParam<SummaryCase>
{
};

TEST_P(FileSummaries, Name)
{
    EXPECT_EQ(RuzodaManager::fileListSummary(GetParam().files), GetParam().summary);
}

INSTANTIATE_TEST_SUITE_P(RuzodaTexts, FileSummaries, testing::ValuesIn(kSummaries),
    [](const testing::TestParamInfo<SummaryCase> &info) { return std::string(info.param.name); });

struct SnippetCase {
    const char *name;
    QString text;
    QString snippet;
};

// 26 small letters and 14 capitals make exactly 40, the longest text kept whole. It has to stand
// above kSnippets, which reads it during initialisation; objects in one source file are
// initialised from top to bottom.
const QString k40 = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"_s;

// Blanks at both ends go first, then at most 40 visible characters are kept, and the ellipsis
// appears only when something was cut. Counting UTF-16 units would go wrong here: 40 emoji are 80
// units and must stay whole, and 41 letters with accents are 82 units, cut at 80 and never between
// a letter and its mark.
const std::vector<SnippetCase> kSnippets = {
    { "Empty", QString(), u"“”"_s },
    { "FortyKeptWhole", k40, u"“"_s + k40 + u"”"_s },
    { "FortyOneCut", k40 + u"O"_s, u"“"_s + k40 + u"…”"_s },
    { "BlanksAroundAreNotCounted", u" \n\t"_s + k40 + u"\n "_s, u"“"_s + k40 + u"”"_s },
    // 40 emoji of two code units each, and letters with combining marks: one character each.
    { "EmojiAreOneCharacter", QString(u"😀"_s).repeated(40), u"“"_s + QString(u"😀"_s).repeated(40) + u"”"_s },
    { "CutBetweenEmoji", QString(u"😀"_s).repeated(41), u"“"_s + QString(u"😀"_s).repeated(40) + u"…”"_s },
    { "CombiningMarks", QString(u"e\u0301"_s).repeated(41), u"“"_s + QString(u"e\u0301"_s).repeated(40) + u"…”"_s },
};

void PrintTo(const SnippetCase &c, std::ostream *os)
{
    *os << c.name;
}

class Snippets : public testing::TestWithParam<SnippetCase>
{
};

TEST_P(Snippets, Quote)
{
    EXPECT_EQ(RuzodaManager::quotedSnippet(GetParam().text), GetParam().snippet);
}

INSTANTIATE_TEST_SUITE_P(RuzodaTexts, Snippets, testing::ValuesIn(kSnippets),
    [](const testing::TestParamInfo<SnippetCase> &info) { return std::string(info.param.name); });

TEST(RuzodaTexts, ClipDescriptionsAndErrors)
{
    // A kind that is missing or not a string is treated as text, which is trimmed and quoted; a
    // text that is not a string gives empty quotes. Images ignore their text, and files without a
    // list fall back to "files".
    const std::vector<std::pair<json, QString>> clips = {
        { { { "kind", "files" } }, u"files"_s },
        { { { "kind", "files" }, { "files", { { { "name", "a" } } } } }, u"a"_s },
        { { { "kind", "image" }, { "text", "ignored" } }, u"an image"_s },
        { { { "text", "  hello  " } }, u"“hello”"_s },
        { { { "kind", "text" }, { "text", 4 } }, u"“”"_s },
        { { { "kind", 5 }, { "text", "x" } }, u"“x”"_s },
    };
    for (const auto &[clip, description] : clips) {
        SCOPED_TRACE(clip.dump());
        EXPECT_EQ(RuzodaManager::clipDescription(clip), description);
    }
    // The message is trimmed first, so one made of blanks gets the same fallback as an empty one.
    // Then only the first character is raised: the leading ß becomes SS, turning six characters
    // into seven, while the ß further in stays. An emoji at the front is a surrogate pair and must
    // come through undivided.
    const std::vector<std::pair<QString, QString>> errors = {
        { u" \n\t "_s, u"Pairing didn't complete. Please try again."_s },
        { QString(), u"Pairing didn't complete. Please try again."_s },
        { u"  device isn't reachable on this network\n"_s, u"Device isn't reachable on this network"_s },
        { u"Already Capital"_s, u"Already Capital"_s },
        // The platform's case mapping may give two characters.
        { u"ßtraße"_s, u"SStraße"_s },
        { u"😀 emoji first"_s, u"😀 emoji first"_s },
    };
    for (const auto &[error, friendly] : errors) {
        SCOPED_TRACE(error.toStdString());
        EXPECT_EQ(RuzodaManager::friendlyRuzodaError(error), friendly);
    }
    // One folder is writable and one is not, so a fixed "rw" value would be noticed. The result is
    // an array in the order of the list.
    const QList<RuzodaManager::SharedFolder> folders { { u"/a"_s, u"A"_s, u"/a"_s, true },
        { u"/b"_s, u"B"_s, u"/b"_s, false } };
    EXPECT_EQ(RuzodaManager::wireFolders(folders),
        json({ { { "name", "A" }, { "path", "/a" }, { "rw", true } }, { { "name", "B" }, { "path", "/b" }, { "rw", false } } }));
}

struct FolderCase {
    const char *name;
    QString sender;
    QString folder;
};

// The check for an empty name, "." or ".." has to come after the control characters are dropped:
// ".\n." turns into ".." only then, and as a folder name that would lead out of the received
// folder. Slashes become hyphens one for one, so "//" gives "--" and not the fallback.
const std::vector<FolderCase> kFolders = {
    { "Plain", u"Studio Mac"_s, u"Studio Mac"_s },
    { "SlashesBecomeHyphens", u"a/b/c"_s, u"a-b-c"_s },
    { "OnlySlashes", u"//"_s, u"--"_s },
    { "Empty", QString(), u"device"_s },
    { "Dot", u"."_s, u"device"_s },
    { "DotDot", u".."_s, u"device"_s },
    { "ControlCharactersDropped", u"Mac\n\t\u0001Mini"_s, u"MacMini"_s },
    { "DotDotAfterControls", u".\n."_s, u"device"_s },
    { "OnlyControls", u"\u0007\u001b"_s, u"device"_s },
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReceivedFolders : public testing::TestWithParam<FolderCase>
{
};

TEST_P(ReceivedFolders, StayOneLevelInside)
{
    const QString name = RuzodaManager::receivedFolderName(GetParam().sender);
    EXPECT_EQ(name, GetParam().folder);
    const QString path = RuzodaManager::receivedFolderPath(GetParam().sender);
    // The parent must be the received folder itself, so a sender's name can neither climb out nor
    // create a deeper level.
    EXPECT_EQ(QFileInfo(path).dir().absolutePath(), QDir::homePath() + u"/.velmora/state/ruzoda-received"_s);
    // A path that cleaning leaves unchanged has no "." or ".." parts, no doubled slashes and no
    // slash at its end.
    EXPECT_EQ(QDir::cleanPath(path), path);
}

INSTANTIATE_TEST_SUITE_P(RuzodaTexts, ReceivedFolders, testing::ValuesIn(kFolders),
    [](const testing::TestParamInfo<FolderCase> &info) { return std::string(info.param.name); });

class RuzodaReceivedTest : public RuzodaTest
{
protected:
    // File contents travel in the "data" key as Base64, since a JSON string cannot hold arbitrary
    // bytes.
    static std::string base64(const QByteArray &bytes)
    {
        return bytes.toBase64().toStdString();
    }
};

TEST_F(RuzodaReceivedTest, AnOfferedFileBecomesAShadowScrapOrNothing)
{
    RuzodaManager &manager = makeManager();
    // Only this call makes a scrap, because it has both a file id and a peer; the next lacks the
    // id and the last has an empty peer. The missing name falls back to "file", and the size 12.7
    // is cut to 12.
    manager.addOfferedFileScrap({ { "id", "F1" }, { "size", 12.7 }, { "isDir", true } }, u"Studio"_s, u"P1"_s);
    manager.addOfferedFileScrap({ { "name", "x" } }, u"Studio"_s, u"P1"_s);
    manager.addOfferedFileScrap({ { "name", "x" }, { "id", "F2" } }, u"Studio"_s, QString());
    ASSERT_EQ(m_junk->items().size(), 1);
    const JunkItem &item = m_junk->items().first();
    EXPECT_EQ(item.kind, JunkKind::FileRef);
    EXPECT_EQ(item.plainText, u"file"_s);
    EXPECT_EQ(item.fileRefName, u"file"_s);
    // An offer brings no contents, so there is no path yet; the id and the peer are what identify
    // the file.
    EXPECT_FALSE(item.fileRefPath);
    EXPECT_EQ(item.source, JunkSource::Ruzoda);
    EXPECT_EQ(item.origin, u"Studio"_s);
    EXPECT_EQ(item.ruzodaFileID, u"F1"_s);
    EXPECT_EQ(item.ruzodaPeer, u"P1"_s);
    EXPECT_EQ(item.ruzodaSizeBytes, 12);
    EXPECT_TRUE(item.ruzodaIsDir);
    EXPECT_EQ(item.ruzodaState, u"shadow"_s);
    // This is an exact comparison, so it relies on now() giving the same time here as it did when
    // the scrap was made.
    EXPECT_EQ(item.createdAt, now());
    // The expiry is the creation time plus ttlSeconds; 86400 seconds are one day.
    EXPECT_EQ(item.expiresAt, now().addSecs(86400));
    EXPECT_EQ(item.ttlSeconds, 86400);
}

TEST_F(RuzodaReceivedTest, ReceivedFilesAreWrittenInsideTheSendersFolderOnly)
{
    RuzodaManager &manager = makeManager();
    const QString received = m_home.file(u".velmora/state/ruzoda-received"_s);
    // A link planted under a received name must be replaced, not followed.
    ASSERT_TRUE(QDir().mkpath(received + u"/device"_s));
    const QString outside = m_home.file(u"outside.txt"_s);
    QFile guard(outside);
    ASSERT_TRUE(guard.open(QIODevice::WriteOnly));
    guard.write("keep me");
    // Closing flushes the text to disk, so that the later comparison reads what was really stored.
    guard.close();
    ASSERT_TRUE(QFile::link(outside, received + u"/device/notes.txt"_s));

    // Two of the six entries are to be written. A name with a path in it, the name "..", data that
    // is not Base64 and missing data are each skipped whole, with no shortened name or empty file
    // left behind. The good photo stands last to show that a skipped entry does not end the batch.
    const json entries = {
        { { "name", "notes.txt" }, { "data", base64("new notes") } },
        { { "name", "../escape.txt" }, { "data", base64("no") } },
        { { "name", ".." }, { "data", base64("no") } },
        { { "name", "bad.bin" }, { "data", "***not base64***" } },
        { { "name", "nodata.txt" } },
        { { "name", "photo.jpg" }, { "data", base64("jpeg bytes") } },
    };
    // The sender ".." is given the folder "device", the very one where the link was planted.
    // Writing is asynchronous, so the checks have to wait for it.
    await(manager.storeReceivedFiles(entries, u".."_s));
    // Reading the file back would succeed through a followed link as well, so the link itself is
    // tested here and the outside file is read again below.
    EXPECT_EQ(QFileInfo(received + u"/device/notes.txt"_s).isSymLink(), false);
    QFile notes(received + u"/device/notes.txt"_s);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "new notes");
    QFile kept(outside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
    EXPECT_FALSE(QFile::exists(received + u"/escape.txt"_s));
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would fail
    // the check.
    EXPECT_EQ(QDir(received).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList { u"device"_s });
    EXPECT_EQ(QDir(received + u"/device"_s).entryList(QDir::Files | QDir::Hidden),
        (QStringList { u"notes.txt"_s, u"photo.jpg"_s }));

    ASSERT_EQ(m_junk->items().size(), 1);
    const JunkItem &group = m_junk->items().first();
    EXPECT_EQ(group.kind, JunkKind::FileGroup);
    // The count covers the files written, not the six entries received.
    EXPECT_EQ(group.plainText, u"2 files"_s);
    // The origin keeps the sender's name as it came; only the folder uses the cleaned form.
    EXPECT_EQ(group.origin, u".."_s);
    ASSERT_TRUE(group.files);
    EXPECT_EQ(group.files->size(), 2);

    // One file: one file scrap with its path.
    await(manager.storeReceivedFiles({ { { "name", "one.txt" }, { "data", base64("1") } } }, u"Studio/Mac"_s));
    ASSERT_EQ(m_junk->items().size(), 2);
    // New scraps go to the front of the list, so the first item is now the single file and no
    // longer the group.
    const JunkItem &single = m_junk->items().first();
    EXPECT_EQ(single.kind, JunkKind::FileRef);
    EXPECT_EQ(single.fileRefPath, received + u"/Studio-Mac/one.txt"_s);
    EXPECT_EQ(single.fileRefName, u"one.txt"_s);

    // Nothing written: no scrap.
    await(manager.storeReceivedFiles({ { { "name", "x" } } }, u"Studio"_s));
    EXPECT_EQ(m_junk->items().size(), 2);
}

} // namespace
