#include "AppRelocation/MovedAppsLedger.h"

#include <QFile>
#include <QFileInfo>

#include "AppRelocation/FailoverDecodable.h"
#include "Platform/AtomicFile.h"
#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

// Far above any real ledger; a larger file is treated as unreadable, not parsed.
constexpr qint64 kMaximumFileSize = 64LL << 20;

} // namespace

std::optional<MovedApp> MovedApp::decode(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    MovedApp app;
    if (const nlohmann::json *bundle = RecordJson::field(object, "bundleID"); bundle && !bundle->is_null()) {
        if (!bundle->is_string())
            return std::nullopt;
        app.bundleID = RecordJson::string(object, "bundleID");
    }
    const auto original = RecordJson::string(object, "originalPath");
    const auto nvme = RecordJson::string(object, "nvmePath");
    const auto name = RecordJson::string(object, "displayName");
    const auto size = RecordJson::int64(object, "sizeBytes");
    const auto movedAt = RecordJson::date(object, "movedAt");
    if (!original || !nvme || !name || !size || !movedAt)
        return std::nullopt;
    app.originalPath = *original;
    app.nvmePath = *nvme;
    app.displayName = *name;
    app.sizeBytes = *size;
    app.movedAt = *movedAt;
    return app;
}

nlohmann::json MovedApp::encode() const
{
    nlohmann::json o = nlohmann::json::object();
    if (bundleID)
        o["bundleID"] = bundleID->toStdString();
    o["originalPath"] = originalPath.toStdString();
    o["nvmePath"] = nvmePath.toStdString();
    o["displayName"] = displayName.toStdString();
    o["sizeBytes"] = sizeBytes;
    o["movedAt"] = InternetDate::format(movedAt).toStdString();
    return o;
}

QString MovedAppsLedger::path()
{
    return stateURL(u"moved-apps.json"_s);
}

void MovedAppsLedger::load()
{
    m_moved.clear();
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumFileSize) {
        m_clean = true;
        return;
    }
    const nlohmann::json document = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    const auto elements = FailoverDecodable<MovedApp>::decodeList(document, &MovedApp::decode);
    qint64 unreadable = 0;
    if (elements) {
        for (const FailoverDecodable<MovedApp> &element : *elements) {
            if (element.value)
                m_moved.push_back(*element.value);
            else
                ++unreadable;
        }
    }
    const qint64 kept = static_cast<qint64>(m_moved.size());
    if (unreadable > 0) {
        m_clean = false;
        SystemLog::write(u"Velmora: moved-apps ledger had %1 unreadable record(s); kept %2. Ledger writes are "
                         "suspended this session to avoid erasing the unreadable records."_s.arg(unreadable)
                             .arg(kept));
    } else if (!elements) {
        m_clean = false;
        SystemLog::write(u"Velmora: moved-apps ledger couldn't be parsed; leaving the on-disk file untouched this session."_s);
    } else {
        // Every element read, "[]" included.
        m_clean = true;
    }
}

void MovedAppsLedger::save() const
{
    if (!m_clean) {
        SystemLog::write(
            u"Velmora: skipping moved-apps ledger save — last load was incomplete; on-disk records preserved."_s);
        return;
    }
    const std::optional<QByteArray> bytes = encode(m_moved);
    if (!bytes)
        return;
    AtomicFile::createFolders(QFileInfo(path()).path(), 0700);
    (void)AtomicFile::write(path(), *bytes);
}

std::optional<QByteArray> MovedAppsLedger::encode(const std::vector<MovedApp> &apps)
{
    nlohmann::json list = nlohmann::json::array();
    for (const MovedApp &app : apps)
        list.push_back(app.encode());
    try {
        return QByteArray::fromStdString(list.dump(2) + '\n');
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}
