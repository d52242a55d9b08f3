/*
 * Builds a fixed frame once in the constructor and refills its changing parts from the shared
 * sources. Signals from the store, engine, peer statuses, broker and conflict log all lead to
 * render(), which throws away the request and pair rows and makes new ones. No row therefore has
 * to be kept in step with its record by this class. In the other direction, Decline calls the
 * broker directly, while adding a folder, reviewing a request and reviewing conflicts each open a
 * sheet through present(), which shows one at a time.
 */
#include "CollabSync/Views/CollabSyncView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/GrantBroker.h"
#include "CollabSync/LockManager.h"
#include "CollabSync/PeerStatuses.h"
#include "CollabSync/SyncCommands.h"
#include "CollabSync/SyncPairStore.h"
#include "CollabSync/Views/AddSyncFolderSheet.h"
#include "CollabSync/Views/CollabSyncTexts.h"
#include "CollabSync/Views/ConflictReviewView.h"
#include "CollabSync/Views/ShareRequestReviewSheet.h"
#include "CollabSync/Views/SyncPairRow.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace
{

// The widest a request line's text may be, in pixels, before collabLine shortens it.
constexpr int kCollabTextWidth = 380;

// A region on a faint wash of `tint`, padded 16 across and 10 up and down.
QWidget *washedStrip(const QString &name, const QColor &tint, qreal opacity, QWidget *parent)
{
    auto *strip = new QWidget(parent);
    strip->setObjectName(name);
    // A plain child widget does not paint its Window colour by itself; without this the wash set
    // below would not show.
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    QColor wash = tint;
    wash.setAlphaF(opacity);
    const QColor base = palette.color(QPalette::Window);
    const qreal a = wash.alphaF();
    // Mixes the tint into the window colour channel by channel and stores an opaque result, so
    // nothing behind the strip shows through. At opacity 0.08, a base channel of 1.0 and a tint
    // channel of 0.5 give 0.92 + 0.04 = 0.96.
    palette.setColor(QPalette::Window,
        QColor::fromRgbF(float(base.redF() * (1 - a) + wash.redF() * a), float(base.greenF() * (1 - a) + wash.greenF() * a),
            float(base.blueF() * (1 - a) + wash.blueF() * a)));
    strip->setPalette(palette);
    return strip;
}

QHBoxLayout *stripRow(QWidget *strip)
{
    // Passing the strip installs the row as its layout, so this can be called once per strip.
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    return row;
}

// Makes a label for text that came from a partner and may be of any length: the label shows a
// shortened form, and the tool tip holds the full text.
QLabel *collabLine(const QString &text, SetupStyle::TextStyle style, QFont::Weight weight, bool secondary, QWidget *parent)
{
    QLabel *label = secondary ? SetupStyle::secondaryLabel(QString(), style, parent) : SetupStyle::label(QString(), style, weight, parent);
    // The label is made empty first so that the text can be measured in the label's own font.
    // Cutting in the middle keeps both the start and the end of the line readable.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, kCollabTextWidth));
    label->setToolTip(text);
    return label;
}

// Empties a layout that holds rows as direct widgets. takeAt(0) shifts the remaining items down
// and returns null once none are left, which ends the loop.
void clearCollabLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Later: the button whose click caused this change may still be in its signal.
        if (QWidget *widget = item->widget()) {
            // Hidden and detached at once, because deleteLater waits for the event loop and the
            // old row would meanwhile stay a child beside its replacement.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting it does not delete the widget it
        // held, so the two are released separately.
        delete item;
    }
}

QWidget *collabDivider(QWidget *parent)
{
    return SetupStyle::divider(Qt::Horizontal, parent);
}

} // namespace

CollabSyncView::Sources CollabSyncView::Sources::shared()
{
    // Filled by position, so this order must match the order of the fields in Sources.
    return { &SyncPairStore::shared(), &CollabSyncEngine::shared(), &PeerStatuses::shared(), &GrantBroker::shared(),
        &ConflictLogStore::shared(), &LockManager::shared(), &SyncCommands::shared(), &Workspace::shared() };
}

CollabSyncView::CollabSyncView(Sources sources, QWidget *parent)
    : QWidget(parent)
    , m_sources(sources)
{
    setObjectName(u"CollabSyncView"_s);
    setMinimumSize(560, 420);
    // The order of adding to this column is the order on screen. Sections are later hidden and
    // shown, never moved, and a hidden one takes up no room in the layout.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(SetupStyle::label(u"Collab Sync"_s, SetupStyle::TextStyle::Title2, QFont::Bold, header));
    QLabel *subtitle = SetupStyle::secondaryLabel(
        u"Keep a folder mirrored with another paired Mac — newest version wins, nothing goes through the cloud."_s,
        SetupStyle::TextStyle::Callout, header, true);
    titles->addWidget(subtitle);
    // The titles take the spare width, and the button keeps its own size.
    headerRow->addLayout(titles, 1);
    m_addButton = new QPushButton(SymbolImage::icon(u"plus"_s, SetupStyle::accent()), u"Add a synced folder"_s, header);
    m_addButton->setObjectName(u"addButton"_s);
    connect(m_addButton, &QPushButton::clicked, this, &CollabSyncView::showAdd);
    headerRow->addWidget(m_addButton, 0, Qt::AlignVCenter);
    column->addWidget(header);
    column->addWidget(collabDivider(this));

    m_requests = new QWidget(this);
    m_requests->setObjectName(u"requests"_s);
    auto *requestsColumn = new QVBoxLayout(m_requests);
    requestsColumn->setContentsMargins(0, 0, 0, 0);
    requestsColumn->setSpacing(0);
    // The rows have a layout of their own so that clearing them leaves the divider below in place.
    m_requestRows = new QVBoxLayout;
    m_requestRows->setSpacing(0);
    requestsColumn->addLayout(m_requestRows);
    requestsColumn->addWidget(collabDivider(m_requests));
    column->addWidget(m_requests);

    m_banner = new QWidget(this);
    m_banner->setObjectName(u"conflictBanner"_s);
    auto *bannerColumn = new QVBoxLayout(m_banner);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(0);
    QWidget *bannerStrip = washedStrip(u"bannerStrip"_s, SetupStyle::orange(), 0.08, m_banner);
    QHBoxLayout *bannerRow = stripRow(bannerStrip);
    bannerRow->addWidget(SetupStyle::symbol(u"arrow.triangle.branch"_s, 20, SetupStyle::orange(), bannerStrip));
    auto *bannerLines = new QVBoxLayout;
    bannerLines->setSpacing(1);
    m_bannerTitle = SetupStyle::label(QString(), SetupStyle::TextStyle::Callout, QFont::Medium, bannerStrip);
    m_bannerTitle->setObjectName(u"bannerTitle"_s);
    bannerLines->addWidget(m_bannerTitle);
    bannerLines->addWidget(SetupStyle::secondaryLabel(
        u"Kept the newer version each time. Nothing was lost — review to keep a different one."_s, SetupStyle::TextStyle::Caption,
        bannerStrip));
    bannerRow->addLayout(bannerLines, 1);
    QPushButton *bannerReview = SetupStyle::prominentButton(u"Review"_s, bannerStrip);
    bannerReview->setObjectName(u"conflictReviewButton"_s);
    bannerReview->setDefault(false);
    connect(bannerReview, &QPushButton::clicked, this, &CollabSyncView::showConflicts);
    bannerRow->addWidget(bannerReview);
    bannerColumn->addWidget(bannerStrip);
    bannerColumn->addWidget(collabDivider(m_banner));
    column->addWidget(m_banner);

    auto *scroll = new QScrollArea(this);
    m_pairList = scroll;
    scroll->setObjectName(u"pairList"_s);
    // Lets the inner widget follow the width of the viewport, so the rows widen with the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_pairs = new QWidget(scroll);
    auto *pairsColumn = new QVBoxLayout(m_pairs);
    pairsColumn->setContentsMargins(16, 8, 16, 8);
    // Separate from the outer column for the same reason as the request rows: clearing it must not
    // take the stretch below away.
    m_pairRows = new QVBoxLayout;
    m_pairRows->setSpacing(0);
    pairsColumn->addLayout(m_pairRows);
    // Takes up the height left over, so a few rows stay together at the top.
    pairsColumn->addStretch(1);
    scroll->setWidget(m_pairs);
    column->addWidget(scroll, 1);

    m_empty = new QWidget(this);
    m_empty->setObjectName(u"emptyState"_s);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(
        SetupStyle::symbol(u"arrow.triangle.2.circlepath.circle"_s, 40, SetupStyle::secondaryText(), m_empty),
        0, Qt::AlignHCenter);
    m_emptyText = SetupStyle::secondaryLabel(QString(), SetupStyle::TextStyle::Body, m_empty, true);
    m_emptyText->setObjectName(u"emptyText"_s);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setMaximumWidth(360);
    // Centred by stretches, not by an alignment flag: a row lays the wrapped text out at the
    // width it gives it, so the label is as tall as its lines.
    auto *emptyRow = new QHBoxLayout;
    emptyRow->addStretch(1);
    emptyRow->addWidget(m_emptyText, 4);
    emptyRow->addStretch(1);
    emptyColumn->addLayout(emptyRow);
    emptyColumn->addStretch(1);
    // Has the same stretch as the pair list. renderPairs shows exactly one of the two, and that
    // one gets the remaining height.
    column->addWidget(m_empty, 1);

    // Whichever source changes, the whole view is drawn again, so render() must not depend on
    // which signal called it.
    connect(m_sources.store, &SyncPairStore::pairsChanged, this, &CollabSyncView::render);
    connect(m_sources.engine, &CollabSyncEngine::statesChanged, this, &CollabSyncView::render);
    if (m_sources.ruzoda)
        m_sources.ruzoda->onStatusesChanged(this, [this] { render(); });
    connect(m_sources.broker, &GrantBroker::inboundRequestsChanged, this, &CollabSyncView::render);
    connect(m_sources.conflictLog, &ConflictLogStore::recordsChanged, this, &CollabSyncView::render);
    // The signals report later changes only; this call fills the view with what the sources hold
    // already.
    render();
}

QList<Ruzoda::DeviceStatus> CollabSyncView::collabPartners() const
{
    return CollabSyncTexts::collabPartners(m_sources.ruzoda->statuses());
}

QDialog *CollabSyncView::sheet() const
{
    // Null again once the sheet has been destroyed, since m_sheet is a QPointer.
    return m_sheet;
}

void CollabSyncView::render()
{
    // Worked out once per pass, so the button, its tool tip and the empty state's text agree with
    // each other.
    const bool hasPartners = !collabPartners().isEmpty();
    m_addButton->setEnabled(hasPartners);
    m_addButton->setToolTip(CollabSyncTexts::addButtonToolTip(hasPartners));
    renderRequests();
    renderBanner();
    renderPairs();
    // Set even while pairs hide the empty state, so the text is already right when the last pair
    // goes.
    m_emptyText->setText(CollabSyncTexts::emptyStateText(hasPartners));
}

void CollabSyncView::renderRequests()
{
    clearCollabLayout(m_requestRows);
    const QList<ShareRequest> &requests = m_sources.broker->inboundRequests();
    // Hides the whole section, so the divider under the rows goes with it.
    m_requests->setHidden(requests.isEmpty());
    for (const ShareRequest &request : requests) {
        QWidget *strip = washedStrip(u"requestRow"_s, SetupStyle::accent(), 0.06, m_requests);
        // The object name is the same for each strip; this property tells which request a strip
        // belongs to.
        strip->setProperty("pairID", request.pairID);
        QHBoxLayout *row = stripRow(strip);
        row->addWidget(SetupStyle::symbol(u"tray.and.arrow.down.fill"_s, 20, SetupStyle::accent(), strip));
        auto *lines = new QVBoxLayout;
        lines->setSpacing(1);
        QLabel *title = collabLine(CollabSyncTexts::requestTitle(request), SetupStyle::TextStyle::Callout, QFont::Medium, false, strip);
        title->setObjectName(u"requestTitle"_s);
        lines->addWidget(title);
        QLabel *detail = collabLine(CollabSyncTexts::requestDetail(request), SetupStyle::TextStyle::Caption, QFont::Normal, true, strip);
        detail->setObjectName(u"requestDetail"_s);
        lines->addWidget(detail);
        row->addLayout(lines, 1);
        QPushButton *reviewButton = SetupStyle::prominentButton(u"Review"_s, strip);
        reviewButton->setObjectName(u"reviewButton"_s);
        reviewButton->setDefault(false);
        // The request is captured by value: the click comes long after this loop, when the
        // broker's list may have changed.
        connect(reviewButton, &QPushButton::clicked, this, [this, request] { review(request); });
        row->addWidget(reviewButton);
        auto *decline = new QPushButton(u"Decline"_s, strip);
        decline->setObjectName(u"declineButton"_s);
        // Declining acts at once; the broker tells the partner.
        connect(decline, &QPushButton::clicked, this, [this, request] { m_sources.broker->decline(request); });
        row->addWidget(decline);
        m_requestRows->addWidget(strip);
    }
}

void CollabSyncView::renderBanner()
{
    const int unresolved = m_sources.conflictLog->unresolvedCount();
    // The banner's divider is inside it and hides too. With zero conflicts the title is still set
    // below but stays unseen.
    m_banner->setHidden(unresolved == 0);
    m_bannerTitle->setText(CollabSyncTexts::conflictTitle(unresolved));
}

void CollabSyncView::renderPairs()
{
    clearCollabLayout(m_pairRows);
    const QList<SyncPair> &pairs = m_sources.store->pairs();
    const QHash<QString, CollabSyncEngine::PairState> &states = m_sources.engine->states();
    for (const SyncPair &pair : pairs) {
        // Stays empty for a pair the engine has no entry for, so the row can tell "no state" from
        // a state with text.
        std::optional<CollabSyncEngine::PairState> state;
        if (const auto found = states.constFind(pair.id); found != states.cend())
            state = *found;
        // Puts a divider before each row but the first. Three pairs give five items: row, divider,
        // row, divider, row.
        if (m_pairRows->count() > 0)
            m_pairRows->addWidget(collabDivider(m_pairs));
        m_pairRows->addWidget(new SyncPairRow(pair, state, *m_sources.locks, *m_sources.engine, m_pairs));
    }
    // The two conditions are opposites, so the list and the empty state are never shown together.
    m_pairList->setHidden(pairs.isEmpty());
    m_empty->setHidden(!pairs.isEmpty());
}

// Shows a sheet without blocking: open() returns at once, and the sheet blocks input to this
// window while it is up. Closing it deletes it, which clears m_sheet, and that is what allows the
// next sheet to be shown.
void CollabSyncView::present(QDialog *sheet)
{
    if (m_sheet)
        return;
    m_sheet = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void CollabSyncView::showAdd()
{
    // The partners are read at the click and handed over as a list, so the sheet offers those
    // known when it was opened.
    present(new AddSyncFolderSheet(collabPartners(), *m_sources.store, *m_sources.commands, this));
}

void CollabSyncView::review(const ShareRequest &request)
{
    present(new ShareRequestReviewSheet(request, *m_sources.broker, this));
}

void CollabSyncView::showConflicts()
{
    // The sheet gets the same conflict log that the banner counts, and both redraw on its
    // recordsChanged signal.
    present(new ConflictReviewView(*m_sources.conflictLog, *m_sources.store, *m_sources.workspace, this));
}
