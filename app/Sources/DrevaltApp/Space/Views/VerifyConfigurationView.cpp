/*
 * Shows a model's checks as a list of rows under a summary and sends the user's clicks back to the
 * model. The rows are built once, from the checks present at construction; after that four model
 * signals lead to redraw(), which refreshes the header and hands each row its check and toast by
 * position. A click travels from a row's button through press(), with confirm() in between for a
 * destructive action, to the callback that runs it with the row's id. The first showing starts a
 * scan, and a flag in the Session, which views can share, keeps later showings from starting
 * another.
 */
#include "Space/Views/VerifyConfigurationView.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"
#include "Space/Views/CheckRowMotion.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace
{

using VerifyModel = VerifyConfigurationModel;
using VerifyKind = VerifyModel::CheckStatus::Kind;

constexpr int kVerifyBadgeSide = 44;
constexpr int kVerifyMarkSide = 22;

QFont verifyFont(int points, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QLabel *verifyLabel(const QString &text, int points, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(verifyFont(points));
    // HexArgb carries the alpha into the style sheet, where the plain name would drop it: black at
    // half strength becomes "#80000000".
    label->setStyleSheet(u"color: %1;"_s.arg(colour.name(QColor::HexArgb)));
    label->setWordWrap(true);
    return label;
}

QFrame *verifyDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(u"color: rgba(0,0,0,40);"_s);
    return line;
}

// A button's text shown as written: "&" is not a mnemonic here.
QString verifyButtonText(QString title)
{
    return title.replace(u'&', u"&&"_s);
}

QProgressBar *verifySpinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // Equal limits of 0 turn the bar into a busy indicator with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(kVerifyMarkSide, 6);
    return bar;
}

// The badge: the symbol over a circle of its colour at 12%.
QPixmap verifyBadge(const QString &symbol, const QColor &colour, qreal ratio)
{
    return PaintedPixmap::draw(QSize(kVerifyBadgeSide, kVerifyBadgeSide), ratio, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor wash = colour;
        wash.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawEllipse(QRectF(0, 0, kVerifyBadgeSide, kVerifyBadgeSide));
        // Centres the symbol: (44 - 22) / 2 = 11, so it spans 11 to 33 both ways.
        const QRectF box((kVerifyBadgeSide - 22) / 2.0, (kVerifyBadgeSide - 22) / 2.0, 22, 22);
        SymbolImage::paint(painter, symbol, box, colour, Qt::white);
    });
}

} // namespace

// Builds the widgets without content, which display() fills in. onAction is called without a test,
// so it must hold a function.
CheckRow::CheckRow(OnAction onAction, QWidget *parent)
    : QWidget(parent)
    , m_onAction(std::move(onAction))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->setSpacing(14);

    auto *markBox = new QWidget(this);
    // The fixed size keeps the texts from shifting when the mark and the wider, flatter spinner
    // change places.
    markBox->setFixedSize(kVerifyMarkSide, kVerifyMarkSide);
    auto *markLayout = new QVBoxLayout(markBox);
    markLayout->setContentsMargins(0, 0, 0, 0);
    m_mark = new QLabel(markBox);
    m_mark->setObjectName(u"statusMark"_s);
    m_spinner = verifySpinner(markBox);
    markLayout->addWidget(m_mark, 0, Qt::AlignCenter);
    markLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    layout->addWidget(markBox, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setFont(verifyFont(13, QFont::Medium));
    m_working = verifyLabel(u"· working"_s, 11, SetupStyle::secondaryText(), this);
    m_working->setObjectName(u"working"_s);
    // verifyLabel() turns wrapping on; this short label stays on one line beside the title.
    m_working->setWordWrap(false);
    titleLine->addWidget(m_title);
    titleLine->addWidget(m_working);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    m_subtitle = verifyLabel({}, 11, SetupStyle::secondaryText(), this);
    texts->addWidget(m_subtitle);
    m_detail = new QLabel(this);
    m_detail->setObjectName(u"detail"_s);
    m_detail->setFont(verifyFont(12));
    m_detail->setWordWrap(true);
    m_detail->setContentsMargins(0, 2, 0, 0);
    texts->addWidget(m_detail);
    m_toastRow = new QWidget(this);
    m_toastRow->setObjectName(u"toastRow"_s);
    auto *toastLine = new QHBoxLayout(m_toastRow);
    toastLine->setContentsMargins(0, 4, 0, 0);
    toastLine->setSpacing(6);
    auto *seal = new QLabel(m_toastRow);
    seal->setPixmap(SymbolImage::pixmap(u"checkmark.seal.fill"_s, QSize(11, 11), colour(VerifyModel::Tint::Blue)));
    m_toast = verifyLabel({}, 11, colour(VerifyModel::Tint::Blue), m_toastRow);
    m_toast->setObjectName(u"toast"_s);
    toastLine->addWidget(seal);
    toastLine->addWidget(m_toast, 1);
    texts->addWidget(m_toastRow);
    layout->addLayout(texts, 1);
    layout->addSpacing(12);

    m_buttons = new QVBoxLayout;
    m_buttons->setSpacing(6);
    m_buttons->setAlignment(Qt::AlignTop | Qt::AlignRight);
    layout->addLayout(m_buttons);
    // Comes last because it takes the three finished widgets. It also hides the working label and
    // the toast row, so a new row shows neither until display() asks for them.
    m_motion = new CheckRowMotion(m_working, m_detail, m_toastRow, this);
}

CheckRow::~CheckRow() = default;

// Secondary leaves the switch for the return below, which also gives a value outside the
// enumeration a colour. With no default label, a compiler can warn when a new tint is not handled.
QColor CheckRow::colour(VerifyModel::Tint tint)
{
    switch (tint) {
    case VerifyModel::Tint::Green: return SetupStyle::green();
    case VerifyModel::Tint::Blue: return QColor(0x0a, 0x84, 0xff);
    case VerifyModel::Tint::Orange: return SetupStyle::orange();
    case VerifyModel::Tint::Grey: return QColor(0x8e, 0x8e, 0x93);
    case VerifyModel::Tint::Secondary: break;
    }
    return SetupStyle::secondaryText();
}

// Pending gets the hollow circle. Checking would too, but display() shows the spinner then and
// does not ask for a symbol.
QString CheckRow::symbol(VerifyKind kind)
{
    switch (kind) {
    case VerifyKind::Ok: return u"checkmark.circle.fill"_s;
    case VerifyKind::Repaired: return u"arrow.triangle.2.circlepath.circle.fill"_s;
    case VerifyKind::NeedsAttention: return u"exclamationmark.triangle.fill"_s;
    case VerifyKind::CouldNotCheck: return u"questionmark.circle"_s;
    case VerifyKind::Pending:
    case VerifyKind::Checking: break;
    }
    return u"circle"_s;
}

// Brings the row in line with a check and may be called as often as the model signals: the motion
// object ignores a state it already has, so a repeated call does not restart a transition. The
// buttons are built anew each time.
void CheckRow::display(const VerifyModel::Check &check, const std::optional<QString> &toast)
{
    // Kept for confirm(), which picks its wording by the check's id long after this call.
    m_check = check;
    const VerifyKind kind = check.status.kind;
    const bool checking = kind == VerifyKind::Checking;
    const QColor tint = colour(VerifyModel::tint(kind));
    m_spinner->setVisible(checking);
    m_mark->setVisible(!checking);
    if (!checking)
        m_mark->setPixmap(SymbolImage::pixmap(symbol(kind), QSize(18, 18), tint, devicePixelRatioF()));
    m_title->setText(check.title);
    // When checking ends, this starts the detail's fade from 0. The new text is set just below,
    // before anything is painted, so it is the result that fades in and not "Checking…".
    m_motion->setWorking(checking);
    m_subtitle->setText(check.subtitle);
    m_detail->setText(kind == VerifyKind::Pending ? u"Waiting…"_s : checking ? u"Checking…"_s : check.status.detail);
    m_detail->setStyleSheet(u"color: %1;"_s.arg(tint.name(QColor::HexArgb)));
    // A leaving toast keeps its text while it slides away.
    const bool showToast = toast.has_value() && !checking;
    // Must be compared before the label is overwritten. If "Saved" is on screen, another "Saved"
    // gives false and stays still, while "Removed" gives true and fades in again.
    const bool changed = showToast && m_toast->text() != *toast;
    if (showToast)
        m_toast->setText(*toast);
    // A toast that arrives while the row is checking is held back, and one on screen leaves; it
    // comes in after the check if the model still has it.
    m_motion->setToastShown(showToast, changed);

    // A button may be the one whose click led here: it goes once its signal has returned.
    while (QLayoutItem *item = m_buttons->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once, because the deletion waits for the event loop and the old button
            // would otherwise stay visible over the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() gives up the item, which is ours to delete; deleting it does not delete the
        // widget.
        delete item;
    }
    // Actions that come with another status get no buttons.
    if (kind != VerifyKind::NeedsAttention)
        return;
    for (const VerifyModel::CheckAction &action : check.status.actions) {
        auto *button = new QPushButton(verifyButtonText(action.title), this);
        button->setObjectName(u"action:"_s + action.id);
        if (action.isDestructive)
            button->setStyleSheet(u"color: %1;"_s.arg(SetupStyle::red().name()));
        // The action is captured by copy, since the button outlives the check passed to this call.
        connect(button, &QPushButton::clicked, this, [this, action] { press(action); });
        m_buttons->addWidget(button);
    }
}

// Runs a harmless action at once and sends a destructive one through the confirmation. The action
// lives in the clicked button's connection; it stays valid even if the callback leads back to
// display(), which deletes buttons later and not on the spot.
void CheckRow::press(const VerifyModel::CheckAction &action)
{
    if (!action.isDestructive) {
        m_onAction(action);
        return;
    }
    // Set from the click until the box has finished, whichever way it was answered.
    m_pending = action;
    confirm(action);
}

// Asks before a destructive action and runs it just when the destructive button was clicked. The
// wording depends on the check: "appRelocator" gets the text about unfinished moves, any other id
// the general one.
void CheckRow::confirm(const VerifyModel::CheckAction &action)
{
    const bool moves = m_check.id == u"appRelocator";
    auto *box = new QMessageBox(QMessageBox::Warning, moves ? u"Discard unfinished moves?"_s : u"Are you sure?"_s,
        moves ? u"Velmora will remove the records of any moves that didn't finish, plus any partial copies left on your "
                u"NVMe. Your apps in /Applications are untouched. Moves that already replaced /Applications with a "
                u"shortcut are skipped — use Resume for those."_s
              : u"This action can't be undone."_s,
        QMessageBox::NoButton, this);
    box->setObjectName(u"confirmation"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *go = box->addButton(verifyButtonText(action.title), QMessageBox::DestructiveRole);
    box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // The action is copied because this method returns long before the answer comes. With the row
    // as context, the connection ends if the row is destroyed first.
    connect(box, &QMessageBox::finished, this, [this, box, go, action] {
        // Cancel, Escape and closing the box all leave something other than this button as the
        // clicked one, so they count as a no.
        const bool confirmed = box->clickedButton() == go;
        if (confirmed)
            m_onAction(action);
        m_pending.reset();
    });
    // open() returns at once, so nothing after it could read the answer; that is the finished
    // handler's work.
    box->open();
}

// Gives the view a Session of its own, so its first showing starts a scan.
VerifyConfigurationView::VerifyConfigurationView(VerifyConfigurationModel &model, QWidget *parent)
    : VerifyConfigurationView(model, std::make_shared<Session>(), parent)
{
}

// Views given the same Session scan once between them. The pointer is used without a test when the
// view is shown, so it must not be null; the model is held by reference and must outlive the view.
VerifyConfigurationView::VerifyConfigurationView(
    VerifyConfigurationModel &model, std::shared_ptr<Session> session, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_session(std::move(session))
{
    setMinimumSize(580, 520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 14);
    header->setSpacing(14);
    m_badge = new QLabel(this);
    m_badge->setObjectName(u"badge"_s);
    m_badge->setFixedSize(kVerifyBadgeSide, kVerifyBadgeSide);
    header->addWidget(m_badge);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(u"Verify configuration"_s, this);
    title->setFont(verifyFont(13, QFont::DemiBold));
    titles->addWidget(title);
    m_summary = verifyLabel({}, 12, SetupStyle::secondaryText(), this);
    m_summary->setObjectName(u"summary"_s);
    titles->addWidget(m_summary);
    header->addLayout(titles, 1);
    m_progress = verifySpinner(this);
    m_progress->setFixedWidth(40);
    header->addWidget(m_progress);
    header->addSpacing(4);
    m_rescan = new QPushButton(SymbolImage::icon(u"arrow.clockwise"_s, palette().buttonText().color()), u"Re-scan"_s, this);
    m_rescan->setObjectName(u"rescan"_s);
    connect(m_rescan, &QPushButton::clicked, this, [this] { m_model.runAll(); });
    header->addWidget(m_rescan);
    m_fixAll = new QPushButton(
        SymbolImage::icon(u"wrench.adjustable.fill"_s, palette().buttonText().color()), u"Fix all"_s, this);
    m_fixAll->setObjectName(u"fixAll"_s);
    m_fixAll->setDefault(true);
    m_fixAll->setAutoDefault(true);
    connect(m_fixAll, &QPushButton::clicked, this, [this] { m_model.fixAll(); });
    header->addWidget(m_fixAll);
    layout->addLayout(header);
    layout->addWidget(verifyDivider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *list = new QWidget(scroll);
    QColor background = palette().base().color();
    background.setAlphaF(0.4);
    list->setAutoFillBackground(true);
    QPalette listPalette = list->palette();
    listPalette.setColor(QPalette::Window, background);
    list->setPalette(listPalette);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const auto &checks = m_model.checks();
    // This is the one place where rows are made: a check added to the model later gets none.
    for (int i = 0; i < checks.size(); ++i) {
        // Copied into the row's callback, which then doesn't depend on the model's list.
        const QString id = checks.at(i).id;
        auto *row = new CheckRow(
            [this, id](const VerifyModel::CheckAction &action) { m_model.run(action, id); }, list);
        row->setObjectName(u"row:"_s + id);
        m_rows.append(row);
        rows->addWidget(row);
        // Dividers go between rows, not after the last: three checks give two. Their left margin
        // of 18 lines up with the row's own.
        if (i + 1 < checks.size()) {
            auto *inset = new QHBoxLayout;
            inset->setContentsMargins(18, 0, 0, 0);
            inset->addWidget(verifyDivider(list));
            rows->addLayout(inset);
        }
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    rows->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    layout->addWidget(verifyDivider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(18, 10, 18, 10);
    footer->setSpacing(8);
    auto *info = new QLabel(this);
    info->setPixmap(SymbolImage::pixmap(u"info.circle"_s, QSize(12, 12), SetupStyle::secondaryText()));
    footer->addWidget(info, 0, Qt::AlignTop);
    footer->addWidget(verifyLabel(u"Verify scans your update profile, configuration, schedules, background service, NVMe "
                                  u"folder, app relocator state, and more. Anything we can repair, we repair in place."_s,
                          11, SetupStyle::secondaryText(), this),
        1);
    layout->addLayout(footer);

    connect(&m_model, &VerifyModel::checksChanged, this, &VerifyConfigurationView::redraw);
    connect(&m_model, &VerifyModel::isRunningChanged, this, &VerifyConfigurationView::redraw);
    connect(&m_model, &VerifyModel::lastRunAtChanged, this, &VerifyConfigurationView::redraw);
    connect(&m_model, &VerifyModel::actionToastByRowChanged, this, &VerifyConfigurationView::redraw);
    // Fills the header and rows with the state the model already has, before any signal comes.
    redraw();
}

VerifyConfigurationView::~VerifyConfigurationView() = default;

void VerifyConfigurationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_session->didAutoScan)
        return;
    // Show events come again each time the view is hidden and reopened, hence the flag. It is set
    // before the scan starts, so a show event arriving during runAll() can't start a second one.
    m_session->didAutoScan = true;
    m_model.runAll();
}

void VerifyConfigurationView::redraw()
{
    const QColor tint = CheckRow::colour(m_model.summaryColor());
    m_badge->setPixmap(verifyBadge(m_model.summarySymbol(), tint, devicePixelRatioF()));
    // Keeps the symbol's name on the label, since the pixmap can't be asked for it.
    m_badge->setProperty("symbol", m_model.summarySymbol());
    m_summary->setText(m_model.summaryText());
    const bool running = m_model.isRunning();
    m_progress->setVisible(running);
    m_rescan->setEnabled(!running);
    // Offered just while some check needs attention; during a run it stays in place but can't be
    // pressed, like Re-scan.
    m_fixAll->setVisible(m_model.statusCounts().needsAttention > 0);
    m_fixAll->setEnabled(!running);
    const auto &checks = m_model.checks();
    // Rows and checks are matched by position, so the model must keep the order it had at
    // construction: each row's callback still sends the id from then. The double bound covers a
    // list that has grown or shrunk since.
    for (int i = 0; i < checks.size() && i < m_rows.size(); ++i) {
        const auto toast = m_model.actionToastByRow().constFind(checks.at(i).id);
        // A row with no entry gets nullopt, which makes its toast leave. An entry with an empty
        // text still counts as a toast.
        m_rows.at(i)->display(checks.at(i),
            toast == m_model.actionToastByRow().constEnd() ? std::nullopt : std::optional<QString>(*toast));
    }
}
