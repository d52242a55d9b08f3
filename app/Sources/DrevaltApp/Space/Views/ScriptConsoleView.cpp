/*
 * Builds the console sheet once in the constructor; from then on show() brings it in line with a
 * Look filled in by a subclass. The last Look stays in m_look, which feeds the shortened subtitle,
 * the copy button and the comparison that decides whether new output is appended or the pane is
 * redrawn. Clicks on Cancel and Hide/Close go out through the two callbacks and change nothing in
 * the sheet by themselves; what follows from them comes back through show().
 */
#include "Space/Views/ScriptConsoleView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "Platform/Pasteboard.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kMinWidth = 680;
constexpr int kMinHeight = 480;
constexpr int kConsoleMinHeight = 320;
constexpr int kIconSize = 22; // the second title size
constexpr int kSpinnerSize = 19; // a small spinner at 0.85

QFont scriptConsoleFont(int pointSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

QFrame *scriptConsoleDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

ScriptConsoleView::ScriptConsoleView(
    std::function<void()> onCancel, std::function<void()> onClose, QString bottomAnchorID, QWidget *parent)
    : QWidget(parent)
    , m_onClose(std::move(onClose))
    , m_bottomAnchorID(std::move(bottomAnchorID))
{
    setMinimumSize(kMinWidth, kMinHeight);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    m_icon = new QLabel(this);
    m_icon->setObjectName(u"consoleIcon"_s);
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_spinner = new Spinner(kSpinnerSize, this);
    m_spinner->setObjectName(u"consoleSpinner"_s);
    // Icon and spinner stand side by side in the layout, but show() makes just one of them
    // visible, so they act as one slot.
    header->addWidget(m_icon);
    header->addWidget(m_spinner);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = new QLabel(this);
    m_title->setObjectName(u"consoleTitle"_s);
    m_title->setFont(scriptConsoleFont(13, QFont::DemiBold));
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(u"consoleSubtitle"_s);
    m_subtitle->setFont(scriptConsoleFont(10));
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    // Its width is the header's room, whatever the text: elideSubtitle() fits the text to it.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle->installEventFilter(this);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_cancel = new QPushButton(SymbolImage::icon(u"stop.circle"_s, palette().color(QPalette::ButtonText)), u"Cancel"_s, this);
    m_cancel->setObjectName(u"consoleCancel"_s);
    // In a dialog a focused auto-default button would take Return for itself, and Return is meant
    // for Hide/Close.
    m_cancel->setAutoDefault(false);
    // Called without a test, so onCancel must hold a function; onClose may be empty.
    connect(m_cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] { onCancel(); });
    header->addWidget(m_cancel);
    stack->addLayout(header);
    stack->addWidget(scriptConsoleDivider(this));

    m_console = new QPlainTextEdit(this);
    // An id of "log" gives "console-log", an empty one plain "console".
    m_console->setObjectName(m_bottomAnchorID.isEmpty() ? u"console"_s : u"console-"_s + m_bottomAnchorID);
    m_console->setReadOnly(true);
    // Must follow setReadOnly(), which sets interaction flags of its own.
    m_console->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_console->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_console->setMinimumHeight(kConsoleMinHeight);
    m_console->setFrameShape(QFrame::NoFrame);
    QFont mono = monospacedFont();
    mono.setPointSize(11);
    m_console->setFont(mono);
    m_console->document()->setDocumentMargin(12);
    m_console->setBackgroundRole(QPalette::Base);
    stack->addWidget(m_console, 1);
    stack->addWidget(scriptConsoleDivider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(10);
    m_note = new QLabel(this);
    m_note->setObjectName(u"consoleNote"_s);
    m_note->setWordWrap(true);
    m_note->setFont(scriptConsoleFont(10));
    m_note->setForegroundRole(QPalette::PlaceholderText);
    m_statusIcon = new QLabel(this);
    m_statusIcon->setFixedSize(12, 12);
    m_status = new QLabel(this);
    m_status->setObjectName(u"consoleStatus"_s);
    m_status->setFont(scriptConsoleFont(10));
    footer->addWidget(m_note, 4);
    footer->addWidget(m_statusIcon);
    footer->addWidget(m_status);
    footer->addStretch(1);
    m_copy = new QToolButton(this);
    m_copy->setObjectName(u"consoleCopy"_s);
    m_copy->setIcon(SymbolImage::icon(u"doc.on.doc"_s, palette().color(QPalette::ButtonText)));
    m_copy->setToolTip(u"Copy output to clipboard"_s);
    connect(m_copy, &QToolButton::clicked, this, &ScriptConsoleView::copyOutput);
    footer->addWidget(m_copy);
    m_close = new QPushButton(this);
    m_close->setObjectName(u"consoleClose"_s);
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    footer->addWidget(m_close);
    stack->addLayout(footer);

    auto *returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // Lets Return work while the console or another child has the focus. It goes through click(),
    // so it takes the same path as the mouse.
    returnKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(returnKey, &QShortcut::activated, m_close, &QPushButton::click);
}

ScriptConsoleView::~ScriptConsoleView() = default;

// Takes the name of QWidget::show() and hides it for this class and its subclasses, so the sheet
// itself is put on screen through setVisible() or a QWidget pointer.
void ScriptConsoleView::show(const Look &look)
{
    // Taken before m_look is overwritten, since the append below needs the text of the previous
    // call.
    const QString before = m_look.output;
    m_look = look;
    m_spinner->setVisible(look.running);
    m_icon->setVisible(!look.running);
    if (!look.running)
        m_icon->setPixmap(SymbolImage::pixmap(look.icon, QSize(kIconSize, kIconSize), look.iconTint, devicePixelRatioF()));
    m_title->setText(look.title);
    // Reads m_look, so it must come after the assignment. The width may still change when Cancel
    // appears or goes below; the resize that follows fits the text again.
    elideSubtitle();
    m_subtitle->setVisible(!look.subtitle.isEmpty());
    m_cancel->setVisible(look.running);
    m_note->setText(look.note);
    m_note->setVisible(!look.note.isEmpty());
    m_status->setText(look.status);
    m_status->setVisible(!look.status.isEmpty());
    m_statusIcon->setVisible(!look.status.isEmpty());
    if (!look.status.isEmpty()) {
        QPalette colours = m_status->palette();
        colours.setColor(QPalette::WindowText, look.statusTint);
        m_status->setPalette(colours);
        m_statusIcon->setPixmap(SymbolImage::pixmap(look.statusIcon, QSize(12, 12), look.statusTint, devicePixelRatioF()));
    }
    m_close->setText(look.running ? u"Hide"_s : u"Close"_s);
    m_console->setPlaceholderText(look.placeholder);
    // Unchanged output leaves the pane alone, with the reader's selection and scroll position.
    // Title, buttons and status have been updated by then.
    if (look.output == before && m_console->toPlainText() == look.output)
        return;
    // Appending what arrived keeps the selection and costs only the new text; a cut front or a
    // new run redraws the whole.
    if (!before.isEmpty() && look.output.startsWith(before) && m_console->document()->characterCount() > 1) {
        // An own cursor on the document leaves the widget's cursor where it is. With "ab" before
        // and "abcd" now, just "cd" is inserted. An empty document counts one character, its
        // closing paragraph mark, hence the test for more than one.
        QTextCursor end(m_console->document());
        end.movePosition(QTextCursor::End);
        end.insertText(look.output.mid(before.size()));
    } else {
        m_console->setPlainText(look.output);
    }
    QScrollBar *bar = m_console->verticalScrollBar();
    // Each change of text jumps to the end, even if the reader had scrolled up.
    bar->setValue(bar->maximum());
}

// Sets just the icon, title and outcome; the caller fills in subtitle, output and placeholder,
// before or after.
void ScriptConsoleView::markCompleted(Look &look, const QString &title, const QString &status)
{
    look.icon = u"checkmark.seal.fill"_s;
    look.iconTint = kGreen;
    look.title = title;
    look.status = status;
    look.statusIcon = u"checkmark.circle.fill"_s;
    look.statusTint = kGreen;
}

void ScriptConsoleView::markFailed(Look &look, const QString &title)
{
    look.icon = u"exclamationmark.triangle.fill"_s;
    look.iconTint = kRed;
    look.title = title;
    look.status = u"Couldn't finish \u2014 see the output above for details"_s;
    look.statusIcon = u"exclamationmark.triangle.fill"_s;
    look.statusTint = kRed;
}

bool ScriptConsoleView::eventFilter(QObject *watched, QEvent *event)
{
    // The subtitle's room changes with the window and with the Cancel button beside it.
    if (watched == m_subtitle && event->type() == QEvent::Resize)
        elideSubtitle();
    // The event is passed on, so the label still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ScriptConsoleView::elideSubtitle()
{
    // Works from the full text in m_look, not from the label's: otherwise a widened window could
    // not bring back what a narrow one had cut. The label ignores its text's width, so setting it
    // causes no further change of width.
    m_subtitle->setText(m_subtitle->fontMetrics().elidedText(m_look.subtitle, Qt::ElideMiddle, m_subtitle->width()));
}

QString ScriptConsoleView::shownSubtitle() const
{
    return m_subtitle->text();
}

QString ScriptConsoleView::consoleText() const
{
    return m_console->toPlainText();
}

// Also true while the text fits the pane, since value and maximum are then both 0.
bool ScriptConsoleView::isScrolledToEnd() const
{
    const QScrollBar *bar = m_console->verticalScrollBar();
    return bar->value() == bar->maximum();
}

void ScriptConsoleView::copyOutput()
{
    Pasteboard::clearContents();
    // Copies the whole output, whatever is selected in the pane; the placeholder is never part of
    // it.
    Pasteboard::setString(m_look.output);
}
