/*
 * Shows this window's folder moves as cards and passes pause, cancel and clear clicks on to the
 * model and its mover. The constructor builds the fixed widgets, then connects the mover's and the
 * model's signals to refresh(), which reads the state anew and sets the header, the empty text and
 * the cards. For each row refresh() compares a text signature to decide whether the old card stays
 * or makeCard() builds a new one. The header buttons don't alter the panel themselves; the display
 * follows those signals.
 */
#include "TwoPane/Views/TwoPaneMovesPanelView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverTexts.h"

using namespace Qt::StringLiterals;

namespace
{

struct TwoPanePhaseIcon {
    QString symbol;
    QColor colour;
};

// The widget supplies the palette for the secondary and accent colours. The result is baked into a
// card when it is built, so a new phase needs a new card, which is why the phase is part of
// cardSignature().
TwoPanePhaseIcon twoPanePhaseIcon(MovePhase phase, const QWidget *widget)
{
    switch (phase) {
    case MovePhase::Writing:
        return { u"clock"_s, InspectorPalette::secondary(widget) };
    case MovePhase::Copying:
    case MovePhase::Hashing:
    case MovePhase::Verifying:
    case MovePhase::CleaningUp:
        return { u"arrow.right.circle"_s, InspectorPalette::accent(widget) };
    case MovePhase::Done:
        return { u"checkmark.circle.fill"_s, InspectorPalette::green() };
    case MovePhase::Cancelled:
        return { u"xmark.circle"_s, InspectorPalette::secondary(widget) };
    case MovePhase::Failed:
        return { u"exclamationmark.triangle.fill"_s, InspectorPalette::red() };
    case MovePhase::WaitingForDrive:
        return { u"externaldrive.badge.exclamationmark"_s, InspectorPalette::orange() };
    }
    // Reached by a phase value that has no case above; it gets the same look as Writing.
    return { u"clock"_s, InspectorPalette::secondary(widget) };
}

// A card that runs `onClick` on a left click anywhere on it.
class TwoPaneMoveCard final : public QFrame
{
public:
    explicit TwoPaneMoveCard(std::function<void()> onClick, QWidget *parent)
        : QFrame(parent)
        , m_onClick(std::move(onClick))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Taken here, so the release comes back to the card from any of its labels.
        if (m_onClick && event->button() == Qt::LeftButton)
            event->accept();
        else
            QFrame::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The press was accepted whatever followed it, so the position is tested again here:
        // dragging off the card before letting go cancels the click.
        if (m_onClick && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

QToolButton *twoPaneHeaderButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(14, 14));
    return button;
}

} // namespace

// The widgets refresh() touches must exist before it runs, so the connections and the first
// refresh() come last. Until that call the pause button has no icon or tooltip and the badge and
// both body widgets count as visible.
TwoPaneMovesPanelView::TwoPaneMovesPanelView(TwoPaneWindowModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"movesPanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(DrivesStyle::text(u"Moves"_s,
        InspectorPalette::font(this, -1, QFont::DemiBold),
        palette().color(QPalette::WindowText),
        this));
    m_count = DrivesStyle::text({}, InspectorPalette::font(this, -2), InspectorPalette::secondary(this), this);
    m_count->setObjectName(u"movesCount"_s);
    header->addWidget(m_count);
    header->addStretch(1);
    m_pause = twoPaneHeaderButton(u"pauseMoves"_s, this);
    connect(m_pause, &QToolButton::clicked, this, [this] { m_model.togglePause(); });
    m_cancelAll = twoPaneHeaderButton(u"cancelAllMoves"_s, this);
    m_cancelAll->setAccessibleName(u"Cancel all moves"_s);
    m_cancelAll->setToolTip(
        u"Cancel every in-flight / queued / waiting-for-drive move. Source data is never deleted before a successful cleanup, so cancelling is safe."_s);
    connect(m_cancelAll, &QToolButton::clicked, this, &TwoPaneMovesPanelView::confirmCancelAll);
    m_clear = twoPaneHeaderButton(u"clearFinishedMoves"_s, this);
    m_clear->setIcon(SymbolImage::icon(u"tray"_s, InspectorPalette::secondary(this)));
    m_clear->setAccessibleName(u"Clear finished moves"_s);
    m_clear->setToolTip(u"Clear completed / failed / cancelled rows"_s);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model.clearFinishedMoves(); });
    header->addWidget(m_pause);
    header->addWidget(m_cancelAll);
    header->addWidget(m_clear);
    column->addLayout(header);

    m_pausedBadge = new QWidget(this);
    m_pausedBadge->setObjectName(u"pausedBadge"_s);
    auto *badge = new QHBoxLayout(m_pausedBadge);
    badge->setContentsMargins(6, 2, 6, 2);
    badge->setSpacing(4);
    badge->addWidget(
        InspectorPalette::symbolLabel(u"pause.circle.fill"_s, 10, InspectorPalette::orange(), m_pausedBadge));
    badge->addWidget(DrivesStyle::text(
        u"Paused"_s, InspectorPalette::font(this, -2, QFont::DemiBold), InspectorPalette::orange(), m_pausedBadge));
    m_pausedBadge->setStyleSheet(u"background: rgba(255,149,0,31); border-radius: 8px;"_s);
    column->addWidget(m_pausedBadge, 0, Qt::AlignLeft);

    m_empty = DrivesStyle::text(
        u"No moves in progress."_s, InspectorPalette::font(this, -2), InspectorPalette::secondary(this), this);
    m_empty->setObjectName(u"movesEmpty"_s);
    m_empty->setAlignment(Qt::AlignCenter);
    // The empty text and the scroll area both have stretch 1, and refresh() shows one of them at a
    // time, so whichever is visible fills the rest of the panel.
    column->addWidget(m_empty, 1);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(body);
    m_rows->setContentsMargins(0, 0, 2, 0);
    m_rows->setSpacing(6);
    // This stretch stays the last item of the layout for the panel's lifetime. It pushes the cards
    // to the top, and the loops over m_rows have to allow for it.
    m_rows->addStretch(1);
    m_scroll->setWidget(body);
    column->addWidget(m_scroll, 1);

    connect(&m_model.mover(), &LocalFolderMover::jobsChanged, this, &TwoPaneMovesPanelView::refresh);
    connect(&m_model.mover(), &LocalFolderMover::pausedChanged, this, &TwoPaneMovesPanelView::refresh);
    connect(&m_model, &TwoPaneWindowModel::stateChanged, this, &TwoPaneMovesPanelView::refresh);
    refresh();
}

QStringList TwoPaneMovesPanelView::rowIDs() const
{
    QStringList ids;
    for (int i = 0; i < m_rows->count(); ++i) {
        // The trailing stretch is a layout item without a widget, so it is skipped. The object
        // name is the row id that makeCard() gave the card.
        if (QWidget *card = m_rows->itemAt(i)->widget())
            ids.append(card->objectName());
    }
    return ids;
}

QWidget *TwoPaneMovesPanelView::rowWidget(const QString &id) const
{
    for (int i = 0; i < m_rows->count(); ++i) {
        QWidget *card = m_rows->itemAt(i)->widget();
        if (card && card->objectName() == id)
            return card;
    }
    return nullptr;
}

// Runs on each signal from the mover or the model, so it must be cheap when little has changed and
// must not disturb cards that still show the right thing.
void TwoPaneMovesPanelView::refresh()
{
    const std::vector<MoveJob> jobs = m_model.windowMoveJobs();
    const bool anyUnfinished =
        std::any_of(jobs.begin(), jobs.end(), [](const MoveJob &job) { return !isTerminal(job.manifest.phase); });
    const bool anyFinished =
        std::any_of(jobs.begin(), jobs.end(), [](const MoveJob &job) { return isTerminal(job.manifest.phase); });
    const bool paused = m_model.mover().isPaused();
    // The number counts jobs, not cards. Failures that share one card still count separately, so
    // it can be higher than the number of cards below.
    m_count->setVisible(!jobs.empty());
    m_count->setText(u"(%1)"_s.arg(jobs.size()));
    m_pause->setIcon(paused ? SymbolImage::icon(u"play.circle.fill"_s, InspectorPalette::orange())
                            : SymbolImage::icon(u"pause.circle"_s, InspectorPalette::secondary(this)));
    m_pause->setAccessibleName(paused ? u"Resume moves"_s : u"Pause moves"_s);
    m_pause->setToolTip(paused ? u"Resume the queue — pending moves will start picking up immediately."_s
                               : u"Pause the queue — already-running rsync finishes, but no new jobs start until you resume."_s);
    // The button stays enabled while paused even when no unfinished job is left; otherwise the
    // queue could not be resumed from here.
    m_pause->setEnabled(anyUnfinished || paused);
    m_cancelAll->setIcon(SymbolImage::icon(
        u"xmark.octagon"_s, anyUnfinished ? InspectorPalette::red() : InspectorPalette::secondary(this)));
    m_cancelAll->setEnabled(anyUnfinished);
    m_clear->setVisible(anyFinished);
    m_pausedBadge->setVisible(paused);
    m_empty->setVisible(jobs.empty());
    m_scroll->setVisible(!jobs.empty());

    // A card keeps its identity while its row shows the same: the mover publishes often, and
    // a card rebuilt under the pointer would swallow the click on it.
    while (m_rows->count() > 1)
        delete m_rows->takeAt(0);
    // Rows are matched to cards by id. Each card still wanted moves from m_cards to kept, so what
    // is left in m_cards after the loop belongs to rows that have gone.
    QHash<QString, Card> kept;
    int at = 0;
    for (const TwoPaneWindowModel::MoveRow &row : m_model.moveRows()) {
        const QString shown = cardSignature(row);
        // take() gives an empty Card for an unknown id, whose null widget leads to a new card
        // below.
        Card card = m_cards.take(row.id);
        if (!card.widget || card.signature != shown) {
            // Deletion is deferred because this refresh may have been reached from a click on that
            // very card or its cancel button, whose handler is still running.
            if (card.widget)
                card.widget->deleteLater();
            card = { shown, makeCard(row) };
        }
        // The layout was emptied down to its stretch, so inserting at 0, 1, 2 and so on puts the
        // cards in row order with the stretch behind them. A kept card is placed again without
        // being rebuilt, so a changed order alone costs no new widgets.
        m_rows->insertWidget(at++, card.widget);
        kept.insert(row.id, card);
    }
    for (const Card &gone : std::as_const(m_cards))
        gone.widget->deleteLater();
    m_cards = std::move(kept);
}

// Joins the values that decide what a card shows; two equal signatures mean the old card can stay.
// Something new drawn by makeCard() has to be added here too, or its changes would not appear
// until another field changes.
QString TwoPaneMovesPanelView::cardSignature(const TwoPaneWindowModel::MoveRow &row)
{
    const MoveManifest &m = row.sample.manifest;
    return QStringList { uuidText(m.id),
        rawValue(m.phase),
        QString::number(int(m.fractionAtLastWrite * 100)),
        m.lastError.value_or(u"-"_s),
        m.statusMessage.value_or(u"-"_s),
        m.src,
        m.finalDst,
        QString::number(row.count) }
        .join(QChar(0x1F));
}

QWidget *TwoPaneMovesPanelView::makeCard(const TwoPaneWindowModel::MoveRow &row)
{
    const MoveManifest &manifest = row.sample.manifest;
    const bool group = row.kind == TwoPaneWindowModel::MoveRow::Kind::FailureGroup;
    std::function<void()> onClick;
    // The sample is captured by value because the card outlives the row passed in. For other rows
    // onClick stays empty, and the card leaves mouse presses to QFrame.
    if (group)
        onClick = [this, sample = row.sample] { m_model.showFailureInJobInsights(sample); };
    // The scroll area's body is the parent and so the owner. Removing a card from the layout does
    // not delete it, which lets refresh() take the cards out and put them back.
    auto *card = new TwoPaneMoveCard(std::move(onClick), m_scroll->widget());
    card->setObjectName(row.id);
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    card->setFrameShape(QFrame::StyledPanel);
    auto *lines = new QVBoxLayout(card);
    lines->setContentsMargins(6, 6, 6, 6);
    lines->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(4);
    const TwoPanePhaseIcon icon = twoPanePhaseIcon(manifest.phase, this);
    first->addWidget(InspectorPalette::symbolLabel(icon.symbol, 9, icon.colour, card));
    QLabel *name = DrivesStyle::text(QFileInfo(manifest.src).fileName(),
        InspectorPalette::font(this, -2, QFont::Medium),
        palette().color(QPalette::WindowText),
        card);
    name->setObjectName(u"moveName"_s);
    name->setTextFormat(Qt::PlainText);
    // With this policy the label's text sets no minimum width, so a long file name is cut at the
    // card's edge instead of widening the column, which has no horizontal scroll bar.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name, 1);
    // A group of one shows no badge; from two failures on it reads ×2, ×3 and so on.
    if (group && row.count >= 2) {
        QLabel *badge = DrivesStyle::text(u"×"_s + QString::number(row.count),
            InspectorPalette::font(this, -3, QFont::DemiBold),
            InspectorPalette::secondary(this),
            card);
        badge->setObjectName(u"failureCount"_s);
        first->addWidget(badge);
    }
    if (!group && manifest.phase == MovePhase::Copying) {
        const double percent = manifest.fractionAtLastWrite * 100;
        // A fraction that is not finite shows as 0%, and one outside the range is held to 0 or
        // 100. Otherwise the digits after the point are dropped: 0.427 shows as 42%.
        const int shown = std::isfinite(percent) ? int(std::clamp(percent, 0.0, 100.0)) : 0;
        QLabel *fraction = DrivesStyle::text(
            QString::number(shown) + u'%', InspectorPalette::font(this, -3), InspectorPalette::secondary(this), card);
        fraction->setObjectName(u"movePercent"_s);
        first->addWidget(fraction);
    }
    if (!group && !isTerminal(manifest.phase)) {
        auto *cancel = new QToolButton(card);
        cancel->setObjectName(u"cancelMove"_s);
        cancel->setAutoRaise(true);
        cancel->setIcon(SymbolImage::icon(u"xmark.circle.fill"_s, InspectorPalette::secondary(this)));
        cancel->setIconSize(QSize(10, 10));
        cancel->setToolTip(u"Cancel this move"_s);
        connect(cancel, &QToolButton::clicked, this, [this, id = manifest.id] { m_model.mover().cancel(id); });
        first->addWidget(cancel);
    }
    lines->addLayout(first);
    // Writing is not in this set, so such a card has no status line or bar. WaitingForDrive gets
    // its own orange line further down, without a bar.
    const bool working = manifest.phase == MovePhase::Copying || manifest.phase == MovePhase::Hashing
        || manifest.phase == MovePhase::Verifying || manifest.phase == MovePhase::CleaningUp;
    if (!group && working) {
        QLabel *status = DrivesStyle::text(
            row.sample.statusTitle(), InspectorPalette::font(this, -2), InspectorPalette::secondary(this), card);
        status->setTextFormat(Qt::PlainText);
        status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lines->addWidget(status);
        auto *bar = new QProgressBar(card);
        bar->setTextVisible(false);
        bar->setMaximumHeight(6);
        // Copying is the phase with a known fraction, shown in thousandths: 0.25 sets 250. For the
        // others the range 0 to 0 makes Qt draw a busy bar.
        bar->setRange(0, manifest.phase == MovePhase::Copying ? 1000 : 0);
        if (manifest.phase == MovePhase::Copying)
            bar->setValue(int(std::clamp(manifest.fractionAtLastWrite, 0.0, 1.0) * 1000));
        lines->addWidget(bar);
    }
    if (!group && manifest.phase == MovePhase::WaitingForDrive) {
        QLabel *status = DrivesStyle::text(
            row.sample.statusTitle(), InspectorPalette::font(this, -2), InspectorPalette::orange(), card);
        status->setTextFormat(Qt::PlainText);
        lines->addWidget(status);
    }
    // Tested for single moves and groups alike, and independent of the phase: a card shows an
    // error line whenever its manifest carries one.
    if (manifest.lastError) {
        QLabel *error = DrivesStyle::text(MoverTexts::shownFailureMessage(manifest.src, manifest.lastError),
            InspectorPalette::font(this, -2),
            InspectorPalette::red(),
            card);
        error->setObjectName(u"moveError"_s);
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        lines->addWidget(error);
    }
    QString tip = manifest.src + u"\n→ "_s + manifest.finalDst;
    if (group)
        tip += u"\n\nClick for the plain-English explanation in Job Insights."_s;
    card->setToolTip(tip);
    return card;
}

void TwoPaneMovesPanelView::confirmCancelAll()
{
    // The model's flag is true for as long as the question is open. open() returns at once, so the
    // flag is reset in the finished handler and not at the end of this method.
    m_model.confirmCancelAllMoves = true;
    auto *dialog = new QMessageBox(QMessageBox::Warning,
        u"Cancel all moves?"_s,
        u"Cancel all moves?"_s,
        QMessageBox::NoButton,
        this);
    dialog->setObjectName(u"cancelAllConfirmation"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setInformativeText(
        u"This stops every in-flight, queued, and waiting move in this window. Your source files are never deleted before a move finishes, so nothing is lost — you can start moves again anytime."_s);
    QPushButton *cancelAll = dialog->addButton(u"Cancel all moves"_s, QMessageBox::DestructiveRole);
    dialog->addButton(u"Keep moving"_s, QMessageBox::RejectRole);
    // The dialog deletes itself on close, but only after this signal, so asking it for the clicked
    // button still works here. Choosing "Keep moving" or pressing Escape clears the flag and
    // leaves the moves running.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, cancelAll] {
        m_model.confirmCancelAllMoves = false;
        if (dialog->clickedButton() == cancelAll)
            m_model.cancelAllMoves();
    });
    dialog->open();
}
