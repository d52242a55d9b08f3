/*
 * Builds and redraws the modal dialog that asks how items are sent to a destination. The
 * constructor creates the widgets once, keeping each option's row, mark and icon under the
 * operation's integer value, and ends with refresh(), which fills in what depends on the
 * selection. A click on a row goes through choose(), which writes the operation into the shared
 * window model and calls refresh() again. The sheet holds no selection of its own: the confirm
 * button reads it from the model at the click and passes it on with the request stored at
 * construction.
 */
#include "TwoPane/Views/SendHereSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// The row's panel; its sheet reaches the labels inside, so their colours are set here too.
QString sendHereSheetPanelStyle(
    const QString &name, const QColor &fill, const QColor &outline, const QColor &text, const QColor &secondary)
{
    // The #%1 selector keeps fill and border on the named row, while the plain QLabel rule reaches
    // the labels inside it. The description's rule names an id, so it outranks the plain one and
    // wins with the secondary colour. One arg() call with five values replaces the markers in a
    // single pass, so a percent sign inside a value isn't taken for a marker.
    return u"#%1 { background: %2; border: 1px solid %3; border-radius: 8px; } QLabel { color: %4; border: none; }"
           u" QLabel#sendHereDescription { color: %5; }"_s.arg(name, InspectorPalette::css(fill),
               InspectorPalette::css(outline), InspectorPalette::css(text), InspectorPalette::css(secondary));
}

} // namespace

// The request is moved into m_request, so the body has to read the member and not the parameter,
// which is moved-from by then. The model is held by reference and must outlive the sheet.
SendHereSheet::SendHereSheet(TwoPaneWindowModel &model, TwoPaneWindowModel::SendHereRequest request, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_request(std::move(request))
{
    setObjectName(u"sendHereSheet"_s);
    setWindowTitle(u"Send here"_s);
    // Blocks input to the parent window only; the application's unrelated windows stay usable
    // while the sheet is open.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(520);
    const QColor accent = InspectorPalette::accent(this);
    const QColor secondary = InspectorPalette::secondary(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(InspectorPalette::symbolLabel(u"arrow.right.circle.fill"_s, 26, accent, this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel *headline = DrivesStyle::text(TwoPaneWindowModel::sendHereHeadline(m_request),
        InspectorPalette::font(this, 0, QFont::DemiBold), palette().color(QPalette::WindowText), this);
    headline->setObjectName(u"sendHereHeadline"_s);
    titles->addWidget(headline);
    titles->addWidget(DrivesStyle::text(
        u"Your choice becomes the default for next time."_s, InspectorPalette::font(this, -2), secondary, this));
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);

    auto *destination = new QVBoxLayout;
    destination->setSpacing(6);
    destination->addWidget(DrivesStyle::text(u"Destination"_s, InspectorPalette::font(this, -2), secondary, this));
    auto *path = new QLabel(m_request.destinationPath, this);
    path->setObjectName(u"sendHereDestination"_s);
    // Without this, QLabel guesses the format, and a folder named like <b>x</b> would be drawn as
    // markup instead of its real name.
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setFont(QFont(u"monospace"_s, 12));
    path->setContentsMargins(8, 8, 8, 8);
    path->setStyleSheet(u"#sendHereDestination { background: %1; border-radius: 6px; }"_s.arg(
        InspectorPalette::css(palette().color(QPalette::Base))));
    destination->addWidget(path);
    column->addLayout(destination);

    auto *options = new QVBoxLayout;
    options->setSpacing(8);
    // One row per operation, in the order of all(). refresh() walks the same list, which is why
    // its lookups find a widget for each key.
    for (const SendHereOperation operation : SendHereOperations::all()) {
        auto *row = new QPushButton(this);
        // The name doubles as the id selector in the row's style sheet, so it must differ between
        // rows and hold only characters a selector accepts.
        row->setObjectName(u"sendHereOption_"_s + SendHereOperations::rawValue(operation));
        row->setFlat(true);
        // Push buttons in a dialog are autoDefault unless told otherwise, and a focused one would
        // take over as default button. Switched off here and on Cancel, it leaves that role to the
        // confirm button.
        row->setAutoDefault(false);
        row->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 10, 10, 10);
        line->setSpacing(10);
        auto *mark = new QLabel(row);
        mark->setFixedWidth(18);
        mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        mark->setContentsMargins(0, 1, 0, 0);
        line->addWidget(mark, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *titleLine = new QHBoxLayout;
        titleLine->setSpacing(6);
        auto *icon = new QLabel(row);
        titleLine->addWidget(icon);
        QFont titleFont = font();
        titleFont.setPointSize(13);
        titleFont.setWeight(QFont::DemiBold);
        titleLine->addWidget(DrivesStyle::text(
            SendHereOperations::title(operation), titleFont, palette().color(QPalette::WindowText), row));
        titleLine->addStretch(1);
        texts->addLayout(titleLine);
        QFont descriptionFont = font();
        descriptionFont.setPointSize(11);
        QLabel *description = DrivesStyle::text(SendHereOperations::description(operation), descriptionFont, secondary, row);
        description->setObjectName(u"sendHereDescription"_s);
        description->setWordWrap(true);
        texts->addWidget(description);
        line->addLayout(texts, 1);
        // Lets a click on a label reach the button beneath it. findChildren() sees only labels
        // that already exist, so this has to follow the creation of the row's last one.
        for (QLabel *label : row->findChildren<QLabel *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // QPushButton derives its size from its own text and icon, and this one has neither, so
        // the height its inner layout needs is set by hand once the texts are in.
        row->setMinimumHeight(line->sizeHint().height());
        // The operation is captured by value because the loop variable is gone by the time of the
        // click.
        connect(row, &QPushButton::clicked, this, [this, operation] { choose(operation); });
        options->addWidget(row);
        m_options.insert(int(operation), row);
        m_marks.insert(int(operation), mark);
        m_icons.insert(int(operation), icon);
    }
    column->addLayout(options);

    m_overwriteWarning = makeWarning(u"exclamationmark.triangle.fill"_s,
        u"Files that exist only at the destination will be deleted to make it match the source exactly. If you want to keep them, choose a Merge option instead."_s);
    // The name must be set before refresh() runs, as the box's style sheet is built from it.
    m_overwriteWarning->setObjectName(u"overwriteWarning"_s);
    column->addWidget(m_overwriteWarning);
    m_cloudWarning = makeWarning(u"icloud.and.arrow.up.fill"_s,
        u"Move to a cloud destination removes the local source after each item finishes uploading. Cloud upload failures could leave the local source intact — check the Transfers window before assuming the move completed."_s);
    m_cloudWarning->setObjectName(u"cloudMoveWarning"_s);
    column->addWidget(m_cloudWarning);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"sendHereCancel"_s);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(u"sendHereConfirm"_s);
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // Only the request this sheet shows is answered, with the way chosen at the click.
        if (m_model.sendHereRequest && m_model.sendHereRequest->id == m_request.id)
            m_model.performSendHere(m_request, m_model.sendHereOperation);
        // Runs whether or not the ids matched: a sheet whose request is no longer the model's
        // closes without performing anything.
        accept();
    });
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // Escape, the window's close and Cancel all leave the stored default as it was.
    connect(this, &QDialog::rejected, this, [this] {
        // The same id check as for confirming: if the model has moved on to another request,
        // dismissing this sheet leaves that one pending.
        if (m_model.sendHereRequest && m_model.sendHereRequest->id == m_request.id)
            m_model.cancelSendHere();
    });
    // Must stay last: refresh() uses the hashes, both warnings and the confirm button without null
    // checks.
    refresh();
}

const TwoPaneWindowModel::SendHereRequest &SendHereSheet::request() const
{
    return m_request;
}

// The choice is written to the model at once, ahead of any confirmation. refresh() reads it back
// from there, so the assignment has to come first.
void SendHereSheet::choose(SendHereOperation operation)
{
    m_model.sendHereOperation = operation;
    refresh();
}

QWidget *SendHereSheet::makeWarning(const QString &symbol, const QString &text)
{
    auto *box = new QWidget(this);
    // Makes Qt paint the box's background from the style sheet that refresh() gives it.
    box->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    row->addWidget(InspectorPalette::symbolLabel(symbol, 14, InspectorPalette::orange(), box), 0, Qt::AlignTop);
    QLabel *label = DrivesStyle::text(text, InspectorPalette::font(this, -2), palette().color(QPalette::WindowText), box);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return box;
}

// Brings the widgets that depend on the selection in line with the model. It creates nothing, so
// it can run after every choice.
void SendHereSheet::refresh()
{
    const SendHereOperation selected = m_model.sendHereOperation;
    const QColor accent = InspectorPalette::accent(this);
    const QColor secondary = InspectorPalette::secondary(this);
    for (const SendHereOperation operation : SendHereOperations::all()) {
        const bool on = operation == selected;
        const int key = int(operation);
        m_marks.value(key)->setPixmap(SymbolImage::pixmap(
            on ? u"largecircle.fill.circle"_s : u"circle"_s, QSize(16, 16), on ? accent : secondary));
        m_icons.value(key)->setPixmap(
            SymbolImage::pixmap(SendHereOperations::icon(operation), QSize(11, 11), on ? accent : secondary));
        QPushButton *row = m_options.value(key);
        row->setProperty("selected", on);
        row->setStyleSheet(sendHereSheetPanelStyle(row->objectName(),
            on ? InspectorPalette::faded(accent, 0.10) : palette().color(QPalette::Base),
            on ? InspectorPalette::faded(accent, 0.40) : InspectorPalette::faded(secondary, 0.18),
            palette().color(QPalette::WindowText), secondary));
    }
    // The selector names the box by id, so the tint isn't applied a second time to the label and
    // symbol inside it.
    for (QWidget *warning : { m_overwriteWarning, m_cloudWarning })
        warning->setStyleSheet(u"QWidget#%1 { background: %2; border-radius: 6px; }"_s.arg(
            warning->objectName(), InspectorPalette::css(InspectorPalette::faded(InspectorPalette::orange(), 0.10))));
    m_overwriteWarning->setVisible(SendHereOperations::isOverwrite(selected));
    // The two warnings are tested independently. A move to a local folder shows no cloud warning;
    // an operation that both overwrites and moves, sent to a cloud destination, shows both.
    m_cloudWarning->setVisible(SendHereOperations::isMove(selected) && m_request.destinationIsCloud);
    m_confirm->setText(SendHereOperations::title(selected));
    // Showing or hiding a warning changes the height the content needs, so the sheet is resized
    // after the visibility is settled.
    adjustSize();
}
