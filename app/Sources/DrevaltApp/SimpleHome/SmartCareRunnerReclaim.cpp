// The reclaim scan and the reclaim commands: how the runner calls the service script and
// reads its one-line answers, and how the scan extends the plan.

#include "SimpleHome/SmartCareRunner.h"

#include <algorithm>
#include <array>

#include <QPointer>

#include "Foundation/ProcessRunner.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr std::array<ReclaimCategory, 3> kCategories { ReclaimCategory::Devcaches,
    ReclaimCategory::Syslog,
    ReclaimCategory::Trash };

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The non-empty lines, split at every line break (a CR LF pair is one break, and gives no
// empty line anyway).
std::vector<QStringView> lines(const QString &output)
{
    std::vector<QStringView> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i == output.size() || isLineBreak(output.at(i))) {
            if (i > start)
                result.push_back(QStringView(output).mid(start, i - start));
            start = i + 1;
        }
    }
    return result;
}

// The line names the category as the script writes it: the whole name, quoted.
bool belongsTo(QStringView line, const QString &category)
{
    return line.contains(QString(u"\"category\":\""_s + category + u'"'));
}

// The count right after `"freed_bytes":`; none when the line has no such member.
std::optional<qint64> freedBytesIn(QStringView line)
{
    static const QString kMarker = u"\"freed_bytes\":"_s;
    const qsizetype at = line.indexOf(kMarker);
    if (at < 0)
        return std::nullopt;
    // A run of numeric characters by their Unicode property; only ASCII digits make a count.
    const QList<uint> rest = line.mid(at + kMarker.size()).toUcs4();
    QString digits;
    bool ascii = true;
    for (const uint codePoint : rest) {
        if (!QChar::isNumber(char32_t(codePoint)))
            break;
        if (codePoint < u'0' || codePoint > u'9')
            ascii = false;
        digits += QChar::fromUcs4(char32_t(codePoint));
    }
    if (digits.isEmpty() || !ascii)
        return 0;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    return ok ? value : 0;
}

// A script's time limit, shortened by the test time scale like every long wait of the run.
double limitSeconds(double seconds)
{
    const auto limit = std::chrono::milliseconds(static_cast<qint64>(seconds * 1000));
    return static_cast<double>(TestHooks::scaled(limit).count()) / 1000.0;
}

} // namespace

qint64 SmartCareRunner::reclaimedBytes(const QString &output, const QString &category)
{
    for (const QStringView line : lines(output)) {
        if (!belongsTo(line, category))
            continue;
        if (const std::optional<qint64> bytes = freedBytesIn(line))
            return *bytes;
    }
    return 0;
}

bool SmartCareRunner::isDeleteDisabled(const QString &output, const QString &category)
{
    for (const QStringView line : lines(output)) {
        if (belongsTo(line, category))
            return line.contains(u"\"skipped\":\"delete_disabled\""_s);
    }
    return false;
}

std::vector<CareStep> SmartCareRunner::extendedPlan(const std::vector<CareStep> &steps, const ScanResult &scan)
{
    std::vector<std::pair<ReclaimCategory, qint64>> selected;
    for (const ReclaimCategory category : kCategories) {
        const auto found = scan.find(category);
        if (found != scan.end() && found->second.bytes >= kReclaimThresholdBytes && !found->second.deleteDisabled)
            selected.emplace_back(category, found->second.bytes);
    }
    std::stable_sort(
        selected.begin(), selected.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    std::vector<CareStep> extended = steps;
    auto at = extended.begin() + (extended.empty() ? 0 : 1);
    for (const auto &[category, bytes] : selected)
        at = extended.insert(at, CareStep::reclaim(category)) + 1;
    return extended;
}

qint64 SmartCareRunner::deferredBytes(const ScanResult &scan)
{
    qint64 total = 0;
    for (const auto &[category, result] : scan) {
        if (result.deleteDisabled)
            total += result.bytes;
    }
    return total;
}

void SmartCareRunner::scanReclaimables(std::function<void(ScanResult)> done)
{
    // The exit status says nothing the lines don't: a failed or stopped script reads as 0.
    runScript(scriptPath(),
        { u"reclaim-scan"_s },
        limitSeconds(kScanTimeoutSeconds),
        {},
        this,
        [done = std::move(done)](const ProcessResult &result) {
            ScanResult scan;
            for (const ReclaimCategory category : kCategories) {
                const QString name = rawValue(category);
                scan[category] = { reclaimedBytes(result.output, name), isDeleteDisabled(result.output, name) };
            }
            done(scan);
        });
}

void SmartCareRunner::reclaim(ReclaimCategory category, std::function<void(qint64)> done)
{
    const QString name = rawValue(category);
    runScript(scriptPath(),
        { u"reclaim"_s, name },
        limitSeconds(kReclaimTimeoutSeconds),
        {},
        this,
        [name, done = std::move(done)](const ProcessResult &result) { done(reclaimedBytes(result.output, name)); });
}
