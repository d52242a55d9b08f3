// diskutil stand-in: `info <path|device>`, `mount <uuid|name|device>` and
// `eject <mount path>`, from the mount table, sysfs, libblkid and statvfs.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "Platform/DrivePresence.h"

#include <blkid/blkid.h>

namespace
{

// One line of the kernel's mount table. The device numbers are there to be compared with a file's
// st_dev, the source with a device path.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// Mount tables write a space within a field as \040. The decoded name is turned back into
// file-system bytes, so the result can be given to stat and realpath. Used for fstab fields as
// well.
std::string decoded(const QByteArray &field)
{
    return QFile::encodeName(Platform::decodeMountField(field)).toStdString();
}

// Reads the table anew on each call, which mount and eject need to see the effect of the program
// they just ran. An unreadable table gives an empty list.
std::vector<MountEntry> readMountTable()
{
    std::vector<MountEntry> entries;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields before the "-" varies, so type and source are counted from
        // it. In "36 25 8:1 / /data rw shared:1 - ext4 /dev/sda1 rw" the dash is field 7, the type
        // field 8 and the source field 9.
        int dash = int(fields.indexOf("-"));
        // Also drops the empty piece after the last newline and lines without a dash, for which
        // indexOf gives -1. The bounds make the field accesses below valid.
        if (fields.size() < 7 || dash < 6 || dash + 2 >= fields.size())
            continue;
        MountEntry entry;
        const QList<QByteArray> dev = fields[2].split(':');
        if (dev.size() == 2) {
            entry.major = dev[0].toUInt();
            entry.minor = dev[1].toUInt();
        }
        entry.mountPoint = decoded(fields[4]);
        entry.fsType = decoded(fields[dash + 1]);
        entry.source = decoded(fields[dash + 2]);
        entries.push_back(entry);
    }
    return entries;
}

// Compares whole components: "/mnt/usb" covers itself and "/mnt/usb/a", but not "/mnt/usb2". The
// root needs its own case, as it already ends in the slash that is looked for.
bool isPrefixPath(const std::string &prefix, const std::string &path)
{
    if (prefix == "/")
        return true;
    return path == prefix
        || (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/');
}

// realpath allocates the buffer, which is freed here once copied. An empty string means that the
// path could not be resolved.
std::string realPath(const std::string &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// The mount entry of the volume holding a path: the longest mount point above it on the same device.
std::optional<MountEntry> volumeOf(const std::string &path, const std::vector<MountEntry> &table)
{
    struct stat st {
    };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // The table lists mount points by their real paths, and a link may lead to another volume, so
    // the resolved path is compared.
    const std::string real = realPath(path);
    std::optional<MountEntry> best;
    std::optional<MountEntry> bestAnyDevice;
    for (const MountEntry &entry : table) {
        if (!isPrefixPath(entry.mountPoint, real))
            continue;
        // With >= the later of two entries for one mount point wins, since a later mount there
        // covers the earlier one.
        if (!bestAnyDevice || entry.mountPoint.size() >= bestAnyDevice->mountPoint.size())
            bestAnyDevice = entry;
        // The device number picks the right volume where it can. On file systems such as btrfs
        // st_dev can differ from the number in the table, so the longest mount point of any device
        // is kept as the fallback.
        if (entry.major == major(st.st_dev) && entry.minor == minor(st.st_dev)
            && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = entry;
    }
    return best ? best : bestAnyDevice;
}

// The first entry whose source is this device, by name or by resolved path. The second comparison
// finds a device given through a link, such as one under /dev/disk/by-uuid.
std::optional<MountEntry> mountOfDevice(const std::string &device, const std::vector<MountEntry> &table)
{
    const std::string real = realPath(device);
    for (const MountEntry &entry : table) {
        if (entry.source == device || (!real.empty() && realPath(entry.source) == real))
            return entry;
    }
    return std::nullopt;
}

// Attribute files end in a newline, so "1\n" comes back as "1". A missing attribute gives an empty
// string, which fails the callers' comparisons.
std::string readSysfs(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed().toStdString();
}

// One tag of the volume on a device, probed afresh: loop devices are reused by other
// images all the time, so blkid's cache would answer for an earlier volume.
std::string blkidTag(const char *tag, const std::string &device)
{
    // No probe can be made when the device cannot be opened, for instance without the right to
    // read it. The caller then sees the same empty string as for a volume without the tag.
    blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
    if (!probe)
        return {};
    std::string result;
    // The flags name the values the probe is to collect, so a tag other than label, UUID or type
    // needs its flag added here.
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    const char *value = nullptr;
    // Zero from the probe means that one clear result was found. The value belongs to the probe,
    // so it is copied into the string before the probe is freed.
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, tag, &value, nullptr) == 0 && value)
        result = value;
    blkid_free_probe(probe);
    return result;
}

// The cast matters: toupper is undefined for a negative char, which a non-ASCII byte can be.
std::string upper(std::string text)
{
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Used where UUIDs are compared, so that the upper-case form info prints is found again by mount.
std::string lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isNetworkFs(const std::string &type)
{
    return type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "smbfs";
}

// The display name of a kernel or blkid type. An unlisted one, such as ext4, comes back as it is;
// for network types info prints the name as the protocol too.
std::string personality(const std::string &type)
{
    if (type == "vfat" || type == "msdos")
        return "MS-DOS FAT32";
    if (type == "exfat")
        return "exFAT";
    if (type == "hfsplus")
        return "Journaled HFS+";
    if (type == "apfs")
        return "APFS";
    if (type == "ntfs" || type == "ntfs3")
        return "NTFS";
    if (type == "cifs" || type == "smb3" || type == "smbfs")
        return "SMB";
    if (type == "nfs" || type == "nfs4")
        return "NFS";
    return type;
}

// The sysfs tree; tests point the stand-in at a tree of their own (VL_SYSFS_ROOT).
std::string sysfsRoot()
{
    // A variable set to nothing counts as unset.
    const char *root = std::getenv("VL_SYSFS_ROOT");
    return root && *root ? std::string(root) : std::string("/sys");
}

// A disk on a bus that can be unplugged while the system runs, as lsblk's HOTPLUG column
// tells it: a device above it sits on a hot-pluggable bus, or the kernel marks it removable
// (a Thunderbolt or ExpressCard slot, say).
bool isHotplug(const std::string &disk, const std::string &devices)
{
    static const char *const kHotplugBuses[] = { "usb", "ieee1394", "pcmcia", "mmc", "ccw" };
    // Both paths have to be resolved ones, as the walk compares them as text. Without a devices
    // folder there is nothing to walk up to.
    if (devices.empty())
        return false;
    // Starts at the disk's own folder and goes up one parent at a time. The length test ends the
    // walk at the devices folder, which is not itself examined.
    for (std::string at = disk; at.size() > devices.size() && isPrefixPath(devices, at);
         at = at.substr(0, at.find_last_of('/'))) {
        char link[PATH_MAX];
        // readlink writes no terminating zero, so the string is built from the returned length. A
        // folder without a subsystem link gives -1 and an empty bus.
        const ssize_t length = ::readlink((at + "/subsystem").c_str(), link, sizeof link - 1);
        const std::string bus = length > 0 ? std::string(link, size_t(length)) : std::string();
        // The link ends in the bus name: "../../../bus/usb" gives "usb". Without a slash
        // find_last_of gives npos, and adding one wraps to 0, so the whole string is taken.
        const std::string busName = bus.substr(bus.find_last_of('/') + 1);
        for (const char *hotplug : kHotplugBuses) {
            if (!bus.empty() && busName == hotplug)
                return true;
        }
        // On a bus device this attribute holds a word. The one on a disk, read in diskFacts, holds
        // 0 or 1.
        if (readSysfs(at + "/removable") == "removable")
            return true;
    }
    return false;
}

// What sysfs says of the disk behind a block device.
struct DiskFacts {
    std::string name; // loop0, sda1
    std::string protocol; // empty when unknown
    bool removable = false;
    // The defaults stand when sysfs does not know the device: info then calls it fixed and
    // internal.
    bool internal = true;
};

// Resolves the device to its kernel name, finds its folder in sysfs and judges from that path and
// a few attributes.
DiskFacts diskFacts(const std::string &device)
{
    DiskFacts facts;
    // Follows links, so a name under /dev/disk/by-label ends at the real node and the name
    // becomes, say, "sda1".
    const std::string real = realPath(device);
    facts.name = real.substr(real.find_last_of('/') + 1);
    const std::string root = sysfsRoot();
    const std::string block = root + "/class/block/" + facts.name;
    // The entry in class/block is a link into the devices tree. Its resolved path runs through the
    // controllers and buses above the disk, which the searches below rely on.
    std::string disk = realPath(block);
    if (disk.empty())
        return facts;
    // A partition's folder lies inside its disk's, ".../block/sda/sda1", and it is the disk that
    // has the removable flag. Dropping the last component moves there.
    if (QFileInfo::exists(QString::fromStdString(disk + "/partition")))
        disk = disk.substr(0, disk.find_last_of('/'));
    const bool loop = facts.name.rfind("loop", 0) == 0;
    // The path is searched for bus names and the first match decides the protocol, so a path with
    // both "thunderbolt" and "/nvme" counts as Thunderbolt. With no match the protocol stays empty
    // and info leaves its line out.
    const bool usb = disk.find("/usb") != std::string::npos;
    const bool removableFlag = readSysfs(disk + "/removable") == "1";
    if (loop)
        facts.protocol = "Disk Image";
    else if (usb)
        facts.protocol = "USB";
    else if (disk.find("thunderbolt") != std::string::npos)
        facts.protocol = "Thunderbolt";
    else if (disk.find("/nvme") != std::string::npos || disk.find("/virtio") != std::string::npos)
        facts.protocol = "PCI-Express";
    else if (disk.find("/ata") != std::string::npos)
        facts.protocol = "SATA";
    // Any one sign is enough. The walk up the tree comes last and is skipped when a cheaper test
    // already holds.
    facts.removable = loop || usb || removableFlag || isHotplug(disk, realPath(root + "/devices"));
    facts.internal = !facts.removable;
    return facts;
}

// Inserts from the right, so positions still to come do not shift: 1234567 becomes "1234,567" and
// then "1,234,567". Up to three digits the loop does not run.
std::string grouped(unsigned long long value)
{
    std::string digits = std::to_string(value);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(size_t(i), ",");
    return digits;
}

// Steps of 1000, not 1024: 1500000 is divided twice and gives "1.5 MB". Plain bytes are printed
// without a decimal, so 999 gives "999 B".
std::string decimalSize(unsigned long long bytes)
{
    const char *units[] = { "B", "KB", "MB", "GB", "TB", "PB" };
    double value = double(bytes);
    int unit = 0;
    // 5 is the index of the last unit; larger values stay in PB.
    while (value >= 1000.0 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

// The label with its colon is padded to 29 characters after a margin of three, so the values line
// up. A longer label is not cut but pushes its value to the right.
void line(const char *label, const std::string &value)
{
    std::printf("   %-29s%s\n", (std::string(label) + ":").c_str(), value.c_str());
}

// Takes a device or any path on a volume. Either may lack the other half: a device need not be
// mounted, and a mount need not have a device, so each line below depends on what was found.
int info(const std::string &target)
{
    const std::vector<MountEntry> table = readMountTable();
    std::optional<MountEntry> entry;
    std::string device;
    struct stat st {
    };
    std::string path = target;
    // "sda1" is tried as "/dev/sda1". If that is no block device, the target is used as given, as
    // a path relative to the current folder.
    if (!target.empty() && target[0] != '/')
        path = "/dev/" + target;
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        device = path;
        entry = mountOfDevice(device, table);
    } else {
        // The path branch. Network and in-memory mounts have no source under /dev, so device stays
        // empty and the lines that need one are left out.
        entry = volumeOf(target, table);
        if (entry && entry->source.rfind("/dev/", 0) == 0)
            device = entry->source;
    }
    if (!entry && device.empty()) {
        std::printf("Could not find disk: %s\n", target.c_str());
        return 1;
    }
    DiskFacts facts;
    if (!device.empty())
        facts = diskFacts(device);
    // A mounted volume's type comes from the table; only an unmounted one has to be probed.
    const std::string type = entry ? entry->fsType : blkidTag("TYPE", device);
    const bool network = isNetworkFs(type);
    // Without a device there is an entry at this point, and its source stands in, such as a server
    // and share.
    line("Device Identifier", device.empty() ? (entry ? entry->source : std::string()) : facts.name);
    if (!device.empty())
        line("Device Node", device);
    const std::string label = device.empty() ? std::string() : blkidTag("LABEL", device);
    if (!label.empty())
        line("Volume Name", label);
    line("Mounted", entry ? "Yes" : "No");
    if (entry)
        line("Mount Point", entry->mountPoint);
    std::printf("\n");
    line("File System Personality", personality(type));
    line("Type (Bundle)", type);
    const std::string uuid = device.empty() ? std::string() : upper(blkidTag("UUID", device));
    if (!uuid.empty())
        line("Volume UUID", uuid);
    std::printf("\n");
    if (network)
        line("Protocol", personality(type));
    else if (!facts.protocol.empty())
        line("Protocol", facts.protocol);
    if (!device.empty())
        line("Removable Media", facts.removable ? "Removable" : "Fixed");
    const bool rootVolume = entry && entry->mountPoint == "/";
    // The root volume counts as internal even on a removable disk. Another volume does so only if
    // it is neither on the network nor removable.
    line("Device Location", rootVolume || (!network && facts.internal) ? "Internal" : "External");
    struct statvfs vfs {
    };
    // Only a mounted volume has figures; for others this part is left out.
    if (entry && ::statvfs(entry->mountPoint.c_str(), &vfs) == 0) {
        // f_blocks and f_bavail count units of f_frsize. The cast comes before the multiplication
        // so that it is done in 64 bits. f_bavail is what ordinary users can still use, without
        // the blocks reserved for root.
        const unsigned long long total = (unsigned long long)vfs.f_blocks * vfs.f_frsize;
        const unsigned long long available = (unsigned long long)vfs.f_bavail * vfs.f_frsize;
        std::printf("\n");
        // One number in three forms: 1048576 bytes give "1.0 MB (1,048,576 Bytes) (exactly 2048
        // 512-Byte-Units)".
        line("Volume Total Space",
            decimalSize(total) + " (" + grouped(total) + " Bytes) (exactly " + std::to_string(total / 512)
                + " 512-Byte-Units)");
        line("Volume Available Space",
            decimalSize(available) + " (" + grouped(available) + " Bytes) (exactly " + std::to_string(available / 512)
                + " 512-Byte-Units)");
        std::printf(
            "   %-29s(Important: %s Bytes, %s)\n", "", grouped(available).c_str(), decimalSize(available).c_str());
    }
    return 0;
}

// The fstab fields that mount passes on, already decoded. The options are empty when the line has
// only three fields.
struct FstabEntry {
    std::string mountPoint;
    std::string type;
    std::string options;
};

std::optional<FstabEntry> fstabEntryFor(const std::string &device);

// Block devices whose volume has this tag value (UUIDs compared without case);
// several drives may share one label.
std::vector<std::string> devicesWith(const char *tag, const std::string &value)
{
    std::vector<std::string> devices;
    std::error_code error;
    // Given an error code, a folder that cannot be opened yields an empty range instead of an
    // exception, and so no devices.
    for (const auto &entry : std::filesystem::directory_iterator("/sys/class/block", error)) {
        const std::string device = "/dev/" + entry.path().filename().string();
        struct stat st {
        };
        // The name in sysfs need not have a node under /dev, and only block devices are worth
        // probing.
        if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            continue;
        const std::string found = blkidTag(tag, device);
        // An empty tag never matches, so a device that could not be probed is left out.
        if (!found.empty() && (std::strcmp(tag, "UUID") == 0 ? lower(found) == lower(value) : found == value))
            devices.push_back(device);
    }
    // The order of a directory listing is unspecified; sorting keeps the choice among equal labels
    // the same from run to run.
    std::sort(devices.begin(), devices.end());
    return devices;
}

// A device for a volume UUID, a volume label or a device name. Of several volumes
// with one name, the one with an fstab entry wins, then one not mounted yet.
std::string findDevice(const std::string &what)
{
    if (what.empty())
        return {};
    // An absolute path is passed through unchecked; whether it can be mounted shows later.
    if (what[0] == '/')
        return what;
    struct stat st {
    };
    // A device name goes before a tag, so a volume labelled like an existing device is not reached
    // by its label.
    if (::stat(("/dev/" + what).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        return "/dev/" + what;
    std::vector<std::string> candidates = devicesWith("UUID", what);
    // Labels are tried only when no UUID matches.
    if (candidates.empty())
        candidates = devicesWith("LABEL", what);
    for (const std::string &device : candidates) {
        if (fstabEntryFor(device))
            return device;
    }
    const std::vector<MountEntry> table = readMountTable();
    for (const std::string &device : candidates) {
        if (!mountOfDevice(device, table))
            return device;
    }
    // Here all candidates are mounted already, or there are none. Returning the first lets mount
    // report the volume as mounted rather than as unknown.
    return candidates.empty() ? std::string() : candidates.front();
}

std::optional<FstabEntry> fstabEntryFor(const std::string &device)
{
    // VL_FSTAB names another table to read; set to nothing it counts as unset.
    const char *preset = std::getenv("VL_FSTAB");
    QFile file(QString::fromLocal8Bit(preset && *preset ? preset : "/etc/fstab"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The tags are read once, before the loop, as each one means probing the device. An empty tag
    // matches no line, which the checks below see to.
    const std::string uuid = lower(blkidTag("UUID", device));
    const std::string label = blkidTag("LABEL", device);
    const std::string real = realPath(device);
    for (const QByteArray &raw : file.readAll().split('\n')) {
        // Fields may be separated by runs of tabs and spaces; simplified reduces each run to one
        // space, so that the split gives no empty fields.
        const QByteArray text = raw.simplified();
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        const QList<QByteArray> fields = text.split(' ');
        if (fields.size() < 3)
            continue;
        const std::string spec = decoded(fields[0]);
        bool matches = false;
        // The first line that matches wins. Other kinds of spec, such as PARTUUID= or a network
        // share, match no device here.
        if (spec.rfind("UUID=", 0) == 0)
            matches = !uuid.empty() && lower(spec.substr(5)) == uuid;
        else if (spec.rfind("LABEL=", 0) == 0)
            matches = !label.empty() && spec.substr(6) == label;
        else if (spec[0] == '/')
            matches = spec == device || (!real.empty() && realPath(spec) == real);
        if (matches)
            return FstabEntry { decoded(fields[1]), decoded(fields[2]), fields.size() > 3 ? decoded(fields[3]) : "" };
    }
    return std::nullopt;
}

int runCapturing(const std::vector<std::string> &argv, std::string *output);

// Output to /dev/null: a mount helper that leaves a daemon behind must not hold a pipe open.
int runAndWait(const std::vector<std::string> &argv)
{
    return runCapturing(argv, nullptr);
}

// Both must fit: another device at that mount point does not count, nor does this device mounted
// elsewhere.
bool mountedAt(const std::string &device, const std::string &mountPoint)
{
    const std::string real = realPath(device);
    for (const MountEntry &entry : readMountTable()) {
        if (entry.mountPoint == mountPoint && (entry.source == device || realPath(entry.source) == real))
            return true;
    }
    return false;
}

// Success is judged by the mount table, not by the exit status of the program that was run. A
// volume that is already mounted is therefore reported as mounted.
int mount(const std::string &what)
{
    const std::string device = findDevice(what);
    if (device.empty()) {
        std::printf("Unable to find disk for %s\n", what.c_str());
        return 1;
    }
    // The messages name the volume by its label, or by what the user typed if it has none.
    std::string label = blkidTag("LABEL", device);
    if (label.empty())
        label = what;
    if (const std::optional<FstabEntry> fstab = fstabEntryFor(device)) {
        std::string mountPoint = fstab->mountPoint;
        // The kernel's table has no trailing slash, so "/media/usb/" from fstab would not match
        // its own mount in mountedAt.
        while (mountPoint.size() > 1 && mountPoint.back() == '/')
            mountPoint.pop_back();
        if (!mountedAt(device, mountPoint)) {
            std::vector<std::string> argv { "mount" };
            // "auto" and "defaults" say nothing that mount would not do anyway, so they are not
            // passed on.
            if (!fstab->type.empty() && fstab->type != "auto")
                argv.insert(argv.end(), { "-t", fstab->type });
            if (!fstab->options.empty() && fstab->options != "defaults")
                argv.insert(argv.end(), { "-o", fstab->options });
            argv.insert(argv.end(), { device, mountPoint });
            // The status is dropped on purpose: the check of the table right after it decides.
            runAndWait(argv);
        }
        if (mountedAt(device, mountPoint)) {
            std::printf("Volume %s on %s mounted\n", label.c_str(), device.c_str());
            return 0;
        }
    } else if (!mountOfDevice(device, readMountTable())) {
        // 127 is what runCapturing's child returns when the program cannot be started. Other
        // failures go on to the table check and end as "failed to mount".
        if (runAndWait({ "udisksctl", "mount", "--no-user-interaction", "-b", device }) == 127) {
            std::fprintf(stderr,
                "diskutil: mounting without an fstab entry needs udisksctl, which is not available on this system\n");
            return 1;
        }
    }
    // Holds only for a device without an fstab entry, where any mount point will do. One with an
    // entry was already checked against its own mount point, and gets here only when that failed.
    if (!fstabEntryFor(device) && mountOfDevice(device, readMountTable())) {
        std::printf("Volume %s on %s mounted\n", label.c_str(), device.c_str());
        return 0;
    }
    std::printf("Volume %s on %s failed to mount\n", label.c_str(), device.c_str());
    return 1;
}

// Runs a program and returns its exit status with its combined output.
int runCapturing(const std::vector<std::string> &argv, std::string *output)
{
    int pipeFds[2] = { -1, -1 };
    // Without an output string no pipe is made and both descriptors stay -1. A result of -1 means
    // that the program was not run or did not exit normally.
    if (output && ::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // execvp wants a null-terminated array of char pointers. They point into the strings of
        // argv, which the child has its own copy of until the new program replaces it.
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        // Standard output and error share one target, so messages of both kinds arrive in the
        // order they were written.
        const int sink = output ? pipeFds[1] : ::open("/dev/null", O_WRONLY);
        if (sink >= 0) {
            ::dup2(sink, STDOUT_FILENO);
            ::dup2(sink, STDERR_FILENO);
            ::close(sink);
        }
        if (output)
            ::close(pipeFds[0]);
        ::execvp(args[0], args.data());
        // Standard error is redirected by now, so this line ends up in the captured output. _exit
        // leaves the stdio buffers copied from the parent unflushed; otherwise their text would be
        // printed twice.
        std::fprintf(stderr, "%s: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    // The parent has to close its write end first, since the read sees the end only when no writer
    // is left. It reads to the end before waiting, as a child that fills the pipe would block and
    // never exit.
    if (output) {
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
            // A signal may interrupt the read before data has come; that is no end of output, so
            // it is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            output->append(buffer, size_t(n));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A program ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folders under which udisks mounts by default. eject asks udisks only about volumes there and
// uses umount for the rest.
bool udisksMount(const std::string &mountPoint)
{
    return mountPoint.rfind("/media/", 0) == 0 || mountPoint.rfind("/run/media/", 0) == 0;
}

// Unmounts the volume at a mount path and, where udisks manages its device, powers
// the device off. A busy volume stays mounted: the tool's message and status 1.
int eject(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::optional<MountEntry> mount;
    // There is no early exit, so the last entry for the path is kept: the mount on top when
    // several are stacked.
    for (const MountEntry &entry : readMountTable()) {
        if (entry.mountPoint == path)
            mount = entry;
    }
    if (!mount) {
        std::printf("Unable to find disk for %s\n", path.c_str());
        return 1;
    }
    std::string output;
    int status;
    // The query runs only if path and source fit. It succeeds when udisksctl is installed and
    // knows the device; otherwise umount is used.
    const bool viaUdisks = udisksMount(path) && mount->source.rfind("/dev/", 0) == 0
        && runAndWait({ "udisksctl", "info", "-b", mount->source }) == 0;
    if (viaUdisks)
        status = runCapturing({ "udisksctl", "unmount", "--no-user-interaction", "-b", mount->source }, &output);
    else
        status = runCapturing({ "umount", path }, &output);
    // The message is printed with a newline of its own below.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    // The table is read again because a status of 0 is not enough: with two mounts stacked on the
    // path, one is still there after the first is gone, and that counts as a failure.
    bool stillMounted = false;
    for (const MountEntry &entry : readMountTable())
        stillMounted = stillMounted || entry.mountPoint == path;
    if (status != 0 || stillMounted) {
        // The temporary string lives until the end of the whole printf statement, so its c_str
        // stays valid for the call.
        std::printf("%s\n", output.empty() ? ("Failed to eject " + path).c_str() : output.c_str());
        return 1;
    }
    // Powering off comes after the unmount and its result is not looked at: the volume is already
    // released, and a device that cannot be powered off is still reported as ejected. The output
    // is captured to keep it off the terminal.
    if (viaUdisks) {
        std::string ignored;
        runCapturing({ "udisksctl", "power-off", "--no-user-interaction", "-b", mount->source }, &ignored);
    }
    std::printf("Disk %s ejected\n", path.c_str());
    return 0;
}

} // namespace

// Each command takes exactly one operand. Anything else, a known command with a wrong number of
// arguments included, ends in the message below and status 1.
int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "eject") == 0)
        return eject(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "info") == 0)
        return info(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "mount") == 0)
        return mount(argv[2]);
    std::fprintf(stderr, "diskutil: %s is not available on this system\n", argc > 1 ? argv[1] : "this command");
    return 1;
}
