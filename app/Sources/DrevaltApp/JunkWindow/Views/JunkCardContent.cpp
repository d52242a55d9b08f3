/*
 * Builds the widgets that show a scrap inside its card, with one builder per shape of content,
 * picked by the item's kind in the constructor. The constructor fixes the width first; the builder
 * then clips its text to that width and puts the result into the one column layout. Clicks leave
 * through the closures in m_actions, and nothing here changes the scrap itself. The static helpers
 * make labels, fonts and icons in one look, and the lightbox borrows some of them. Decoded
 * pictures sit in a process-wide cache that outlives the widgets, so a rebuilt card need not
 * decode its picture again.
 */
#include "JunkWindow/Views/JunkCardContent.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "Foundation/Views/FileIconCache.h"
#include "Junk/JunkStore.h"
#include "JunkWindow/JunkCardRules.h"
#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// A part of the content whose whole rectangle takes a single click.
class JunkContentClickArea final : public QWidget
{
public:
    JunkContentClickArea(std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        // The hand cursor appears only with a closure to run, so an area without one looks as
        // inert as it is.
        if (m_onClick)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must land inside the area, so sliding off before letting go cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// At most `lines` lines of `text` in `width` points, the last cut at the end; newlines in a
// one-line text show as spaces.
QString junkContentClip(const QString &text, const QFont &font, int width, int lines, Qt::TextElideMode mode)
{
    // Measures with the same font the label will use; a different one would make the breaks wrong.
    // `mode` is read only in the one-line branch, since wrapped text is cut at its end whatever
    // the caller passes.
    const QFontMetrics metrics(font);
    if (lines == 1) {
        QString flat = text;
        flat.replace(u'\n', u' ').replace(u'\r', u' ');
        return metrics.elidedText(flat, mode, width);
    }
    QStringList out;
    const QStringList paragraphs = text.split(u'\n');
    for (const QString &paragraph : paragraphs) {
        QString rest = paragraph;
        // A do-while, so an empty paragraph still adds one empty line and blank lines in the text
        // survive and count towards `lines`.
        do {
            if (out.size() == lines)
                break;
            // The longest prefix that fits, broken at a space when there is one.
            int fit = rest.size();
            // Shrinks by a quarter at a time to get below the width in few measurements, then the
            // next loop grows by single characters to the exact limit. For 100 characters of which
            // 60 fit, it tries 100, 75 and 56, then climbs to 60. It stops at 1, so even a width
            // narrower than one character takes a character per line and the outer loop ends.
            while (fit > 1 && metrics.horizontalAdvance(rest.left(fit)) > width)
                fit = fit * 3 / 4;
            while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width)
                ++fit;
            if (fit < rest.size()) {
                // The search starts at the first character that did not fit, so a space right
                // there counts as a break. "hello world" with room for 5 characters finds the
                // space at 5 and gives "hello " and "world". A space at position 0 is passed over,
                // as breaking there would leave a line holding just the space.
                const int space = rest.lastIndexOf(u' ', fit);
                if (space > 0)
                    fit = space + 1;
            }
            out.append(rest.left(fit));
            rest = rest.mid(fit);
        } while (!rest.isEmpty());
        if (out.size() == lines)
            break;
    }
    const QString joined = out.join(u'\n');
    if (out.size() == lines && joined.size() < text.size())
        out.last() = metrics.elidedText(out.last() + u"…"_s, Qt::ElideRight, width);
    return out.join(u'\n');
}

} // namespace

QLabel *JunkCardContent::textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Scrap text is shown literally. With QLabel's automatic format, text that looks like HTML
    // would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    // The colour is fixed in the label's own palette at this point, so a later change between
    // light and dark needs a new label to show.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel *JunkCardContent::symbolLabel(const QString &name, int side, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Callers may rename the label, as the file rows do with "mark"; the "symbol" property set
    // below still tells which symbol it carries.
    label->setObjectName(u"symbol:"_s + name);
    // Drawn at the parent's pixel ratio to stay sharp on dense screens, so `parent` must not be
    // null.
    label->setPixmap(SymbolImage::pixmap(name, QSize(side, side), tint, parent->devicePixelRatioF()));
    label->setProperty("symbol", name);
    label->setFixedSize(side, side);
    return label;
}

QPixmap JunkCardContent::fileIcon(const QString &path, int side, bool missing, QWidget *parent)
{
    const QPixmap pixmap = FileIconCache::shared().icon(path).pixmap(QSize(side, side), parent->devicePixelRatioF());
    if (!missing)
        return pixmap;
    // The faded copy keeps the logical size and pixel ratio of the icon, so a missing file's icon
    // takes the same room as a present one's. As in symbolLabel, `parent` is needed for the ratio.
    return PaintedPixmap::draw(
        pixmap.deviceIndependentSize().toSize(), pixmap.devicePixelRatio(), [&](QPainter &painter) {
            painter.setOpacity(0.4);
            painter.drawPixmap(0, 0, pixmap);
        });
}

QFont JunkCardContent::font(TextStyle style, bool semibold)
{
    // Starts from the application's default font and changes just size and weight, so the family
    // follows the application.
    QFont font;
    switch (style) {
    case TextStyle::Title2:
        font.setPointSizeF(17);
        break;
    case TextStyle::Callout:
        font.setPointSizeF(12);
        break;
    case TextStyle::Caption:
        font.setPointSizeF(10);
        break;
    case TextStyle::Caption2:
        font.setPointSizeF(9);
        break;
    }
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

namespace
{
// One cache for every card, handed out by reference so that callers fill and clear it in place.
// There is no lock: QPixmap belongs to the GUI thread, and so do the calls that reach this.
QHash<QString, QPixmap> &junkThumbnailCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}
} // namespace

QPixmap JunkCardContent::cachedThumbnail(JunkStore &store, const JunkItem &item)
{
    // The key changes when the picture file is written again, so an edited picture shows.
    const QString file = item.thumbFile.value_or(item.mediaFile.value_or(QString()));
    // The thumbnail file is preferred over the full media file, and whichever is chosen supplies
    // the modification time in the key. A file that does not exist counts as time -1, so its key
    // changes once the file appears.
    const QFileInfo info(store.mediaDir() + u'/' + file);
    const QString key = item.id.toString() + u'|' + file + u'|'
        + QString::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
    auto &cache = junkThumbnailCache();
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // A picture that can't be had or decoded is cached as a null pixmap too. It is not tried again
    // until the key changes or the cache is cleared, and buildPicture shows the photo label for
    // it.
    QPixmap pixmap;
    if (const std::optional<Picture> picture = store.thumbnail(item))
        pixmap.loadFromData(picture->pngData(), "PNG");
    // Entries under outdated keys are never removed one by one; dropping the whole cache bounds
    // them. The test comes before the insert, so the cache can reach 513 entries, and the next new
    // picture empties it first.
    if (cache.size() > 512)
        cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

void JunkCardContent::clearThumbnailCache()
{
    junkThumbnailCache().clear();
}

JunkCardContent::JunkCardContent(
    const JunkItem &item, JunkStore *store, int width, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    // Must come before the builders: setFixedWidth resizes the widget at once, and most builders
    // read width() to clip their text.
    setFixedWidth(width);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    switch (item.kind) {
    case JunkKind::Image:
        buildPicture(item, store, width);
        break;
    case JunkKind::FileRef:
        buildFile(item);
        break;
    case JunkKind::FileGroup:
        buildGroup(item);
        break;
    case JunkKind::Text:
    case JunkKind::RichText:
        buildText(item);
        break;
    }
}

void JunkCardContent::buildText(const JunkItem &item)
{
    const QColor accent = palette().color(QPalette::Highlight);
    if (const std::optional<QUrl> url = item.linkURL()) {
        const QString address = url->toString();
        // A link gets its own click target and returns early, so clicking it opens the address and
        // not the large view that plain text opens.
        auto *button = new JunkContentClickArea(m_actions.onOpenLink, this);
        button->setObjectName(u"link"_s);
        button->setToolTip(u"Open "_s + address);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(symbolLabel(u"link"_s, 12, accent, button), 0, Qt::AlignTop);
        QFont underlined = font(TextStyle::Callout);
        underlined.setUnderline(true);
        // 18 is the 12-point symbol plus the 6-point gap: a 200-point card leaves 182 for the
        // address. The tooltip carries the address in full when it is clipped here.
        auto *text = textLabel(
            junkContentClip(address, underlined, width() - 18, 3, Qt::ElideMiddle), underlined, accent, button);
        text->setObjectName(u"address"_s);
        row->addWidget(text, 1);
        layout()->addWidget(button);
        return;
    }
    auto *area = new JunkContentClickArea(m_actions.onOpenLarge, this);
    area->setObjectName(u"text"_s);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    const QFont callout = font(TextStyle::Callout);
    auto *text = textLabel(junkContentClip(item.plainText, callout, width(), kTextLines, Qt::ElideRight),
        callout, palette().color(QPalette::WindowText), area);
    text->setObjectName(u"plainText"_s);
    column->addWidget(text);
    layout()->addWidget(area);
}

void JunkCardContent::buildPicture(const JunkItem &item, JunkStore *store, int width)
{
    // A null store counts as having no picture and ends in the row below, which is a plain widget
    // and takes no click.
    const QPixmap pixmap = store ? cachedThumbnail(*store, item) : QPixmap();
    if (pixmap.isNull()) {
        auto *row = new QWidget(this);
        row->setObjectName(u"photoLabel"_s);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(symbolLabel(u"photo"_s, 14, palette().color(QPalette::WindowText), row));
        const QFont callout = font(TextStyle::Callout);
        line->addWidget(textLabel(junkContentClip(item.plainText, callout, width - 20, 1, Qt::ElideRight),
                            callout, palette().color(QPalette::WindowText), row),
            1);
        layout()->addWidget(row);
        return;
    }
    // Fit inside the card's width and 160 points, aspect kept, corners rounded at 6.
    const QSizeF fitted = QSizeF(pixmap.size()).scaled(QSizeF(width, kPictureMaxHeight), Qt::KeepAspectRatio);
    // An 800 by 600 picture in a 240-point card is held by the height and becomes 213 by 160,
    // while a small picture is scaled up to the same bounds. A 4000 by 2 strip would round to a
    // height of 0, so each side is kept at 1 or more.
    const QSize size = fitted.toSize().expandedTo(QSize(1, 1));
    const qreal ratio = devicePixelRatioF();
    // Drawn once into a pixmap of the final size, with the corners cut by the clip path, so the
    // label needs no painting code of its own.
    const QPixmap rounded = PaintedPixmap::draw(size, ratio, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
        painter.setClipPath(clip);
        painter.drawPixmap(QRect(QPoint(0, 0), size), pixmap);
    });
    auto *area = new JunkContentClickArea(m_actions.onOpenLarge, this);
    area->setObjectName(u"picture"_s);
    area->setFixedSize(size);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(area);
    label->setPixmap(rounded);
    column->addWidget(label);
    layout()->addWidget(area);
}

void JunkCardContent::buildFile(const JunkItem &item)
{
    auto *button = new JunkContentClickArea(m_actions.onOpenFile, this);
    button->setObjectName(u"file"_s);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QString path = item.fileRefPath.value_or(QString());
    // With no path there is nothing to look up, which is the case for an offered file not yet
    // received, so the cache's placeholder stands in.
    const QIcon icon = path.isEmpty() ? FileIconCache::shared().placeholder() : FileIconCache::shared().icon(path);
    auto *iconLabel = new QLabel(button);
    iconLabel->setObjectName(u"icon"_s);
    iconLabel->setPixmap(icon.pixmap(QSize(38, 38), devicePixelRatioF()));
    iconLabel->setFixedSize(38, 38);
    row->addWidget(iconLabel);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    // 46 is the 38-point icon plus the 8-point gap, so a 240-point card leaves 194 for the texts.
    const int textWidth = width() - 46;
    const QFont callout = font(TextStyle::Callout);
    auto *name = textLabel(junkContentClip(item.fileRefName.value_or(item.plainText), callout, textWidth, 1,
                                      Qt::ElideMiddle),
        callout, palette().color(QPalette::WindowText), button);
    name->setObjectName(u"name"_s);
    texts->addWidget(name);
    // A known path wins over the hints. Without one, a file id means the file can still be
    // received, and otherwise the line just invites a click.
    const QString under = !path.isEmpty()        ? path
        : item.ruzodaFileID.has_value()          ? u"Click to receive"_s
                                                 : u"Click to open"_s;
    const QFont caption2 = font(TextStyle::Caption2);
    // Two lines at most, the middle giving way: elide to two lines' width, then wrap.
    QString flat = under;
    // Line breaks are removed before clipping, because junkContentClip would give each of them a
    // new line and use up the two there are.
    flat.replace(u'\n', u' ').replace(u'\r', u' ');
    // For a text width of 194 the budget is 2 × 194 − 8 = 380 points. Eliding here is what puts
    // the gap in the middle, since the wrapping call cuts at the end.
    flat = QFontMetrics(caption2).elidedText(flat, Qt::ElideMiddle, 2 * textWidth - 8);
    auto *where = textLabel(junkContentClip(flat, caption2, textWidth, 2, Qt::ElideMiddle), caption2,
        palette().color(QPalette::PlaceholderText), button);
    where->setObjectName(u"path"_s);
    where->setToolTip(under);
    texts->addWidget(where);
    row->addLayout(texts, 1);
    layout()->addWidget(button);
}

void JunkCardContent::buildGroup(const JunkItem &item)
{
    const QList<JunkFile> files = item.files.value_or(QList<JunkFile>());
    // Four files still get rows and five get the summary. An item without a file list counts as
    // empty and yields a stack with no rows.
    if (files.size() > kGroupRowsMax) {
        buildSummary(files);
        return;
    }
    auto *stack = new QWidget(this);
    // buildFileRow looks the stack up by this name, so the name and the stack's place under this
    // widget must be settled before the loop runs.
    stack->setObjectName(u"fileRows"_s);
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    layout()->addWidget(stack);
    for (const JunkFile &file : files)
        buildFileRow(file);
}

void JunkCardContent::buildSummary(const QList<JunkFile> &files)
{
    // A click on the summary copies the whole scrap. The list button inside it takes its own
    // clicks, so opening the list does not copy as well.
    auto *area = new JunkContentClickArea(m_actions.copyFlow, this);
    area->setObjectName(u"summary"_s);
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 3, 3);
    row->setSpacing(10);
    // Two sheets: a faint one behind, moved 3 points right and down.
    auto *stackedIcons = new QWidget(area);
    // 25 is the 22-point symbol plus the 3-point shift. The back sheet is created first because
    // later siblings are stacked on top.
    stackedIcons->setFixedSize(25, 25);
    auto *back = symbolLabel(u"doc.fill"_s, 22, QColor(128, 128, 128, 89), stackedIcons);
    back->move(3, 3);
    symbolLabel(u"doc.on.doc.fill"_s, 22, palette().color(QPalette::Highlight), stackedIcons)->move(0, 0);
    row->addWidget(stackedIcons);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *count = textLabel(QString::number(files.size()) + u" files"_s, font(TextStyle::Callout, true),
        palette().color(QPalette::WindowText), area);
    count->setObjectName(u"count"_s);
    texts->addWidget(count);
    QStringList firstNames;
    // buildGroup sends five files or more here, so three names are always there; the bound keeps a
    // shorter list from being read past its end.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, files.size()); ++i)
        firstNames.append(files.at(i).name);
    const QFont caption2 = font(TextStyle::Caption2);
    auto *names = textLabel(junkContentClip(firstNames.join(u", "_s), caption2, width() - 70, 2, Qt::ElideMiddle),
        caption2, palette().color(QPalette::PlaceholderText), area);
    names->setObjectName(u"names"_s);
    names->setToolTip(firstNames.join(u", "_s));
    texts->addWidget(names);
    row->addLayout(texts, 1);
    row->addSpacing(4);
    auto *list = new QToolButton(area);
    list->setObjectName(u"showList"_s);
    list->setAutoRaise(true);
    list->setIcon(SymbolImage::icon(u"list.bullet.rectangle"_s, palette().color(QPalette::PlaceholderText)));
    list->setToolTip(u"Show the file list"_s);
    connect(list, &QToolButton::clicked, this, [this] {
        if (m_actions.onOpenLarge)
            m_actions.onOpenLarge();
    });
    row->addWidget(list);
    layout()->addWidget(area);
}

void JunkCardContent::buildFileRow(const JunkFile &file)
{
    using Status = JunkCardRules::FileCheck::Status;
    // The disk is checked once, while the row is built; a file moved or deleted later shows that
    // at the next build.
    const JunkCardRules::FileCheck check = JunkCardRules::checkFile(file.path);
    const bool missing = check.status == Status::Missing;
    const QString shown = check.shownPath;
    // Left empty for a missing file, which also takes away the click area's hand cursor. The path
    // is captured by value and is the one the check found, so a moved file opens from its new
    // place.
    std::function<void()> open;
    if (!missing && m_actions.onOpenPath)
        open = [this, shown] { m_actions.onOpenPath(shown); };
    auto *rowArea = new JunkContentClickArea(open, this);
    rowArea->setObjectName(u"fileRow"_s);
    rowArea->setProperty("shownPath", shown);
    rowArea->setProperty("status", int(check.status));
    auto *row = new QHBoxLayout(rowArea);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto *icon = new QLabel(rowArea);
    icon->setObjectName(u"icon"_s);
    icon->setProperty("iconPath", shown);
    icon->setPixmap(fileIcon(shown, 22, missing, this));
    icon->setFixedSize(22, 22);
    row->addWidget(icon);
    const QFont caption = font(TextStyle::Caption);
    // The 90 points held back cover the icon, the gaps, a possible mark and the copy button, so a
    // long name can't push them out of the card.
    auto *name = textLabel(junkContentClip(file.name, caption, width() - 90, 1, Qt::ElideMiddle), caption,
        palette().color(QPalette::WindowText), rowArea);
    name->setObjectName(u"name"_s);
    row->addWidget(name);
    if (check.status == Status::Moved) {
        auto *mark = symbolLabel(u"arrow.turn.up.right"_s, 9, QColor(255, 149, 0), rowArea);
        mark->setObjectName(u"mark"_s);
        mark->setToolTip(u"Moved — now at "_s + shown);
        row->addWidget(mark);
    } else if (missing) {
        auto *mark = symbolLabel(u"exclamationmark.triangle"_s, 9, QColor(255, 59, 48), rowArea);
        mark->setObjectName(u"mark"_s);
        mark->setToolTip(u"Missing — the original is gone"_s);
        row->addWidget(mark);
    }
    row->addStretch(1);
    auto *copy = new QToolButton(rowArea);
    copy->setObjectName(u"copyFile"_s);
    copy->setAutoRaise(true);
    copy->setIcon(SymbolImage::icon(u"doc.on.doc"_s, palette().color(QPalette::PlaceholderText)));
    copy->setIconSize(QSize(11, 11));
    copy->setToolTip(u"Copy this file"_s);
    // Disabled with the same test as the click, so a missing file can be neither opened nor
    // copied.
    copy->setEnabled(!missing);
    connect(copy, &QToolButton::clicked, this, [this, shown] {
        if (m_actions.onCopyPath)
            m_actions.onCopyPath(shown);
    });
    row->addWidget(copy);
    // Requires the stack that buildGroup has already made; the lookup would give null without it.
    findChild<QWidget *>(u"fileRows"_s)->layout()->addWidget(rowArea);
}
