// The Mach-O reader over files that FixtureMachO lays out: every shape the reader meets on a
// real disk (thin files of both widths and byte orders, universal files with their x86-64
// slice anywhere or absent) and the damaged ones it must survive. Each readable, well-formed
// file is also read by Debian's llvm-objdump, whose install names must be ours.
#include "AppCatalogue/MachOReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Support/FixtureMachO.h"
#include "Support/RealPeer.h"

using namespace Qt::StringLiterals;

namespace
{

using Width = FixtureMachO::Width;
using Order = FixtureMachO::Order;
using Names = std::vector<std::string>;

// The same name serves to check that the program is installed and to start it, so both always mean
// the same version. Rows from cases() feed two suites: one compares the reader with names written
// by hand, the other compares it with this program for the rows marked crossCheck.
constexpr char kObjdump[] = "llvm-objdump-14";

// A row holds a whole file in memory. The reader takes bytes, so only the comparison with
// llvm-objdump has to write them to disk.
struct Case {
    const char *name;
    QByteArray bytes;
    // No value means the reader refuses the file, which is different from a readable file with an
    // empty list of names.
    std::optional<Names> expected;
    // The slice llvm-objdump is told to read (--arch), for universal files.
    const char *arch = nullptr;
    // Well-formed, so llvm-objdump reads it too (the damaged ones it refuses or reads otherwise).
    bool crossCheck = false;
};

// Printing the name alone keeps the file's bytes out of failure messages.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// The span points into the array without copying, so the array must outlive it and stay unchanged.
// Do not pass a temporary whose span is kept past the statement.
std::span<const std::uint8_t> spanOf(const QByteArray &bytes)
{
    return { reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()) };
}

// Writes the lowest byte first: 0x10000 becomes 00 00 01 00. The hand-made commands need this
// order because the rows add them to little-endian files only.
QByteArray le32(std::uint32_t value)
{
    QByteArray out;
    for (int shift = 0; shift <= 24; shift += 8)
        out.append(char((value >> shift) & 0xff));
    return out;
}

// The body of a dylib_command after its head: name offset, timestamp, two versions.
QByteArray dylibFields(std::uint32_t nameOffset)
{
    // These 16 bytes follow the command's 8-byte head, so a name placed right after them starts at
    // offset 24. In a command of 32 bytes that leaves 8 for the name.
    return le32(nameOffset) + le32(2) + le32(0x10000) + le32(0x10000);
}

// Each call returns a fresh builder, so commands chained in one row do not turn up in another.
FixtureMachO x86()
{
    return FixtureMachO(Width::Bits64, Order::Little, FixtureMachO::kCpuX86_64);
}

FixtureMachO arm()
{
    return FixtureMachO(Width::Bits64, Order::Little, FixtureMachO::kCpuArm64);
}

// The table is built anew on each call, since both suites ask for it and wellFormedCases() moves
// rows out of its copy.
std::vector<Case> cases()
{
    // The slices hold different names, so the result alone shows which slice was read.
    const QByteArray x86Slice = x86().load("@rpath/X86.framework/X86").load("/usr/lib/libSystem.B.dylib").bytes();
    const QByteArray armSlice = arm().load("@rpath/Arm.framework/Arm").bytes();
    const QByteArray i386Slice =
        FixtureMachO(Width::Bits32, Order::Little, FixtureMachO::kCpuI386).load("/usr/lib/libi386.dylib").bytes();
    const Names x86Names { "@rpath/X86.framework/X86", "/usr/lib/libSystem.B.dylib" };
    const Names armNames { "@rpath/Arm.framework/Arm" };
    // Lengths around the limit: 4096, then 1 + 4096 = 4097, then 1 + 4999 = 5000 bytes. The first
    // two must come back whole and the last one cut.
    const std::string name4096(4096, 'n');
    const std::string name4097 = "/" + std::string(4096, 'm');
    const std::string name5000 = "/" + std::string(4999, 'o');
    // With 4100 names in the file, the reader must stop after "/n4095" and still return what it
    // has, not refuse the file.
    FixtureMachO manyNames = x86();
    for (int i = 0; i < 4100; ++i)
        manyNames.load("/n" + QByteArray::number(i));
    Names first4096;
    for (int i = 0; i < 4096; ++i)
        first4096.push_back("/n" + std::to_string(i));
    // The x86-64 slice is entry 65, just past the 64 that are examined, so the answer is the first
    // arm64 slice.
    std::vector<FixtureMachO::Slice> sixtyFiveSlices(64, { FixtureMachO::kCpuArm64, armSlice, {}, {} });
    sixtyFiveSlices.push_back({ FixtureMachO::kCpuX86_64, x86Slice, {}, {} });

    // In the damaged rows, what matters is whether the walk can go on. A size below 8 or past the
    // command area leaves no next position to trust, so the walk ends and earlier names are kept.
    // A bad name offset with a valid size skips only that command: offset 4 lies in the head, and
    // 32 is the end of a 32-byte command. For slices, offset 4096 plus size 0x7ffffffffffff000 is
    // 0x8000000000000000, one past the largest signed 64-bit number, so that slice must not count.
    return {
        { "Thin64LittleEndian",
            x86().dylib(FixtureMachO::kIdDylib, "/Library/Frameworks/Own.framework/Own").load("libfoo.dylib").bytes(),
            Names { "/Library/Frameworks/Own.framework/Own", "libfoo.dylib" },
            nullptr,
            true },
        { "Thin32LittleEndian", i386Slice, Names { "/usr/lib/libi386.dylib" }, nullptr, true },
        { "Thin32BigEndian",
            FixtureMachO(Width::Bits32, Order::Big, FixtureMachO::kCpuPpc).load("/usr/lib/libppc.dylib").bytes(),
            Names { "/usr/lib/libppc.dylib" },
            nullptr,
            true },
        { "Thin64BigEndian",
            FixtureMachO(Width::Bits64, Order::Big, FixtureMachO::kCpuPpc64)
                .load("/opt/homebrew/lib/libbig.dylib")
                .bytes(),
            Names { "/opt/homebrew/lib/libbig.dylib" },
            nullptr,
            true },
        { "SixLibraryCommandsAndRunPathSkipped",
            x86()
                .dylib(FixtureMachO::kIdDylib, "/id")
                .rpath("@loader_path/../Frameworks")
                .load("/load")
                .dylib(FixtureMachO::kLazyLoadDylib, "/lazy")
                .dylib(FixtureMachO::kLoadWeakDylib, "/weak")
                .raw(FixtureMachO::kUuid, 24, QByteArray(16, 'u'))
                .dylib(FixtureMachO::kReexportDylib, "/reexport")
                .dylib(FixtureMachO::kLoadUpwardDylib, "/upward")
                .bytes(),
            Names { "/id", "/load", "/lazy", "/weak", "/reexport", "/upward" },
            nullptr,
            true },
        { "UniversalWithX86SliceLast",
            FixtureMachO::universal(
                { { FixtureMachO::kCpuArm64, armSlice, {}, {} }, { FixtureMachO::kCpuX86_64, x86Slice, {}, {} } }),
            x86Names,
            "x86_64",
            true },
        { "UniversalWithoutX86ReadsFirstSlice",
            FixtureMachO::universal(
                { { FixtureMachO::kCpuArm64, armSlice, {}, {} }, { FixtureMachO::kCpuI386, i386Slice, {}, {} } }),
            armNames,
            "arm64",
            true },
        { "Universal64WithX86Slice",
            FixtureMachO::universal(
                { { FixtureMachO::kCpuArm64, armSlice, {}, {} }, { FixtureMachO::kCpuX86_64, x86Slice, {}, {} } },
                true),
            x86Names,
            "x86_64",
            true },
        { "UniversalTwoX86SlicesLastWins",
            FixtureMachO::universal(
                { { FixtureMachO::kCpuX86_64, armSlice, {}, {} }, { FixtureMachO::kCpuX86_64, x86Slice, {}, {} } }),
            x86Names },
        { "UniversalX86SliceBeyondEndReadsFirstThatFits",
            FixtureMachO::universal({ { FixtureMachO::kCpuArm64, armSlice, {}, {} },
                { FixtureMachO::kCpuX86_64, x86Slice, 0x7fffff00u, {} } }),
            armNames },
        { "UniversalEverySliceBeyondEnd",
            FixtureMachO::universal({ { FixtureMachO::kCpuArm64, armSlice, {}, 0x10000000u },
                { FixtureMachO::kCpuX86_64, x86Slice, 0xfffff000u, {} } }),
            std::nullopt },
        { "Universal64NegativeOffsetDoesNotCount",
            FixtureMachO::universal({ { FixtureMachO::kCpuX86_64, x86Slice, 0xfffffffffffff000ull, 64 },
                                        { FixtureMachO::kCpuArm64, armSlice, {}, {} } },
                true),
            armNames },
        { "Universal64OffsetPlusSizeOverflows",
            FixtureMachO::universal({ { FixtureMachO::kCpuX86_64, x86Slice, 4096, 0x7ffffffffffff000ull },
                                        { FixtureMachO::kCpuArm64, armSlice, {}, {} } },
                true),
            armNames },
        { "HugeSliceCountExaminesAtMost64Entries",
            FixtureMachO::universal(
                { { FixtureMachO::kCpuArm64, armSlice, {}, {} }, { FixtureMachO::kCpuX86_64, x86Slice, {}, {} } },
                false,
                0xffffffffu),
            x86Names },
        { "OnlyTheFirst64SlicesAreExamined", FixtureMachO::universal(sixtyFiveSlices), armNames },
        { "UniversalTableCutShort", QByteArray::fromHex("cafebabe00000002") + QByteArray(30, '\0'), std::nullopt },
        { "UniversalShorterThanEightBytes", QByteArray::fromHex("cafebabe0000"), std::nullopt },
        { "ShorterThanFourBytes", QByteArray::fromHex("cffaed"), std::nullopt },
        { "EmptyFile", QByteArray(), std::nullopt },
        { "ShellScriptIsNotMachO", "#!/bin/sh\nexec true\n", std::nullopt },
        { "HeaderCutShort", x86().load("/x").bytes().left(20), std::nullopt },
        { "CommandAreaBeyondTheFile", x86().load("/x").commandsSize(0xfffffff0u).bytes(), std::nullopt },
        { "HugeCommandCountStopsAtTheAreaEnd",
            x86().load("/a").load("/b").commandCount(0xffffffffu).bytes(),
            Names { "/a", "/b" } },
        { "CommandBelowEightBytesEndsTheWalk",
            x86().load("/kept").raw(FixtureMachO::kLoadDylib, 4, QByteArray(8, '\0')).load("/never").bytes(),
            Names { "/kept" } },
        { "CommandBeyondTheAreaEndsTheWalk",
            x86().load("/kept").raw(FixtureMachO::kLoadDylib, 10000, dylibFields(24) + "/gone").bytes(),
            Names { "/kept" } },
        { "CommandTooShortForItsNameOffsetIsSkipped",
            x86().raw(FixtureMachO::kLoadDylib, 8, {}).load("/after").bytes(),
            Names { "/after" } },
        { "NameOffsetInsideTheHeadIsSkipped",
            x86()
                .raw(FixtureMachO::kLoadDylib, 32, dylibFields(4) + QByteArray("/bad\0\0\0\0", 8))
                .load("/after")
                .bytes(),
            Names { "/after" } },
        { "NameOffsetPastTheCommandIsSkipped",
            x86()
                .raw(FixtureMachO::kLoadDylib, 32, dylibFields(32) + QByteArray("/bad\0\0\0\0", 8))
                .load("/after")
                .bytes(),
            Names { "/after" } },
        { "NameWithoutTerminatorEndsAtTheCommand",
            x86().raw(FixtureMachO::kLoadDylib, 32, dylibFields(24) + "/unended").load("/after").bytes(),
            Names { "/unended", "/after" } },
        { "EmptyNameIsDropped", x86().load("").load("/after").bytes(), Names { "/after" } },
        { "NameOf4096BytesIsKept",
            x86().load(QByteArray::fromStdString(name4096)).bytes(),
            Names { name4096 },
            nullptr,
            true },
        { "NameOf4097BytesIsKept",
            x86().load(QByteArray::fromStdString(name4097)).bytes(),
            Names { name4097 },
            nullptr,
            true },
        { "LongerNameIsCutAt4097Bytes",
            x86().load(QByteArray::fromStdString(name5000)).bytes(),
            Names { name5000.substr(0, MachOReader::kMaxNameBytes) },
            nullptr,
            true },
        { "NamesStopAt4096", manyNames.bytes(), first4096 },
        { "InvalidUtf8NameComesAsItsBytes", x86().load("/lib\xff\xfe.dylib").bytes(), Names { "/lib\xff\xfe.dylib" } },
    };
}

// gtest calls this for each row of both suites, and the result must be usable in a test name.
std::string nameOf(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// What llvm-objdump lists for the file, each name cut as the reader cuts it; none when it fails.
std::optional<Names> objdumpNames(const QString &file, const char *arch)
{
    QStringList args { u"--macho"_s, u"--dylibs-used"_s };
    // Thin files have a single architecture and pass none. For a universal file it must name the
    // slice our reader picks, or the two lists would differ for no fault of either.
    if (arch)
        args << u"--arch="_s + QLatin1String(arch);
    QProcess objdump;
    objdump.start(QString::fromLatin1(kObjdump), args << file);
    // A program that cannot start, runs over a minute, crashes or reports an error gives no value,
    // so a partial list is never compared.
    if (!objdump.waitForFinished(60000) || objdump.exitStatus() != QProcess::NormalExit || objdump.exitCode() != 0)
        return std::nullopt;
    Names names;
    for (const QByteArray &line : objdump.readAllStandardOutput().split('\n')) {
        // The library lines are indented by a tab. Headings and the empty piece after the last
        // newline are not, and are passed over.
        if (!line.startsWith('\t'))
            continue;
        // The search runs from the end, so a name that contains this text itself is not cut early.
        const qsizetype end = line.lastIndexOf(" (compatibility version ");
        // Position 0 is the tab, so the name is end - 1 bytes long: for libfoo.dylib the suffix
        // starts at 13 and 12 bytes are taken. Without a suffix, -1 takes the rest of the line.
        names.push_back(line.mid(1, end < 0 ? -1 : end - 1).left(qsizetype(MachOReader::kMaxNameBytes)).toStdString());
    }
    return names;
}

std::vector<Case> wellFormedCases()
{
    std::vector<Case> kept;
    // The reference is not const so that kept rows can be moved out, which avoids copying their
    // bytes.
    for (Case &c : cases()) {
        if (c.crossCheck)
            kept.push_back(std::move(c));
    }
    return kept;
}

class MachOReaderTest : public testing::TestWithParam<Case>
{
};

// A suite of its own lets this check run over fewer rows than the one above, although both use the
// same Case.
class MachOObjdumpTest : public testing::TestWithParam<Case>
{
};

TEST_P(MachOReaderTest, ReadsTheNamesOfTheChosenSlice)
{
    const Case &c = GetParam();
    // Comparing the optionals covers refusal as well as the names and their order.
    EXPECT_EQ(MachOReader::installNames(spanOf(c.bytes)), c.expected);
}

TEST_P(MachOObjdumpTest, AgreesWithLlvmObjdump)
{
    const Case &c = GetParam();
    // Without the program the test is skipped, unless strict mode is on; then its absence is a
    // failure, so the comparison cannot drop out unnoticed.
    if (const auto missing = RealPeer::missingProgram(kObjdump)) {
        if (RealPeer::strict())
            FAIL() << *missing;
        GTEST_SKIP() << *missing;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(u"binary"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(c.bytes) == c.bytes.size());
    // QFile buffers what it writes, so the file must be closed before another process reads it.
    out.close();
    const std::optional<Names> theirs = objdumpNames(file, c.arch);
    // This check must come first. If both sides gave no value, the comparison below would hold
    // without a single name having been compared.
    ASSERT_TRUE(theirs) << "llvm-objdump could not read " << c.name;
    // The other side is llvm-objdump's list, not the row's expected names, which MachOReaderTest
    // checks for the same row.
    EXPECT_EQ(MachOReader::installNames(spanOf(c.bytes)), theirs);
}

// The suites are built from separate calls, so a row marked crossCheck runs in both, under the
// same name but a different suite.
INSTANTIATE_TEST_SUITE_P(Files, MachOReaderTest, testing::ValuesIn(cases()), nameOf);
INSTANTIATE_TEST_SUITE_P(WellFormed, MachOObjdumpTest, testing::ValuesIn(wellFormedCases()), nameOf);

// The fuzz target's seeds and whatever it found replay here, under the ordinary build; every
// answer stays within the reader's limits.
TEST(MachOReaderFuzzReplayTest, SeedsAndFindingsReadWithinLimits)
{
    const QString root = QStringLiteral(VELMORA_MACHO_FUZZ_DIR);
    int replayed = 0;
    for (const char *kind : { "seeds", "crashes" }) {
        const QDir dir(root + u'/' + QLatin1String(kind) + u"/MachOReader"_s);
        // A folder that does not exist lists no files, so having no crashes folder is fine. The
        // count at the end catches missing seeds.
        for (const QFileInfo &file : dir.entryInfoList(QDir::Files)) {
            // Adds the file's path to failures within this round of the loop, as the checks below
            // would not tell which input they concern.
            SCOPED_TRACE(file.filePath().toStdString());
            QFile in(file.filePath());
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            const QByteArray bytes = in.readAll();
            const std::optional<Names> names = MachOReader::installNames(spanOf(bytes));
            // A refusal is a valid answer for such input. The limits apply only when names come
            // back.
            if (names) {
                EXPECT_LE(names->size(), MachOReader::kMaxNames);
                for (const std::string &name : *names) {
                    EXPECT_FALSE(name.empty());
                    EXPECT_LE(name.size(), MachOReader::kMaxNameBytes);
                    // A name ends at its first zero byte, so one inside the string would mean the
                    // reader ran past the end of the name.
                    EXPECT_EQ(name.find('\0'), std::string::npos);
                }
            }
            ++replayed;
        }
    }
    // Without this, a wrong or empty folder would let the test pass after reading nothing.
    EXPECT_GE(replayed, 5) << "the seeds under " << root.toStdString() << " are missing";
}

} // namespace
