/*
 * Wraps the desktop clipboard in free functions that go through one ChangeCounter. Writers build a
 * QMimeData and hand it to write(), which tags it with an id, sets it, raises the count and tells
 * the handlers. Changes signalled by the clipboard arrive in changed(), which drops the echoes of
 * those writes and counts the rest. Readers ask formats() first, whose list is cached against the
 * count, and fetch data only for a type that is on it.
 */
#include "Platform/Pasteboard.h"

#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace
{

// Carries the id of our own write, so its echo is told from another program's change.
constexpr auto kOwnWriteType = "application/x-velmora-own-write"_L1;
constexpr auto kUriListType = "text/uri-list"_L1;
constexpr auto kGnomeCopiedFilesType = "x-special/gnome-copied-files"_L1;
constexpr auto kPlainType = "text/plain"_L1;
constexpr auto kHtmlType = "text/html"_L1;
constexpr auto kPngType = "image/png"_L1;

// Null unless the application object is a QGuiApplication; the cast also covers having no
// application at all or only a QCoreApplication.
QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// The counter and the type list of the current change; lives on the main thread with the
// clipboard it watches.
class ChangeCounter final : public QObject
{
public:
    // The counter is created on first use and never deleted. While it has no clipboard, each call
    // tries again to attach one.
    static ChangeCounter &shared()
    {
        static ChangeCounter *counter = new ChangeCounter;
        // Asked before the application had a clipboard: attach once it has one.
        if (!counter->m_clipboard)
            counter->attach(clipboard());
        return *counter;
    }

    qint64 count() const
    {
        return m_count;
    }

    // Takes ownership of the data: the clipboard owns it after setMimeData, and without a
    // clipboard it is deleted here.
    void write(QMimeData *data)
    {
        QClipboard *board = m_clipboard;
        if (!board) {
            delete data;
            return;
        }
        // Process id and running number, such as "4242-3" for the third write of process 4242, so
        // neither another process nor an earlier write matches. It must be stored before
        // setMimeData, because changed() compares against it during that call.
        m_ownWrite = QByteArray::number(QCoreApplication::applicationPid()) + '-' + QByteArray::number(++m_writes);
        data->setData(kOwnWriteType, m_ownWrite);
        // The toolkit tells this change at once, and the display server may tell it again:
        // both carry the id, so only this bump counts it.
        board->setMimeData(data, QClipboard::Clipboard);
        bump();
        tellOwnWrite();
    }

    void clear()
    {
        if (!m_clipboard)
            return;
        // With no id left to compare, m_writing is what makes changed() ignore the signal raised
        // inside the clear call.
        m_ownWrite.clear();
        // A cleared clipboard carries no id: the change the toolkit tells at once is this one.
        m_writing = true;
        m_clipboard->clear(QClipboard::Clipboard);
        m_writing = false;
        bump();
        tellOwnWrite();
    }

    void addOwnWriteHandler(QObject *context, std::function<void(qint64)> handler)
    {
        m_ownWriteHandlers.push_back({ QPointer<QObject>(context), std::move(handler) });
    }

    const QMimeData *contents() const
    {
        return m_clipboard ? m_clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    }

    // Asked of the owner once per change.
    const QStringList &formats()
    {
        // m_formatsOf starts at -1 and the count at 0, so the first question reads the list. An
        // empty answer is cached too, so an owner that offers nothing is not asked again for the
        // same count.
        if (m_formatsOf != m_count) {
            const QMimeData *data = contents();
            m_formats = data ? data->formats() : QStringList();
            m_formatsOf = m_count;
        }
        return m_formats;
    }

private:
    ChangeCounter() = default;

    void attach(QClipboard *board)
    {
        m_clipboard = board;
        if (board)
            connect(board, &QClipboard::changed, this, &ChangeCounter::changed);
    }

    void changed(QClipboard::Mode mode)
    {
        // Selection changes arrive through the same signal and must not raise the count.
        if (mode != QClipboard::Clipboard || m_writing)
            return;
        // Our own write, told again by the display server.
        if (!m_ownWrite.isEmpty() && m_clipboard->ownsClipboard()) {
            const QMimeData *data = contents();
            if (data && data->data(kOwnWriteType) == m_ownWrite)
                return;
        }
        bump();
    }

    void bump()
    {
        ++m_count;
    }

    void tellOwnWrite()
    {
        // Entries whose context has been destroyed are dropped here, at the next write, rather
        // than at the moment the context dies.
        std::erase_if(m_ownWriteHandlers, [](const OwnWriteHandler &entry) { return entry.context.isNull(); });
        // A handler may add another: call a copy.
        const std::vector<OwnWriteHandler> handlers = m_ownWriteHandlers;
        for (const OwnWriteHandler &entry : handlers) {
            // Checked again for each entry, since an earlier handler in this loop may have
            // destroyed this one's context.
            if (entry.context)
                entry.handler(m_count);
        }
    }

    struct OwnWriteHandler {
        QPointer<QObject> context;
        std::function<void(qint64)> handler;
    };

    QClipboard *m_clipboard = nullptr;
    qint64 m_count = 0;
    bool m_writing = false;
    QByteArray m_ownWrite;
    qint64 m_writes = 0;
    QStringList m_formats;
    qint64 m_formatsOf = -1;
    std::vector<OwnWriteHandler> m_ownWriteHandlers;
};

bool offers(const QString &type)
{
    return ChangeCounter::shared().formats().contains(type);
}

// Checking the offered types first avoids asking the owner for data it never listed. The result is
// empty both when the type is absent and when its data is empty.
QByteArray dataOf(const QString &type)
{
    if (!offers(type))
        return {};
    const QMimeData *data = ChangeCounter::shared().contents();
    return data ? data->data(type) : QByteArray();
}

// A local file's URL with no host but this one: the only kind a file list may carry.
bool isLocalFileURL(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"file"_s && (url.host().isEmpty() || url.host() == u"localhost"_s)
        && url.path().startsWith(u'/');
}

QList<QUrl> localFileURLs(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

} // namespace

namespace Pasteboard
{

bool isWatchable()
{
    return clipboard() && !QGuiApplication::platformName().startsWith(u"wayland"_s);
}

qint64 changeCount()
{
    return ChangeCounter::shared().count();
}

QStringList types()
{
    // Works on a copy, so the added marker does not end up in the cached list.
    QStringList list = ChangeCounter::shared().formats();
    if (list.contains(QLatin1StringView(kPasswordManagerHint)) && !list.contains(QLatin1StringView(kConcealedType)))
        list.append(QString::fromLatin1(kConcealedType));
    return list;
}

QList<QUrl> fileURLs()
{
    QList<QUrl> urls;
    const QByteArray list = dataOf(kUriListType);
    for (QByteArray line : list.split('\n')) {
        // Trimming removes the carriage return left by CRLF line ends. Lines starting with # are
        // comments in this format.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
        if (isLocalFileURL(url))
            urls.append(url);
    }
    return urls;
}

std::optional<Picture> picture()
{
    // The order for image/jpeg, image/png, image/bmp becomes png, jpeg, bmp: PNG moves to the
    // front and the others keep the owner's order. A type that fails to decode just passes the
    // turn to the next.
    QStringList candidates;
    for (const QString &type : ChangeCounter::shared().formats()) {
        if (type == kPngType)
            candidates.prepend(type);
        else if (type.startsWith(u"image/"_s))
            candidates.append(type);
    }
    for (const QString &type : candidates) {
        if (std::optional<Picture> decoded = Picture::decode(dataOf(type)))
            return decoded;
    }
    return std::nullopt;
}

QString string()
{
    if (!offers(kPlainType))
        return {};
    const QMimeData *data = ChangeCounter::shared().contents();
    return data ? data->text() : QString();
}

void clearContents()
{
    ChangeCounter::shared().clear();
}

void setString(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    ChangeCounter::shared().write(data);
}

void setHTML(const QString &html, const QString &plain)
{
    auto *data = new QMimeData;
    data->setData(kHtmlType, html.toUtf8());
    data->setText(plain);
    ChangeCounter::shared().write(data);
}

void setPicture(const Picture &picture)
{
    auto *data = new QMimeData;
    data->setData(kPngType, picture.pngData());
    ChangeCounter::shared().write(data);
}

// An empty path list sets neither file type, but it still replaces the contents with empty text
// and counts as a write.
void setFiles(const QStringList &paths)
{
    auto *data = new QMimeData;
    const QList<QUrl> urls = localFileURLs(paths);
    if (!urls.isEmpty()) {
        data->setUrls(urls);
        QByteArray copied = "copy";
        for (const QUrl &url : urls)
            copied += '\n' + url.toEncoded();
        data->setData(kGnomeCopiedFilesType, copied);
    }
    data->setText(paths.join(u'\n'));
    ChangeCounter::shared().write(data);
}

void onOwnWrite(QObject *context, std::function<void(qint64 count)> handler)
{
    // A null context or an empty handler is ignored, so tellOwnWrite can call each stored handler
    // without testing it.
    if (context && handler)
        ChangeCounter::shared().addOwnWriteHandler(context, std::move(handler));
}

} // namespace Pasteboard
