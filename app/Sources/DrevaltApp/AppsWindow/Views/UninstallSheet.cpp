/*
 * Shows an uninstall plan as a list of tickable rows and redraws itself from state that its owner
 * passes in. The constructor builds every part once, including the progress line, the result band
 * and the Close button, and update() then only shows, hides and relabels them. A click on a row
 * does not change the sheet: toggle() sends a new selection to the owner, and the tick follows
 * when the owner calls update() with it. Confirming, cancelling and closing are callbacks too, so
 * the sheet neither removes items nor closes itself.
 */
#include "AppsWindow/Views/UninstallSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "AppsWindow/Views/BreakableText.h"
#include "AppsWindow/Views/SheetHeight.h"
#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/ByteCountFormatter.h"
#include "Platform/Views/ElidedLabel.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"

using namespace Qt::StringLiterals;

namespace
{

// Formats in the file count style, and serves both the row sizes and the estimate so that the two
// read alike.
QString fileSize(qint64 bytes)
{
    ByteCountFormatter formatter;
    formatter.countStyle = ByteCountFormatter::CountStyle::File;
    return formatter.string(bytes);
}

// At full opacity the line keeps the look separatorLine() gave it; below that, a style sheet
// replaces its colour with a faded one. The rows use 0.4, so the lines between them are weaker
// than those between the sheet's sections.
QWidget *divider(QWidget *parent, qreal opacity = 1.0)
{
    QFrame *line = InspectorPalette::separatorLine(parent);
    if (opacity < 1.0)
        line->setStyleSheet(
            u"color: "_s + InspectorPalette::css(InspectorPalette::faded(InspectorPalette::separator(parent), opacity)));
    return line;
}

} // namespace

// The sheet keeps its own plan, and its rows are built from it once, so another plan needs another
// sheet. The callbacks must hold functions, as they are called unchecked. onCancel serves Cancel,
// Close and reject().
UninstallSheet::UninstallSheet(AppUninstaller::Plan plan,
    std::function<void(QSet<QUuid>)> setSelection,
    std::function<void()> onCancel,
    std::function<void()> onConfirm,
    QWidget *parent)
    : QDialog(parent)
    , m_plan(std::move(plan))
    , m_setSelection(std::move(setSelection))
    , m_onCancel(std::move(onCancel))
{
    setObjectName(u"uninstallSheet"_s);
    setWindowTitle(u"Uninstall"_s);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = InspectorPalette::secondary(this);
    const QFont caption = InspectorPalette::font(this, -1.5);
    const QFont caption2 = InspectorPalette::font(this, -2.5);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(12);
    header->addWidget(InspectorPalette::symbolLabel(u"trash"_s, 22, InspectorPalette::red(), this), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // The name is read from m_plan because the plan parameter was already moved from in the
    // initialiser list.
    QLabel *title = DrivesStyle::text(
        breakableText(u"Uninstall “"_s + m_plan.appName + u"”?"_s), InspectorPalette::font(this, 0, QFont::DemiBold), text, this);
    title->setObjectName(u"uninstallTitle"_s);
    title->setWordWrap(true);
    titles->addWidget(title);
    QLabel *explanation = DrivesStyle::text(
        u"If the app is open it'll be quit first, then these items move to the Trash — you can put them back from the Trash if you change your mind."_s,
        caption, secondary, this);
    explanation->setWordWrap(true);
    titles->addWidget(explanation);
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addWidget(divider(this));

    m_list = new QScrollArea(this);
    m_list->setObjectName(u"uninstallList"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    // Without a horizontal bar the rows have to fit the sheet's width, which is why their labels
    // elide rather than grow.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *rows = new QWidget(m_list);
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    // makeRow() also registers each row's check box, so this loop must run before the first
    // update(), which looks up one for every item.
    for (const AppUninstaller::Item &item : m_plan.items) {
        rowsColumn->addWidget(makeRow(item, rows));
        rowsColumn->addWidget(divider(rows, 0.4));
    }
    // Only leftovers are counted here: the note appears below the bundle's own row, not in place
    // of it.
    if (m_plan.leftoverItems().empty()) {
        QLabel *none = DrivesStyle::text(u"No leftover data found — just the app itself."_s, caption, secondary, rows);
        none->setObjectName(u"uninstallNoLeftovers"_s);
        none->setContentsMargins(16, 16, 16, 16);
        rowsColumn->addWidget(none);
    }
    // Takes up spare height, so that a short list stays at the top instead of spreading out.
    rowsColumn->addStretch(1);
    m_list->setWidget(rows);
    m_list->setMaximumHeight(kListMaxHeight);
    // The list is as tall as its rows up to the limit and scrolls beyond it: rows needing 120
    // pixels give a minimum of 120, rows needing 700 give 280.
    m_list->setMinimumHeight(std::min(kListMaxHeight, rows->sizeHint().height()));
    column->addWidget(m_list);

    // Built in any case and shown by update() only during a removal that has a progress text.
    m_progress = new QWidget(this);
    auto *progressColumn = new QVBoxLayout(m_progress);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(0);
    progressColumn->addWidget(divider(m_progress));
    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(16, 10, 16, 10);
    progressRow->setSpacing(8);
    progressRow->addWidget(new Spinner(14, m_progress));
    m_progressText = DrivesStyle::text({}, caption, secondary, m_progress);
    m_progressText->setObjectName(u"uninstallProgress"_s);
    m_progressText->setWordWrap(true);
    progressRow->addWidget(m_progressText, 1);
    progressColumn->addLayout(progressRow);
    column->addWidget(m_progress);

    // Takes the place of the estimate at the end: update() shows this band once there is a result
    // text.
    m_result = new QWidget(this);
    auto *resultColumn = new QVBoxLayout(m_result);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(0);
    resultColumn->addWidget(divider(m_result));
    auto *resultBand = new QWidget(m_result);
    resultBand->setObjectName(u"uninstallResultBand"_s);
    resultBand->setAttribute(Qt::WA_StyledBackground);
    // The selector names the band alone, so the tint is not applied again to the icon and label
    // inside it.
    resultBand->setStyleSheet(u"#uninstallResultBand { background: %1; }"_s.arg(
        InspectorPalette::css(InspectorPalette::faded(InspectorPalette::orange(), 0.08))));
    auto *resultRow = new QHBoxLayout(resultBand);
    resultRow->setContentsMargins(16, 10, 16, 10);
    resultRow->setSpacing(8);
    resultRow->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.triangle.fill"_s, 14, InspectorPalette::orange(), resultBand),
        0, Qt::AlignTop);
    m_resultText = DrivesStyle::text({}, caption, text, resultBand);
    m_resultText->setObjectName(u"uninstallResult"_s);
    m_resultText->setWordWrap(true);
    resultRow->addWidget(m_resultText, 1);
    resultColumn->addWidget(resultBand);
    column->addWidget(m_result);

    column->addWidget(divider(this));
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    m_estimate = DrivesStyle::text({}, caption, secondary, this);
    m_estimate->setObjectName(u"uninstallEstimate"_s);
    footer->addWidget(m_estimate);
    footer->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_onCancel(); });
    footer->addWidget(m_cancel);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(u"uninstallConfirm"_s);
    m_confirm->setDefault(true);
    // The button has no text of its own; a spinner and a label are laid out inside it so that both
    // can show at once.
    auto *face = new QHBoxLayout(m_confirm);
    face->setContentsMargins(12, 0, 12, 0);
    face->setSpacing(6);
    face->addStretch(1);
    m_confirmSpinner = new Spinner(12, m_confirm);
    face->addWidget(m_confirmSpinner);
    m_confirmText = DrivesStyle::text(u"Move to Trash"_s, font(), InspectorPalette::red(), m_confirm);
    m_confirmText->setStyleSheet(u"color: %1;"_s.arg(InspectorPalette::css(InspectorPalette::red())));
    // The label and the spinner lie on top of the button, so mouse events must pass through them
    // for a click there to press it.
    m_confirmText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_confirmSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(m_confirmText);
    face->addStretch(1);
    // A push button's size hint comes from its own text, which is empty here, and does not count
    // the layout inside. The minimum leaves room for the spinner and either label.
    m_confirm->setMinimumWidth(130);
    connect(m_confirm, &QPushButton::clicked, this, [onConfirm = std::move(onConfirm)] { onConfirm(); });
    footer->addWidget(m_confirm);
    m_close = new QPushButton(u"Close"_s, this);
    // Close reports through the cancel callback, so the owner hears the same call before a run and
    // after one.
    connect(m_close, &QPushButton::clicked, this, [this] { m_onCancel(); });
    footer->addWidget(m_close);
    column->addLayout(footer);

    // Everything starts ticked. This only draws that state and does not call m_setSelection, so
    // the owner's own selection is not changed by it. It comes last because update() touches
    // nearly every widget built above.
    Inputs first;
    for (const AppUninstaller::Item &item : m_plan.items)
        first.selection.insert(item.id);
    update(first);
}

// Builds one row and records its check box under the item's id, which is how checkBox() and
// update() find it again. The icon is left unset here because update() draws it for the current
// selection.
QWidget *UninstallSheet::makeRow(const AppUninstaller::Item &item, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"uninstallRow"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 7, 16, 7);
    line->setSpacing(10);
    auto *check = new QToolButton(row);
    check->setObjectName(u"uninstallCheck"_s);
    check->setAutoRaise(true);
    check->setIconSize(QSize(16, 16));
    check->setFocusPolicy(Qt::NoFocus);
    // The item is captured by value, so the handler does not depend on the reference passed in.
    connect(check, &QToolButton::clicked, this, [this, item] { toggle(item); });
    m_checks.emplace_back(item.id, check);
    line->addWidget(check);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    // One step under the body text, as the header's title is the body's own size.
    const QFont labelFont = InspectorPalette::font(this, -1, QFont::Medium);
    auto *label = new ElidedLabel(Qt::ElideRight, row);
    label->setFont(labelFont);
    label->setFullText(item.label);
    texts->addWidget(label);
    auto *path = new ElidedLabel(Qt::ElideMiddle, row);
    path->setObjectName(u"uninstallPath"_s);
    path->setFont(InspectorPalette::font(this, -2.5));
    path->setForegroundRole(QPalette::PlaceholderText);
    path->setFullText(item.url);
    // The path is elided in the middle when it does not fit, so the tooltip carries it in full.
    path->setToolTip(item.url);
    texts->addWidget(path);
    line->addLayout(texts, 1);
    QString size;
    QFont sizeFont = InspectorPalette::font(this, -1.5);
    // A size of at least one byte is shown as such. With no size, an item flagged removeDirectly
    // reads "shortcut", and for the rest the text stays empty and the label is hidden.
    if (item.sizeBytes >= 1) {
        size = fileSize(item.sizeBytes);
    } else if (item.removeDirectly) {
        size = u"shortcut"_s;
        sizeFont = InspectorPalette::font(this, -2.5);
    }
    QLabel *sizeLabel = DrivesStyle::text(size, sizeFont, InspectorPalette::secondary(this), row);
    sizeLabel->setObjectName(u"uninstallSize"_s);
    sizeLabel->setVisible(!size.isEmpty());
    line->addWidget(sizeLabel);
    return row;
}

// Works on a copy of the last selection passed to update() and reports the result; m_inputs stays
// as it is until the owner answers with update().
void UninstallSheet::toggle(const AppUninstaller::Item &item)
{
    if (item.isAppBundle)
        return;
    QSet<QUuid> selection = m_inputs.selection;
    // remove() returns whether the id was there, so one call both unticks a ticked item and
    // detects an unticked one, which is then added.
    if (!selection.remove(item.id))
        selection.insert(item.id);
    m_setSelection(selection);
}

// The bundle counts whether or not its id is selected. With a 400 MB bundle and leftovers of 30 MB
// and 5 MB, of which only the first is ticked, the total is 430 MB; an empty selection still gives
// 400 MB.
qint64 UninstallSheet::bytesToFree(const AppUninstaller::Plan &plan, const QSet<QUuid> &selection)
{
    qint64 total = 0;
    for (const AppUninstaller::Item &item : plan.items) {
        if (item.isAppBundle || selection.contains(item.id))
            total += item.sizeBytes;
    }
    return total;
}

// A linear search in row order; an id that is not in the plan gives null.
QToolButton *UninstallSheet::checkBox(const QUuid &itemID) const
{
    for (const auto &[id, check] : m_checks) {
        if (id == itemID)
            return check;
    }
    return nullptr;
}

// Sets every changing part from inputs alone, so calls can come in any order and repeat without
// harm. It also stores them, because toggle() and reject() decide by the latest state.
void UninstallSheet::update(const Inputs &inputs)
{
    m_inputs = inputs;
    const QColor secondary = InspectorPalette::secondary(this);
    for (const AppUninstaller::Item &item : m_plan.items) {
        QToolButton *check = checkBox(item.id);
        // The bundle shows as ticked even if the selection lacks it, matching bytesToFree(). It is
        // drawn in the secondary colour and disabled, as it cannot be unticked.
        const bool ticked = item.isAppBundle || inputs.selection.contains(item.id);
        const QColor tint = item.isAppBundle || !ticked ? secondary : InspectorPalette::accent(this);
        check->setIcon(QIcon(SymbolImage::pixmap(
            ticked ? u"checkmark.square.fill"_s : u"square"_s, QSize(16, 16), tint, devicePixelRatioF())));
        check->setProperty("ticked", ticked);
        check->setEnabled(!item.isAppBundle);
    }
    // A removal without a progress text shows only the spinner and "Removing…" on the button.
    m_progress->setVisible(inputs.isRemoving && inputs.progressText.has_value());
    m_progressText->setText(inputs.progressText.value_or(QString()));
    const bool finished = inputs.resultText.has_value();
    m_result->setVisible(finished);
    m_resultText->setText(inputs.resultText.value_or(QString()));
    m_estimate->setText(u"About "_s + fileSize(bytesToFree(m_plan, inputs.selection)) + u" will be freed"_s);
    m_estimate->setVisible(!finished);
    m_cancel->setVisible(!finished);
    m_confirm->setVisible(!finished);
    m_close->setVisible(finished);
    m_cancel->setEnabled(!inputs.isRemoving);
    m_confirm->setEnabled(!inputs.isRemoving);
    m_confirmSpinner->setVisible(inputs.isRemoving);
    m_confirmText->setText(inputs.isRemoving ? u"Removing…"_s : u"Move to Trash"_s);
    // The default moves along with the visible button, so Return confirms before the run and
    // closes after it.
    m_confirm->setDefault(!finished);
    m_close->setDefault(finished);
    // Showing or hiding the progress and result parts changes the height needed, so the sheet is
    // fitted again on each update.
    fitSheetHeight(this);
}

// Leaving the sheet is ignored while items are being removed. Otherwise the owner is told, and
// since QDialog::reject() is not called, the sheet stays until the owner closes it.
void UninstallSheet::reject()
{
    // Escape presses Cancel only while Cancel can be pressed; the result's Close answers Return.
    if (m_inputs.isRemoving)
        return;
    if (m_inputs.resultText || m_cancel->isEnabled())
        m_onCancel();
}
