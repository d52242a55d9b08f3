// The payload utilities: echo keys, the tool runner and folder archives.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include "Relocation/TreeDigest.h"
#include "Ruzoda/RuzodaManager.h"
#include "RuzodaClipboardFixture.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Echo keys let the manager recognise content it has received when it turns up on the clipboard
// again, so their exact form matters on both sides.
TEST(RuzodaClipboardPayload, EchoKeys)
{
    // The number is the length of the base64 text, not of the decoded bytes: "YWJjZA==" stands for
    // 4 bytes but counts 8. Missing or mistyped fields count as an empty name and a length of 0,
    // and nothing throws.
    const struct {
        const char *name;
        json file;
        QString key;
    } files[] = {
        { "name and data", { { "name", "a.txt" }, { "data", "YWJjZA==" } }, u"a.txt=8"_s },
        { "without data", { { "name", "b.txt" } }, u"b.txt=0"_s },
        { "without name", { { "data", "QUJD" } }, u"=4"_s },
        { "mistyped", { { "name", 5 }, { "data", 9 } }, u"=0"_s },
        { "not an object", "a.txt", u"=0"_s },
    };
    for (const auto &row : files) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RuzodaManager::receivedFileKey(row.file), row.key);
    }
    const json entries = { { { "name", "a.txt" }, { "data", std::string(8, 'A') } },
        { { "name", "photos.zip" }, { "data", std::string(1368, 'B') } } };
    EXPECT_EQ(RuzodaManager::filesEchoKey(entries), u"a.txt=8|photos.zip=1368"_s);
    EXPECT_EQ(RuzodaManager::filesEchoKey(json::array()), QString());

    // The length is given because the header contains zero bytes, at which a plain C string would
    // end. The key is the total size, then the first 12 bytes as decimal numbers.
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\r", 12);
    png.append(QByteArray(1234 - png.size(), 'x'));
    EXPECT_EQ(RuzodaManager::imageEchoKey(png), u"1234:137-80-78-71-13-10-26-10-0-0-0-13"_s);
    // Bytes are printed unsigned, so 0xff is 255 and not -1, and an image shorter than 12 bytes
    // gives just the bytes it has.
    EXPECT_EQ(RuzodaManager::imageEchoKey(QByteArray("\x01\xff", 2)), u"2:1-255"_s);
    EXPECT_EQ(RuzodaManager::imageEchoKey({}), u"0:"_s);
}

TEST(RuzodaClipboardPayload, TheToolRunnerGivesTheStatusAndNeverStalls)
{
    // A normal end gives the tool's own exit status. -1 stands for a tool that could not be
    // started and, further down, for one ended by a signal.
    EXPECT_EQ(RuzodaManager::runTool(u"/bin/sh"_s, { u"-c"_s, u"exit 3"_s }), 3);
    EXPECT_EQ(RuzodaManager::runTool(u"/nonexistent/tool"_s, {}), -1);
    // Far more than a pipe holds, on both outputs, with nobody reading.
    EXPECT_EQ(RuzodaManager::runTool(u"/bin/sh"_s,
                  { u"-c"_s, u"head -c 8000000 /dev/zero; head -c 8000000 /dev/zero >&2; exit 0"_s }),
        0);
    EXPECT_EQ(RuzodaManager::runTool(u"/bin/sh"_s, { u"-c"_s, u"kill -9 $$"_s }), -1);
}

// Points TMPDIR at a folder of the test's own, so an archive zipFolder leaves behind can be found
// without mixing it up with files of other programs.
class ZipFolderTest : public testing::Test
{
protected:
    QStringList leftovers() const
    {
        // Hidden files are listed as well, as a temporary archive may have a name that starts with
        // a dot.
        return QDir(m_temp).entryList({ u"*.zip"_s }, QDir::Files | QDir::Hidden);
    }

    void SetUp() override
    {
        m_temp = m_home.file(u"tmp"_s);
        ASSERT_TRUE(TreeFiles::makeFolder(m_temp));
        m_previous = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temp));
    }

    void TearDown() override
    {
        qputenv("TMPDIR", m_previous);
    }

    TempHome m_home;
    QString m_temp;
    QByteArray m_previous;
};

TEST_F(ZipFolderTest, TheArchiveHoldsTheFolderAndNothingIsLeftBehind)
{
    // A name with spaces, a hidden file and a relative link are the parts of a folder that an
    // archive easily loses or changes.
    const QString folder = m_home.file(u"Trip photos"_s);
    ASSERT_TRUE(putFile(folder + u"/day 1/a.jpg"_s, "aaa"));
    ASSERT_TRUE(putFile(folder + u"/.hidden"_s, "h"));
    ASSERT_TRUE(TreeFiles::makeLink(u"day 1/a.jpg"_s, folder + u"/latest"_s));
    const QString other = m_home.file(u"Other"_s);
    ASSERT_TRUE(putFile(other + u"/b.txt"_s, "bbb"));

    // Two at once take two temporary names.
    QFuture<std::optional<QByteArray>> first = QtConcurrent::run([&] { return RuzodaManager::zipFolder(folder); });
    QFuture<std::optional<QByteArray>> second = QtConcurrent::run([&] { return RuzodaManager::zipFolder(other); });
    // Both futures must end before the lambdas' captured folders go out of scope, and a result()
    // call on an unfinished one would block.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished() && second.isFinished(); }, 60000));
    const struct {
        QString name;
        std::optional<QByteArray> zip;
        QString source;
    } rows[] = { { u"Trip photos"_s, first.result(), folder }, { u"Other"_s, second.result(), other } };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        ASSERT_TRUE(row.zip.has_value());
        const QString zip = m_home.file(u"check/"_s + row.name + u".zip"_s);
        ASSERT_TRUE(putFile(zip, *row.zip));
        const QString out = m_home.file(u"check/"_s + row.name);
        ASSERT_TRUE(TreeFiles::run(u"unzip"_s, { u"-q"_s, zip, u"-d"_s, out }));
        // The archive holds the folder itself and not just its contents, so unpacking yields a
        // single entry with the folder's name.
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { row.name });
        EXPECT_EQ(treeDigest(out + u"/"_s + row.name), treeDigest(row.source));
    }
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(ZipFolderTest, AFolderTheArchiverCannotTakeGivesNone)
{
    const QString folder = m_home.file(u"Odd"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(folder));
    // A named pipe has no contents to archive, and reading one without a writer would wait
    // forever. The call has to come back with no archive, as it does for a missing folder.
    ASSERT_TRUE(TreeFiles::run(u"mkfifo"_s, { folder + u"/pipe"_s }));
    EXPECT_FALSE(RuzodaManager::zipFolder(folder).has_value());
    EXPECT_FALSE(RuzodaManager::zipFolder(m_home.file(u"missing"_s)).has_value());
    EXPECT_EQ(leftovers(), QStringList());

    const QString file = m_home.file(u"gone.txt"_s);
    ASSERT_TRUE(putFile(file, "x"));
    RuzodaManager::removeFileQuietly(file);
    EXPECT_FALSE(QFileInfo::exists(file));
    // Removing a file that is already gone is allowed and must pass without trouble.
    RuzodaManager::removeFileQuietly(file);
}

} // namespace
