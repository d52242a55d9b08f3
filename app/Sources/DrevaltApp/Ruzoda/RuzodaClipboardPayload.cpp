// What a clipboard item becomes on the wire: echo keys, the frame it makes, the in-line entries
// of copied files and the folder archives. Everything that touches files runs off the main
// thread and none of it touches manager state.
#include <limits>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include "Foundation/Base64.h"
#include "Foundation/CompactJson.h"
#include "Foundation/RecordJson.h"
#include "Platform/PlatformTools.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kImageKeyBytes = 12;
// What the sending daemon adds to the item: its own name and the time.
constexpr qint64 kSenderAllowance = 1024;
// A tool that hangs must not hold a pool thread for ever.
constexpr int kToolLimitMs = 600000;

QString lastComponent(const QString &path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// The bytes below a folder, or of one file, stopping once past `limit`; none when a folder
// cannot be listed or a file's size cannot be read.
std::optional<qint64> measure(const QString &path, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.isDir()) {
        if (!info.exists())
            return std::nullopt;
        return std::max<qint64>(0, info.size());
    }
    if (!QDir(path).isReadable())
        return std::nullopt;
    qint64 sum = 0;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo item = it.fileInfo();
        // A link travels as the link, never as what it points at.
        if (item.isSymLink() || !item.isFile())
            continue;
        sum += std::max<qint64>(0, item.size());
        if (sum > limit)
            break;
    }
    return sum;
}

// What the daemon's encoder adds to the compact text: it writes <, > and & as \u00XX and the two
// Unicode line separators as \u2028 and \u2029.
qint64 escapedGrowth(const nlohmann::json &value)
{
    if (value.is_structured()) {
        qint64 grown = 0;
        for (const nlohmann::json &element : value)
            grown += escapedGrowth(element);
        return grown;
    }
    if (!value.is_string())
        return 0;
    const std::string &text = value.get_ref<const std::string &>();
    qint64 grown = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<' || c == '>' || c == '&')
            grown += 5;
        else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'))
            grown += 3;
    }
    return grown;
}

} // namespace

QString RuzodaManager::imageEchoKey(const QByteArray &bytes)
{
    QStringList first;
    for (qsizetype i = 0; i < std::min<qsizetype>(bytes.size(), kImageKeyBytes); ++i)
        first.append(QString::number(quint8(bytes.at(i))));
    return QString::number(bytes.size()) + u":"_s + first.join(u'-');
}

QString RuzodaManager::receivedFileKey(const nlohmann::json &file)
{
    const std::optional<QString> name = file.is_object() ? RecordJson::string(file, "name") : std::nullopt;
    const std::optional<QString> data = file.is_object() ? RecordJson::string(file, "data") : std::nullopt;
    return name.value_or(QString()) + u"="_s + QString::number(data ? data->size() : 0);
}

QString RuzodaManager::filesEchoKey(const nlohmann::json &entries)
{
    QStringList parts;
    if (entries.is_array()) {
        for (const nlohmann::json &entry : entries)
            parts.append(receivedFileKey(entry));
    }
    return parts.join(u'|');
}

qint64 RuzodaManager::clipboardFrameBytes(const Object &payload)
{
    Object item = payload;
    if (item.is_object()) {
        item.erase("cmd");
        item.erase("peer");
    }
    try {
        return qint64(CompactJson::size(item)) + escapedGrowth(item) + kSenderAllowance;
    } catch (const nlohmann::json::exception &) {
        // Text that is no UTF-8 makes no frame at all.
        return std::numeric_limits<qint64>::max();
    }
}

int RuzodaManager::runTool(const QString &path, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    // However much it writes, it never waits for a reader.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return -1;
    if (!process.waitForFinished(kToolLimitMs)) {
        process.kill();
        process.waitForFinished(-1);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void RuzodaManager::removeFileQuietly(const QString &path)
{
    QFile::remove(path);
}

std::optional<QByteArray> RuzodaManager::zipFolder(const QString &folder)
{
    const QString archive = QDir::tempPath() + u"/"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".zip"_s;
    const int status = runTool(PlatformTools::path(Tool::Ditto),
        { u"-c"_s, u"-k"_s, u"--sequesterRsrc"_s, u"--keepParent"_s, folder, archive });
    std::optional<QByteArray> bytes;
    if (status == 0) {
        QFile file(archive);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray read = file.readAll();
            if (file.error() == QFileDevice::NoError)
                bytes = std::move(read);
        }
    }
    removeFileQuietly(archive);
    return bytes;
}

std::optional<nlohmann::json> RuzodaManager::inlineFileEntries(const QList<QUrl> &urls)
{
    nlohmann::json entries = nlohmann::json::array();
    qint64 total = 0;
    for (const QUrl &url : urls) {
        const QString path = QDir::cleanPath(url.toLocalFile());
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        const std::optional<qint64> measured = measure(path, kLargeItemLimit);
        if (!measured || total + *measured > kLargeItemLimit)
            return std::nullopt;
        const bool folder = info.isDir();
        QByteArray bytes;
        QString name = lastComponent(path);
        if (folder) {
            std::optional<QByteArray> archive = zipFolder(path);
            if (!archive)
                continue;
            if (archive->size() > kLargeItemLimit)
                return std::nullopt;
            bytes = std::move(*archive);
            name += u".zip"_s;
        } else {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                continue;
        }
        if (total + bytes.size() > kLargeItemLimit)
            return std::nullopt;
        total += bytes.size();
        entries.push_back({ { "name", name.toStdString() },
            { "isDir", folder },
            { "data", Base64::encode(bytes).toStdString() } });
    }
    return entries;
}

qint64 RuzodaManager::selectionBytes(const QList<QUrl> &urls)
{
    qint64 total = 0;
    for (const QUrl &url : urls) {
        total += measure(QDir::cleanPath(url.toLocalFile()), kLargeItemLimit).value_or(0);
        if (total > kLargeItemLimit)
            break;
    }
    return total;
}
