/*
 * Keeps the last known record of the drive and runs three operations on it: reading the record,
 * validating, and claiming the drive by having the prep script write its marker. The operations
 * build on each other: validating ends with a fresh read, and a claim is followed by a read and,
 * if it succeeded, by a validation. The busy flag of the outer operation stays set until the inner
 * ones have finished, and every step emits changed(). The static functions turn a record into the
 * status card, the detail rows and the messages without touching the model.
 */
#include "Drives/InspectModel.h"

#include <limits>

#include <QElapsedTimer>
#include <QFileInfo>

#include "Drives/DriveSelectorModel.h"
#include "Foundation/StateFiles.h"
#include "Platform/Formatters.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/TestHooks.h"
#include "Platform/Workspace.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kBytesPerGigabyte = 1'000'000'000;

// The prep script's path reaches the inline command as $2 and the mount path as $1: values,
// never command text.
const QString kClaimCommand = u"NVMe=\"$1\" /bin/bash \"$2\" --auto"_s;
// With `bash -c`, the first argument after the command text becomes $0. This name fills that
// place, so that the mount path lands in $1 and the script in $2.
const QString kClaimName = u"claim"_s;

const QString kDash = u"\u2014"_s;

QString orDash(const QString &value)
{
    return value.isEmpty() ? kDash : value;
}

// Limits the product instead of letting it overflow, which is undefined for signed integers. The
// largest count that fits is 9,223,372,036; one more returns the maximum of qint64. Negative
// counts are limited in the same way.
qint64 gigabytesAsBytes(qint64 gigabytes)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max() / kBytesPerGigabyte;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min() / kBytesPerGigabyte;
    if (gigabytes > kMax)
        return std::numeric_limits<qint64>::max();
    if (gigabytes < kMin)
        return std::numeric_limits<qint64>::min();
    return gigabytes * kBytesPerGigabyte;
}

void finish(const std::function<void()> &done)
{
    if (done)
        done();
}

} // namespace

// The null workspace is resolved to the shared one only when showInFinder() needs it.
InspectModel::InspectModel(QObject *parent)
    : InspectModel(DriveSelectorModel::realScript(), nullptr, parent)
{
}

InspectModel::InspectModel(ScriptCall script, Workspace *workspace, QObject *parent)
    : QObject(parent)
    , m_script(std::move(script))
    , m_workspace(workspace)
{
}

void InspectModel::refresh(std::function<void()> done)
{
    m_isLoading = true;
    Q_EMIT changed();
    m_script({ u"nvme-info"_s }, this, [this, done](const ProcessResult &result) {
        // Another status keeps the record shown before; output that is not a record clears it.
        if (result.status == 0)
            m_info = NVMeInfo::decode(result.output);
        m_isLoading = false;
        Q_EMIT changed();
        finish(done);
    });
}

void InspectModel::validate(std::function<void()> done)
{
    m_isValidating = true;
    Q_EMIT changed();
    m_script({ u"validate"_s }, this, [this, done](const ProcessResult &result) {
        // The verdict and output are published before the record is read again, so they show up
        // without waiting for that second command.
        m_validationOutput = result.output.trimmed();
        m_validationPassed = result.status == 0;
        Q_EMIT changed();
        // Runs whether or not validation passed. m_isValidating is cleared only in its callback,
        // so the operation counts as busy until the record is current.
        refresh([this, done] {
            m_isValidating = false;
            Q_EMIT changed();
            finish(done);
        });
    });
}

void InspectModel::claimDrive(std::function<void()> done)
{
    // The mount path comes from the record, so nothing can be claimed without one. The previous
    // claim's message is left as it was.
    if (!m_info) {
        finish(done);
        return;
    }
    m_isClaiming = true;
    Q_EMIT changed();
    // The single way out once the flag is set; each path below has to reach it, or the model would
    // stay busy and `done` would not be called.
    const auto end = [this, done] {
        m_isClaiming = false;
        Q_EMIT changed();
        finish(done);
    };
    if (!QFileInfo(PlatformPaths::resourcesPath()).isDir()) {
        m_claimSucceeded = false;
        m_claimMessage = missingBundleText();
        end();
        return;
    }
    // Its existence is left for the shell to find out: a missing script is a failed claim.
    const QString prepScript = PlatformPaths::scriptsPath() + u"/2-prep-nvme.sh"_s;
    // In seconds, scaled by the test hook; the same value limits the process and decides below
    // whether it timed out.
    const double limit = kClaimLimit * TestHooks::timeScale();
    QElapsedTimer clock;
    // Started before the lambda copies it, because the copy carries the start time along.
    clock.start();
    runProcess(PlatformTools::path(Tool::Bash),
        { u"-c"_s, kClaimCommand, kClaimName, m_info->mount_path, prepScript },
        limit,
        {},
        this,
        [this, clock, limit, end](const ProcessResult &result) {
            // The runner does not say it stopped the run: a failed run that lasted the limit did.
            const bool timedOut = result.status != 0 && double(clock.elapsed()) >= limit * 1000;
            // With a limit of 120, a failure after 120,000 ms counts as timed out and one after
            // 3,000 ms as an ordinary failure. A success is never a timeout, however long it took.
            const bool succeeded = result.status == 0;
            m_claimSucceeded = succeeded;
            m_claimMessage = claimText(result.status, timedOut);
            Q_EMIT changed();
            // The record is read after a failure too, since the script may have changed the drive
            // before it stopped. After a success validate() adds its own read, so the record is
            // read twice before the claim ends.
            refresh([this, succeeded, end] {
                if (succeeded)
                    validate(end);
                else
                    end();
            });
        });
}

bool InspectModel::showInFinder()
{
    // Without a record the drive's configured path is used, so the button works before the first
    // read has finished.
    const QString path = m_info ? m_info->mount_path : drivePath();
    Workspace &workspace = m_workspace ? *m_workspace : Workspace::shared();
    return workspace.reveal(path);
}

InspectModel::StatusCard InspectModel::statusCard(const NVMeInfo &info)
{
    // Tested first: an unmounted drive is red whatever its marker flag says.
    if (!info.mounted)
        return { u"xmark.circle.fill"_s, u"Not mounted"_s, Tone::Red };
    if (info.marker_ok)
        return { u"checkmark.shield.fill"_s, u"Verified"_s, Tone::Green };
    return { u"exclamationmark.triangle.fill"_s, u"Mounted, marker missing"_s, Tone::Orange };
}

QList<InspectModel::DetailRow> InspectModel::detailRows(const NVMeInfo &info)
{
    QList<DetailRow> rows {
        { u"Mount path"_s, info.mount_path },
        { u"Mounted"_s, info.mounted ? u"Yes"_s : u"No"_s },
        { u"Filesystem"_s, orDash(info.filesystem) },
        { u"Device"_s, orDash(info.device) },
        { u"Volume UUID"_s, orDash(info.volume_uuid), Tone::Primary, true },
        { u"Marker file"_s, info.marker_ok ? u"Present"_s : u"Missing"_s, info.marker_ok ? Tone::Green : Tone::Red },
    };
    // These two values describe the marker, so they are left out unless it is in order.
    if (info.marker_ok) {
        rows.append({ u"Initialized"_s, info.marker_initialized });
        rows.append({ u"Host"_s, info.marker_host });
    }
    // The space row after this one needs a total above zero. A byte pair that is incomplete or has
    // a zero total falls back to the gigabyte pair, and if that fails as well the row is left out.
    rows.append({ u"fstab pin"_s,
        info.fstab_pin ? u"Active"_s : u"Not pinned"_s,
        info.fstab_pin ? Tone::Green : Tone::Secondary });
    // In bytes where the script gives them, so the figure is the one the drive picker shows.
    if (info.free_bytes && info.total_bytes && *info.total_bytes > 0)
        rows.append({ u"NVMe space"_s, byteSpaceText(*info.free_bytes, *info.total_bytes) });
    else if (info.free_gb && info.total_gb && *info.total_gb > 0)
        rows.append({ u"NVMe space"_s, spaceText(*info.free_gb, *info.total_gb) });
    // Added without such a test, so the internal disk has a row even when its figures are zero.
    rows.append({ u"Internal"_s, spaceText(info.internal_free_gb, info.internal_total_gb) });
    return rows;
}

QString InspectModel::spaceText(qint64 freeGigabytes, qint64 totalGigabytes)
{
    return byteSpaceText(gigabytesAsBytes(freeGigabytes), gigabytesAsBytes(totalGigabytes));
}

QString InspectModel::byteSpaceText(qint64 freeBytes, qint64 totalBytes)
{
    const ByteCountFormatter &bytes = Formatters::sharedByteCountFormatter();
    return bytes.string(freeBytes) + u" free of "_s + bytes.string(totalBytes);
}

bool InspectModel::showsClaimBlock(const NVMeInfo &info)
{
    // An unmounted drive is excluded because the prep script works on the mount path.
    return info.mounted && !info.marker_ok;
}

// Success is tested first, then the timeout, so the exit code is quoted only for a run that failed
// within its limit.
QString InspectModel::claimText(int status, bool timedOut)
{
    if (status == 0)
        return u"Marker written. The daemon will pick it up on its next tick (\u226430s)."_s;
    if (timedOut)
        return u"Claim timed out after 120s \u2014 the drive may be unresponsive. Try unplugging and reconnecting it, "
               u"then retry."_s;
    return u"Failed to write marker (exit %1). Try Choose Drive\u2026 from the popover instead."_s.arg(status);
}

QString InspectModel::missingBundleText()
{
    return u"Could not locate bundled prep script."_s;
}
