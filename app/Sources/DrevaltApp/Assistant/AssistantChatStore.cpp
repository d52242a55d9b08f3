/*
 * Keeps the assistant's chat turns in one JSON file, with writes and removals done in the
 * background. save() and clear() queue jobs on a pool of one thread, so they reach the file in the
 * order they were called, while load() reads on the caller's thread. Before a path is first
 * replaced or removed, mayReplace() checks what stands there and has content that does not decode
 * moved aside. Decoding is lenient per turn: good turns are returned and bad ones only mark the
 * file as damaged.
 */
#include "Assistant/AssistantChatStore.h"

#include <cerrno>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "Platform/AtomicFile.h"
#include "Platform/InternetDate.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

constexpr const char16_t *kFileName = u"assistant-chat.json";
// 200 turns of chat are well below this; a larger file is not one this store wrote.
constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

// A missing member and one of another type look the same to the caller: no value.
std::optional<QString> textMember(const json &object, const char *key)
{
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string())
        return std::nullopt;
    return QString::fromStdString(member->get<std::string>());
}

// Absent or null: an empty inner value; another type fails the turn (the outer one empty).
std::optional<std::optional<QString>> optionalTextMember(const json &object, const char *key)
{
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return std::optional<QString>();
    if (!member->is_string())
        return std::nullopt;
    return std::optional<QString>(QString::fromStdString(member->get<std::string>()));
}

// The pattern comes first because QUuid::fromString() also takes other spellings, such as one in
// braces. Here only the plain 8-4-4-4-12 form passes, in either case.
std::optional<QUuid> uuidOf(const QString &text)
{
    static const QRegularExpression form(
        u"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// All or nothing: one missing or mistyped member, a bad id or a bad date rejects the turn. Members
// with other names are ignored.
std::optional<AssistantChatStore::Turn> decodeTurn(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::optional<QString> id = textMember(value, "id");
    const std::optional<QString> role = textMember(value, "role");
    const std::optional<QString> text = textMember(value, "text");
    const std::optional<QString> at = textMember(value, "at");
    const std::optional<std::optional<QString>> action = optionalTextMember(value, "action");
    const std::optional<std::optional<QString>> source = optionalTextMember(value, "source");
    if (!id || !role || !text || !at || !action || !source)
        return std::nullopt;
    const std::optional<QUuid> uuid = uuidOf(*id);
    const std::optional<QDateTime> time = InternetDate::parse(*at);
    if (!uuid || !time)
        return std::nullopt;
    return AssistantChatStore::Turn { *uuid, *role, *text, *action, *time, *source };
}

} // namespace

AssistantChatStore &AssistantChatStore::shared()
{
    static AssistantChatStore store { QString() };
    return store;
}

AssistantChatStore::AssistantChatStore(const QString &filePath)
    : m_filePath(filePath)
{
    // One thread keeps jobs in order, so a save() followed by clear() leaves no chat file, and
    // lets mayReplace() keep its state without a lock.
    m_io.setMaxThreadCount(1);
}

AssistantChatStore::~AssistantChatStore()
{
    // Queued jobs hold this, so they must finish before the members go.
    m_io.waitForDone();
}

QString AssistantChatStore::fileURL() const
{
    return m_filePath.isEmpty() ? stateURL(QString::fromUtf16(kFileName)) : m_filePath;
}

void AssistantChatStore::save(QList<Turn> turns)
{
    // Drops the oldest turns from the front: with a cap of 200, a list of 205 loses its first
    // five.
    if (turns.size() > kCap)
        turns.remove(0, turns.size() - kCap);
    // Path and turns are fixed at the time of the call, so later changes by the caller do not
    // reach the job.
    m_io.start([this, path = fileURL(), turns = std::move(turns)] { write(path, turns); });
}

void AssistantChatStore::clear()
{
    m_io.start([this, path = fileURL()] { remove(path); });
}

void AssistantChatStore::waitForWrites()
{
    m_io.waitForDone();
}

// Does not wait for queued jobs; call waitForWrites() first to see the latest save. A file that
// cannot be read gives an empty list.
QList<AssistantChatStore::Turn> AssistantChatStore::load() const
{
    const auto bytes = StoreFileReader::read(fileURL(), kMaxFileBytes);
    if (!bytes)
        return {};
    return decode(bytes.value()).turns;
}

AssistantChatStore::Decoded AssistantChatStore::decode(const QByteArray &bytes)
{
    // With exceptions turned off, a syntax error gives a discarded value instead of a throw.
    const json root = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_array())
        return { {}, true };
    Decoded decoded;
    for (const json &value : root) {
        // If the second of three turns is bad, the first and third are returned and damaged is
        // set.
        if (std::optional<Turn> turn = decodeTurn(value))
            decoded.turns.append(std::move(*turn));
        else
            decoded.damaged = true;
    }
    return decoded;
}

QByteArray AssistantChatStore::encode(const QList<Turn> &turns)
{
    json array = json::array();
    for (const Turn &turn : turns) {
        // nlohmann's objects keep their keys sorted.
        json object = json::object();
        object["id"] = turn.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
        object["role"] = turn.role.toStdString();
        object["text"] = turn.text.toStdString();
        // Absent optional texts are left out rather than written as null; decoding accepts both.
        if (turn.action)
            object["action"] = turn.action->toStdString();
        object["at"] = InternetDate::format(turn.at).toStdString();
        if (turn.source)
            object["source"] = turn.source->toStdString();
        array.push_back(std::move(object));
    }
    try {
        // dump() throws on text that is not valid UTF-8. The empty result then tells write() to
        // stop, whereas an empty list gives "[]" and is written.
        return QByteArray::fromStdString(array.dump(2));
    } catch (const json::exception &) {
        return {};
    }
}

// Decides once per path and remembers the answer. If damaged content could not be moved aside,
// later writes and removals for that path are refused too, so it is not overwritten.
bool AssistantChatStore::mayReplace(const QString &path)
{
    if (path == m_checkedPath)
        return !m_blocked;
    m_checkedPath = path;
    const auto bytes = StoreFileReader::read(path, kMaxFileBytes);
    // ENOENT means there is nothing to protect. Any other read error counts as damage, like
    // content that does not decode fully.
    const bool damaged = bytes ? decode(bytes.value()).damaged : bytes.error().code != ENOENT;
    if (damaged) {
        // Whatever stands there moves, a folder too: what did not read is kept, not erased.
        m_blocked = !AtomicFile::setAsideUnreadable(path, AtomicFile::SetAside::AnyEntry);
    } else {
        m_blocked = false;
    }
    return !m_blocked;
}

void AssistantChatStore::write(const QString &path, const QList<Turn> &turns)
{
    // Encoding comes first, so a failure leaves the existing file untouched.
    const QByteArray data = encode(turns);
    if (data.isEmpty())
        return;
    // A failure here leaves the write to fail on its own.
    AtomicFile::createFolders(QFileInfo(path).path());
    if (!mayReplace(path))
        return;
    AtomicFile::write(path, data);
}

void AssistantChatStore::remove(const QString &path)
{
    // A damaged file is set aside by this check, not deleted with the chat.
    if (!mayReplace(path))
        return;
    QFile::remove(path);
}
