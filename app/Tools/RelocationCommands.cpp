/*
 * Puts single checks and lookups of the relocation engine on the console: a handler validates its
 * words, asks the engine and turns the answer into output and an exit code. The handlers share no
 * state and start no event loop themselves. The exit code often is the answer, so its values are
 * part of the interface. The escaping functions below also serve other command sources, which
 * keeps their records to one line apiece.
 */
#include "RelocationCommands.h"

#include <QFileInfo>

#include "Relocation/CaseCollisionGuard.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/RecentWriteGuard.h"
#include "Relocation/RemovalGuard.h"
#include "Relocation/TreeDigest.h"
#include "Relocation/TreeQuickCompare.h"

using namespace Qt::StringLiterals;

namespace
{

int digestTree(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool digest <root>"_s);
        return kUsageExit;
    }
    const std::optional<QString> text = treeDigest(arguments.first());
    if (!text) {
        printError(u"No digest: "_s + arguments.first() + u" is missing, cannot be listed or could not be read."_s);
        return 1;
    }
    printOut(text->toLatin1() + '\n');
    return 0;
}

// Exit 0 means no differences, 1 means some were listed, and 2 means a tree could not be listed,
// so a failed comparison is not mistaken for a difference.
int quickCompare(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        printError(u"usage: velmora-tool quick-compare <src> <dst>"_s);
        return kUsageExit;
    }
    const auto differences = TreeQuickCompare::quickCompare(arguments.at(0), arguments.at(1));
    if (!differences) {
        printError(u"A tree cannot be listed."_s);
        return 2;
    }
    // The path is already bytes and is escaped without a conversion; the reason is text and
    // becomes UTF-8 first.
    for (const TreeQuickCompare::Difference &difference : *differences)
        printOut(
            escapeControlBytes(difference.path) + '\t' + escapeControlBytes(difference.reason.text().toUtf8()) + '\n');
    return differences->empty() ? 0 : 1;
}

int recentWrites(const QStringList &arguments)
{
    bool ok = false;
    // The path has to come first: "/a --hours 6" puts the option at index 1 and gives 6, while
    // "--hours 6 /a" puts it at 0 and ends in the usage line. The bounds test keeps a trailing
    // "--hours" from reading past the list; ok then stays false.
    const int hoursAt = static_cast<int>(arguments.indexOf(u"--hours"_s));
    const int hours = hoursAt >= 0 && hoursAt + 1 < arguments.size() ? arguments.at(hoursAt + 1).toInt(&ok) : 0;
    if (arguments.size() != 3 || hoursAt != 1 || !ok) {
        printError(u"usage: velmora-tool recent-writes <src> --hours N"_s);
        return kUsageExit;
    }
    // Exit 1 reports recent writes with their message, 0 reports none with the number of files
    // scanned.
    const RecentWriteReport report = scanForRecentWrites(arguments.first(), hours);
    if (report.isRecent && report.message) {
        printOut(report.message->toUtf8() + '\n');
        return 1;
    }
    printOut(u"not recent (%1 files scanned)\n"_s.arg(report.filesScanned).toUtf8());
    return 0;
}

int caseCheck(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        printError(u"usage: velmora-tool case-check <bundle> <destination-folder>"_s);
        return kUsageExit;
    }
    const QString bundle = QFileInfo(arguments.at(0)).absoluteFilePath();
    // When no volume root is found for the bundle, the root volume stands in for it.
    const VolumeCaseSensitivity source = caseSensitivity(volumeRootPath(bundle).value_or(u"/"_s));
    const VolumeCaseSensitivity destination = caseSensitivity(arguments.at(1));
    std::vector<CaseCollision> collisions;
    // Two names that differ only in case matter here just when going from a case-insensitive to a
    // case-sensitive volume. In other pairings the tree is not searched and the verdict is formed
    // with an empty list.
    if (source == VolumeCaseSensitivity::CaseInsensitive && destination == VolumeCaseSensitivity::CaseSensitive)
        collisions = findCaseCollisions(bundle);
    const QString verdict = caseCheckMessage(source, destination, collisions);
    printOut(verdict.toUtf8() + '\n');
    // The exit code hangs on the exact text "OK", so rewording that message in caseCheckMessage
    // would turn success into 1.
    return verdict == u"OK"_s ? 0 : 1;
}

int driveUuid(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool drive-uuid"_s);
        return kUsageExit;
    }
    const std::optional<QString> uuid = currentDriveUUID();
    // Without a UUID nothing is printed; the exit code alone tells.
    if (!uuid)
        return 1;
    printOut(escapeControlBytes(uuid->toUtf8()) + '\n');
    return 0;
}

int moveManifests(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        ManifestStore::shared();
        for (const MoveManifest &m : ManifestStore::loadAll()) {
            // The whole line is escaped at once, which covers line feeds in both paths. Spaces
            // stay as they are, so a path with spaces cannot be split off by them.
            const QString line = uuidText(m.id) + u' ' + rawValue(m.phase) + u' ' + m.src + u" \u2192 "_s + m.finalDst;
            printOut(escapeControlBytes(line.toUtf8()) + '\n');
        }
        return 0;
    }
    bool ok = false;
    // The third word is read only when there are three. "prune --keep 0" is accepted; a negative
    // or non-numeric count is not.
    const int keep = arguments.size() == 3 ? arguments.at(2).toInt(&ok) : -1;
    if (arguments.size() != 3 || arguments.at(0) != u"prune"_s || arguments.at(1) != u"--keep"_s || !ok || keep < 0) {
        printError(u"usage: velmora-tool manifests [prune --keep N]"_s);
        return kUsageExit;
    }
    printOut(QByteArray::number(ManifestStore::prune(ManifestStore::folder(), keep)) + '\n');
    return 0;
}

// Prints nothing for a valid call: exit 0 when the guard accepts the path, 1 when it refuses. The
// flag counts only as the second word.
int removalGuard(const QStringList &arguments)
{
    const bool managed = arguments.size() == 2 && arguments.at(1) == u"--managed"_s;
    if (arguments.size() != 1 && !managed) {
        printError(u"usage: velmora-tool removal-guard <path> [--managed]"_s);
        return kUsageExit;
    }
    return isSafeRemovalTarget(arguments.first(), managed) ? 0 : 1;
}

} // namespace

QByteArray escapeControlBytes(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the "below 0x20"
        // test, so UTF-8 letters would be escaped. The unsigned value prevents that.
        const auto byte = static_cast<unsigned char>(c);
        // Doubling the backslash keeps the result reversible: a real line feed becomes \n, while a
        // backslash followed by n becomes \\n. Other control bytes get two hex digits, so byte 7
        // becomes \x07.
        if (c == '\\')
            out.append("\\\\");
        else if (c == '\n')
            out.append("\\n");
        else if (c == '\t')
            out.append("\\t");
        else if (c == '\r')
            out.append("\\r");
        else if (byte < 0x20 || byte == 0x7F)
            out.append("\\x").append(QByteArray::number(byte, 16).rightJustified(2, '0'));
        else
            out.append(c);
    }
    return out;
}

QByteArray escapedUtf8(const QString &text)
{
    return escapeControlBytes(text.toUtf8());
}

std::vector<ToolCommand> relocationCommands()
{
    return {
        { u"digest"_s, u"digest <root>"_s, digestTree },
        { u"quick-compare"_s, u"quick-compare <src> <dst>"_s, quickCompare },
        { u"recent-writes"_s, u"recent-writes <src> --hours N"_s, recentWrites },
        { u"case-check"_s, u"case-check <bundle> <destination-folder>"_s, caseCheck },
        { u"drive-uuid"_s, u"drive-uuid"_s, driveUuid },
        { u"manifests"_s, u"manifests [prune --keep N]"_s, moveManifests },
        { u"removal-guard"_s, u"removal-guard <path> [--managed]"_s, removalGuard },
    };
}
