/*
 * Shows a bundled Markdown manual next to a clickable list of its upper headings. Showing the
 * window loads and parses the file, then rebuilds both columns from m_toc and m_blocks, or shows
 * an error in the detail column when m_loadError is set. Clicks in the list and links inside the
 * document meet in selectAnchor, and setSelectedAnchor then marks the row and queues the scroll.
 * When the hidden window is released the parsed document and its widgets are dropped, and the next
 * show loads them again.
 */
#include "Engagement/Views/HelpWindowView.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "Assistant/KnowledgeText.h"
#include "Engagement/Views/MarkdownView.h"
#include "Foundation/Views/WrappedLabel.h"
#include "Platform/PlatformPaths.h"
#include "Platform/Views/HiddenWindowRelease.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"

using namespace Qt::StringLiterals;

namespace
{

// One contents entry: the whole padded row takes the click, and the selected one sits on a
// rounded wash of the accent colour.
class HelpContentsRow final : public QAbstractButton
{
public:
    HelpContentsRow(const HelpWindowView::TocEntry &entry, QWidget *parent)
        : QAbstractButton(parent)
        , m_anchor(entry.anchor)
    {
        setObjectName(u"contentsRow"_s);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setSpacing(0);
        // Each level below the first moves in by 10 pixels: level 1 starts at 10, level 2 at 20.
        row->setContentsMargins(10 + 10 * qMax(0, entry.level - 1), 5, 10, 5);
        auto *title = new QLabel(entry.title, this);
        title->setObjectName(u"contentsTitle"_s);
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setFont(entry.level == 1 ? MarkdownView::textFont(13, QFont::DemiBold) : MarkdownView::textFont(12, QFont::Normal));
        title->setForegroundRole(QPalette::WindowText);
        // Room for two lines; a longer wrapped title is cut off.
        title->setMaximumHeight(2 * title->fontMetrics().lineSpacing());
        // Lets the mouse through to the button, so that a click on the title counts as a click on
        // the row.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(title, 1);
        // Not drawn, as paintEvent is replaced and the label shows the title. It gives the button
        // its text for accessibility.
        setText(entry.title);
    }

    const QString &anchor() const { return m_anchor; }

    void setSelected(bool selected)
    {
        if (m_selected == selected)
            return;
        m_selected = selected;
        setProperty("selected", selected);
        update();
    }

    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_selected)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor wash = palette().color(QPalette::Highlight);
        wash.setAlphaF(0.2f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(path, wash);
    }

private:
    QString m_anchor;
    bool m_selected = false;
};

} // namespace

HelpWindowView::HelpWindowView(QString name, std::optional<QString> subdirectory, QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_subdirectory(std::move(subdirectory))
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    auto *sidebar = new QWidget(split);
    sidebar->setObjectName(u"contentsSidebar"_s);
    sidebar->setBackgroundRole(QPalette::Window);
    sidebar->setAutoFillBackground(true);
    sidebar->setMinimumWidth(220);
    sidebar->setMaximumWidth(320);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(sidebar);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 12);
    auto *book = new QLabel(header);
    book->setObjectName(u"contentsSymbol"_s);
    book->setPixmap(SymbolImage::pixmap(u"book.closed"_s, QSize(16, 16), palette().color(QPalette::WindowText),
        devicePixelRatioF()));
    headerRow->addWidget(book);
    auto *heading = new QLabel(u"Contents"_s, header);
    heading->setFont(MarkdownView::textFont(13, QFont::DemiBold));
    headerRow->addWidget(heading);
    headerRow->addStretch(1);
    column->addWidget(header);

    auto *divider = new QFrame(sidebar);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto *contentsScroll = new QScrollArea(sidebar);
    contentsScroll->setObjectName(u"contentsScroll"_s);
    contentsScroll->setFrameShape(QFrame::NoFrame);
    contentsScroll->setWidgetResizable(true);
    contentsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    contentsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *contents = new QWidget(contentsScroll);
    contents->setBackgroundRole(QPalette::Window);
    m_contentsList = new QVBoxLayout(contents);
    m_contentsList->setContentsMargins(6, 6, 6, 6);
    m_contentsList->setSpacing(1);
    // This stretch stays the last item of the list and keeps the rows at the top; rebuildContents
    // relies on it.
    m_contentsList->addStretch(1);
    contentsScroll->setWidget(contents);
    column->addWidget(contentsScroll, 1);

    m_detail = new QScrollArea(split);
    m_detail->setObjectName(u"documentScroll"_s);
    m_detail->setFrameShape(QFrame::NoFrame);
    m_detail->setWidgetResizable(true);
    m_detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_detail->setMinimumWidth(480);

    split->addWidget(sidebar);
    split->addWidget(m_detail);
    // Extra width goes to the document, while the sidebar stays within its limits.
    split->setStretchFactor(1, 1);
    split->setSizes({ 240, 660 });
    // Gives the scroll area an empty document before the first load.
    rebuildDetail();
    HiddenWindowRelease::whenReleased(this, [this] { releaseDocument(); });
}

// takeWidget hands the body over to the caller, so it has to be deleted here. m_document and
// m_errorLabel pointed into that body and are cleared with it. The selected anchor is kept, and
// the next load compares it with the manual's first heading.
void HelpWindowView::releaseDocument()
{
    m_blocks = {};
    m_toc = {};
    rebuildContents();
    delete m_detail->takeWidget();
    m_document = nullptr;
    m_errorLabel = nullptr;
}

void HelpWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the taskbar is not shown anew.
    if (!event->spontaneous())
        loadManual();
}

// For the name "Guide" and the subdirectory "help" this begins "Guide.md not bundled (subdir:
// help)".
QString HelpWindowView::notFoundText() const
{
    QString text = m_name + u".md not bundled"_s;
    if (m_subdirectory)
        text += u" (subdir: "_s + *m_subdirectory + u')';
    return text + u". Rebuild the app from app/build.sh."_s;
}

void HelpWindowView::loadManual()
{
    QString folder = PlatformPaths::resourcesPath();
    if (m_subdirectory)
        folder += u'/' + *m_subdirectory;
    const QString path = folder + u'/' + m_name + u".md"_s;
    // A failure rebuilds the detail column alone and returns before the blocks, contents and
    // selection are touched.
    const auto fail = [this](const QString &text) {
        m_loadError = text;
        rebuildDetail();
    };
    if (!QFileInfo(path).isFile())
        return fail(notFoundText());
    QString why;
    const std::optional<QString> text = KnowledgeText::readResourceText(path, &why);
    if (!text)
        return fail(why);

    m_blocks = parseMarkdown(*text);
    m_toc.clear();
    for (const MarkdownBlock &block : std::as_const(m_blocks)) {
        // Just levels 1 and 2 are listed; deeper headings remain in the document.
        if (const auto *heading = block.as<MarkdownHeading>(); heading && heading->level < 3)
            m_toc.append({ heading->text, heading->anchor, heading->level });
    }
    // Has to be cleared before rebuildDetail, which would otherwise show the error of an earlier
    // attempt.
    m_loadError.reset();
    // The rows are first marked by the previous selection; setSelectedAnchor corrects them below
    // if the first heading differs.
    rebuildContents();
    rebuildDetail();
    const std::optional<QString> first = m_toc.isEmpty() ? std::nullopt : std::optional(m_toc.first().anchor);
    // When the first anchor is unchanged, nothing needs to scroll, because rebuildDetail has
    // already put the view at the top.
    if (first != m_selectedAnchor) {
        setSelectedAnchor(first);
    } else if (!first) {
        m_detail->verticalScrollBar()->setValue(0);
    }
}

// setSelectedAnchor ignores an anchor that is already selected. Choosing the same entry again
// therefore clears it and sets it back on the next turn of the event loop, so that the view
// returns to a heading the reader has scrolled away from.
void HelpWindowView::selectAnchor(const QString &anchor)
{
    if (m_selectedAnchor != anchor)
        return setSelectedAnchor(anchor);
    setSelectedAnchor(std::nullopt);
    QTimer::singleShot(0, this, [this, anchor] { setSelectedAnchor(anchor); });
}

// A link without a scheme is tried as a place in this manual, first by its fragment and then as a
// bare anchor from the contents. Web and mail links are opened outside, and everything else is
// discarded. For "other.md#setup" the fragment decides and the path is ignored.
HelpWindowView::LinkOutcome HelpWindowView::handleLink(const QUrl &link)
{
    const bool noScheme = link.scheme().isEmpty();
    // Decoded, because anchors hold plain characters and a percent-encoded fragment would not
    // equal them.
    const QString fragment = link.fragment(QUrl::FullyDecoded);
    if (noScheme && !fragment.isEmpty()) {
        selectAnchor(fragment);
        return LinkOutcome::Handled;
    }
    const QString full = link.toString();
    if (noScheme && !full.contains(u"://"_s)) {
        const QString wanted = full.startsWith(u'#') ? full.sliced(1) : full;
        // Unlike a fragment, a bare word has to match a listed heading; "setup" works if the
        // contents have that anchor.
        for (const TocEntry &entry : std::as_const(m_toc)) {
            if (entry.anchor == wanted) {
                selectAnchor(entry.anchor);
                return LinkOutcome::Handled;
            }
        }
    }
    const QString scheme = link.scheme().toLower();
    if (scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s) {
        Workspace::shared().open(link.toString(QUrl::FullyEncoded));
        return LinkOutcome::Handled;
    }
    return LinkOutcome::Discarded;
}

void HelpWindowView::setSelectedAnchor(std::optional<QString> anchor)
{
    if (m_selectedAnchor == anchor)
        return;
    m_selectedAnchor = std::move(anchor);
    for (HelpContentsRow *row : findChildren<HelpContentsRow *>())
        row->setSelected(m_selectedAnchor && row->anchor() == *m_selectedAnchor);
    // scrollToSelection reads the optional's value, so it may run only while an anchor is set.
    if (m_selectedAnchor)
        scrollToSelection();
}

void HelpWindowView::rebuildContents()
{
    // Stops at one item to spare the trailing stretch. Taking an item from a layout does not
    // delete its widget, so the two are deleted separately.
    while (m_contentsList->count() > 1) {
        QLayoutItem *item = m_contentsList->takeAt(0);
        delete item->widget();
        delete item;
    }
    QWidget *host = m_contentsList->parentWidget();
    for (qsizetype i = 0; i < m_toc.size(); ++i) {
        auto *row = new HelpContentsRow(m_toc.at(i), host);
        row->setSelected(m_selectedAnchor && *m_selectedAnchor == m_toc.at(i).anchor);
        // The anchor is captured by value, as m_toc is replaced by later loads.
        connect(row, &QAbstractButton::clicked, this, [this, anchor = m_toc.at(i).anchor] { selectAnchor(anchor); });
        // Inserting at i keeps the rows in document order and ahead of the stretch.
        m_contentsList->insertWidget(int(i), row);
    }
}

void HelpWindowView::rebuildDetail()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setSpacing(0);
    // Both are reset because one branch alone fills its pointer. The other must not keep pointing
    // into the old body, and scrollToSelection takes a null m_document to mean there is nothing to
    // scroll.
    m_document = nullptr;
    m_errorLabel = nullptr;
    if (m_loadError) {
        layout->setContentsMargins(20, 20, 20, 20);
        m_errorLabel = new WrappedLabel(u"Could not load manual: "_s + *m_loadError, body);
        m_errorLabel->setObjectName(u"loadError"_s);
        m_errorLabel->setTextFormat(Qt::PlainText);
        QPalette red = m_errorLabel->palette();
        red.setColor(QPalette::WindowText, QColor(0xff, 0x3b, 0x30));
        m_errorLabel->setPalette(red);
        layout->addWidget(m_errorLabel, 0, Qt::AlignLeft | Qt::AlignTop);
    } else {
        layout->setContentsMargins(24, 20, 24, 20);
        m_document = new MarkdownView(body);
        m_document->setLinkAction([this](const QUrl &link) { handleLink(link); });
        m_document->setBlocks(m_blocks);
        layout->addWidget(m_document, 0, Qt::AlignTop);
    }
    // Takes the spare height, so that a short document stays at the top.
    layout->addStretch(1);
    // The old body goes with the old document; the new one starts at the top.
    delete m_detail->takeWidget();
    m_detail->setWidget(body);
    m_detail->verticalScrollBar()->setValue(0);
}

void HelpWindowView::scrollToSelection()
{
    // After the new document has been laid out, which a load has just asked for.
    QTimer::singleShot(0, this, [this, wanted = *m_selectedAnchor] {
        // By the time this runs another anchor may be selected, or the document may have been
        // released or replaced by an error. The copy in `wanted` tells whether this scroll is
        // still the current one.
        if (m_selectedAnchor != wanted || !m_document)
            return;
        QWidget *heading = m_document->headingWidget(wanted);
        // An anchor without a heading stays selected but moves nothing.
        if (!heading)
            return;
        // Applies pending geometry now; without it the heading's position below could still be the
        // one from before layout.
        if (QLayout *layout = m_detail->widget()->layout())
            layout->activate();
        // The heading's y within the body is the scroll value that puts it at the top edge. Near
        // the end of the document the scroll bar limits it to its maximum.
        m_detail->verticalScrollBar()->setValue(heading->mapTo(m_detail->widget(), QPoint(0, 0)).y());
    });
}
