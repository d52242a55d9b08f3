/*
 * Builds the window that asks the user to accept the legal documents, and keeps it in step with
 * the shared LegalAcceptance object. That object supplies the texts, the record of an earlier
 * acceptance and the list of changed documents, and its signals lead to refresh(), which updates
 * the notice, the tabs, the document pane and the Continue button. A tab sets m_selected, which
 * the pane, the browser button and the save dialog read. Continue needs both boxes checked and the
 * text of each document; pressing it records the acceptance and then calls the function given by
 * the owner.
 */
#include "Setup/Views/LegalAcceptanceView.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Engagement/Views/MarkdownView.h"
#include "Platform/Workspace.h"
#include "Setup/LegalAcceptance.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

constexpr int kMinimumWidth = 720;
constexpr int kMinimumHeight = 580;
// Serves both as the label's fixed width and as the width its wrapped height is computed for, so
// the two agree.
constexpr int kMissingDetailWidth = 440;
// The radius of 3px in the dot's style sheet is half of this side; the dot stays round only if
// both change together.
constexpr int kDotSide = 6;
constexpr int kTabDividerHeight = 28;

constexpr QStringView kAgreeText = u"I have read and accept the Terms of Service, Privacy Policy, and Disclaimer.";
constexpr QStringView kNotBackupText = u"I understand Velmora is not a backup tool, and that I am responsible for "
                                       u"maintaining independent backups of any data I value.";
constexpr QStringView kMissingDetail = u"This is a build error. Velmora cannot proceed without all three required "
                                       u"documents available. Please reinstall from the official source.";
constexpr QStringView kNote = u"Decline removes nothing — you can simply uninstall the app. Acceptance is recorded "
                              u"with a timestamp in your home directory; no data is sent to us.";

// Style sheets take colours as text, and QColor::name() would by default drop the alpha. An alpha
// of 38 out of 255 is written as about 0.149, an opaque colour's as 1.
QString rgba(const QColor &colour)
{
    return u"rgba(%1, %2, %3, %4)"_s.arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alphaF());
}

// Clicking the text of a check box row toggles its box, as clicking a box's own label does.
class ToggleOnClick final : public QObject
{
public:
    ToggleOnClick(QCheckBox *box, QObject *parent)
        : QObject(parent)
        , m_box(box)
    {
    }

protected:
    // Acts when the left button is released and the box is enabled, and returns true so that the
    // label does not handle the event as well. Other events pass through unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type is tested first, because only then is the cast to QMouseEvent valid.
        if (event->type() == QEvent::MouseButtonRelease && m_box->isEnabled()
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // toggle() emits toggled just as a click on the box does, so the Continue button
            // follows either way.
            m_box->toggle();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Not owned. The box and the label that owns this filter are children of the same row.
    QCheckBox *m_box;
};

// With auto-default off, the button does not claim the Return key in a dialog; in this window
// Return stands for Continue.
QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFont(SetupStyle::font(TextStyle::Callout));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Puts the parts together from top to bottom and calls refresh() last, because it uses widgets
// that makeHeader(), makeTabStrip(), makeDocumentPane() and makeFooter() store in members.
LegalAcceptanceView::LegalAcceptanceView(std::function<void()> accept, std::function<void()> decline, QWidget *parent)
    : QWidget(parent)
    , m_acceptance(LegalAcceptance::shared())
    , m_accept(std::move(accept))
    , m_decline(std::move(decline))
{
    setObjectName(u"LegalAcceptanceView"_s);
    setWindowTitle(u"Welcome to Velmora"_s);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(SetupStyle::divider(Qt::Horizontal, this));
    column->addWidget(makeTabStrip());
    column->addWidget(SetupStyle::divider(Qt::Horizontal, this));
    // The only part with a stretch, so extra height goes to the document.
    column->addWidget(makeDocumentPane(), 1);
    column->addWidget(SetupStyle::divider(Qt::Horizontal, this));
    column->addWidget(makeFooter());

    // Qt reports the main Return key and the number pad's Enter as different keys, so each gets a
    // shortcut. Both go through the button's click and therefore through pressContinue(), and do
    // nothing while the button is disabled.
    for (const QKeySequence &key : { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_continue->isEnabled())
                m_continue->click();
        });
    }
    // LegalAcceptance is shared and not owned by the view; with this as the receiver, the
    // connections end when the view is destroyed.
    connect(&m_acceptance, &LegalAcceptance::recordChanged, this, &LegalAcceptanceView::refresh);
    connect(&m_acceptance, &LegalAcceptance::bundledSnapshotsChanged, this, &LegalAcceptanceView::refresh);
    refresh();
}

LegalDocument LegalAcceptanceView::selected() const
{
    return m_selected;
}

// Only the tabs and the pane depend on the selection. The notice and the Continue button concern
// the documents as a whole, so a full refresh() is not needed.
void LegalAcceptanceView::select(LegalDocument document)
{
    m_selected = document;
    refreshTabs();
    refreshPane();
}

QWidget *LegalAcceptanceView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(4);

    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(SetupStyle::symbol(u"doc.text.fill"_s, 26, SetupStyle::accent(), header), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(1);
    QLabel *title = SetupStyle::label(u"Welcome to Velmora"_s, TextStyle::Title2, QFont::DemiBold, header);
    title->setObjectName(u"title"_s);
    titles->addWidget(title);
    QLabel *subtitle = SetupStyle::secondaryLabel(
        u"Please review and accept the following before continuing."_s, TextStyle::Callout, header);
    subtitle->setObjectName(u"subtitle"_s);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);
    column->addLayout(row);

    // Built with an empty text; refresh() fills the line in and decides whether it shows.
    m_updateLine = new QWidget(header);
    m_updateLine->setObjectName(u"updateLine"_s);
    auto *updateRow = new QHBoxLayout(m_updateLine);
    updateRow->setContentsMargins(0, 4, 0, 0);
    updateRow->setSpacing(4);
    updateRow->addWidget(SetupStyle::symbol(u"exclamationmark.bubble.fill"_s, 12, SetupStyle::orange(), m_updateLine));
    m_updateText = SetupStyle::label(QString(), TextStyle::Caption, m_updateLine);
    m_updateText->setObjectName(u"updateText"_s);
    QPalette orangeText = m_updateText->palette();
    orangeText.setColor(QPalette::WindowText, SetupStyle::orange());
    m_updateText->setPalette(orangeText);
    updateRow->addWidget(m_updateText);
    updateRow->addStretch(1);
    column->addWidget(m_updateLine);
    return header;
}

QWidget *LegalAcceptanceView::makeTabStrip()
{
    auto *strip = new QWidget(this);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The tabs appear in the order of kAllLegalDocuments, and each is stored under its document so
    // that refreshTabs() can restyle it later.
    for (LegalDocument document : kAllLegalDocuments) {
        Tab tab;
        tab.button = new QPushButton(strip);
        tab.button->setObjectName(u"tab."_s + legalDocumentRawValue(document));
        tab.button->setFlat(true);
        tab.button->setAutoDefault(false);
        // The tab can be reached with the Tab key, while a click on it does not take the keyboard
        // focus.
        tab.button->setFocusPolicy(Qt::TabFocus);
        tab.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *label = new QHBoxLayout(tab.button);
        label->setContentsMargins(14, 9, 14, 9);
        label->setSpacing(6);
        tab.title = SetupStyle::label(legalDocumentTitle(document), TextStyle::Callout, tab.button);
        tab.title->setObjectName(u"tabTitle"_s);
        // The title, and the dot below, lie on top of the button; mouse events have to pass
        // through them for the tab's clicked signal to fire.
        tab.title->setAttribute(Qt::WA_TransparentForMouseEvents);
        tab.dot = new QWidget(tab.button);
        tab.dot->setObjectName(u"dot."_s + legalDocumentRawValue(document));
        tab.dot->setFixedSize(kDotSide, kDotSide);
        tab.dot->setAttribute(Qt::WA_TransparentForMouseEvents);
        tab.dot->setStyleSheet(u"background: %1; border-radius: 3px;"_s.arg(SetupStyle::orange().name()));
        label->addStretch(1);
        label->addWidget(tab.title);
        label->addWidget(tab.dot);
        label->addStretch(1);
        // Room for the title in its selected, heavier weight.
        const QFontMetrics metrics(SetupStyle::font(TextStyle::Callout, QFont::DemiBold));
        tab.title->setMinimumWidth(metrics.horizontalAdvance(legalDocumentTitle(document)) + 2);
        // A button's size hint does not take account of the layout inside it, so the height is set
        // by hand: the 18 is the layout's top and bottom margin, 9 each.
        tab.button->setMinimumHeight(metrics.height() + 18);
        connect(tab.button, &QPushButton::clicked, this, [this, document] { select(document); });
        row->addWidget(tab.button, 1);
        // Each tab but the Disclaimer's is followed by a line. The lines fall between tabs only as
        // long as that document is the last in the list.
        if (document != LegalDocument::Disclaimer) {
            QWidget *line = SetupStyle::divider(Qt::Vertical, strip);
            line->setFixedHeight(kTabDividerHeight);
            row->addWidget(line, 0, Qt::AlignVCenter);
        }
        // Stores a copy of the struct, so its pointers have to be set before this point.
        m_tabs[document] = tab;
    }
    return strip;
}

// The order of the two addWidget calls matters: the document gets index 0 and the notice for a
// missing one index 1, and refreshPane() uses these numbers.
QWidget *LegalAcceptanceView::makeDocumentPane()
{
    m_pane = new QStackedWidget(this);
    m_pane->setObjectName(u"documentPane"_s);

    // The document scrolls inside the pane, with the page margins around its column.
    auto *scroll = new QScrollArea(m_pane);
    scroll->setObjectName(u"documentScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With the bar always present, the text keeps the same width for short and long documents. The
    // horizontal bar is off, as the page is resized to the width of the view.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(24, 18, 24, 18);
    m_markdown = new MarkdownView(page);
    m_markdown->setObjectName(u"document"_s);
    pageLayout->addWidget(m_markdown);
    // The page was created without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(page);
    m_pane->addWidget(scroll);

    auto *missing = new QWidget(m_pane);
    missing->setObjectName(u"missingDocument"_s);
    auto *column = new QVBoxLayout(missing);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(
        SetupStyle::symbol(u"exclamationmark.triangle.fill"_s, 22, SetupStyle::red(), missing), 0, Qt::AlignHCenter);
    m_missingTitle = SetupStyle::label(QString(), TextStyle::Headline, missing);
    m_missingTitle->setObjectName(u"missingTitle"_s);
    column->addWidget(m_missingTitle, 0, Qt::AlignHCenter);
    QLabel *detail = SetupStyle::secondaryLabel(kMissingDetail.toString(), TextStyle::Callout, missing, true);
    detail->setObjectName(u"missingDetail"_s);
    detail->setAlignment(Qt::AlignHCenter);
    // A centred item in a box layout gets no height-for-width: size it for every wrapped line.
    detail->setFixedWidth(kMissingDetailWidth);
    detail->setMinimumHeight(detail->heightForWidth(kMissingDetailWidth));
    column->addWidget(detail, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_pane->addWidget(missing);
    return m_pane;
}

// The box carries no text of its own, because QCheckBox does not wrap long text; a wrapping label
// beside it shows the sentence. The accessible name gives the same sentence to screen readers,
// which would otherwise find a box without a name.
QWidget *LegalAcceptanceView::makeCheckRow(QCheckBox *box, const QString &text)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    box->setParent(row);
    box->setAccessibleName(text);
    layout->addWidget(box, 0, Qt::AlignTop);
    QLabel *label = SetupStyle::label(text, TextStyle::Callout, row, true);
    // Derived from the box's name, which must be set before the call: "agreedToDocuments" gives
    // "agreedToDocumentsText".
    label->setObjectName(box->objectName() + u"Text"_s);
    // The label owns the filter, so both go together.
    label->installEventFilter(new ToggleOnClick(box, label));
    layout->addWidget(label, 1);
    return row;
}

QWidget *LegalAcceptanceView::makeFooter()
{
    auto *footer = new QWidget(this);
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(10);

    m_agreedToDocuments = new QCheckBox(footer);
    m_agreedToDocuments->setObjectName(u"agreedToDocuments"_s);
    m_acknowledgedNotBackup = new QCheckBox(footer);
    m_acknowledgedNotBackup->setObjectName(u"acknowledgedNotBackup"_s);
    column->addWidget(makeCheckRow(m_agreedToDocuments, kAgreeText.toString()));
    column->addWidget(makeCheckRow(m_acknowledgedNotBackup, kNotBackupText.toString()));
    // The handler uses m_continue, which is created further down. That works because nothing
    // toggles the boxes while the footer is being built.
    connect(m_agreedToDocuments, &QCheckBox::toggled, this, &LegalAcceptanceView::refreshContinue);
    connect(m_acknowledgedNotBackup, &QCheckBox::toggled, this, &LegalAcceptanceView::refreshContinue);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    QPushButton *open = smallButton(u"Open document in browser"_s, footer);
    open->setObjectName(u"openDocument"_s);
    connect(open, &QPushButton::clicked, this, &LegalAcceptanceView::openInBrowser);
    buttons->addWidget(open);
    QPushButton *save = smallButton(u"Save a copy…"_s, footer);
    save->setObjectName(u"saveCopy"_s);
    connect(save, &QPushButton::clicked, this, &LegalAcceptanceView::saveCopy);
    buttons->addWidget(save);
    buttons->addStretch(1);

    // "&&": a single "&" would mark a shortcut letter.
    auto *decline = new QPushButton(u"Decline && Quit"_s, footer);
    decline->setObjectName(u"decline"_s);
    decline->setAutoDefault(false);
    QPalette destructive = decline->palette();
    destructive.setColor(QPalette::ButtonText, SetupStyle::red());
    decline->setPalette(destructive);
    connect(decline, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws std::bad_function_call, so a view made without a
        // decline function just ignores the press.
        if (m_decline)
            m_decline();
    });
    buttons->addWidget(decline);

    m_continue = SetupStyle::prominentButton(u"Continue"_s, footer);
    m_continue->setObjectName(u"continue"_s);
    connect(m_continue, &QPushButton::clicked, this, &LegalAcceptanceView::pressContinue);
    buttons->addWidget(m_continue);
    column->addLayout(buttons);

    QLabel *note = SetupStyle::secondaryLabel(kNote.toString(), TextStyle::Caption2, footer, true);
    note->setObjectName(u"note"_s);
    column->addWidget(note);
    return footer;
}

void LegalAcceptanceView::refresh()
{
    const QList<LegalDocument> changed = m_acceptance.changedDocuments();
    // Without a record there is no earlier acceptance to compare with, so the notice stays hidden
    // on a first run even if changedDocuments() names documents.
    const bool showChanges = m_acceptance.record().has_value() && !changed.isEmpty();
    QStringList titles;
    for (LegalDocument document : changed)
        titles << legalDocumentTitle(document);
    m_updateText->setText(u"Updated since your last acceptance: "_s + titles.join(u", "_s));
    m_updateLine->setVisible(showChanges);
    refreshTabs();
    refreshPane();
    // Needed here as well as on a toggle, since a change in the bundled documents can make a text
    // appear or go missing.
    refreshContinue();
}

void LegalAcceptanceView::refreshTabs()
{
    const bool hasRecord = m_acceptance.record().has_value();
    const QList<LegalDocument> changed = m_acceptance.changedDocuments();
    const QColor accent = SetupStyle::accent();
    for (auto &[document, tab] : m_tabs) {
        const bool isSelected = document == m_selected;
        // The font weight marks the selected tab together with the colours. The title's minimum
        // width was measured for DemiBold, so the switch does not cut it off.
        tab.title->setFont(SetupStyle::font(TextStyle::Callout, isSelected ? QFont::DemiBold : QFont::Normal));
        tab.title->setStyleSheet(
            u"color: %1;"_s.arg(rgba(isSelected ? accent : palette().color(QPalette::WindowText))));
        // The selected tab gets the accent colour at an alpha of 38 out of 255, about 15 percent;
        // the others stay transparent.
        tab.button->setStyleSheet(u"QPushButton { border: none; background: %1; }"_s.arg(
            isSelected ? rgba(QColor(accent.red(), accent.green(), accent.blue(), 38)) : u"transparent"_s));
        tab.button->setProperty("selected", isSelected);
        // The same rule as for the notice in the header: a dot needs both an earlier acceptance
        // and a change to this document.
        tab.dot->setVisible(hasRecord && changed.contains(document));
    }
}

void LegalAcceptanceView::refreshPane()
{
    const std::optional<QString> text = m_acceptance.documentText(m_selected);
    // Tests whether there is a text, not whether it has content: a document that is present but
    // empty would show as an empty page, not as missing.
    if (text) {
        m_markdown->setMarkdown(*text);
        m_pane->setCurrentIndex(0);
    } else {
        m_missingTitle->setText(u"Velmora is missing the "_s + legalDocumentTitle(m_selected) + u" document."_s);
        m_pane->setCurrentIndex(1);
    }
}

// Asks for each document, not just the selected one, so a missing text behind another tab keeps
// Continue disabled too. The first one missing settles the answer.
bool LegalAcceptanceView::allDocumentsAvailable() const
{
    for (LegalDocument document : kAllLegalDocuments) {
        if (!m_acceptance.documentText(document))
            return false;
    }
    return true;
}

// Combines the conditions for Continue in one place, so the toggles, refresh() and pressContinue()
// cannot come to different answers. The texts are asked for only once both boxes are checked,
// because && stops at the first false.
void LegalAcceptanceView::refreshContinue()
{
    m_continue->setEnabled(
        m_agreedToDocuments->isChecked() && m_acknowledgedNotBackup->isChecked() && allDocumentsAvailable());
}

void LegalAcceptanceView::openInBrowser()
{
    // Without a path for the selected document the click has no effect.
    if (const std::optional<QString> path = m_acceptance.documentURL(m_selected))
        Workspace::shared().open(*path);
}

void LegalAcceptanceView::saveCopy()
{
    // Taken before the dialog opens. The dialog runs its own event loop, and the file gets the
    // text as it was when the button was pressed, even if the document changes meanwhile.
    const std::optional<QString> text = m_acceptance.documentText(m_selected);
    if (!text)
        return;
    QFileDialog dialog(this, u"Save a copy"_s);
    dialog.setObjectName(u"saveCopyDialog"_s);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(u"Text (*.md *.markdown *.txt *.text)"_s);
    // Added when the typed name has no ending: "terms" is saved as "terms.md".
    dialog.setDefaultSuffix(u"md"_s);
    dialog.selectFile(legalDocumentRawValue(m_selected) + u".md"_s);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // A failed write is not reported: the document stays readable in the window and the bundle.
    QSaveFile file(dialog.selectedFiles().constFirst());
    // QSaveFile writes to a temporary file, and commit() puts it in place of the target. If
    // writing fails, a file already at that path keeps its old content.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text->toUtf8());
        file.commit();
    }
}

void LegalAcceptanceView::pressContinue()
{
    // The conditions are worked out again at the moment of the press, because a text may have
    // become unavailable since the button was last updated.
    refreshContinue();
    if (!m_continue->isEnabled())
        return;
    // Comes before the callback, so whatever the owner does next, such as closing this window,
    // happens after the acceptance has been made.
    m_acceptance.accept();
    if (m_accept)
        m_accept();
}
