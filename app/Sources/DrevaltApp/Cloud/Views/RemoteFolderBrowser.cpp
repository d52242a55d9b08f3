/*
 * Shows one cloud folder at a time and redraws itself from its model. Buttons, crumbs and folder
 * rows only call the model; its changed signal leads back to render, which refreshes the page, the
 * crumbs, the preview and the new-folder form together. The constructor builds every band before
 * it connects that signal, because render uses the widgets without null checks. The first listing
 * waits for the first show event. The new-folder form is built on first use and then kept hidden
 * between uses, so its drawing step does nothing until it exists.
 */
#include "Cloud/Views/RemoteFolderBrowser.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "Cloud/RemoteFolderBrowserModel.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

enum class TextStyle { Title2, Headline, Callout, Caption };

// These values are the page positions in the stacked widget. buildContent must insert the pages in
// this order, and render selects them by the same numbers.
enum Page { LoadingPage, ListPage, EmptyPage };

constexpr int kBandInset = 14;
constexpr int kFooterInset = 12;
constexpr int kSheetInset = 20;
constexpr int kRowHeight = 34;

// Sizes are factors of the widget's own font size, so the text follows the system setting: at 10
// points a Title2 is 15.5, a Headline 10.5 and a Caption 8.2. With monospaced set, only the family
// comes from elsewhere; the size still comes from the widget.
QFont fontFor(const QWidget *widget, TextStyle style, bool monospaced = false)
{
    QFont font = monospaced ? monospacedFont() : widget->font();
    // Qt reports -1 as the point size of a font that was sized in pixels, so 10 stands in to keep
    // the factors meaningful.
    const qreal base = widget->font().pointSizeF() > 0 ? widget->font().pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::Title2:
        font.setPointSizeF(base * 1.55);
        break;
    case TextStyle::Headline:
        font.setPointSizeF(base * 1.05);
        font.setWeight(QFont::DemiBold);
        break;
    case TextStyle::Callout:
        font.setPointSizeF(base * 0.95);
        break;
    case TextStyle::Caption:
        font.setPointSizeF(base * 0.82);
        break;
    }
    return font;
}

QColor accent(const QWidget *widget)
{
    return widget->palette().color(QPalette::Highlight);
}

// The text colour at 60 percent opacity, so it blends with whatever lies behind it in light and
// dark palettes alike.
QColor secondary(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    return colour;
}

QColor orange()
{
    return QColor(0xff, 0x95, 0x00);
}

// Labels draw their text with WindowText and buttons with ButtonText, so setting all three roles
// lets one helper serve both kinds. The palette is copied, changed and set again, since a widget
// hands out its palette read-only.
void setColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// The font is scaled from the parent's, so the parent passed in decides the size even when the
// label is moved to another widget later.
QLabel *textLabel(const QString &text, TextStyle style, const QColor &colour, QWidget *parent, bool monospaced = false)
{
    auto *label = new QLabel(text, parent);
    // Left to itself, QLabel guesses the format from the content, and a folder called "<b>x</b>"
    // would appear as a bold x.
    label->setTextFormat(Qt::PlainText);
    label->setFont(fontFor(parent, style, monospaced));
    setColour(label, colour);
    return label;
}

// The pixmap is drawn once, for the pixel density and tint of this moment. The name is kept as a
// property because it can't be read back from the pixmap.
QLabel *symbolLabel(const QString &name, int side, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolImage::pixmap(name, QSize(side, side), tint, parent->devicePixelRatioF()));
    label->setProperty("symbol", name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A plain frame line is drawn in the WindowText colour, so changing that role is what tints the
// divider.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, secondary(parent).lighter(140));
    line->setPalette(palette);
    return line;
}

// A centred column: symbol or spinner, then its lines, 8 apart.
QWidget *centredColumn(QWidget *parent, const QList<QWidget *> &items)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(8);
    // This stretch and its twin after the items share the spare height equally, which keeps the
    // group in the vertical middle.
    column->addStretch();
    for (QWidget *item : items) {
        // Items come in with another parent or with none; from here the page owns them and deletes
        // them with itself.
        item->setParent(page);
        column->addWidget(item, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    return page;
}

// Folder rows: the folder symbol and name on the left, a chevron on the right, a divider
// under each.
class FolderRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height is the same for every row, which the list relies on when it is told that its
    // items have uniform sizes.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return { QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight };
    }

    // Draws the whole row without calling the base class, so hovering is the only state that
    // shows. In a row 300 wide starting at 0, the symbol covers 14 to 29, the chevron starts at
    // 275, and the text gets 226 pixels from 39 to 264, leaving 10 free on either side.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QWidget *view = option.widget;
        // The view uses the same painter for the next rows, so the font and pen set here must be
        // undone by the restore at the end.
        painter->save();
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, view->palette().color(QPalette::AlternateBase));
        const QRect row = option.rect.adjusted(kBandInset, 0, -kBandInset, 0);
        const int side = 16;
        const QRect symbol(row.left(), row.center().y() - side / 2, side, side);
        SymbolImage::paint(*painter, u"folder.fill"_s, symbol, accent(view), accent(view));
        const QRect chevron(row.right() - 10, row.center().y() - 5, 10, 10);
        SymbolImage::paint(*painter, u"chevron.right"_s, chevron, secondary(view), secondary(view));
        painter->setFont(fontFor(view, TextStyle::Callout));
        painter->setPen(view->palette().color(QPalette::WindowText));
        const QRect text(symbol.right() + 10, row.top(), chevron.left() - symbol.right() - 20, row.height());
        // The metrics are read after the font is set, so the text is measured as it will be drawn.
        // Cutting in the middle keeps both the start and the ending of a long name readable.
        painter->drawText(text,
            Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideMiddle, text.width()));
        painter->setPen(secondary(view).lighter(150));
        // The line uses the full item rectangle, not the inset row, and so reaches both edges of
        // the list.
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

// The new-folder form: Escape is its Cancel, and neither closes it while a creation runs.
class NewFolderSheet final : public QDialog
{
public:
    NewFolderSheet(RemoteFolderBrowserModel *model, QWidget *parent)
        : QDialog(parent)
        , m_model(model)
    {
    }

    // Escape, the window's close button and the Cancel button all end up here, because QDialog
    // sends them to this virtual method. A successful creation closes the form through accept
    // instead and so doesn't cancel anything in the model.
    void reject() override
    {
        if (m_model->creating())
            return;
        // The model is told before the form closes, so it has left the new-folder step by the time
        // anyone hears that the dialog finished.
        m_model->cancelNewFolder();
        QDialog::reject();
    }

private:
    RemoteFolderBrowserModel *m_model;
};

} // namespace

// The model is a child of the dialog and lives exactly as long as it does. The handler may be
// empty; pick checks for that.
RemoteFolderBrowser::RemoteFolderBrowser(const Remote &remote, PickHandler onPick, QWidget *parent)
    : QDialog(parent)
    , m_model(new RemoteFolderBrowserModel(remote, this))
    , m_onPick(std::move(onPick))
{
    setObjectName(u"remoteFolderBrowser"_s);
    setWindowTitle(m_model->title());
    setModal(true);
    setMinimumSize(kMinimumSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(this));
    column->addWidget(buildLocationBar());
    column->addWidget(divider(this));
    // The only band with a stretch factor, so all extra height goes to the folder list while the
    // bars keep their natural height.
    column->addWidget(buildContent(), 1);
    column->addWidget(divider(this));
    column->addWidget(buildFooter());
    connect(m_model, &RemoteFolderBrowserModel::changed, this, &RemoteFolderBrowser::render);
    // Nothing has triggered a redraw yet, so the first state is drawn by hand.
    render();
}

RemoteFolderBrowser::~RemoteFolderBrowser() = default;

RemoteFolderBrowserModel *RemoteFolderBrowser::model() const
{
    return m_model;
}

// The form stays allocated after it is closed, so a non-null pointer alone doesn't mean that it is
// open.
QDialog *RemoteFolderBrowser::newFolderSheet() const
{
    return m_sheet && m_sheet->isVisible() ? m_sheet : nullptr;
}

// A dialog gets a show event again each time it is hidden and shown. The flag lets the model start
// only at the first one, so showing it again keeps the folder the user had reached.
void RemoteFolderBrowser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    m_model->appear();
}

// The symbol, title and type name are read from the model once, here; render only switches the two
// buttons on and off.
QWidget *RemoteFolderBrowser::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kBandInset, kBandInset, kBandInset, kBandInset);
    row->setSpacing(10);
    QLabel *icon = symbolLabel(m_model->symbolName(), 22, accent(this), header);
    icon->setObjectName(u"typeSymbol"_s);
    icon->setFixedWidth(28);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel *title = textLabel(m_model->title(), TextStyle::Headline, palette().color(QPalette::WindowText), header);
    title->setObjectName(u"titleLabel"_s);
    QLabel *type = textLabel(m_model->typeName(), TextStyle::Caption, secondary(this), header);
    type->setObjectName(u"typeLabel"_s);
    titles->addWidget(title);
    titles->addWidget(type);
    row->addLayout(titles);
    row->addStretch();
    m_newFolderButton = new QPushButton(
        SymbolImage::icon(u"folder.badge.plus"_s, palette().color(QPalette::ButtonText)), u"New Folder"_s, header);
    m_newFolderButton->setObjectName(u"newFolderButton"_s);
    m_newFolderButton->setToolTip(u"Create a new folder inside the current location"_s);
    // Push buttons in a dialog are auto-default unless told otherwise, and would take over Return
    // when focused. Turning this off leaves Return to "Use This Folder".
    m_newFolderButton->setAutoDefault(false);
    m_newFolderButton->setFont(fontFor(this, TextStyle::Callout));
    connect(m_newFolderButton, &QPushButton::clicked, this, &RemoteFolderBrowser::openNewFolderSheet);
    row->addWidget(m_newFolderButton, 0, Qt::AlignVCenter);
    m_refreshButton = new QToolButton(header);
    m_refreshButton->setObjectName(u"refreshButton"_s);
    m_refreshButton->setIcon(SymbolImage::icon(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText)));
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setToolTip(u"Refresh the folder list"_s);
    connect(m_refreshButton, &QToolButton::clicked, m_model, &RemoteFolderBrowserModel::reload);
    row->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    return header;
}

// Everything up to the root label stays fixed. The crumb row after it starts empty and is refilled
// by renderCrumbs at each redraw.
QWidget *RemoteFolderBrowser::buildLocationBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"locationBar"_s);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    // Automatic filling paints with the Window role, so giving that role the Base colour makes the
    // bar match the background of the list.
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    bar->setPalette(palette);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(kBandInset, 8, kBandInset, 8);
    row->setSpacing(4);
    auto *home = new QToolButton(bar);
    home->setObjectName(u"homeButton"_s);
    home->setIcon(SymbolImage::icon(u"house.fill"_s, accent(this)));
    home->setAutoRaise(true);
    home->setToolTip(m_model->homeHelp());
    connect(home, &QToolButton::clicked, m_model, &RemoteFolderBrowserModel::goHome);
    row->addWidget(home);
    // An account named "photos" reads "photos:/" here, and the crumbs continue the path from
    // there.
    QLabel *root = textLabel(m_model->remote().name + u":/"_s, TextStyle::Callout, secondary(this), bar, true);
    root->setObjectName(u"rootLabel"_s);
    row->addWidget(root);
    m_crumbs = new QHBoxLayout;
    m_crumbs->setSpacing(4);
    row->addLayout(m_crumbs);
    row->addStretch();
    return bar;
}

// Stacks the three pages and puts the notice below them, outside the stack, so that a message can
// accompany any page.
QWidget *RemoteFolderBrowser::buildContent()
{
    auto *area = new QWidget(this);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_content = new QStackedWidget(area);
    m_content->setObjectName(u"content"_s);

    auto *spinner = new QProgressBar;
    // A range from 0 to 0 turns the bar into a busy indicator, as the length of a listing isn't
    // known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    QWidget *loading = centredColumn(
        m_content, { spinner, textLabel(u"Listing folders…"_s, TextStyle::Caption, secondary(this), this) });
    loading->setObjectName(u"loadingPage"_s);
    m_content->insertWidget(LoadingPage, loading);

    m_list = new QListWidget(m_content);
    m_list->setObjectName(u"folderList"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    // A view doesn't take ownership of its delegate, so the list is also made its parent, which
    // frees it.
    m_list->setItemDelegate(new FolderRowDelegate(m_list));
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The item holds the full folder name. The shortening happens only while painting, so the
    // model receives the name exactly as it listed it.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { m_model->enter(item->text()); });
    m_content->insertWidget(ListPage, m_list);

    QLabel *hint = textLabel(
        u"Click \"Use This Folder\" below to pick the current location."_s, TextStyle::Caption, secondary(this), this);
    hint->setAlignment(Qt::AlignCenter);
    QWidget *empty = centredColumn(m_content,
        { symbolLabel(u"folder.badge.questionmark"_s, 26, secondary(this), this),
            textLabel(u"No subfolders here"_s, TextStyle::Callout, secondary(this), this),
            hint });
    empty->setObjectName(u"emptyPage"_s);
    m_content->insertWidget(EmptyPage, empty);
    column->addWidget(m_content, 1);

    // Starts hidden and empty; render shows it only while the model has a notice.
    m_notice = textLabel(QString(), TextStyle::Caption, orange(), area);
    m_notice->setObjectName(u"noticeLabel"_s);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(kBandInset, 6, kBandInset, 6);
    m_notice->hide();
    column->addWidget(m_notice);
    return area;
}

QWidget *RemoteFolderBrowser::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(kFooterInset, kFooterInset, kFooterInset, kFooterInset);
    m_preview = textLabel(QString(), TextStyle::Caption, secondary(this), footer, true);
    m_preview->setObjectName(u"previewLabel"_s);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_preview->setMinimumWidth(80);
    // The label's wish for width is ignored, so a long path can't widen the dialog. The minimum of
    // 80 keeps it from vanishing and matches the lower bound render uses when it shortens the
    // text.
    m_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_preview, 1);
    auto *cancel = new QPushButton(u"Cancel"_s, footer);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setAutoDefault(false);
    // This way out never touches the pick handler.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    auto *use = new QPushButton(u"Use This Folder"_s, footer);
    use->setObjectName(u"useButton"_s);
    // The dialog's default button: Return picks the current folder unless a focused control takes
    // the key itself.
    use->setDefault(true);
    connect(use, &QPushButton::clicked, this, &RemoteFolderBrowser::pick);
    row->addWidget(use);
    return footer;
}

// The location is fetched and handed over while the dialog is still open, so the handler has
// finished before the accepted signal goes out.
void RemoteFolderBrowser::pick()
{
    const QString location = m_model->choose();
    if (m_onPick)
        m_onPick(location);
    // Clearing the handler makes a second click harmless, since it can then be called only once,
    // and releases whatever it captured.
    m_onPick = nullptr;
    accept();
}

// Redraws everything from the model and keeps no state but the list of names on show, so it may
// run at any time and any number of times.
void RemoteFolderBrowser::render()
{
    const bool loading = m_model->loading();
    // A new folder needs a settled location and no other creation under way; refreshing only has
    // to wait for the listing.
    m_newFolderButton->setEnabled(!loading && !m_model->creating());
    m_refreshButton->setEnabled(!loading);
    if (loading)
        m_content->setCurrentIndex(LoadingPage);
    else
        m_content->setCurrentIndex(m_model->folders().isEmpty() ? EmptyPage : ListPage);
    // Refilling the list throws away its scroll position. It is therefore done only when the names
    // differ, and a redraw for another reason leaves the user's place alone.
    if (m_shownFolders != m_model->folders()) {
        m_shownFolders = m_model->folders();
        m_list->clear();
        m_list->addItems(m_shownFolders);
        m_list->scrollToTop();
    }
    const std::optional<QString> &notice = m_model->notice();
    m_notice->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());
    const QString preview = m_model->destinationPreview();
    m_preview->setToolTip(preview);
    // Before the first layout the label may have hardly any width, hence the lower bound. The
    // tooltip always carries the whole path.
    m_preview->setText(m_preview->fontMetrics().elidedText(preview, Qt::ElideMiddle, std::max(80, m_preview->width())));
    renderCrumbs();
    renderSheet();
}

// Rebuilds the row from nothing: one separator and one button for each crumb of the model.
void RemoteFolderBrowser::renderCrumbs()
{
    // Taking an item out of a layout passes its ownership to the caller, and the widget inside is
    // a separate object, so both have to be disposed of.
    while (QLayoutItem *item = m_crumbs->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // A click on a crumb can lead straight back here while that button is still sending
            // its signal. Deleting it at once would pull the sender away, so it is hidden now and
            // deleted when control returns to the event loop.
            widget->deleteLater();
        }
        delete item;
    }
    QWidget *bar = m_crumbs->parentWidget();
    for (const RemoteFolderBrowserModel::Crumb &crumb : m_model->crumbs()) {
        QLabel *separator = textLabel(u"›"_s, TextStyle::Callout, secondary(this), bar);
        m_crumbs->addWidget(separator);
        // A child added to a parent that is already visible starts out hidden, so it has to be
        // shown explicitly.
        separator->show();
        auto *button = new QToolButton(bar);
        button->setObjectName(u"crumb"_s);
        button->setProperty("target", crumb.target);
        button->setText(crumb.label);
        button->setAutoRaise(true);
        button->setFont(fontFor(this, TextStyle::Callout, true));
        // The crumb of the current folder looks like plain text, while the others take the accent
        // colour of a link.
        setColour(button, crumb.target == m_model->path() ? palette().color(QPalette::WindowText) : accent(this));
        // The target is copied into the handler because the crumb is only a reference into a list
        // that ends with this loop.
        connect(
            button, &QToolButton::clicked, m_model, [model = m_model, target = crumb.target] { model->goTo(target); });
        m_crumbs->addWidget(button);
        button->show();
    }
}

// The model begins a new folder first, so that the form is drawn from fresh state. The widgets are
// built once and only reset on later openings.
void RemoteFolderBrowser::openNewFolderSheet()
{
    m_model->beginNewFolder();
    if (!m_sheet) {
        m_sheet = new NewFolderSheet(m_model, this);
        m_sheet->setObjectName(u"newFolderSheet"_s);
        m_sheet->setWindowTitle(u"New folder"_s);
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->setMinimumWidth(kSheetMinimumWidth);
        auto *column = new QVBoxLayout(m_sheet);
        column->setContentsMargins(kSheetInset, kSheetInset, kSheetInset, kSheetInset);
        column->setSpacing(14);
        auto *head = new QHBoxLayout;
        head->setSpacing(10);
        head->addWidget(symbolLabel(u"folder.badge.plus"_s, 26, accent(this), m_sheet));
        auto *titles = new QVBoxLayout;
        titles->addWidget(
            textLabel(u"New folder"_s, TextStyle::Headline, palette().color(QPalette::WindowText), m_sheet));
        m_sheetLocation = textLabel(QString(), TextStyle::Caption, secondary(this), m_sheet);
        m_sheetLocation->setObjectName(u"sheetLocationLabel"_s);
        m_sheetLocation->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        titles->addWidget(m_sheetLocation);
        head->addLayout(titles, 1);
        column->addLayout(head);
        m_nameField = new QLineEdit(m_sheet);
        m_nameField->setObjectName(u"folderNameField"_s);
        m_nameField->setPlaceholderText(u"Folder name"_s);
        // textEdited reports the user's typing only, so clearing the field from code, as happens
        // below at each opening, sends nothing to the model.
        connect(m_nameField, &QLineEdit::textEdited, m_model, &RemoteFolderBrowserModel::setNewFolderName);
        column->addWidget(m_nameField);
        m_sheetErrorBox = new QFrame(m_sheet);
        m_sheetErrorBox->setObjectName(u"createErrorBox"_s);
        // The selector names this one frame; without it the symbol and the label inside would get
        // the background and rounded corners as well.
        m_sheetErrorBox->setStyleSheet(u"#createErrorBox { background: rgba(255, 149, 0, 20); border-radius: 6px; }"_s);
        auto *errorRow = new QHBoxLayout(m_sheetErrorBox);
        errorRow->setContentsMargins(8, 8, 8, 8);
        errorRow->setSpacing(6);
        errorRow->addWidget(
            symbolLabel(u"exclamationmark.triangle.fill"_s, 14, orange(), m_sheetErrorBox), 0, Qt::AlignTop);
        m_sheetError = textLabel(QString(), TextStyle::Caption, orange(), m_sheetErrorBox);
        m_sheetError->setObjectName(u"createErrorLabel"_s);
        m_sheetError->setWordWrap(true);
        errorRow->addWidget(m_sheetError, 1);
        m_sheetErrorBox->hide();
        column->addWidget(m_sheetErrorBox);
        auto *buttons = new QHBoxLayout;
        m_sheetCancel = new QPushButton(u"Cancel"_s, m_sheet);
        m_sheetCancel->setObjectName(u"sheetCancelButton"_s);
        m_sheetCancel->setAutoDefault(false);
        // The slot is virtual, so this runs NewFolderSheet::reject with its check for a running
        // creation.
        connect(m_sheetCancel, &QPushButton::clicked, m_sheet, &QDialog::reject);
        buttons->addWidget(m_sheetCancel);
        buttons->addStretch();
        m_createButton = new QPushButton(u"Create"_s, m_sheet);
        m_createButton->setObjectName(u"createButton"_s);
        m_createButton->setDefault(true);
        connect(m_createButton, &QPushButton::clicked, m_model, &RemoteFolderBrowserModel::createFolder);
        buttons->addWidget(m_createButton);
        column->addLayout(buttons);
        // Connected while building, so once only; connecting at each opening would pile up
        // connections.
        connect(m_model, &RemoteFolderBrowserModel::folderCreated, m_sheet, &QDialog::accept);
    }
    m_nameField->clear();
    // Drawn before the form opens, so its location, buttons and error are right from the start.
    renderSheet();
    // open returns at once instead of waiting for the form to close, so the focus is set on a
    // visible field.
    m_sheet->open();
    m_nameField->setFocus();
}

void RemoteFolderBrowser::renderSheet()
{
    // render calls this from the constructor onwards, long before the form is first needed.
    if (!m_sheet)
        return;
    const bool creating = m_model->creating();
    m_nameField->setEnabled(!creating);
    m_sheetCancel->setEnabled(!creating);
    // A disabled default button also ignores Return, so an invalid name can't be submitted from
    // the keyboard.
    m_createButton->setEnabled(!creating && m_model->isValidFolderName());
    m_createButton->setText(creating ? u"Creating…"_s : u"Create"_s);
    const QString location = m_model->newFolderLocation();
    m_sheetLocation->setToolTip(location);
    // Uses a fixed width of 420 - 2 * 20 - 40 = 340 pixels, because the label has no useful width
    // before the form is first laid out.
    m_sheetLocation->setText(m_sheetLocation->fontMetrics().elidedText(
        location, Qt::ElideMiddle, kSheetMinimumWidth - 2 * kSheetInset - 40));
    const std::optional<QString> &error = m_model->createError();
    // Has to be read before the box changes: when an error goes away, this is the only sign that
    // the form should shrink again.
    const bool wasShown = m_sheetErrorBox->isVisible();
    m_sheetError->setText(error.value_or(QString()));
    m_sheetErrorBox->setVisible(error.has_value());
    // The message takes as many lines as it needs: the form grows (or shrinks) to them.
    if (m_sheet->isVisible() && (error.has_value() || wasShown)) {
        // The layout would otherwise update later, and the height asked for next would still
        // belong to the old message.
        m_sheet->layout()->activate();
        // heightForWidth gives -1 when nothing visible wraps, as when the error box is hidden; the
        // size hint then supplies the height.
        m_sheet->resize(m_sheet->width(),
            m_sheet->heightForWidth(m_sheet->width()) > 0 ? m_sheet->heightForWidth(m_sheet->width())
                                                          : m_sheet->sizeHint().height());
    }
}
