/*
 * Checks how memory, load, heat, power-profile and hardware facts become numbers and sentences,
 * with the readers pointed at files the tests write themselves. The fixture fills a source
 * description with paths in a temporary folder, its helpers write files in the layout of /proc and
 * /sys, and each call under test takes that description. A file not yet written stands for a fact
 * the machine doesn't offer, so a test must write what it needs before it asks. A last test
 * outside the fixture reads the real system and compares it with what the operating system
 * reports.
 */
#include "Assistant/MachineFacts.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Platform/HostNames.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// A machine described by files in a temporary folder.
class MachineFactsTest : public ::testing::Test
{
protected:
    // Sets paths but creates no files, so every file-backed fact starts out missing. Processor
    // count and power profile are plain values here, which is why the core count shows up even in
    // a test that writes nothing.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_sources.memInfoFile = path(u"meminfo"_s);
        m_sources.cpuInfoFile = path(u"cpuinfo"_s);
        m_sources.thermalFolder = path(u"thermal"_s);
        m_sources.deviceTreeModelFile = path(u"dt-model"_s);
        m_sources.productNameFile = path(u"product_name"_s);
        m_sources.kernelReleaseFile = path(u"osrelease"_s);
        m_sources.loadAverageFile = path(u"loadavg"_s);
        m_sources.processorCount = 8;
        m_sources.activePowerProfile = u"balanced"_s;
    }

    QString path(const QString &name) const
    {
        return m_dir.filePath(name);
    }

    void write(const QString &name, const QByteArray &content)
    {
        // Zone files sit two folders deep, and opening a file for writing doesn't create its
        // parents.
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // MemFree is a fixed small figure unlike MemAvailable, so a percentage taken from the wrong
    // line would not match the expected one.
    void memory(qint64 totalKiB, qint64 availableKiB)
    {
        write(u"meminfo"_s,
            "MemTotal:       " + QByteArray::number(totalKiB) + " kB\nMemFree:          123 kB\nMemAvailable:   "
                + QByteArray::number(availableKiB) + " kB\nBuffers:  1 kB\n");
    }

    // Only the first field varies; the five- and fifteen-minute averages stay fixed, so an
    // expected word can hold only if the one-minute figure is used.
    void load(const QByteArray &oneMinute)
    {
        write(u"loadavg"_s, oneMinute + " 0.50 0.40 2/300 4242\n");
    }

    // One zone at `temperature` m°C with the given trip points.
    void zone(int index, int temperature, const QList<std::pair<QByteArray, int>> &trips)
    {
        const QString zone = u"thermal/thermal_zone%1/"_s.arg(index);
        write(zone + u"temp"_s, QByteArray::number(temperature) + '\n');
        // Type and temperature share the index: a first trip of passive at 90000 becomes
        // trip_point_0_type and trip_point_0_temp.
        for (int i = 0; i < trips.size(); ++i) {
            write(zone + u"trip_point_%1_type"_s.arg(i), trips[i].first + '\n');
            write(zone + u"trip_point_%1_temp"_s.arg(i), QByteArray::number(trips[i].second) + '\n');
        }
    }

    // The test framework makes a new fixture object for each test, so files from one test never
    // reach the next; the folder is deleted with the object.
    QTemporaryDir m_dir;
    MachineInfo::Sources m_sources;
};

TEST_F(MachineFactsTest, TheResourcesSentence)
{
    // 18% of 16 GB is available, hence 82% in use. The load of 5.6 over 8 cores is 0.7, which
    // reads as busy.
    memory(16 * 1024 * 1024, 16 * 1024 * 1024 * 18 / 100);
    load("5.6");
    m_sources.activePowerProfile = u"power-saver"_s;
    EXPECT_EQ(MachineFacts::systemResourcesSummary(m_sources),
        u"Total memory (RAM): about 16 GB. Memory in use: about 82% (high memory pressure). CPU: 8 cores, currently "
        u"busy. Temperature: normal; Low Power Mode is on."_s);
    // The short form lists only what deserves a warning: a busy processor and a normal temperature
    // are left out, while the power mode stays.
    EXPECT_EQ(MachineFacts::machineLoadSummary(m_sources), u"memory is getting tight; Low Power Mode is on"_s);
}

TEST_F(MachineFactsTest, MemoryLevels)
{
    struct Case {
        qint64 availableKiB;
        std::int64_t percent;
        const char16_t *level;
        const char16_t *warning;
    };
    // The rows sit on the edges: 77% is still normal, 78% is high, 90% is very high. With 100001
    // of 1000000 available, use is 89.9999%, so the level must follow the rounded 90 and not the
    // raw share.
    const Case cases[] = {
        { 230000, 77, u"normal", u"" },
        { 220000, 78, u"high", u"memory is getting tight" },
        { 100001, 90, u"very high", u"memory is under heavy pressure" },
        { 0, 100, u"very high", u"memory is under heavy pressure" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.percent);
        memory(1000000, c.availableKiB);
        EXPECT_EQ(MachineFacts::memoryInUsePercent(m_sources), c.percent);
        EXPECT_TRUE(MachineFacts::systemResourcesSummary(m_sources).contains(
            u"Memory in use: about %1% (%2 memory pressure)."_s.arg(c.percent).arg(QString::fromUtf16(c.level))));
        // No load or thermal files exist here, so the whole summary is the memory warning, or
        // empty.
        EXPECT_EQ(MachineFacts::machineLoadSummary(m_sources), QString::fromUtf16(c.warning));
    }
}

TEST_F(MachineFactsTest, MemorySizeRoundsHalfUp)
{
    memory(16 * 1024 * 1024, 8 * 1024 * 1024);
    EXPECT_EQ(MachineFacts::physicalMemoryGB(m_sources), 16);
    // 8.5 GB lands exactly on the half and becomes 9.
    memory(8 * 1024 * 1024 + 512 * 1024, 8 * 1024 * 1024);
    EXPECT_EQ(MachineFacts::physicalMemoryGB(m_sources), 9);
    // One KiB short of half a GB rounds to 0, and the sentence then drops the total instead of
    // claiming 0 GB.
    memory(512 * 1024 - 1, 0);
    EXPECT_EQ(MachineFacts::physicalMemoryGB(m_sources), 0);
    EXPECT_FALSE(MachineFacts::systemResourcesSummary(m_sources).contains(u"Total memory"_s));
}

TEST_F(MachineFactsTest, ProcessorLevels)
{
    struct Case {
        const char *name;
        int processors;
        QByteArray load;
        const char16_t *word;
        bool warns;
    };
    // The word depends on load divided by cores: 8.00 / 8 = 1 is very busy, 4.80 / 8 = 0.6 is
    // busy, and 4.79 / 8 = 0.599 is mostly idle. Only the top level adds a warning.
    const Case cases[] = {
        { "load equal to the cores", 8, "8.00", u"very busy", true },
        { "0.6 of the cores", 8, "4.80", u"busy", false },
        { "just below 0.6", 8, "4.79", u"mostly idle", false },
        { "one processor divides by 1", 1, "1.00", u"very busy", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_sources.processorCount = c.processors;
        load(c.load);
        EXPECT_TRUE(MachineFacts::systemResourcesSummary(m_sources).contains(
            u"CPU: %1 cores, currently %2."_s.arg(c.processors).arg(QString::fromUtf16(c.word))));
        EXPECT_EQ(MachineFacts::machineLoadSummary(m_sources).contains(u"the processor is very busy"_s), c.warns);
    }
}

TEST_F(MachineFactsTest, HeatLevelsFromTripPoints)
{
    struct Case {
        const char *name;
        int temperature;
        QList<std::pair<QByteArray, int>> trips;
        const char16_t *word;
        const char16_t *warning;
    };
    // Passive and hot trips decide the word, while active ones, which drive fans, don't: 95 °C
    // over an active trip at 50 °C stays normal. At 81 °C a passive trip at 90 °C is 9 degrees
    // away, so the machine is slightly warm, which brings no warning.
    const Case cases[] = {
        { "cool", 40000, { { "passive", 90000 }, { "critical", 105000 } }, u"normal", u"" },
        { "within 10 degrees of the first trip",
            81000,
            { { "passive", 90000 }, { "critical", 105000 } },
            u"slightly warm",
            u"" },
        { "a hot trip reached",
            92000,
            { { "active", 50000 }, { "hot", 90000 }, { "critical", 105000 } },
            u"running hot",
            u"the Mac is running hot" },
        { "a passive trip reached throttles",
            91000,
            { { "passive", 90000 } },
            u"very hot and throttling",
            u"the Mac is very hot and throttling" },
        { "only fan trips", 95000, { { "active", 50000 } }, u"normal", u"" },
        { "no trips", 99000, {}, u"normal", u"" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // zone() overwrites only the files it writes. Without this, the hot trip at 90 °C from the
        // third row would survive as trip point 1 and be reached by the 95 °C of the fan row.
        QDir(path(u"thermal"_s)).removeRecursively();
        // A cool zone without trips comes first, so the result has to come from looking past zone
        // 0.
        zone(0, 30000, {});
        zone(1, c.temperature, c.trips);
        EXPECT_TRUE(MachineFacts::systemResourcesSummary(m_sources).endsWith(
            u"Temperature: "_s + QString::fromUtf16(c.word) + u'.'));
        EXPECT_EQ(MachineFacts::machineLoadSummary(m_sources), QString::fromUtf16(c.warning));
    }
}

TEST_F(MachineFactsTest, UnreadableFactsAreLeftOut)
{
    m_sources.thermalFolder = path(u"no-such-folder"_s);
    // Without a load figure the core count stands alone, with no "currently" part, and a missing
    // thermal folder counts as normal.
    EXPECT_EQ(MachineFacts::systemResourcesSummary(m_sources), u"CPU: 8 cores. Temperature: normal."_s);
    EXPECT_EQ(MachineFacts::machineLoadSummary(m_sources), QString());
    EXPECT_EQ(MachineFacts::memoryInUsePercent(m_sources), std::nullopt);
    EXPECT_EQ(MachineFacts::loadAverageOneMinute(m_sources), std::nullopt);
    // Files that exist but hold no number must give the same sentence as missing ones.
    write(u"meminfo"_s, "MemTotal: lots\n");
    write(u"loadavg"_s, "busy\n");
    EXPECT_EQ(MachineFacts::systemResourcesSummary(m_sources), u"CPU: 8 cores. Temperature: normal."_s);
    // Available without a total, or more available than there is, is no figure either.
    write(u"meminfo"_s, "MemTotal: 100 kB\nMemAvailable: 200 kB\n");
    EXPECT_EQ(MachineFacts::memoryInUsePercent(m_sources), std::nullopt);
}

TEST_F(MachineFactsTest, SystemControlStrings)
{
    EXPECT_EQ(MachineFacts::sysctlString(u"hw.model"_s, m_sources), std::nullopt);
    // The text has 30 characters; the explicit length of 31 keeps the closing NUL that device tree
    // strings carry, and the result must come back without it.
    write(u"dt-model"_s, QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    EXPECT_EQ(MachineFacts::sysctlString(u"hw.model"_s, m_sources), u"Raspberry Pi 4 Model B Rev 1.4"_s);
    // A product name of nothing but white space counts as absent, so the device tree model still
    // answers; a real name, written next, takes precedence over it.
    write(u"product_name"_s, "  \n");
    EXPECT_EQ(MachineFacts::sysctlString(u"hw.model"_s, m_sources), u"Raspberry Pi 4 Model B Rev 1.4"_s);
    write(u"product_name"_s, "ThinkPad X1 Carbon\n");
    EXPECT_EQ(MachineFacts::sysctlString(u"hw.model"_s, m_sources), u"ThinkPad X1 Carbon"_s);

    EXPECT_EQ(MachineFacts::sysctlString(u"machdep.cpu.brand_string"_s, m_sources), std::nullopt);
    // Two processors with different names show that the first "model name" line wins.
    write(u"cpuinfo"_s,
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7 CPU\nprocessor\t: 1\nmodel "
        "name\t: other\n");
    EXPECT_EQ(MachineFacts::sysctlString(u"machdep.cpu.brand_string"_s, m_sources), u"Intel(R) Core(TM) i7 CPU"_s);
    EXPECT_EQ(MachineFacts::sysctlString(u"kern.nosuchthing"_s, m_sources), std::nullopt);

    write(u"osrelease"_s, "6.1.0-18-amd64\n");
    // SetUp leaves this list alone, so it is pointed at the test's file before the version is
    // asked for; otherwise the result would not depend on the text written below.
    m_sources.osReleaseFiles = { path(u"os-release"_s) };
    write(u"os-release"_s, "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    EXPECT_EQ(MachineInfo::systemVersion(m_sources), u"Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"_s);
}

// The readers on this machine's own /proc and /sys.
TEST(MachineFactsRealTest, ThisMachineIsRead)
{
    const MachineInfo::Sources sources = MachineInfo::systemSources();
    ASSERT_TRUE(MachineInfo::physicalMemoryBytes(sources).has_value());
    // Real values differ between machines, so the checks are bounds and comparisons with the
    // system's own answers, not fixed figures.
    EXPECT_GT(*MachineInfo::physicalMemoryBytes(sources), 64LL * 1024 * 1024);
    const std::optional<std::int64_t> percent = MachineFacts::memoryInUsePercent(sources);
    ASSERT_TRUE(percent.has_value());
    EXPECT_GE(*percent, 0);
    EXPECT_LE(*percent, 100);
    EXPECT_EQ(MachineInfo::activeProcessorCount(sources), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_TRUE(MachineFacts::loadAverageOneMinute(sources).has_value());
    const QString summary = MachineFacts::systemResourcesSummary(sources);
    EXPECT_TRUE(summary.contains(u"CPU: %1 cores, currently "_s.arg(MachineInfo::activeProcessorCount(sources))))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(u"Temperature: "_s));
    // Some processors' cpuinfo has no "model name" line, so the brand string is demanded only
    // where the line is present.
    QFile cpuinfo(u"/proc/cpuinfo"_s);
    if (cpuinfo.open(QIODevice::ReadOnly) && cpuinfo.readAll().contains("model name")) {
        EXPECT_TRUE(MachineFacts::sysctlString(u"machdep.cpu.brand_string"_s, sources).has_value());
    }
    const std::optional<QString> release = MachineInfo::kernelRelease(sources);
    ASSERT_TRUE(release.has_value());
    EXPECT_TRUE(MachineInfo::systemVersion(sources).contains(*release));

    // The zeroed buffer and the size one short keep the name terminated even if it is cut off.
    // Only the part before the first dot is expected: "box.lan" gives "box".
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(MachineFacts::localHostName(), QString::fromUtf8(name).section(u'.', 0, 0));
}

} // namespace
