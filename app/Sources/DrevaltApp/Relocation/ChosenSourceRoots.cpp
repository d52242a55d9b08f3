/*
 * Keeps a short list of folder paths in a JSON state file and answers whether a path lies in one
 * of them. record() and covers() both read the file anew through readChosenRoots() and hold
 * nothing in memory, so a recorded root counts from the next question on.
 */
#include "Relocation/ChosenSourceRoots.h"

#include <algorithm>

#include <QStringList>

#include <nlohmann/json.hpp>

#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace
{

const QString kRootsFileName = u"folder-move-roots.json"_s;

QStringList readChosenRoots()
{
    const auto bytes = StoreFileReader::read(ChosenSourceRoots::fileLocation(), ChosenSourceRoots::kMaximumFileBytes);
    if (!bytes)
        return {};
    // Parsing without exceptions: broken JSON gives a discarded value, which is no array and so
    // yields an empty list.
    const json parsed = json::parse(bytes.value().constData(), nullptr, false);
    QStringList roots;
    if (!parsed.is_array())
        return roots;
    for (const json &entry : parsed) {
        if (entry.is_string())
            roots.append(QString::fromStdString(entry.get<std::string>()));
    }
    return roots;
}

} // namespace

namespace ChosenSourceRoots
{

QString fileLocation()
{
    return stateURL(kRootsFileName);
}

bool record(const QString &source)
{
    const QString root = standardizedPath(source);
    if (!root.startsWith(u'/'))
        return false;
    QStringList roots = readChosenRoots();
    // A known root keeps its place, so recording it again doesn't save it from being dropped as
    // the oldest.
    if (roots.contains(root))
        return true;
    roots.append(root);
    while (roots.size() > kMaximumRoots)
        roots.removeFirst();
    json list = json::array();
    for (const QString &entry : roots)
        list.push_back(entry.toStdString());
    // Invalid UTF-8 is replaced, as dump() would otherwise throw.
    if (saveState(QByteArray::fromStdString(list.dump(2, ' ', false, json::error_handler_t::replace)), kRootsFileName, true))
        return true;
    SystemLog::write(u"Velmora: failed to record the moved folder "_s + root);
    return false;
}

bool covers(const QString &standardized)
{
    const QStringList roots = readChosenRoots();
    return std::any_of(roots.begin(), roots.end(), [&](const QString &root) {
        // The added slash keeps "/data/a" from covering "/data/ab". The test for a leading slash
        // ignores an empty entry, which would otherwise cover every absolute path.
        return root.startsWith(u'/') && (standardized == root || standardized.startsWith(root + u'/'));
    });
}

} // namespace ChosenSourceRoots
