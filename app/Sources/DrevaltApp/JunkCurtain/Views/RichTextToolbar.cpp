/*
 * Shows a row of formatting buttons that pass clicks to the host's closures, and mirrors the
 * document's state back onto them. A click does not light a button by itself; that waits until one
 * of the document's signals calls refresh, which restyles the buttons whose state differs and
 * recounts the characters. styleButton fixes palette colours into icons and style sheets, so
 * changeEvent runs it again when the palette changes.
 */
#include "JunkCurtain/Views/RichTextToolbar.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolButton>

#include "JunkCurtain/Views/RichTextDocument.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr QSize kButtonSize(26, 22);
constexpr int kSymbolSide = 14;

// Counts what a reader sees as characters, so "e" with a combining accent is one. The finder
// starts at 0 and returns -1 past the end: "ab" yields 1, 2, -1 and counts 2, and empty text
// counts 0.
qint64 graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(18);
    QPalette faint = line->palette();
    QColor colour = faint.color(QPalette::WindowText);
    colour.setAlphaF(0.25f);
    faint.setColor(QPalette::WindowText, colour);
    line->setPalette(faint);
    return line;
}

QColor accentColour(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

} // namespace

RichTextToolbar::RichTextToolbar(RichTextDocument *document, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_document(document)
    , m_actions(std::move(actions))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);
    row->setAlignment(Qt::AlignVCenter);
    // These three are kept as members because refresh has to recognise them; the other buttons
    // have no active state.
    m_bold = addButton(u"bold"_s, u"Bold"_s, m_actions.onBold);
    m_italic = addButton(u"italic"_s, u"Italic"_s, m_actions.onItalic);
    m_underline = addButton(u"underline"_s, u"Underline"_s, m_actions.onUnderline);
    row->addWidget(m_bold);
    row->addWidget(m_italic);
    row->addWidget(m_underline);
    row->addWidget(divider(this));
    row->addWidget(
        addButton(u"chevron.left.forwardslash.chevron.right"_s, u"Monospace (code)"_s, m_actions.onMonospace));
    row->addWidget(addButton(u"textformat.size"_s, u"Reset font"_s, m_actions.onResetFont));
    row->addWidget(divider(this));
    row->addWidget(addButton(u"link"_s, u"Insert link"_s, m_actions.onLink));
    row->addWidget(divider(this));
    row->addWidget(addButton(u"list.bullet"_s, u"Bullet list"_s, m_actions.onBulletList));
    row->addWidget(addButton(u"list.number"_s, u"Numbered list"_s, m_actions.onNumberedList));
    row->addStretch(1);
    m_count = new QLabel(this);
    m_count->setObjectName(u"characterCount"_s);
    QFont small = QGuiApplication::font();
    small.setPixelSize(11);
    m_count->setFont(small);
    m_count->setContentsMargins(0, 0, 4, 0);
    row->addWidget(m_count);

    if (m_document) {
        // The list deduces a single type, so a signal added here needs the same signature as the
        // others.
        for (auto signal : { &RichTextDocument::isBoldChanged,
                 &RichTextDocument::isItalicChanged,
                 &RichTextDocument::isUnderlineChanged,
                 &RichTextDocument::attributedStringChanged,
                 &RichTextDocument::imageSelectedChanged })
            connect(m_document, signal, this, &RichTextToolbar::refresh);
    }
    // Fills in the count and the flags before any signal arrives, and with a null document shows
    // zero characters.
    refresh();
}

RichTextToolbar::~RichTextToolbar() = default;

QList<QToolButton *> RichTextToolbar::buttons() const
{
    return m_buttons;
}

QLabel *RichTextToolbar::characterCount() const
{
    return m_count;
}

QString RichTextToolbar::characterCountText(qint64 count)
{
    return u"%1 characters"_s.arg(count);
}

QToolButton *RichTextToolbar::addButton(const QString &symbol, const QString &help, const std::function<void()> &action)
{
    auto *button = new QToolButton(this);
    // styleButton reads the symbol back from the object name to build the icon, so the name has to
    // be set before that call.
    button->setObjectName(symbol);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was, so typing can go on in the editor.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(kButtonSize);
    button->setIconSize(QSize(kSymbolSide, kSymbolSide));
    // The closure is copied into the connection; an empty one makes the button do nothing.
    connect(button, &QToolButton::clicked, this, [action] {
        if (action)
            action();
    });
    m_buttons.append(button);
    styleButton(button, false);
    return button;
}

void RichTextToolbar::styleButton(QToolButton *button, bool active)
{
    const QColor accent = accentColour(palette());
    const QColor tint = active ? accent : palette().color(QPalette::WindowText);
    button->setIcon(SymbolImage::icon(button->objectName(), tint));
    // Remembers the state on the button itself: refresh compares against it, and changeEvent
    // restyles from it.
    button->setProperty("active", active);
    QColor fill = accent;
    fill.setAlphaF(0.18f);
    button->setStyleSheet(active
            ? u"QToolButton { background: rgba(%1, %2, %3, 46); border: none; border-radius: 4px; }"_s.arg(fill.red())
                  .arg(fill.green())
                  .arg(fill.blue())
            : u"QToolButton { background: transparent; border: none; border-radius: 4px; }"_s);
}

void RichTextToolbar::refresh()
{
    const bool bold = m_document && m_document->isBold();
    const bool italic = m_document && m_document->isItalic();
    const bool underline = m_document && m_document->isUnderline();
    for (QToolButton *button : std::as_const(m_buttons)) {
        const bool active =
            (button == m_bold && bold) || (button == m_italic && italic) || (button == m_underline && underline);
        // refresh also runs when the snapshot changes, so icons and style sheets are rebuilt only
        // for buttons whose state really changed.
        if (button->property("active").toBool() != active)
            styleButton(button, active);
    }
    // Counts the published snapshot, not the live text. Line breaks count as characters, so two
    // lines "a" and "b" give 3.
    const qint64 count = m_document ? graphemeCount(m_document->attributedString()->toPlainText()) : 0;
    m_count->setText(characterCountText(count));
    QPalette secondary = m_count->palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    m_count->setPalette(secondary);
}

void RichTextToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset is half of the 0.5 wide pen, so the outline stays inside the widget instead of
    // being cut at its edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
    painter.fillPath(shape, palette().color(QPalette::Button));
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.18f);
    painter.setPen(QPen(stroke, 0.5));
    painter.drawPath(shape);
}

void RichTextToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Each button keeps its active state; only its colours are taken anew from the palette.
        for (QToolButton *button : std::as_const(m_buttons))
            styleButton(button, button->property("active").toBool());
    }
}
