// Which disks the diskutil stand-in calls "Internal", the word that keeps a disk out of the
// drive transfer window's list: the start-up volume and fixed disks only. Disks on a bus that
// can be unplugged while the system runs count as external even when sysfs marks nothing
// removable. The stand-in reads a sysfs tree of the test's own here, for a block device node
// made with the tree's name.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Platform/PlatformTools.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

struct LocationCase {
    const char *name;
    // The disk's folder under devices/, the block device's name, and whether it is a partition.
    QString disk;
    QString block;
    bool partition;
    // Ancestor folders (relative to devices/) and the bus their subsystem link names.
    QList<std::pair<QString, QString>> buses;
    // Ancestor folders with the kernel's removable attribute, and its text.
    QList<std::pair<QString, QString>> removable;
    QString blockRemovable;
    QString location;
    QString media;
    QString protocol;

    friend void PrintTo(const LocationCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const LocationCase kCases[] = {
    { "FixedSataDisk",
        u"pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sdq"_s,
        u"sdq1"_s,
        true,
        {},
        {},
        u"0"_s,
        u"Internal"_s,
        u"Fixed"_s,
        u"SATA"_s },
    { "FixedNvme",
        u"pci0000:00/0000:00:1d.0/0000:03:00.0/nvme/nvme1/nvme1n1"_s,
        u"nvme1n1p1"_s,
        true,
        {},
        { { u"pci0000:00/0000:00:1d.0/0000:03:00.0"_s, u"fixed"_s } },
        u"0"_s,
        u"Internal"_s,
        u"Fixed"_s,
        u"PCI-Express"_s },
    { "SdCardOnTheMmcBus",
        u"platform/fe320000.mmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1"_s,
        u"mmcblk1p1"_s,
        true,
        { { u"platform/fe320000.mmc/mmc_host/mmc1/mmc1:aaaa"_s, u"mmc"_s } },
        {},
        u"0"_s,
        u"External"_s,
        u"Removable"_s,
        QString() },
    { "NvmeInAHotplugSlot",
        u"pci0000:00/0000:00:1c.0/0000:05:00.0/nvme/nvme2/nvme2n1"_s,
        u"nvme2n1"_s,
        false,
        {},
        { { u"pci0000:00/0000:00:1c.0/0000:05:00.0"_s, u"removable"_s } },
        u"0"_s,
        u"External"_s,
        u"Removable"_s,
        u"PCI-Express"_s },
    { "FirewireDisk",
        u"pci0000:00/0000:00:1e.0/fw1/fw1.0/host4/target4:0:0/4:0:0:0/block/sdr"_s,
        u"sdr"_s,
        false,
        { { u"pci0000:00/0000:00:1e.0/fw1"_s, u"ieee1394"_s } },
        {},
        u"0"_s,
        u"External"_s,
        u"Removable"_s,
        QString() },
    { "RemovableMediaFlag",
        u"pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0/block/sds"_s,
        u"sds"_s,
        false,
        {},
        {},
        u"1"_s,
        u"External"_s,
        u"Removable"_s,
        u"SATA"_s },
    { "UsbDisk",
        u"pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host5/target5:0:0/5:0:0:0/block/sdt"_s,
        u"sdt1"_s,
        true,
        { { u"pci0000:00/0000:00:14.0/usb2/2-1"_s, u"usb"_s } },
        {},
        u"0"_s,
        u"External"_s,
        u"Removable"_s,
        u"USB"_s },
};

class DiskutilLocationTest : public ::testing::TestWithParam<LocationCase>
{
protected:
    QTemporaryDir m_sys;
    QTemporaryDir m_nodes;
};

TEST_P(DiskutilLocationTest, OnlyFixedDisksAreInternal)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a block device node needs root";
    const LocationCase &c = GetParam();
    const QString devices = m_sys.path() + u"/devices/"_s;
    const QString disk = devices + c.disk;
    const QString device = c.partition ? disk + u'/' + c.block : disk;
    ASSERT_TRUE(QDir().mkpath(device));
    if (c.partition) {
        ASSERT_TRUE(TreeFiles::writeFile(device + u"/partition"_s, "1\n"));
    }
    ASSERT_TRUE(TreeFiles::writeFile(disk + u"/removable"_s, c.blockRemovable.toUtf8() + '\n'));
    for (const auto &[folder, bus] : c.buses) {
        ASSERT_TRUE(QDir().mkpath(m_sys.path() + u"/bus/"_s + bus));
        ASSERT_TRUE(QFile::link(m_sys.path() + u"/bus/"_s + bus, devices + folder + u"/subsystem"_s));
    }
    for (const auto &[folder, text] : c.removable)
        ASSERT_TRUE(TreeFiles::writeFile(devices + folder + u"/removable"_s, text.toUtf8() + '\n'));
    ASSERT_TRUE(QDir().mkpath(m_sys.path() + u"/class/block"_s));
    ASSERT_TRUE(QFile::link(device, m_sys.path() + u"/class/block/"_s + c.block));
    // A node of no device: the stand-in reads sysfs for it, and no volume.
    const QString node = m_nodes.path() + u'/' + c.block;
    ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFBLK | 0600, makedev(7, 250)), 0);

    QProcess diskutil;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VL_SYSFS_ROOT"_s, m_sys.path());
    diskutil.setProcessEnvironment(env);
    diskutil.start(PlatformTools::path(Tool::Diskutil), { u"info"_s, node });
    ASSERT_TRUE(diskutil.waitForFinished(30000));
    const QString info = QString::fromUtf8(diskutil.readAllStandardOutput());
    EXPECT_EQ(diskutil.exitCode(), 0) << info.toStdString();
    EXPECT_TRUE(info.contains(u"   Device Location:             "_s + c.location + u'\n')) << info.toStdString();
    EXPECT_TRUE(info.contains(u"   Removable Media:             "_s + c.media + u'\n')) << info.toStdString();
    if (!c.protocol.isEmpty()) {
        EXPECT_TRUE(info.contains(u"   Protocol:                    "_s + c.protocol + u'\n')) << info.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, DiskutilLocationTest, ::testing::ValuesIn(kCases), [](const auto &info) {
    return std::string(info.param.name);
});

} // namespace
