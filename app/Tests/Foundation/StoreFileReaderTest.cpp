/*
 * Checks what a store file read returns for each kind of thing that can sit at a path, and that it
 * returns at all. Each table row makes its own entry in a temporary folder, reads it on a second
 * thread and compares either the bytes or the error code. The second thread lets the test notice a
 * read that hangs and still end.
 */
#include "Foundation/StoreFileReader.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// PastLimit puts the same file on disk as Regular; only the row's limit differs.
enum class Kind { Regular, Empty, Missing, LinkToRegular, DanglingLink, Fifo, Folder, PastLimit };

struct Case {
    const char *name;
    Kind kind;
    qint64 limit;
    // Empty: the read fails with `error`.
    QByteArray expected;
    // Zero means the read must succeed. This field alone picks the branch, since the Empty row
    // succeeds with no bytes.
    int error;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class StoreFileReaderTest : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir dir;
};

TEST_P(StoreFileReaderTest, OnlyARegularFileIsReadAndNothingBlocks)
{
    const Case &c = GetParam();
    const QString path = dir.filePath(u"store.json"_s);
    const QString target = dir.filePath(u"elsewhere.json"_s);
    switch (c.kind) {
    case Kind::Regular:
    case Kind::PastLimit:
        ASSERT_TRUE(TreeFiles::writeFile(path, "{\"a\":1}\n"));
        break;
    case Kind::Empty:
        ASSERT_TRUE(TreeFiles::writeFile(path, ""));
        break;
    case Kind::Missing:
        break;
    case Kind::LinkToRegular:
        ASSERT_TRUE(TreeFiles::writeFile(target, "{\"a\":1}\n"));
        ASSERT_TRUE(TreeFiles::makeLink(target, path));
        break;
    case Kind::DanglingLink:
        ASSERT_TRUE(TreeFiles::makeLink(target, path));
        break;
    case Kind::Fifo:
        // Nobody opens the other end, so a plain blocking open for reading would wait here
        // forever.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Kind::Folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    }
    // A reader that blocks is released by a writer that comes and goes, so the test ends.
    auto read = std::async(std::launch::async, [&] { return StoreFileReader::read(path, c.limit); });
    if (read.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        // O_NONBLOCK makes this open fail rather than hang when no reader has the FIFO open.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        // The future from std::async joins its thread when destroyed, so leaving before the reader
        // is released would hang too.
        read.wait();
        FAIL() << "the read blocked";
    }
    const Result<QByteArray, FileError> result = read.get();
    if (c.error == 0) {
        ASSERT_TRUE(result) << result.error().description().toStdString();
        EXPECT_EQ(result.value(), c.expected);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, c.error) << result.error().description().toStdString();
    }
}

// The text is 8 bytes long with its newline: a limit of 8 lets it through, 7 gives EFBIG.
const Case kCases[] = {
    { "Regular", Kind::Regular, StoreFileReader::kNoLimit, "{\"a\":1}\n", 0 },
    { "RegularAtItsLimit", Kind::Regular, 8, "{\"a\":1}\n", 0 },
    { "Empty", Kind::Empty, StoreFileReader::kNoLimit, "", 0 },
    { "Missing", Kind::Missing, StoreFileReader::kNoLimit, {}, ENOENT },
    { "LinkToARegularFile", Kind::LinkToRegular, StoreFileReader::kNoLimit, {}, ELOOP },
    { "DanglingLink", Kind::DanglingLink, StoreFileReader::kNoLimit, {}, ELOOP },
    { "Fifo", Kind::Fifo, StoreFileReader::kNoLimit, {}, EINVAL },
    { "Folder", Kind::Folder, StoreFileReader::kNoLimit, {}, EINVAL },
    { "PastTheLimit", Kind::PastLimit, 7, {}, EFBIG },
};

// GoogleTest needs these names unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Foundation, StoreFileReaderTest, ::testing::ValuesIn(kCases), [](const auto &info) {
    return std::string(info.param.name);
});

} // namespace
