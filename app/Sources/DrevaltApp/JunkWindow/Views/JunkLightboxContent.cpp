/*
 * Builds the body of the lightbox once, in the constructor: the scrap's kind picks one build
 * method, which fills the column layout and records in m_layout which form was made. The
 * file-local widgets serve those methods: a fitted picture, a clickable address, and a file list
 * that creates its rows on demand from the scroll position. Clicks leave through the std::function
 * members of Actions, each tested before the call because it may be unset. Nothing is rebuilt
 * later, so a changed scrap needs a new object.
 */
#include "JunkWindow/Views/JunkLightboxContent.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Foundation/Views/FileIconCache.h"
#include "Junk/JunkStore.h"
#include "JunkWindow/JunkCardRules.h"
#include "JunkWindow/Views/JunkCardContent.h"
#include "JunkWindow/Views/JunkRichDisplay.h"
#include "Platform/Views/ElidedLabel.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

const QColor kMovedOrange(255, 149, 0);
const QColor kMissingRed(255, 59, 48);

QFont lightboxFont(double points, bool bold = false)
{
    QFont font;
    font.setPointSizeF(points);
    if (bold)
        font.setBold(true);
    return font;
}

// The placeholder role stands in as the secondary text colour. It is read once while a widget is
// being built, so a later palette change does not recolour labels that already took it.
QColor secondaryOf(const QWidget &widget)
{
    return widget.palette().color(QPalette::PlaceholderText);
}

// Eliding in the middle keeps both ends of a long path readable, the root and the file name, and
// the tooltip carries the whole text.
ElidedLabel *oneLine(const QString &objectName, const QString &text, const QFont &font, const QColor &colour,
    QWidget *parent)
{
    auto *label = new ElidedLabel(Qt::ElideMiddle, parent);
    label->setObjectName(objectName);
    label->setFont(font);
    // Inside the list's viewport a label takes the text role of its base background.
    QPalette tint = label->palette();
    tint.setColor(QPalette::WindowText, colour);
    tint.setColor(QPalette::Text, colour);
    label->setPalette(tint);
    label->setFullText(text);
    label->setToolTip(text);
    label->setMinimumWidth(40);
    // Ignored makes the layout disregard the text's own width, so a long path is shortened instead
    // of widening the window. The minimum of 40 stops the label from collapsing to nothing.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

// A picture scaled to fit, aspect kept, inside a padding.
class FittedPicture final : public QWidget
{
public:
    FittedPicture(QPixmap pixmap, QWidget *parent)
        : QWidget(parent)
        , m_pixmap(std::move(pixmap))
    {
        setObjectName(u"picture"_s);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override
    {
        return { 200, 200 };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Once the widget is 32 pixels or less in either direction the padding leaves no room, and
        // nothing is painted.
        const QRectF room = QRectF(rect()).adjusted(16, 16, -16, -16);
        if (room.isEmpty() || m_pixmap.isNull())
            return;
        // Small pictures are enlarged as well as large ones reduced. In a 432x332 widget the room
        // is 400x300, so an 800x400 picture becomes 400x200 and is drawn from (16, 66).
        const QSizeF fitted = QSizeF(m_pixmap.size()).scaled(room.size(), Qt::KeepAspectRatio);
        const QRectF target(room.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
    }

private:
    QPixmap m_pixmap;
};

// A label that reports a click, for the link's address.
class ClickableLabel final : public QLabel
{
public:
    ClickableLabel(std::function<void()> onClick, QWidget *parent)
        : QLabel(parent)
        , m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The click counts on release, and only with the pointer still inside, so a user can press,
    // drag away and let go without opening the link.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// The files of a group, one row each, made only when the row scrolls into view: each row
// looks at the disk and asks for an icon.
class LazyFileList final : public QAbstractScrollArea
{
public:
    LazyFileList(QList<JunkFile> files, JunkLightboxContent::Actions actions, QWidget *parent)
        : QAbstractScrollArea(parent)
        , m_files(std::move(files))
        , m_actions(std::move(actions))
    {
        setObjectName(u"fileList"_s);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Neither the area nor its viewport paints a background, so whatever lies behind the list
        // shows between the texts.
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        placeRows();
    }
    // The deltas are ignored: placeRows() works out absolute positions from the scroll bar's
    // value, so no rounding or missed step can build up.
    void scrollContentsBy(int, int) override
    {
        placeRows();
    }

private:
    // Brings the scroll bar, the set of built rows and their positions in line with the current
    // size and offset. With 100 files at 48 pixels, a 480 pixel viewport and offset 100, the range
    // ends at 4320, rows 2 to 12 are shown, and row 2 sits at y = -4.
    void placeRows()
    {
        const int rowHeight = JunkLightboxContent::kFileRowHeight;
        const int total = int(m_files.size()) * rowHeight;
        // The range must be set before the value is read, because a smaller range can pull the
        // value down. That change can re-enter this method through scrollContentsBy(), which is
        // harmless since each pass recomputes everything.
        verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(rowHeight / 2);
        const int top = verticalScrollBar()->value();
        const int first = top / rowHeight;
        // With no files this gives -1, below first, so the loop that builds rows does not run.
        // When the viewport ends exactly on a row boundary, one row just below the edge is built
        // too.
        const int last = std::min<int>(int(m_files.size()) - 1, (top + viewport()->height()) / rowHeight);
        // Rows scrolled out of view are hidden, not deleted. No entry is null here, because the
        // loop below fills each slot in the same pass that creates it.
        for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
            it.value()->setVisible(it.key() >= first && it.key() <= last);
        for (int i = first; i <= last; ++i) {
            // operator[] inserts a null pointer for a new index, which marks the row as not built
            // yet. buildRow() must not touch m_rows, as an insertion could invalidate this
            // reference.
            QWidget *&row = m_rows[i];
            if (!row)
                row = buildRow(m_files.at(i));
            row->setGeometry(0, i * rowHeight - top, viewport()->width(), rowHeight);
            row->show();
        }
    }

    // Checks the file on disk once, at build time. The row is then kept, so its state line, badge
    // and enabled buttons show what was true when it first came into view.
    QWidget *buildRow(const JunkFile &file)
    {
        using Status = JunkCardRules::FileCheck::Status;
        const JunkCardRules::FileCheck check = JunkCardRules::checkFile(file.path);
        const bool missing = check.status == Status::Missing;
        // Everything the row acts on uses the path from the check rather than the stored one, so a
        // moved file opens, reveals and copies from its new place.
        const QString working = check.shownPath;
        auto *row = new DividedRow(viewport());
        row->setObjectName(u"fileRow"_s);
        row->setProperty("workingPath", working);
        row->setProperty("status", int(check.status));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(10);
        auto *icon = new QLabel(row);
        icon->setObjectName(u"icon"_s);
        icon->setProperty("iconPath", working);
        icon->setPixmap(JunkCardContent::fileIcon(working, 30, missing, this));
        icon->setProperty("opacity", missing ? 0.4 : 1.0);
        icon->setFixedSize(30, 30);
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(oneLine(u"name"_s, file.name, lightboxFont(12), palette().color(QPalette::WindowText), row));
        const QFont caption2 = lightboxFont(9);
        // A moved file shows its new path, a present one the path stored with the scrap, and a
        // missing one no path at all.
        switch (check.status) {
        case Status::Moved:
            texts->addWidget(oneLine(u"state"_s, u"Moved → "_s + working, caption2, kMovedOrange, row));
            break;
        case Status::Missing:
            texts->addWidget(oneLine(u"state"_s, u"Missing — the original is gone"_s, caption2, kMissingRed, row));
            break;
        case Status::Present:
            texts->addWidget(oneLine(u"state"_s, file.path, caption2, secondaryOf(*this), row));
            break;
        }
        // The stretch gives the texts all spare width. Their labels ask for none themselves, so
        // the badge and buttons keep their place at the right edge.
        line->addLayout(texts, 1);
        line->addSpacing(8);
        if (check.status == Status::Moved) {
            auto *badge = new QLabel(u"Moved"_s, row);
            badge->setObjectName(u"movedBadge"_s);
            QFont semibold = caption2;
            semibold.setWeight(QFont::DemiBold);
            badge->setFont(semibold);
            badge->setStyleSheet(u"QLabel { color: rgb(255,149,0); background: rgba(255,149,0,38); "
                                 "border-radius: 7px; padding: 2px 6px; }"_s);
            line->addWidget(badge);
        }
        // Each entry pairs a symbol with its action. The symbol's name doubles as the button's
        // object name, so changing it also changes how the button is found by name.
        const struct {
            const char *symbol;
            QString tip;
            std::function<void(const QString &)> action;
        } buttons[] = {
            { "arrow.up.forward.app", u"Open"_s, m_actions.onOpenPath },
            { "folder", u"Show in Finder"_s, m_actions.onRevealPath },
            { "doc.on.doc", u"Copy this file"_s, m_actions.onCopyPath },
        };
        for (const auto &spec : buttons) {
            auto *button = new QToolButton(row);
            button->setObjectName(QString::fromLatin1(spec.symbol));
            button->setAutoRaise(true);
            button->setIcon(SymbolImage::icon(QString::fromLatin1(spec.symbol), secondaryOf(*this)));
            button->setIconSize(QSize(14, 14));
            button->setToolTip(spec.tip);
            button->setEnabled(!missing);
            // The action and the path are captured by value, since the array ends with this
            // function while the button lives on. The row is the context object, so the connection
            // ends with it.
            connect(button, &QToolButton::clicked, row, [action = spec.action, working] {
                if (action)
                    action(working);
            });
            line->addWidget(button);
        }
        return row;
    }

    // A row with the list's divider along its bottom edge.
    class DividedRow final : public QWidget
    {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            QColor rule = palette().color(QPalette::PlaceholderText);
            rule.setAlphaF(0.25);
            // The rule is painted inside the row's own last pixel line, so it adds nothing to the
            // fixed row height that placeRows() counts on.
            painter.fillRect(QRect(0, height() - 1, width(), 1), rule);
        }
    };

    QList<JunkFile> m_files;
    JunkLightboxContent::Actions m_actions;
    // Rows built so far, keyed by their index in m_files. The indexes stay valid because m_files
    // does not change after construction. The widgets belong to the viewport, not to this hash.
    QHash<int, QWidget *> m_rows;
};

QFrame *horizontalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The store is used only during construction, to load an image, and may be null. The item is
// copied, so the caller's object need not outlive the call.
JunkLightboxContent::JunkLightboxContent(const JunkItem &item, JunkStore *store, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_actions(std::move(actions))
{
    setObjectName(u"lightboxContent"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // This has to be created before any build method runs: they cast the widget's layout to
    // QVBoxLayout without a check.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A kind with no case here would leave the column empty and layout() at its default of
    // PlainText.
    switch (item.kind) {
    case JunkKind::Text:
        // Text that yields a link gets the link view. buildLink() relies on this test and reads
        // the URL without repeating it.
        if (item.linkURL())
            buildLink();
        else
            buildPlainText();
        break;
    case JunkKind::RichText:
        buildRichText();
        break;
    case JunkKind::Image:
        buildImage(store);
        break;
    case JunkKind::FileRef:
        buildSingleFile();
        break;
    case JunkKind::FileGroup:
        buildFileList();
        break;
    }
}

// This hides QWidget::layout(), which is why the build methods spell out QWidget::layout() when
// they need the real layout object.
JunkLightboxContent::Layout JunkLightboxContent::layout() const
{
    return m_layout;
}

const JunkItem &JunkLightboxContent::item() const
{
    return m_item;
}

void JunkLightboxContent::buildPlainText()
{
    m_layout = Layout::PlainText;
    auto *text = new QPlainTextEdit(this);
    text->setObjectName(u"plainText"_s);
    text->setReadOnly(true);
    // Set after setReadOnly(), which chooses interaction flags of its own and would otherwise drop
    // selection by keyboard.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the wrapping width the same whether or not the text
    // overflows.
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setFont(lightboxFont(13));
    text->viewport()->setAutoFillBackground(false);
    QPalette clear = text->palette();
    // Clearing the base colour goes with turning off the viewport's fill, so the text lies
    // directly on the lightbox's background.
    clear.setColor(QPalette::Base, Qt::transparent);
    text->setPalette(clear);
    text->document()->setDocumentMargin(20);
    text->setPlainText(m_item.plainText);
    QVBoxLayout *column = static_cast<QVBoxLayout *>(QWidget::layout());
    column->addWidget(text);
}

void JunkLightboxContent::buildLink()
{
    m_layout = Layout::Link;
    const QString address = m_item.linkURL()->toString(QUrl::FullyEncoded);
    const QColor accent = palette().color(QPalette::Highlight);
    auto *column = static_cast<QVBoxLayout *>(QWidget::layout());
    auto *box = new QWidget(this);
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(24, 24, 24, 24);
    inner->setSpacing(14);
    inner->addWidget(JunkCardContent::symbolLabel(u"link.circle.fill"_s, 64, accent, box), 0, Qt::AlignHCenter);
    // The label and the button below run the same action. The label holds its own copy and tests
    // it for being unset.
    auto *link = new ClickableLabel(m_actions.onOpenLink, box);
    link->setObjectName(u"address"_s);
    // With automatic detection, an address that looks like markup could be rendered instead of
    // shown literally.
    link->setTextFormat(Qt::PlainText);
    link->setText(address);
    link->setWordWrap(true);
    link->setAlignment(Qt::AlignHCenter);
    QFont underlined = lightboxFont(15);
    underlined.setUnderline(true);
    link->setFont(underlined);
    QPalette tint = link->palette();
    tint.setColor(QPalette::WindowText, accent);
    link->setPalette(tint);
    link->setToolTip(u"Open in your browser"_s);
    inner->addWidget(link);
    auto *open = new QPushButton(SymbolImage::icon(u"safari"_s, palette().color(QPalette::ButtonText)),
        u"Open link"_s, box);
    open->setObjectName(u"openLink"_s);
    open->setMinimumHeight(32);
    connect(open, &QPushButton::clicked, this, [this] {
        if (m_actions.onOpenLink)
            m_actions.onOpenLink();
    });
    inner->addWidget(open, 0, Qt::AlignHCenter);
    // Equal stretches above and below keep the box in the vertical middle at any height.
    column->addStretch(1);
    column->addWidget(box);
    column->addStretch(1);
}

void JunkLightboxContent::buildRichText()
{
    m_layout = Layout::RichText;
    auto *column = static_cast<QVBoxLayout *>(QWidget::layout());
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(new JunkRichDisplay(m_item, this));
}

// A null store, a scrap with no stored image and data that does not decode as PNG all leave the
// pixmap null, and so lead to the same notice. m_layout tells callers which of the two outcomes
// happened.
void JunkLightboxContent::buildImage(JunkStore *store)
{
    auto *column = static_cast<QVBoxLayout *>(QWidget::layout());
    QPixmap pixmap;
    if (store) {
        if (const std::optional<Picture> picture = store->image(m_item))
            pixmap.loadFromData(picture->pngData(), "PNG");
    }
    if (!pixmap.isNull()) {
        m_layout = Layout::Image;
        column->addWidget(new FittedPicture(pixmap, this));
        return;
    }
    m_layout = Layout::ImageUnavailable;
    auto *label = new QWidget(this);
    label->setObjectName(u"imageUnavailable"_s);
    auto *row = new QHBoxLayout(label);
    row->setSpacing(6);
    row->addWidget(JunkCardContent::symbolLabel(u"photo"_s, 16, secondaryOf(*this), label));
    row->addWidget(JunkCardContent::textLabel(u"Image unavailable"_s, lightboxFont(13), secondaryOf(*this), label));
    column->addStretch(1);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void JunkLightboxContent::buildSingleFile()
{
    m_layout = Layout::SingleFile;
    auto *column = static_cast<QVBoxLayout *>(QWidget::layout());
    // A file scrap may have no path yet. It then gets the placeholder icon and an empty path line,
    // and the cache is not asked about an empty path.
    const QString path = m_item.fileRefPath.value_or(QString());
    const QIcon icon = path.isEmpty() ? FileIconCache::shared().placeholder() : FileIconCache::shared().icon(path);
    auto *iconLabel = new QLabel(this);
    iconLabel->setObjectName(u"icon"_s);
    iconLabel->setProperty("iconPath", path);
    // Passing the device pixel ratio yields enough pixels for a sharp icon on a dense screen: at a
    // ratio of 2, up to 224x224 pixels for the 112 point square.
    iconLabel->setPixmap(icon.pixmap(QSize(112, 112), devicePixelRatioF()));
    iconLabel->setFixedSize(112, 112);
    iconLabel->setAlignment(Qt::AlignCenter);
    // The scrap's plain text serves as the name when no file name was recorded.
    auto *name = oneLine(
        u"name"_s, m_item.fileRefName.value_or(m_item.plainText), lightboxFont(15), palette().color(QPalette::WindowText), this);
    name->setAlignment(Qt::AlignHCenter);
    auto *where = JunkCardContent::textLabel(path, lightboxFont(12), secondaryOf(*this), this);
    where->setObjectName(u"path"_s);
    where->setWordWrap(true);
    where->setAlignment(Qt::AlignHCenter);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->setContentsMargins(24, 0, 24, 0);
    auto *open = new QPushButton(SymbolImage::icon(u"arrow.up.forward.app"_s, palette().color(QPalette::ButtonText)),
        u"Open"_s, this);
    open->setObjectName(u"openFile"_s);
    // The action takes no path: whoever supplied it knows the scrap and decides what opening means
    // when the path is absent.
    connect(open, &QPushButton::clicked, this, [this] {
        if (m_actions.onOpenFile)
            m_actions.onOpenFile();
    });
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(iconLabel, 0, Qt::AlignHCenter);
    column->addWidget(name);
    column->addWidget(where);
    column->addWidget(open, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void JunkLightboxContent::buildFileList()
{
    m_layout = Layout::FileList;
    auto *column = static_cast<QVBoxLayout *>(QWidget::layout());
    // A group without a file list is treated as an empty one, giving a count of 0 and a list with
    // no rows.
    const QList<JunkFile> files = m_item.files.value_or(QList<JunkFile>());
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    auto *count = JunkCardContent::textLabel(QString::number(files.size()) + u" files"_s, lightboxFont(13, true),
        palette().color(QPalette::WindowText), header);
    count->setObjectName(u"fileCount"_s);
    row->addWidget(count);
    row->addStretch(1);
    auto *copyAll = new QPushButton(
        SymbolImage::icon(u"doc.on.doc.fill"_s, palette().color(QPalette::ButtonText)), u"Copy all"_s, header);
    copyAll->setObjectName(u"copyAll"_s);
    copyAll->setMinimumHeight(32);
    connect(copyAll, &QPushButton::clicked, this, [this] {
        if (m_actions.onCopy)
            m_actions.onCopy();
    });
    row->addWidget(copyAll);
    column->addWidget(header);
    column->addWidget(horizontalDivider(this));
    // The list gets its own copy of the actions for its row buttons, and the stretch of 1 hands it
    // all height left under the header and divider.
    column->addWidget(new LazyFileList(files, m_actions, this), 1);
}
