/*
 * Turns parsed Markdown blocks into a column of child widgets. setMarkdown parses and hands over
 * to setBlocks, which throws away the old widgets and asks blockView for one widget per block.
 * Headings are registered by anchor along the way, so headingWidget answers for the current
 * document only. Inline text goes through inlineLabel, which routes clicked links to followLink
 * and from there to the host's action or Workspace. The small painted widgets at the top read the
 * palette when they paint, not when they are made.
 */
#include "Engagement/Views/MarkdownView.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>

#include "Engagement/Views/InlineMarkdown.h"
#include "Platform/PlatformPaths.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kBodySize = 13;
constexpr int kCaptionSize = 10;
constexpr int kCodeSize = 12;

// Starts from the application's font rather than a widget's, so it also serves the static font
// functions, which have no widget to ask.
QFont markdownFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The semantic colours, from the palette in use so light and dark both follow.
QColor controlBackground(const QPalette &palette, double opacity = 1)
{
    QColor colour = palette.color(QPalette::Base);
    colour.setAlphaF(float(opacity));
    return colour;
}

// A tenth of the text colour gives a faint dark line on a light theme and a faint light one on a
// dark theme.
QColor separatorColour(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.1f);
    return colour;
}

QPainterPath roundedPath(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// For text that is not to be interpreted: anything that looks like HTML in a heading or an alt
// text is shown as it stands.
QLabel *literalLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

void setSecondary(QWidget *widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

// Puts the margins in an outer box. Set on a panel itself, they would lie inside its painted
// background instead of around it.
QWidget *padded(QWidget *inner, const QMargins &margins, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    inner->setParent(box);
    layout->addWidget(inner);
    return box;
}

// A rounded panel in the control-background colour at an opacity, its children clipped to it.
class RoundedPanel final : public QWidget
{
public:
    RoundedPanel(double radius, double opacity, QWidget *parent)
        : QWidget(parent)
        , m_radius(radius)
        , m_opacity(opacity)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedPath(rect(), m_radius), controlBackground(palette(), m_opacity));
    }
    void resizeEvent(QResizeEvent *) override
    {
        // Painting rounds only the panel's own fill; the mask also cuts off children at the
        // corners, such as the header row's background. It is made from the current size, so each
        // resize has to renew it.
        setMask(QRegion(roundedPath(rect(), m_radius).toFillPolygon().toPolygon()));
    }

private:
    double m_radius;
    double m_opacity;
};

// A thin line in the separator colour, light or dark.
class Divider final : public QWidget
{
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), separatorColour(palette())); }
};

// A table row's own background, the header's being the control background at 60 %.
class TableRow final : public QWidget
{
public:
    TableRow(bool header, QWidget *parent)
        : QWidget(parent)
        , m_header(header)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Body rows paint nothing, so the table panel's own colour shows through them.
        if (m_header)
            QPainter(this).fillRect(rect(), controlBackground(palette(), 0.6));
    }

private:
    bool m_header;
};

// A picture scaled to the column width, aspect kept, in a rounded outline.
class PictureView final : public QWidget
{
public:
    PictureView(QImage image, QWidget *parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The product is taken in 64 bits so that a large width times a large height cannot
        // overflow. Multiplying first keeps the precision: at width 400 an 800 by 600 picture
        // gives 300. The inner bound prevents division by zero, the outer one a height of 0.
        return std::max(1, int(qint64(width) * m_image.height() / std::max(1, m_image.width())));
    }
    // The picture's own size is only the preference; the layout may make it narrower or wider, and
    // heightForWidth then follows.
    QSize sizeHint() const override { return m_image.size(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF scaled = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
        const QRectF box(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        const QPainterPath path = roundedPath(box, 8);
        painter.setClipPath(path);
        painter.drawImage(box, m_image);
        // Half of the outline falls outside the path, so clipping has to end before it is drawn or
        // that half would be cut away.
        painter.setClipping(false);
        painter.setPen(QPen(separatorColour(palette()), 0.5));
        painter.drawPath(path);
    }

private:
    QImage m_image;
};

} // namespace

MarkdownView::MarkdownView(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
}

void MarkdownView::setMarkdown(const QString &text)
{
    setBlocks(parseMarkdown(text));
}

// Replaces the whole document. The old widgets are deleted at once, so pointers obtained earlier
// from headingWidget are no longer valid after this call.
void MarkdownView::setBlocks(const QList<MarkdownBlock> &blocks)
{
    m_blocks = blocks;
    // The map holds plain pointers to labels about to be deleted; blockView fills it again for the
    // new blocks.
    m_headings.clear();
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Deleting a layout item does not delete its widget, so both are released. The stretch at the
    // end has no widget, and deleting null does nothing.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const MarkdownBlock &block : m_blocks)
        column->addWidget(blockView(block));
    // Takes up spare height so the blocks stay together at the top instead of spreading apart.
    column->addStretch(1);
}

QString MarkdownView::shownText() const
{
    // The search goes through all nested labels, so list markers and table cells each add an entry
    // of their own. Rich text is converted back to plain text first; labels without text, such as
    // the placeholder's symbol, are skipped.
    QStringList lines;
    for (const QLabel *label : findChildren<QLabel *>()) {
        const QString text = label->textFormat() == Qt::RichText
            ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
            : label->text();
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines.join(u'\n');
}

QWidget *MarkdownView::headingWidget(const QString &anchor) const
{
    const QList<QWidget *> found = m_headings.values(anchor);
    // values() lists the latest insertion first; the first heading in the document wins.
    return found.isEmpty() ? nullptr : found.last();
}

QFont MarkdownView::textFont(int pixelSize, QFont::Weight weight)
{
    return markdownFont(pixelSize, weight);
}

QFont MarkdownView::headingFont(int level)
{
    // Level 4 and deeper share the body's size of 13 and stand out by weight alone.
    const int size = level == 1 ? 24 : level == 2 ? 19 : level == 3 ? 15 : 13;
    return markdownFont(size, QFont::DemiBold);
}

// Makes the widget for one block by trying each kind in turn. Anything with a background is
// wrapped by padded to get its outer space, while headings and paragraphs carry theirs as label
// margins.
QWidget *MarkdownView::blockView(const MarkdownBlock &block)
{
    if (const auto *heading = block.as<MarkdownHeading>()) {
        QLabel *label = literalLabel(heading->text, headingFont(heading->level), this);
        label->setObjectName(u"heading"_s);
        label->setProperty("anchor", heading->anchor);
        label->setContentsMargins(0, heading->level == 1 ? 18 : heading->level == 2 ? 14 : 8, 0, 4);
        // Repeated anchors are all kept, and headingWidget picks among them.
        m_headings.insert(heading->anchor, label);
        return label;
    }
    if (const auto *paragraph = block.as<MarkdownParagraph>()) {
        QWidget *label = inlineLabel(paragraph->text, markdownFont(kBodySize), this);
        label->setObjectName(u"paragraph"_s);
        label->setContentsMargins(0, 1, 0, 1);
        return label;
    }
    if (const auto *list = block.as<MarkdownBulletList>())
        return listView(list->items, false);
    if (const auto *list = block.as<MarkdownNumberedList>())
        return listView(list->items, true);
    if (const auto *code = block.as<MarkdownCodeBlock>()) {
        auto *panel = new RoundedPanel(6, 1, this);
        // Code lines are not wrapped, and the scroll area keeps a long one from forcing the whole
        // column wider.
        auto *scroll = new QScrollArea(panel);
        scroll->setObjectName(u"codeScroll"_s);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        // Made without a parent because setWidget below takes ownership of it.
        auto *text = new QLabel(code->code);
        text->setObjectName(u"code"_s);
        text->setTextFormat(Qt::PlainText);
        QFont font = monospacedFont();
        font.setPixelSize(kCodeSize);
        text->setFont(font);
        text->setContentsMargins(10, 10, 10, 10);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The scroll area does not resize its widget here, so the label has to have the full size
        // of its text, longest line included.
        text->adjustSize();
        scroll->setWidget(text);
        // The area fills its widget's background by default; the rounded panel behind shows instead.
        text->setAutoFillBackground(false);
        // With the vertical scroll bar off, the area must be as tall as the text; the hint already
        // includes the label's margins of 10 above and below.
        scroll->setFixedHeight(text->sizeHint().height());
        auto *inside = new QVBoxLayout(panel);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(scroll);
        return padded(panel, QMargins(0, 4, 0, 4), this);
    }
    if (const auto *table = block.as<MarkdownTable>()) {
        auto *panel = new RoundedPanel(6, 1, this);
        panel->setObjectName(u"table"_s);
        auto *stack = new QVBoxLayout(panel);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        // Each row has a layout of its own. Columns line up because cells share the width equally,
        // three cells in 300 pixels getting 100 each, which holds between rows with the same
        // number of cells.
        const auto addRow = [&](const QStringList &cells, bool header) {
            auto *row = new TableRow(header, panel);
            row->setObjectName(header ? u"tableHeader"_s : u"tableRow"_s);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(0);
            for (const QString &cell : cells) {
                QFont font = markdownFont(kCaptionSize, header ? QFont::Bold : QFont::Normal);
                QWidget *label = inlineLabel(cell, font, row);
                label->setObjectName(u"tableCell"_s);
                label->setContentsMargins(8, 6, 8, 6);
                // Ignored width: the row's width is shared evenly whatever each cell holds.
                label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                if (!header)
                    setSecondary(label);
                line->addWidget(label, 1);
            }
            stack->addWidget(row);
        };
        addRow(table->headers, true);
        for (const QStringList &cells : table->rows) {
            // The line goes before each body row, so there is one under the header and none after
            // the last row.
            stack->addWidget(new Divider(panel));
            addRow(cells, false);
        }
        return padded(panel, QMargins(0, 4, 0, 4), this);
    }
    if (block.as<MarkdownRule>()) {
        auto *divider = new Divider(this);
        divider->setObjectName(u"rule"_s);
        return padded(divider, QMargins(0, 8, 0, 8), this);
    }
    // A block that gets this far has to be an image, as the pointer is used without a test; a new
    // kind of block needs its own branch above.
    const auto *image = block.as<MarkdownImage>();
    QImage picture;
    // A path that resolves to no file and a file that cannot be decoded both leave the picture
    // null and end in the placeholder below.
    if (const std::optional<QString> file = resolveImagePath(image->path)) {
        // Qt's reader refuses an image past its allocation limit, so a hostile header cannot exhaust memory.
        QImageReader reader(*file);
        picture = reader.read();
    }
    // Shared by the caption under a picture and the text of the placeholder.
    const QFont caption = [] {
        QFont font = markdownFont(kCaptionSize);
        font.setItalic(true);
        return font;
    }();
    if (!picture.isNull()) {
        auto *box = new QWidget(this);
        box->setObjectName(u"picture"_s);
        auto *stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 8, 0, 8);
        stack->setSpacing(4);
        stack->addWidget(new PictureView(std::move(picture), box));
        if (!image->alt.isEmpty()) {
            QLabel *alt = literalLabel(image->alt, caption, box);
            setSecondary(alt);
            stack->addWidget(alt);
        }
        return box;
    }
    // Stands in for a picture that could not be read. The panel is half transparent, which sets it
    // apart from code blocks and tables.
    auto *panel = new RoundedPanel(6, 0.5, this);
    panel->setObjectName(u"imagePlaceholder"_s);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto *symbol = new QLabel(panel);
    symbol->setPixmap(SymbolImage::pixmap(u"photo"_s, QSize(16, 16), palette().color(QPalette::PlaceholderText),
        devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    // Alt text is preferred to the path: alt "Chart" gives "(Chart)", while no alt and the path
    // "a.png" give "(image: a.png)".
    QLabel *text = literalLabel(
        image->alt.isEmpty() ? u"(image: "_s + image->path + u')' : u'(' + image->alt + u')', caption, panel);
    text->setObjectName(u"placeholderText"_s);
    setSecondary(text);
    row->addWidget(text, 1, Qt::AlignVCenter);
    return padded(panel, QMargins(0, 4, 0, 4), this);
}

// Lays out each item as a marker beside its text, both children of one box. The rows are bare
// layouts, which the stack takes over.
QWidget *MarkdownView::listView(const QStringList &items, bool numbered)
{
    auto *box = new QWidget(this);
    box->setObjectName(numbered ? u"numberedList"_s : u"bulletList"_s);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(4, 2, 0, 2);
    stack->setSpacing(4);
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // The number comes from the item's position, so the list starts at 1.
        QLabel *marker = literalLabel(numbered ? QString::number(i + 1) + u'.' : u"•"_s, font(), box);
        marker->setObjectName(u"marker"_s);
        marker->setWordWrap(false);
        // A fixed width makes the item texts start at the same place. Right alignment lines up the
        // full stops of "9." and "10.".
        marker->setFixedWidth(numbered ? 18 : 10);
        marker->setAlignment((numbered ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        setSecondary(marker);
        row->addWidget(marker, 0, Qt::AlignTop);
        // Without a font of its own the item text inherits the view's, which is the one the marker
        // is given too.
        row->addWidget(inlineLabel(items[i], std::nullopt, box), 1);
        stack->addLayout(row);
    }
    return box;
}

// Turns inline Markdown into a wrapping rich-text label. Passing no font leaves the inherited one
// in place.
QWidget *MarkdownView::inlineLabel(const QString &markdown, const std::optional<QFont> &font, QWidget *parent)
{
    auto *label = new QLabel(inlineTextHtml(inlineMarkdownText(markdown)), parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Qt must not open links itself, or the host's link action would be bypassed.
    label->setOpenExternalLinks(false);
    if (font)
        label->setFont(*font);
    connect(label, &QLabel::linkActivated, this, &MarkdownView::followLink);
    return label;
}

void MarkdownView::followLink(const QString &link)
{
    const QUrl url(link);
    // A host's action replaces the default entirely. Without one, Workspace receives the link
    // exactly as written, not the parsed address.
    if (m_linkAction)
        m_linkAction(url);
    else
        Workspace::shared().open(link);
}

std::optional<QString> resolveImagePath(const QString &path)
{
    // Never fetched: a web address names no file under the resources.
    const QString file = path.startsWith(u'/') ? path : PlatformPaths::resourcesPath() + u'/' + path;
    // isFile also turns away directories and paths that do not exist, so callers get either an
    // existing file or nothing. A relative path such as "pics/a.png" is looked up below the
    // resources directory.
    if (path.isEmpty() || !QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}
