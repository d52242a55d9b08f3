/*
 * Keeps the drive chooser's state and fills it through calls to the service script. An operation
 * sets its flags, emits changed(), hands its arguments to m_call and ends in a callback that
 * stores the decoded answer and emits changed() again. A listing goes on to assess the selected
 * drive, and a switch chains select-drive, recover and a fresh listing. The selection is a path,
 * so verdicts and speed figures are matched against m_selectedPath, while running numbers tell the
 * newest listing or assessment from older ones. The display functions derive texts, symbols and
 * tones and change nothing.
 */
#include "Drives/DriveSelectorModel.h"

#include <algorithm>
#include <limits>

#include <QDir>
#include <QPointer>

#include "Drives/DriveSizes.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kScriptLimitSeconds = 60;

const QString kOk = u"ok"_s;
const QString kWarn = u"warn"_s;
const QString kBlock = u"block"_s;

// White space and line breaks off both ends; those inside stay.
QString trimmedEnds(const QString &text)
{
    return text.trimmed();
}

void bullets(QStringList &lines, const QString &heading, const QStringList &items)
{
    if (items.isEmpty())
        return;
    lines.append(heading);
    for (const QString &item : items)
        lines.append(u"  \u2022 "_s + item);
}

// Calling an empty std::function throws std::bad_function_call, and callers may leave `done` out,
// so completions go through here.
void finish(const std::function<void()> &done)
{
    if (done)
        done();
}

} // namespace

DriveSelectorModel::DriveSelectorModel(QObject *parent)
    : DriveSelectorModel(realScript(), parent)
{
}

DriveSelectorModel::DriveSelectorModel(ScriptCall call, QObject *parent)
    : QObject(parent)
    , m_call(std::move(call))
{
}

QString DriveSelectorModel::scriptPath()
{
    return QDir::homePath() + u"/.velmora/velmora.sh"_s;
}

DriveSelectorModel::ScriptCall DriveSelectorModel::realScript()
{
    return [](const QStringList &args, QObject *context, ProcessCompletion done) {
        runScript(
            scriptPath(), args, kScriptLimitSeconds, PlatformTools::scriptEnvironment(), context, std::move(done));
    };
}

void DriveSelectorModel::setShowSwitchConfirm(bool shown)
{
    if (m_showSwitchConfirm == shown)
        return;
    m_showSwitchConfirm = shown;
    Q_EMIT changed();
}

void DriveSelectorModel::loadDrives(std::function<void()> done)
{
    // The callback compares this number with m_listing to learn whether a newer listing has
    // started: once listing 5 begins, the answer to listing 4 is stale.
    const quint64 listing = ++m_listing;
    ++m_listingsRunning;
    m_isScanning = true;
    Q_EMIT changed();
    m_call({ u"list-drives"_s }, this, [this, listing, done](const ProcessResult &result) {
        // Each way out of the callback goes through `end`, which keeps m_listingsRunning balanced.
        // It holds its captures by value because an assessment may run it long after this callback
        // has returned.
        const auto end = [this, listing, done] {
            --m_listingsRunning;
            if (listing == m_listing) {
                m_isScanning = false;
                Q_EMIT changed();
            }
            finish(done);
            // With two listings overlapping, the first to end still counts one running and leaves
            // the waiting reload to the second. The flag is cleared before the new listing starts,
            // so that one does not set off yet another.
            if (m_reloadPending && m_listingsRunning == 0) {
                m_reloadPending = false;
                loadDrives();
            }
        };
        // A newer listing is running: its answer is the one that counts, and it stops the indicator.
        if (listing != m_listing) {
            end();
            return;
        }
        const std::optional<QList<Drive>> drives = DriveRecords::acceptListing(result);
        // A failed listing leaves the drives and the selection of the last good one in place.
        if (!drives) {
            end();
            return;
        }
        m_drives = *drives;
        // The selection is filled in only when there is none: the current drive, else the first. A
        // selected path that has left the list is kept, and selectedDrive() then finds nothing.
        if (!m_selectedPath && !m_drives.isEmpty()) {
            auto current =
                std::find_if(m_drives.cbegin(), m_drives.cend(), [](const Drive &d) { return d.is_current; });
            m_selectedPath = current != m_drives.cend() ? current->path : m_drives.constFirst().path;
        }
        Q_EMIT changed();
        // The scanning indicator lasts through this assessment too, since `end` is handed on as
        // its completion.
        if (const std::optional<Drive> drive = selectedDrive())
            assess(*drive, end);
        else
            end();
    });
}

void DriveSelectorModel::reloadForMountChange()
{
    if (m_listingsRunning > 0) {
        m_reloadPending = true;
        return;
    }
    loadDrives();
}

void DriveSelectorModel::assess(const Drive &drive, std::function<void()> done)
{
    // The number guards only m_assessingPath: an older assessment that ends late must not clear
    // the path of the newer one. The verdict itself is matched by path.
    const quint64 run = ++m_assessing;
    const QString path = drive.path;
    m_assessingPath = path;
    Q_EMIT changed();
    m_call({ u"assess"_s, path }, this, [this, run, path, done](const ProcessResult &result) {
        // Only a verdict on the drive still selected is kept, so none enables another drive's buttons.
        if (m_selectedPath == path) {
            if (std::optional<Assessment> assessment = DriveRecords::acceptAssessment(result))
                m_assessment = std::move(*assessment);
        }
        if (run == m_assessing)
            m_assessingPath.reset();
        Q_EMIT changed();
        finish(done);
    });
}

void DriveSelectorModel::select(const Drive &drive)
{
    m_selectedPath = drive.path;
    // Both results belong to the drive selected before. They go before changed() is emitted, or
    // the buttons would follow the wrong drive's verdict until the new one lands.
    m_assessment.reset();
    m_benchmark.reset();
    Q_EMIT changed();
    assess(drive);
}

void DriveSelectorModel::runBenchmark(const Drive &drive, std::function<void()> done)
{
    if (m_isBenchmarking) {
        finish(done);
        return;
    }
    const QString path = drive.path;
    m_isBenchmarking = true;
    Q_EMIT changed();
    m_call({ u"benchmark"_s, path }, this, [this, path, done](const ProcessResult &result) {
        // An empty output, or an answer for a drive no longer selected, changes neither the
        // figures nor the message. The flag below is cleared all the same, or no further test
        // could start.
        if (!result.output.isEmpty() && m_selectedPath == path) {
            if (std::optional<Benchmark> benchmark = DriveRecords::acceptBenchmark(result))
                m_benchmark = std::move(*benchmark);
            else
                setStatusMessage(benchmarkFailure(result.output));
        }
        m_isBenchmarking = false;
        Q_EMIT changed();
        finish(done);
    });
}

void DriveSelectorModel::switchToSelectedDrive(std::function<void()> done)
{
    const std::optional<Drive> drive = selectedDrive();
    if (!drive || m_isSwitching) {
        finish(done);
        return;
    }
    // Stays set through select-drive, recover and the new listing with its assessment, so a second
    // switch is refused until the whole chain has ended.
    m_isSwitching = true;
    Q_EMIT changed();
    const QString name = drive->name;
    m_call({ u"select-drive"_s, drive->path }, this, [this, name, done](const ProcessResult &selected) {
        if (selected.status != 0) {
            setStatusMessage(u"Couldn't use this drive: "_s + trimmedEnds(selected.output));
            m_isSwitching = false;
            Q_EMIT changed();
            finish(done);
            return;
        }
        m_call({ u"recover"_s }, this, [this, name, done](const ProcessResult &recovered) {
            // A failed recover is told but does not end the chain: the drive is selected by then,
            // so the list must be read again. loadDrives() emits changed() at once, which also
            // announces the message.
            if (recovered.status != 0)
                setStatusMessage(u"Drive selected, but setup didn't finish: "_s + trimmedEnds(recovered.output));
            else
                setStatusMessage(readyMessage(name));
            loadDrives([this, done] {
                m_isSwitching = false;
                Q_EMIT changed();
                finish(done);
            });
        });
    });
}

std::optional<Drive> DriveSelectorModel::selectedDrive() const
{
    if (!m_selectedPath)
        return std::nullopt;
    for (const Drive &drive : m_drives) {
        if (drive.path == *m_selectedPath)
            return drive;
    }
    return std::nullopt;
}

bool DriveSelectorModel::canRunBenchmark() const
{
    // No test starts before a verdict has landed. "warn" and unknown verdicts allow one.
    return !m_isBenchmarking && m_assessment && m_assessment->verdict != kBlock;
}

bool DriveSelectorModel::canUseSelectedDrive() const
{
    const std::optional<Drive> drive = selectedDrive();
    if (!drive || drive->is_current || m_isSwitching)
        return false;
    // Unlike the speed test, this does not wait for a verdict: a missing assessment passes and
    // "block" refuses.
    return !(m_assessment && m_assessment->verdict == kBlock);
}

bool DriveSelectorModel::showsRewriteNotice() const
{
    const std::optional<Drive> drive = selectedDrive();
    return drive && !drive->is_current;
}

QString DriveSelectorModel::confirmationTitle() const
{
    const std::optional<Drive> drive = selectedDrive();
    return drive ? u"Use "_s + drive->name + u" as the managed external drive?"_s : u"Use this drive?"_s;
}

QString DriveSelectorModel::switchConfirmationMessage() const
{
    QStringList lines { u"This rewrites ~/.velmora/velmora.conf to point at the selected drive."_s };
    if (m_assessment) {
        bullets(lines, u"Issues:"_s, m_assessment->reasons);
        bullets(lines, u"Warnings:"_s, m_assessment->warnings);
    }
    if (m_benchmark)
        bullets(lines, u"Speed notes:"_s, m_benchmark->notes);
    lines.append(u"After switching, run 2-prep-nvme.sh on the new drive to create the folder layout."_s);
    return lines.join(u'\n');
}

QString DriveSelectorModel::confirmButtonTitle() const
{
    return m_assessment && m_assessment->verdict == kWarn ? u"Use Anyway"_s : u"Use This Drive"_s;
}

DriveSelectorModel::ConfirmRole DriveSelectorModel::confirmButtonRole(const std::optional<Drive> &drive) const
{
    if (!drive)
        return ConfirmRole::None;
    // Either verdict is enough: a drive assessed "ok" whose speed test says "warn" counts as
    // warned.
    const bool warned =
        (m_assessment && m_assessment->verdict == kWarn) || (m_benchmark && m_benchmark->verdict == kWarn);
    return warned ? ConfirmRole::Destructive : ConfirmRole::None;
}

QString DriveSelectorModel::iconName(const Drive &drive)
{
    if (drive.location == u"Internal"_s)
        return u"internaldrive"_s;
    if (drive.protocol.contains(u"Thunderbolt"_s))
        return u"bolt.fill"_s;
    if (drive.protocol.contains(u"USB"_s))
        return u"externaldrive.fill"_s;
    return u"externaldrive"_s;
}

bool DriveSelectorModel::iconUsesAccent(const Drive &drive)
{
    return drive.location != u"Internal"_s;
}

DriveSelectorModel::Tone DriveSelectorModel::verdictTone(const QString &verdict)
{
    if (verdict == kOk)
        return Tone::Green;
    if (verdict == kWarn)
        return Tone::Orange;
    if (verdict == kBlock)
        return Tone::Red;
    // A verdict outside the three known ones gets the neutral tone, which verdictSymbol() shows as
    // a question mark and verdictTitle() as the bare subject.
    return Tone::Secondary;
}

QString DriveSelectorModel::verdictSymbol(const QString &verdict)
{
    switch (verdictTone(verdict)) {
    case Tone::Green:
        return u"checkmark.circle.fill"_s;
    case Tone::Orange:
        return u"exclamationmark.triangle.fill"_s;
    case Tone::Red:
        return u"xmark.octagon.fill"_s;
    case Tone::Secondary:
        break;
    }
    return u"questionmark.circle"_s;
}

QString DriveSelectorModel::verdictTitle(const QString &subject, const QString &verdict)
{
    switch (verdictTone(verdict)) {
    case Tone::Green:
        return subject + u": looks good"_s;
    case Tone::Orange:
        return subject + u": usable with warnings"_s;
    case Tone::Red:
        return subject + u": not suitable"_s;
    case Tone::Secondary:
        break;
    }
    return subject;
}

DriveSelectorModel::Tone DriveSelectorModel::metricTone(qint64 speed, qint64 minimum, qint64 warning)
{
    // A speed equal to a level meets it: with minimum 200 and warning 400, 199 is red, 200 to 399
    // is orange and 400 is green.
    if (speed < minimum)
        return Tone::Red;
    if (speed < warning)
        return Tone::Orange;
    return Tone::Green;
}

double DriveSelectorModel::barValue(qint64 speed, qint64 minimum, qint64 warning)
{
    if (minimum == 0)
        return 0;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 doubled = 0;
    // Doubling stops at the ends of the qint64 range, because signed overflow is undefined.
    if (warning > kMax / 2)
        doubled = kMax;
    else if (warning < kMin / 2)
        doubled = kMin;
    else
        doubled = warning * 2;
    // A full bar stands for twice the warning level, or for the speed itself if that is larger.
    // Against a warning level of 400, a speed of 500 gives 500 / 800 = 0.625 and a speed of 1000
    // gives 1000 / 1000 = 1.
    const qint64 scale = std::max(doubled, speed);
    // Nothing measured against no warning level (0 / 0), or a negative scale: an empty bar.
    if (scale <= 0)
        return 0;
    return std::clamp(double(speed) / double(scale), 0.0, 1.0);
}

qint64 DriveSelectorModel::gigabytes(qint64 mebibytes)
{
    return mebibytes / 1024;
}

QString DriveSelectorModel::rowDetail(const Drive &drive)
{
    return drive.filesystem + u" \u00b7 "_s + drive.protocol + u" \u00b7 "_s + DriveSizes::totalText(drive);
}

QString DriveSelectorModel::sizeLine(const Drive &drive)
{
    return DriveSizes::freeText(drive) + u" free / "_s + DriveSizes::totalText(drive);
}

QString DriveSelectorModel::benchmarkFailure(const QString &output)
{
    // Characters, not UTF-16 units: a letter outside the basic plane is never cut in half.
    QString head;
    qsizetype count = 0;
    // `count` goes up by characters and `i` by their units, so 200 letters outside the basic plane
    // take 400 units. A high surrogate as the very last unit has width 1, which keeps sliced() in
    // range.
    for (qsizetype i = 0; i < output.size() && count < 200; ++count) {
        const qsizetype width = output.at(i).isHighSurrogate() && i + 1 < output.size() ? 2 : 1;
        head += output.sliced(i, width);
        i += width;
    }
    return u"Benchmark failed: "_s + head;
}

QString DriveSelectorModel::readyMessage(const QString &name)
{
    return u"\u201c"_s + name + u"\u201d is ready \u2014 Velmora is set up on this drive."_s;
}

void DriveSelectorModel::setStatusMessage(const QString &text)
{
    // Emits nothing itself: callers emit changed() once the rest of their state is set.
    m_statusMessage = text;
}
