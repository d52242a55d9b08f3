// The Accounts tab: the account list, the selected account's details and the removal of an
// account with the transfers that use it. Redrawn from the window's state after each change.
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Cloud/RemoteType.h"
#include "Drives/Views/DrivesStyle.h"
#include "Foundation/ThenWhileAlive.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "Remotes/AccountTexts.h"
#include "Remotes/S3Checks.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "Transfers/SyncManager.h"

using namespace Qt::StringLiterals;

namespace
{

// Leaves the icon off when symbol is empty, so a caller can set its own, as noAccountsView does
// with a white one. With a symbol, parent must not be null, because the icon's tint is read from
// the parent's palette.
QPushButton *accountButton(const QString &name, const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (!symbol.isEmpty())
        button->setIcon(SymbolImage::icon(symbol, parent->palette().color(QPalette::ButtonText)));
    return button;
}

// Children of a row draw only; the row's button takes every click inside its rectangle.
void passClicksThrough(QWidget *row)
{
    // findChildren searches the whole tree below the row, but just as it stands now: a label added
    // after this call would swallow clicks on its own area. A row is therefore filled first and
    // passed here last.
    for (QWidget *child : row->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

// An injected manager wins over the shared one. requestRemove and confirmRemove both come through
// here, so the jobs counted for the dialog and the jobs later cancelled and removed come from the
// same manager.
SyncManager &RemotesWindowView::syncManager() const
{
    return m_stores.syncManager ? *m_stores.syncManager : SyncManager::shared();
}

QString RemotesWindowView::accountSymbol(const QString &type)
{
    return RemoteType::symbolName(type);
}

// Collapses several state changes made in one event handler into one rebuild. Three calls in a row
// start one zero-length timer; the second and third return at the pending flag. The rebuild then
// runs from the event loop, once the clicked button's handler has returned. With the window as the
// timer's context, a rebuild still waiting when the window goes is dropped.
void RemotesWindowView::scheduleAccountsRebuild()
{
    // Coalesced, and never inside the handler of a control the rebuild replaces.
    if (m_accountsRebuildPending)
        return;
    m_accountsRebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild rather than after it, so a change reported while the panes
        // are being built can still schedule a further round.
        m_accountsRebuildPending = false;
        rebuildAccountsTab();
    });
}

// Builds both panes anew from the window's members instead of updating widgets in place. Whatever
// must survive a redraw, such as the selection, the test result or the copied mark, has to live in
// a member, since the old widgets are replaced.
void RemotesWindowView::rebuildAccountsTab()
{
    const auto replace = [](QScrollArea *scroll, QWidget *content) {
        // Read while the old content is still in place, and set again at the end, so a redraw does
        // not throw the reader back to the top. If the new content is shorter, the scroll bar
        // limits the value to its own range.
        const int scrolled = scroll->verticalScrollBar()->value();
        // QScrollArea::setWidget deletes the widget it already holds. Taking the old content out
        // first hands its ownership back, so retire decides how it goes. On the first build there
        // is nothing to take and the step is skipped.
        if (QWidget *old = scroll->takeWidget())
            DrivesStyle::retire(old);
        scroll->setWidget(content);
        scroll->verticalScrollBar()->setValue(scrolled);
    };
    replace(m_accountList, accountsList(nullptr));
    // The selection is kept as a name and looked up afresh on each rebuild, so the details show
    // the manager's current entry. A name that is no longer listed leaves shown empty, and the
    // pane becomes blank instead of showing an account that has gone.
    std::optional<Remote> shown;
    if (m_selectedRemoteName) {
        for (const Remote &remote : m_stores.remoteManager->remotes()) {
            if (remote.name == *m_selectedRemoteName) {
                shown = remote;
                break;
            }
        }
    }
    auto *empty = new QWidget;
    // Both candidates are made without a parent, and the scroll area takes ownership of the one it
    // is given. The blank widget stays unowned when details are shown, hence the delete that
    // follows.
    replace(m_accountDetails, shown ? accountDetails(*shown, nullptr) : empty);
    if (shown)
        delete empty;
    showSelectedTab();
}

// --- The list ---

QWidget *RemotesWindowView::accountsList(QWidget *parent)
{
    // Draws userRemotes(), while the rebuild looks up the selection in remotes(). The top-level
    // widget may have no parent, because the scroll area adopts it.
    auto *list = new QWidget(parent);
    list->setObjectName(u"accountsList"_s);
    auto *column = new QVBoxLayout(list);
    const QList<Remote> accounts = m_stores.remoteManager->userRemotes();
    if (accounts.isEmpty()) {
        column->setContentsMargins(16, 40, 16, 40);
        column->addWidget(noAccountsView(list));
    } else {
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(6);
        for (const Remote &remote : accounts)
            column->addWidget(accountRow(remote, list));
    }
    // The stretch takes up the spare height, so a few rows stay at the top at their own height
    // instead of spreading over the pane.
    column->addStretch(1);
    return list;
}

QWidget *RemotesWindowView::noAccountsView(QWidget *parent)
{
    auto *empty = new QWidget(parent);
    empty->setObjectName(u"noAccountsView"_s);
    auto *column = new QVBoxLayout(empty);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignHCenter);
    column->addWidget(InspectorPalette::symbolLabel(
                          u"cloud"_s, 36, InspectorPalette::faded(InspectorPalette::secondary(this), 0.6), empty),
        0,
        Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *title = DrivesStyle::text(AccountTexts::noAccountsTitle(),
        InspectorPalette::font(this, 0, QFont::Bold),
        palette().color(QPalette::WindowText),
        empty);
    title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    QLabel *detail = DrivesStyle::text(
        AccountTexts::noAccountsDetail(), InspectorPalette::font(this, -1), InspectorPalette::secondary(this), empty);
    detail->setAlignment(Qt::AlignHCenter);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    column->addLayout(texts);
    // The symbol is passed empty because accountButton would tint it with the palette's button
    // text colour; the white icon set next matches the white text on the accent fill.
    QPushButton *add = accountButton(u"addCloudAccountButton"_s, AccountTexts::addCloudAccount(), {}, empty);
    add->setIcon(SymbolImage::icon(u"plus.circle.fill"_s, Qt::white));
    add->setStyleSheet(u"QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                       "padding: 7px 14px; } QPushButton:disabled { background: %2; }"_s.arg(
                           InspectorPalette::css(InspectorPalette::accent(this)),
                           InspectorPalette::css(InspectorPalette::faded(InspectorPalette::accent(this), 0.35))));
    // Without rclone the button stays visible but disabled, with its fill faded to 0.35, and the
    // orange note below it says why.
    add->setEnabled(m_rcloneInstalled);
    connect(add, &QPushButton::clicked, this, [this] { setShowAddSheet(true); });
    column->addWidget(add, 0, Qt::AlignHCenter);
    if (!m_rcloneInstalled) {
        QLabel *note = DrivesStyle::text(
            AccountTexts::rcloneFirstNote(), InspectorPalette::font(this, -2), InspectorPalette::orange(), empty);
        note->setObjectName(u"rcloneFirstNote"_s);
        note->setAlignment(Qt::AlignHCenter);
        note->setWordWrap(true);
        column->addWidget(note);
    }
    return empty;
}

// A row is one checkable button with labels laid out on top of it, so the whole rectangle acts as
// a single click target. Its look is fixed at build time: a new selection shows once the list is
// rebuilt.
QWidget *RemotesWindowView::accountRow(const Remote &remote, QWidget *parent)
{
    // Compares an optional with a string. With no selection the optional is empty and equals no
    // name, not even an empty one, so no row is highlighted.
    const bool selected = m_selectedRemoteName == remote.name;
    auto *row = new QPushButton(parent);
    row->setObjectName(u"accountRow."_s + remote.name);
    row->setCheckable(true);
    // setChecked can emit toggled but not clicked, so drawing the selected row does not run
    // selectAccount again.
    row->setChecked(selected);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(u"QPushButton { background: %1; border: none; border-radius: 6px; text-align: left; }"_s.arg(
        InspectorPalette::css(
            selected ? InspectorPalette::faded(InspectorPalette::accent(this), 0.12) : QColor(Qt::transparent))));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(10);
    QLabel *symbol = InspectorPalette::symbolLabel(accountSymbol(remote.type), 18, InspectorPalette::accent(this), row);
    symbol->setObjectName(u"accountSymbol"_s);
    symbol->setProperty("symbolName", accountSymbol(remote.type));
    symbol->setFixedWidth(28);
    symbol->setAlignment(Qt::AlignCenter);
    line->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel *name = DrivesStyle::text(
        remote.name, InspectorPalette::font(this, 0, QFont::Medium), palette().color(QPalette::WindowText), row);
    name->setObjectName(u"accountName"_s);
    texts->addWidget(name);
    QLabel *type = DrivesStyle::text(
        RemoteType::displayName(remote.type), InspectorPalette::font(this, -3), InspectorPalette::secondary(this), row);
    type->setObjectName(u"accountTypeLine"_s);
    texts->addWidget(type);
    line->addLayout(texts, 1);
    // A QPushButton takes its size hint from its own text and icon, both missing here, and not
    // from a layout placed inside it. Without this minimum the row would be as low as an empty
    // button and cut off its two lines of text.
    row->setMinimumHeight(line->sizeHint().height());
    passClicksThrough(row);
    // The account is captured by value, because the list the row was built from is a local of
    // accountsList and is gone by the time of a click.
    connect(row, &QPushButton::clicked, this, [this, remote] { selectAccount(remote); });
    return row;
}

QWidget *RemotesWindowView::detailsPlaceholder(QWidget *parent)
{
    auto *placeholder = new QWidget(parent);
    placeholder->setObjectName(u"accountPlaceholder"_s);
    auto *column = new QVBoxLayout(placeholder);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignCenter);
    column->addWidget(
        InspectorPalette::symbolLabel(u"hand.point.left"_s, 26, InspectorPalette::secondary(this), placeholder),
        0,
        Qt::AlignHCenter);
    column->addWidget(DrivesStyle::text(AccountTexts::selectPlaceholder(),
                          InspectorPalette::font(this, -1),
                          InspectorPalette::secondary(this),
                          placeholder),
        0,
        Qt::AlignHCenter);
    return placeholder;
}

// --- The details ---

QWidget *RemotesWindowView::accountDetails(const Remote &remote, QWidget *parent)
{
    // Stacks the header, settings and actions, which are there for each account, above boxes that
    // appear when their state is set. The test result, region and endpoint members carry no
    // account name; they are taken to describe the selected account, which is why selectAccount
    // resets them before anything else is drawn.
    auto *details = new QWidget(parent);
    details->setObjectName(u"accountDetailsPane"_s);
    auto *column = new QVBoxLayout(details);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(
        InspectorPalette::symbolLabel(accountSymbol(remote.type), 26, InspectorPalette::accent(this), details));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel *name = DrivesStyle::text(
        remote.name, InspectorPalette::font(this, 3, QFont::Medium), palette().color(QPalette::WindowText), details);
    name->setObjectName(u"detailsName"_s);
    titles->addWidget(name);
    QLabel *type = DrivesStyle::text(RemoteType::displayName(remote.type),
        InspectorPalette::font(this, -1),
        InspectorPalette::secondary(this),
        details);
    type->setObjectName(u"detailsTypeLine"_s);
    titles->addWidget(type);
    header->addLayout(titles, 1);
    column->addLayout(header);

    column->addWidget(settingsCard(remote, details));
    column->addWidget(actionsRow(remote, details));
    if (m_testResult) {
        column->addWidget(selectedBox(testResultView(m_testResult->ok, m_testResult->message, nullptr),
            u"testResultBox"_s,
            InspectorPalette::faded(m_testResult->ok ? InspectorPalette::green() : InspectorPalette::red(), 0.08),
            std::nullopt,
            details));
    }
    // selectAccount sets both values together and patchRegion clears them together. The warning
    // needs the pair: the region as configured and the one to offer instead.
    if (m_invalidRegion && m_suggestedRegion) {
        column->addWidget(selectedBox(regionWarning(remote, *m_invalidRegion, *m_suggestedRegion, nullptr),
            u"regionWarningBox"_s,
            InspectorPalette::faded(InspectorPalette::orange(), 0.08),
            InspectorPalette::faded(InspectorPalette::orange(), 0.3),
            details));
    }
    if (m_expressEndpoint)
        column->addWidget(expressWarning(details));
    // Worked out from the stored metadata on every build rather than kept in a member, so the box
    // disappears at the next redraw after a default bucket has been saved. Other account types do
    // not get it.
    if (remote.type == u"s3"_s && !RemoteMetadata::shared().defaultBucket(remote.name))
        column->addWidget(bucketWarning(remote, details));
    column->addStretch(1);
    return details;
}

// The type appears here as the raw identifier, for example s3, while the header above shows its
// display name.
QWidget *RemotesWindowView::settingsCard(const Remote &remote, QWidget *parent)
{
    QFrame *card = DrivesStyle::card(u"settingsCard"_s, DrivesStyle::controlBackground(this), 8, parent);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(8);
    QFont mono = InspectorPalette::font(this, -1);
    mono.setFamily(u"monospace"_s);
    mono.setStyleHint(QFont::Monospace);
    // key and label are kept apart on purpose of use: key is a fixed English word that goes into
    // the object name, such as setting.Path, while label is the wording shown and may change
    // without affecting lookups by name.
    const struct {
        QString key;
        QString label;
        QString value;
        QFont font;
    } settings[] = {
        { u"Name"_s, AccountTexts::nameLabel(), remote.name, InspectorPalette::font(this, -1) },
        { u"Type"_s, AccountTexts::typeLabel(), remote.type, mono },
        { u"Path"_s, AccountTexts::pathLabel(), AccountTexts::accountPath(remote.name), mono },
    };
    for (const auto &setting : settings) {
        auto *line = new QHBoxLayout;
        QLabel *label =
            DrivesStyle::text(setting.label, InspectorPalette::font(this, -1), InspectorPalette::secondary(this), card);
        // Each line has its own layout, so nothing else aligns them with each other. The equal
        // label width makes the three values start in the same column.
        label->setFixedWidth(70);
        line->addWidget(label, 0, Qt::AlignBaseline);
        QLabel *value = DrivesStyle::text(setting.value, setting.font, palette().color(QPalette::WindowText), card);
        value->setObjectName(u"setting."_s + setting.key);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(value, 0, Qt::AlignBaseline);
        line->addStretch(1);
        rows->addLayout(line);
    }
    return card;
}

QWidget *RemotesWindowView::actionsRow(const Remote &remote, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // While a test runs the button loses its text and icon and carries a spinner in a layout of
    // its own. An empty QPushButton does not grow to fit such a layout, so the testing branch also
    // sets a minimum width.
    QPushButton *test = accountButton(u"testConnectionButton"_s,
        m_isTesting ? QString() : AccountTexts::testConnection(),
        m_isTesting ? QString() : u"checkmark.shield"_s,
        row);
    if (m_isTesting) {
        auto *inside = new QHBoxLayout(test);
        inside->setContentsMargins(8, 0, 8, 0);
        QWidget *spinner = DrivesStyle::busy(test);
        spinner->setObjectName(u"testSpinner"_s);
        inside->addWidget(spinner, 0, Qt::AlignCenter);
        test->setMinimumWidth(60);
    }
    // One flag covers the whole window, so the button is disabled on whichever account is shown
    // until the running test has ended.
    test->setEnabled(!m_isTesting);
    connect(test, &QPushButton::clicked, this, [this, remote] { testConnection(remote.name, remote.type); });
    line->addWidget(test);
    // Editing is offered for these three types. Any other account gets the test and remove buttons
    // alone.
    if (remote.type == u"s3"_s || remote.type == u"ftp"_s || remote.type == u"sftp"_s) {
        QPushButton *edit = accountButton(u"editButton"_s, AccountTexts::edit(), u"pencil"_s, row);
        connect(edit, &QPushButton::clicked, this, [this, remote] { editAccount(remote); });
        line->addWidget(edit);
    }
    line->addStretch(1);
    QPushButton *remove = accountButton(u"removeButton"_s, AccountTexts::remove(), u"trash"_s, row);
    remove->setStyleSheet(u"QPushButton { color: %1; }"_s.arg(InspectorPalette::css(InspectorPalette::red())));
    connect(remove, &QPushButton::clicked, this, [this, remote] { requestRemove(remote); });
    line->addWidget(remove);
    return row;
}

// Wraps a view in a tinted, rounded frame. The content may arrive without a parent, since it is
// moved into the box, which then owns it.
QWidget *RemotesWindowView::selectedBox(
    QWidget *content, const QString &name, const QColor &fill, std::optional<QColor> outline, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    // The rule is tied to the box's object name because QLabel is itself a QFrame: a plain QFrame
    // selector would also paint the fill and border on every label inside. With the name
    // testResultBox and no outline the rule starts with QFrame#testResultBox and ends with border:
    // none.
    box->setStyleSheet(u"QFrame#%1 { background-color: %2; border-radius: 8px; border: %3; }"_s.arg(
        name, InspectorPalette::css(fill), outline ? u"1px solid "_s + InspectorPalette::css(*outline) : u"none"_s));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    content->setParent(box);
    column->addWidget(content);
    return box;
}

// --- Selection ---

void RemotesWindowView::selectAccount(const Remote &remote)
{
    // Everything that described the previous account is dropped in the same step as the name
    // changes, and the window is redrawn before rclone is asked. The banners of one account are
    // thus never drawn under the name of another while the lookups are running. Clicking the
    // selected row again also clears its boxes and reads the settings afresh.
    m_selectedRemoteName = remote.name;
    m_testResult.reset();
    m_invalidRegion.reset();
    m_suggestedRegion.reset();
    m_expressEndpoint.reset();
    m_justCopied = false;
    showSelectedTab();
    changed();
    if (remote.type != u"s3"_s)
        return;
    const QString name = remote.name;
    // The endpoint is read after the region has arrived, and both answers are applied together, so
    // the warnings appear in a single redraw. Each lookup may yield no value, which simply means
    // no banner from it.
    thenWhileAlive(RcloneClient::remoteConfigValue(name, u"region"_s), this, [this, name](std::optional<QString> region) {
        thenWhileAlive(RcloneClient::remoteConfigValue(name, u"endpoint"_s),
            this,
            [this, name, region](std::optional<QString> endpoint) {
                // A row clicked since then owns the banners now.
                if (m_selectedRemoteName != name)
                    return;
                if (region) {
                    // canonicalRegion gives a value when there is another region to suggest.
                    // Without one neither member is set and the region is left unremarked.
                    if (const std::optional<QString> suggested = S3Checks::canonicalRegion(*region)) {
                        m_invalidRegion = region;
                        m_suggestedRegion = suggested;
                    }
                }
                if (endpoint && endpoint->contains(u"s3express-"_s))
                    m_expressEndpoint = endpoint;
                changed();
            });
    });
}

// --- Removal ---

QString RemotesWindowView::removeConfirmationTitle(const QString &name) const
{
    // The count includes jobs whose pointer has become null, which keeps it equal to the number of
    // entries built by removeConfirmationMessage. With three jobs of which one has gone, the title
    // counts three and the message receives three pairs, one of them empty.
    return AccountTexts::removeConfirmationTitle(name, m_removeAffectedJobs.size());
}

QString RemotesWindowView::removeConfirmationMessage() const
{
    QList<std::pair<QString, QString>> jobs;
    for (const QPointer<SyncJob> &job : m_removeAffectedJobs) {
        // A job the manager has let go since the dialog opened still counts, by its place.
        jobs.append(job ? std::pair { job->source, job->destination } : std::pair { QString(), QString() });
    }
    return AccountTexts::removeConfirmationMessage(jobs);
}

// Takes a snapshot of the account's jobs and then opens the dialog. The snapshot must be in place
// first, because the dialog's title, message and button wording are all read from it.
void RemotesWindowView::requestRemove(const Remote &remote)
{
    QList<QPointer<SyncJob>> affected;
    // QPointer does not keep a job alive; it turns null when the job is destroyed. The dialog can
    // therefore stay open for any length of time without holding on to transfers the manager has
    // released.
    for (const std::shared_ptr<SyncJob> &job : syncManager().jobs(remote.name))
        affected.append(QPointer<SyncJob>(job.get()));
    m_removeAffectedJobs = affected;
    m_showRemoveConfirm = true;
    changed();
    openRemoveConfirm(remote);
}

QDialog *RemotesWindowView::removeConfirmDialog() const
{
    return m_removeConfirm;
}

// Returns at once, without waiting for an answer. The outcome arrives through the buttons or the
// dialog's destruction and leads to confirmRemove or cancelRemove.
void RemotesWindowView::openRemoveConfirm(const Remote &remote)
{
    if (m_removeConfirm)
        m_removeConfirm->close();
    auto *dialog = new QDialog(this, Qt::Sheet);
    dialog->setObjectName(u"removeConfirm"_s);
    dialog->setWindowModality(Qt::WindowModal);
    // Deleting on close turns each way of dismissing the dialog into the one destroyed signal
    // handled below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(removeConfirmationTitle(remote.name));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    QLabel *title = DrivesStyle::text(removeConfirmationTitle(remote.name),
        InspectorPalette::font(this, 1, QFont::Bold),
        palette().color(QPalette::WindowText),
        dialog);
    title->setObjectName(u"removeConfirmTitle"_s);
    title->setWordWrap(true);
    column->addWidget(title);
    QLabel *message = DrivesStyle::text(
        removeConfirmationMessage(), InspectorPalette::font(this, -1), palette().color(QPalette::WindowText), dialog);
    message->setObjectName(u"removeConfirmMessage"_s);
    message->setWordWrap(true);
    message->setMinimumWidth(380);
    column->addWidget(message);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(AccountTexts::cancel(), dialog);
    cancel->setObjectName(u"removeCancelButton"_s);
    buttons->addWidget(cancel);
    auto *confirm = new QPushButton(AccountTexts::removeButtonTitle(m_removeAffectedJobs.size()), dialog);
    confirm->setObjectName(u"removeConfirmButton"_s);
    confirm->setStyleSheet(u"QPushButton { background: %1; color: white; border: none; border-radius: 5px; "
                           "padding: 5px 12px; }"_s.arg(InspectorPalette::css(InspectorPalette::red())));
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // Return triggers the default button, so a hasty key press cancels instead of removing the
    // account.
    cancel->setDefault(true);
    // The flag lives on the heap because both handlers need it after this method has returned. The
    // destroyed handler is the last to read it and deletes it there.
    bool *decided = new bool(false);
    connect(confirm, &QPushButton::clicked, dialog, [this, dialog, remote, decided] {
        *decided = true;
        // Closing a widget with WA_DeleteOnClose defers its deletion to the event loop, so this
        // handler and its captured account remain valid for the call that follows.
        dialog->close();
        confirmRemove(remote);
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    // Escape and the window's close button cancel like the Cancel button does.
    connect(dialog, &QObject::destroyed, this, [this, decided] {
        if (!*decided)
            cancelRemove();
        delete decided;
    });
    m_removeConfirm = dialog;
    dialog->open();
}

// Forgets the snapshot as well as the flag; the next requestRemove takes a new one. No job or
// account has been touched up to this point.
void RemotesWindowView::cancelRemove()
{
    m_showRemoveConfirm = false;
    m_removeAffectedJobs.clear();
    changed();
}

// Works in a fixed order: cancel the active jobs, remove the account, check that it has gone, and
// then remove its jobs. The job entries go last so that a failed removal does not cost the user
// their transfers.
QFuture<void> RemotesWindowView::confirmRemove(const Remote &remote)
{
    m_showRemoveConfirm = false;
    changed();
    const QString name = remote.name;
    // Noted now, because the snapshot is cleared in the continuation before the answer is used
    // there.
    const bool hadJobs = !m_removeAffectedJobs.isEmpty();
    // Running transfers stop before the account they read from or write to goes away.
    if (hadJobs) {
        // The jobs are asked for again by account name instead of through the snapshot, whose
        // pointers may have become null. Jobs that are neither running nor preparing have nothing
        // to stop and are passed over.
        for (const std::shared_ptr<SyncJob> &job : syncManager().jobs(name)) {
            if (job->state() == JobState::Running || job->state() == JobState::Preparing)
                syncManager().cancel(*job);
        }
    }
    return thenWhileAlive(m_stores.remoteManager->removeRemote(name), this, [this, name, hadJobs] {
        const QList<Remote> &listed = m_stores.remoteManager->remotes();
        // Success is judged by the account's absence from the manager's list after the removal,
        // not by a returned status. The name still being listed counts as failure.
        const bool gone =
            std::none_of(listed.cbegin(), listed.cend(), [&name](const Remote &r) { return r.name == name; });
        m_removeAffectedJobs.clear();
        if (!gone) {
            // The account stays, so its transfers stay with it.
            m_testResult = TestResult { false, AccountTexts::removalFailed(name) };
            changed();
            return;
        }
        if (hadJobs)
            syncManager().removeJobs(name);
        // With no name selected, the next rebuild finds no account to show and leaves the details
        // pane blank.
        m_selectedRemoteName.reset();
        showSelectedTab();
        changed();
    });
}
