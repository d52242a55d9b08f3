#include "CollabSync/SealedListFile.h"

#include <QFileInfo>

#include "Platform/AtomicFile.h"
#include "Foundation/RecordJson.h"
#include "Foundation/UserConfigCrypto.h"

namespace SealedListFile
{

QList<nlohmann::json> load(const QString &path, bool &unreadable)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    // A FIFO or folder in its place would block or fail the read: it is moved aside instead.
    if (!info.isFile()) {
        unreadable = true;
        return {};
    }
    const auto opened = UserConfigCrypto::readAndOpen(path);
    if (!opened) {
        // There, but unreadable or sealed under a key this machine no longer derives.
        unreadable = true;
        return {};
    }
    if (!opened.value())
        return {};
    const nlohmann::json document = RecordJson::parse(*opened.value());
    if (document.is_discarded() || !document.is_array()) {
        unreadable = true;
        return {};
    }
    return QList<nlohmann::json>(document.begin(), document.end());
}

void save(const QString &path, const nlohmann::ordered_json &list, bool &keepUnreadable)
{
    AtomicFile::createFolders(QFileInfo(path).path(), 0700);
    if (keepUnreadable) {
        if (!AtomicFile::setAsideUnreadable(path, AtomicFile::SetAside::AnyEntry))
            return;
        keepUnreadable = false;
    }
    const std::string text = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    UserConfigCrypto::sealAndWrite(QByteArray::fromStdString(text), path);
}

} // namespace SealedListFile
