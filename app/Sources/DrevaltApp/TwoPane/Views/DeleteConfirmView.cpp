/*
 * Asks for two confirmations before a permanent delete, starts it, and shows how it ended. The
 * constructor builds a shared header, the target path, a warning and a stack of three pages; after
 * that the widgets change only through refresh(), which derives them from m_phase, the challenge
 * and the two input fields. confirmDelete() moves the phase to Deleting and calls the supplied
 * action, whose future moves it on to Succeeded or Failed. m_dismissed is shared by the Close
 * button and reject(), so that the dismiss callback runs once.
 */
#include "TwoPane/Views/DeleteConfirmView.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

using Kind = DeleteConfirmView::Phase::Kind;

// Builds a style sheet for one rounded box. The "#name" selector limits the rule to the widget
// with that object name, so labels inside the box don't inherit its fill; the object name must
// therefore be set before this is called with it. Without an outline the third slot is empty,
// giving "#deleteTargetPath { background: …; border-radius: 6px;  }".
QString deleteViewBoxStyle(const QString &name, const QColor &fill, const std::optional<QColor> &outline = {})
{
    return u"#%1 { background: %2; border-radius: 6px; %3 }"_s.arg(name, InspectorPalette::css(fill),
        outline ? u"border: 1px solid "_s + InspectorPalette::css(*outline) + u';' : QString());
}

// A range of 0 to 0 puts QProgressBar in its busy state, which suits a deletion that reports no
// percentage. The bar is three times as wide as it is high: side 12 gives 36 by 12 pixels, side 9
// gives 27 by 9.
QProgressBar *deleteViewSpinner(QWidget *parent, int side)
{
    auto *spinner = new QProgressBar(parent);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(side * 3, side);
    return spinner;
}

} // namespace

// The request and callbacks are moved into members first, because the body reads m_request for the
// subtitle, the path and the warning. Those three texts are set here once; whatever depends on the
// phase is created empty and filled by the refresh() at the end.
DeleteConfirmView::DeleteConfirmView(TwoPaneWindowModel::PendingDelete request,
    DeleteAction deleteAction,
    std::function<void(bool)> onFinished,
    std::function<void()> onDismiss,
    QWidget *parent)
    : QDialog(parent)
    , m_request(std::move(request))
    , m_deleteAction(std::move(deleteAction))
    , m_onFinished(std::move(onFinished))
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(u"deleteConfirm"_s);
    setWindowTitle(u"Delete"_s);
    // Blocks the parent window rather than the whole application, so unrelated windows stay usable
    // while the question is open.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(460);
    const QColor secondary = InspectorPalette::secondary(this);
    const QColor text = palette().color(QPalette::WindowText);
    const QFont caption = InspectorPalette::font(this, -2);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_symbol = new QLabel(this);
    header->addWidget(m_symbol);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = DrivesStyle::text({}, InspectorPalette::font(this, 0, QFont::DemiBold), text, this);
    m_title->setObjectName(u"deleteTitle"_s);
    titles->addWidget(m_title);
    QLabel *subtitle = DrivesStyle::text(m_request.isRemote ? u"Remote storage — deletion is server-side."_s
                                                            : u"Local disk — deletion is immediate, not sent to Trash."_s,
        caption, secondary, this);
    subtitle->setObjectName(u"deleteSubtitle"_s);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);

    auto *target = new QVBoxLayout;
    target->setSpacing(6);
    m_targetLabel = DrivesStyle::text({}, caption, secondary, this);
    m_targetLabel->setObjectName(u"deleteTargetLabel"_s);
    target->addWidget(m_targetLabel);
    auto *path = new QLabel(m_request.fullPath(), this);
    path->setObjectName(u"deleteTargetPath"_s);
    // A path is arbitrary text: without PlainText, QLabel would guess the format, and a folder
    // named "<b>x</b>" could be shown as bold x instead of its real name.
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setFont(QFont(u"monospace"_s, 12));
    path->setContentsMargins(8, 8, 8, 8);
    path->setStyleSheet(deleteViewBoxStyle(path->objectName(), palette().color(QPalette::Base)));
    target->addWidget(path);
    column->addLayout(target);

    auto *warning = new QWidget(this);
    warning->setObjectName(u"deleteWarning"_s);
    warning->setAttribute(Qt::WA_StyledBackground);
    auto *warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(8, 8, 8, 8);
    warningRow->addWidget(InspectorPalette::symbolLabel(u"info.circle"_s, 14, InspectorPalette::orange(), warning), 0, Qt::AlignTop);
    QLabel *warningText = DrivesStyle::text(DeleteConfirmView::warningText(m_request), caption, text, warning);
    warningText->setObjectName(u"deleteWarningText"_s);
    warningText->setWordWrap(true);
    warningRow->addWidget(warningText, 1);
    warning->setStyleSheet(deleteViewBoxStyle(warning->objectName(), InspectorPalette::faded(InspectorPalette::orange(), 0.08)));
    column->addWidget(warning);
    column->addWidget(InspectorPalette::separatorLine(this));

    // The order of these three calls fixes the page numbers that refresh() uses: 0 for confirming,
    // 1 for deleting, 2 for a result. Reordering them here means changing the index there as well.
    m_phases = new QStackedWidget(this);
    m_phases->addWidget(makeConfirming());
    m_phases->addWidget(makeDeleting());
    m_phases->addWidget(makeResult());
    column->addWidget(m_phases);

    // Both calls need all three pages to exist: rollChallenge() clears the input fields of the
    // first page, and refresh() also touches the Close button of the last one. The challenge comes
    // first so that refresh() has an equation to show.
    rollChallenge();
    refresh();
}

// Builds page 0 and stores the widgets that other methods read later: m_typed and m_answer for
// canDelete(), m_equation and m_delete for refresh().
QWidget *DeleteConfirmView::makeConfirming()
{
    const QColor secondary = InspectorPalette::secondary(this);
    const QFont caption = InspectorPalette::font(this, -2);
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *word = new QVBoxLayout;
    word->setSpacing(6);
    word->addWidget(DrivesStyle::text(u"Type DELETE to confirm"_s, caption, secondary, page));
    m_typed = new QLineEdit(page);
    m_typed->setObjectName(u"deleteTyped"_s);
    m_typed->setPlaceholderText(u"DELETE"_s);
    m_typed->setFont(QFont(u"monospace"_s, 13));
    word->addWidget(m_typed);
    column->addLayout(word);
    auto *sum = new QVBoxLayout;
    sum->setSpacing(6);
    sum->addWidget(DrivesStyle::text(u"Solve this to prove you're paying attention"_s, caption, secondary, page));
    auto *sumRow = new QHBoxLayout;
    sumRow->setSpacing(8);
    m_equation = new QLabel(page);
    m_equation->setObjectName(u"deleteEquation"_s);
    m_equation->setFont(QFont(u"monospace"_s, 13));
    m_equation->setContentsMargins(10, 6, 10, 6);
    m_equation->setStyleSheet(deleteViewBoxStyle(m_equation->objectName(), InspectorPalette::faded(InspectorPalette::grey(), 0.2)));
    sumRow->addWidget(m_equation);
    m_answer = new QLineEdit(page);
    m_answer->setObjectName(u"deleteAnswer"_s);
    m_answer->setPlaceholderText(u"answer"_s);
    m_answer->setMaximumWidth(80);
    sumRow->addWidget(m_answer);
    sumRow->addStretch(1);
    sum->addLayout(sumRow);
    column->addLayout(sum);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(u"Cancel"_s, page);
    cancel->setObjectName(u"deleteCancel"_s);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then
    // trigger Cancel once it has the focus. Turning this off leaves the default role to the button
    // chosen in refresh().
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &DeleteConfirmView::reject);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_delete = new QPushButton(SymbolImage::icon(u"trash"_s, Qt::white), u"Delete permanently"_s, page);
    m_delete->setObjectName(u"deletePermanently"_s);
    // A style sheet background replaces the native look, so the disabled state needs a rule of its
    // own: the same red at 0.4 opacity. Without it a locked button would look the same as a ready
    // one.
    m_delete->setStyleSheet(u"QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 10px; }"
                            u"QPushButton:disabled { background: %2; }"_s.arg(
                                InspectorPalette::css(InspectorPalette::red()),
                                InspectorPalette::css(InspectorPalette::faded(InspectorPalette::red(), 0.4))));
    connect(m_delete, &QPushButton::clicked, this, &DeleteConfirmView::confirmDelete);
    buttons->addWidget(m_delete);
    column->addLayout(buttons);
    // Each edit of either field runs refresh(), which asks canDelete() again. The button therefore
    // unlocks on the keystroke that makes both answers right and locks again if one is changed
    // afterwards.
    connect(m_typed, &QLineEdit::textChanged, this, &DeleteConfirmView::refresh);
    connect(m_answer, &QLineEdit::textChanged, this, &DeleteConfirmView::refresh);
    return page;
}

QWidget *DeleteConfirmView::makeDeleting()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *progress = new QWidget(page);
    progress->setObjectName(u"deleteProgress"_s);
    progress->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(progress);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(deleteViewSpinner(progress, 12));
    row->addWidget(DrivesStyle::text(u"Deleting… do not close this window."_s, InspectorPalette::font(this, -1),
        InspectorPalette::secondary(this), progress));
    row->addStretch(1);
    progress->setStyleSheet(deleteViewBoxStyle(progress->objectName(), InspectorPalette::faded(InspectorPalette::accent(this), 0.08)));
    column->addWidget(progress);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(u"Cancel"_s, page);
    cancel->setObjectName(u"deletingCancel"_s);
    cancel->setEnabled(false);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto *busy = new QPushButton(page);
    busy->setObjectName(u"deletingBusy"_s);
    busy->setEnabled(false);
    busy->setAutoDefault(false);
    auto *busyRow = new QHBoxLayout(busy);
    busyRow->setContentsMargins(8, 2, 8, 2);
    busyRow->setSpacing(6);
    busyRow->addWidget(deleteViewSpinner(busy, 9));
    busyRow->addWidget(new QLabel(u"Deleting…"_s, busy));
    // QPushButton computes its size hint from its own text and icon, both empty here, and ignores
    // a layout placed inside it. Without this minimum the spinner and label could be squeezed or
    // cut off.
    busy->setMinimumSize(busyRow->sizeHint());
    buttons->addWidget(busy);
    column->addLayout(buttons);
    return page;
}

// Builds page 2 for success and failure alike. The symbol, heading, message and panel colours stay
// unset here, since the outcome is unknown until refresh() runs with a result phase.
QWidget *DeleteConfirmView::makeResult()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_resultPanel = new QWidget(page);
    m_resultPanel->setObjectName(u"deleteResult"_s);
    m_resultPanel->setAttribute(Qt::WA_StyledBackground);
    auto *panel = new QVBoxLayout(m_resultPanel);
    panel->setContentsMargins(10, 10, 10, 10);
    panel->setSpacing(6);
    auto *label = new QHBoxLayout;
    label->setSpacing(6);
    m_resultSymbol = new QLabel(m_resultPanel);
    label->addWidget(m_resultSymbol);
    QFont bold = font();
    bold.setPointSize(13);
    bold.setWeight(QFont::DemiBold);
    m_resultLabel = DrivesStyle::text({}, bold, palette().color(QPalette::WindowText), m_resultPanel);
    m_resultLabel->setObjectName(u"deleteResultLabel"_s);
    label->addWidget(m_resultLabel);
    label->addStretch(1);
    panel->addLayout(label);
    m_resultMessage = DrivesStyle::text({}, InspectorPalette::font(this, -2), InspectorPalette::secondary(this), m_resultPanel);
    m_resultMessage->setObjectName(u"deleteResultMessage"_s);
    // The message comes from the delete action and may contain angle brackets or ampersands, so it
    // is shown literally. Together with the wrapping and the mouse selection below, a long error
    // stays readable and can be copied.
    m_resultMessage->setTextFormat(Qt::PlainText);
    m_resultMessage->setWordWrap(true);
    m_resultMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panel->addWidget(m_resultMessage);
    column->addWidget(m_resultPanel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = new QPushButton(u"Close"_s, page);
    m_close->setObjectName(u"deleteClose"_s);
    connect(m_close, &QPushButton::clicked, this, [this] {
        // Set before the callback, so that if the callback itself closes the dialog, reject()
        // returns at once and the owner isn't told twice.
        m_dismissed = true;
        if (m_onDismiss)
            m_onDismiss();
        // Close ends the dialog with Accepted, after failure as well as success. Whether the
        // deletion worked is told through m_onFinished, not through the dialog's result code.
        done(QDialog::Accepted);
    });
    buttons->addWidget(m_close);
    column->addLayout(buttons);
    return page;
}

const TwoPaneWindowModel::PendingDelete &DeleteConfirmView::request() const
{
    return m_request;
}

const DeleteConfirmView::Phase &DeleteConfirmView::phase() const
{
    return m_phase;
}

const std::optional<DeleteChallenge> &DeleteConfirmView::challenge() const
{
    return m_challenge;
}

// Static, so the wording can be had without a dialog. A folder gives "Delete folder?", "Deleting
// folder…" and "Folder deleted"; a failure reads the same for files and folders. The final empty
// return covers a value outside the enum.
QString DeleteConfirmView::title(const Phase &phase, bool isDirectory)
{
    const QString noun = isDirectory ? u"folder"_s : u"file"_s;
    switch (phase.kind) {
    case Kind::Confirming:
        return u"Delete "_s + noun + u'?';
    case Kind::Deleting:
        return u"Deleting "_s + noun + u'…';
    case Kind::Succeeded:
        return (isDirectory ? u"Folder"_s : u"File"_s) + u" deleted"_s;
    case Kind::Failed:
        return u"Delete failed"_s;
    }
    return {};
}

// Chooses the warning by where the item lives, and for a remote one names the command by type:
// "rclone purge" for a folder, "rclone deletefile" for a file. This is text only. The deletion is
// done by the action passed to the constructor, so a change to that action has to be matched here.
QString DeleteConfirmView::warningText(const TwoPaneWindowModel::PendingDelete &request)
{
    if (!request.isRemote)
        return u"Velmora uses `FileManager.removeItem`, which deletes the file directly — it does NOT go to your macOS Trash. If you need a Trash safety-net for this one, use Finder instead."_s;
    return u"Velmora calls `%1` on the target. On object stores (S3, B2, R2) this is irrecoverable. On Drive / OneDrive / Dropbox the item lands in the provider's own Trash where you may be able to restore it."_s
        .arg(request.isDirectory ? u"rclone purge"_s : u"rclone deletefile"_s);
}

// The one test that guards the deletion, used both to enable the button and by confirmDelete().
// The phase check makes it false as soon as a deletion starts, even though the fields still hold
// the right answers. m_challenge is tested before it is dereferenced, so a missing challenge gives
// false.
bool DeleteConfirmView::canDelete() const
{
    return m_phase.kind == Kind::Confirming && m_challenge && DeleteChallenge::typedConfirmationMatches(m_typed->text())
        && m_challenge->answerIsCorrect(m_answer->text());
}

// Replaces the sum and empties both fields, so that an answer typed for an earlier sum can't count
// for the new one. The equation label isn't updated here; a refresh() has to follow.
void DeleteConfirmView::rollChallenge()
{
    m_challenge = DeleteChallenge::roll();
    m_typed->clear();
    m_answer->clear();
}

// Tests canDelete() again instead of relying on the button state, because this method is public
// and can be called without a click. The phase changes before the action starts, so a second call
// finds Deleting and returns, and the progress page is already selected when the action is
// invoked.
void DeleteConfirmView::confirmDelete()
{
    if (!canDelete())
        return;
    m_phase = Phase { Kind::Deleting, {} };
    refresh();
    runDelete();
}

// Starts the action and turns its future into the final phase. The watcher is a child of the
// dialog and the dialog is the context of the connection, so destroying the dialog drops the
// handler too, and m_onFinished isn't called in that case.
void DeleteConfirmView::runDelete()
{
    auto *watcher = new QFutureWatcher<std::pair<bool, QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // Deletion is deferred to the event loop, so the watcher is still valid for reading the
        // result on the next line.
        watcher->deleteLater();
        const auto [ok, message] = watcher->future().result();
        // The phase and widgets are brought up to date before m_onFinished runs, so a callback
        // that looks at phase() sees the outcome and its message.
        m_phase = Phase { ok ? Kind::Succeeded : Kind::Failed, message };
        refresh();
        if (m_onFinished)
            m_onFinished(ok);
    });
    // Comes after the connect, so that the finished signal of an action that completes at once
    // isn't missed.
    watcher->setFuture(m_deleteAction());
}

// Unlike the Close button, this path ends with Rejected, even when it closes a result.
void DeleteConfirmView::reject()
{
    // Escape and the close box are Cancel while confirming, Close on a result, and nothing
    // while the deletion runs: it cannot be stopped, and its end must still be told.
    if (m_phase.kind == Kind::Deleting || m_dismissed)
        return;
    // Marked before the callback for the same reason as in the Close handler: a nested call to
    // reject() must stop at the check above.
    m_dismissed = true;
    if (m_onDismiss)
        m_onDismiss();
    QDialog::reject();
}

// Brings the widgets into line with the current state. It can be called at any time once the pages
// exist, and each change of m_phase or m_challenge must be followed by it.
void DeleteConfirmView::refresh()
{
    struct Look {
        QString symbol;
        QColor tint;
    };
    const QColor red = InspectorPalette::red();
    const QColor green = InspectorPalette::green();
    const Look look = [&]() -> Look {
        switch (m_phase.kind) {
        case Kind::Confirming:
            return { u"exclamationmark.triangle.fill"_s, red };
        case Kind::Deleting:
            return { u"trash"_s, InspectorPalette::accent(this) };
        case Kind::Succeeded:
            return { u"checkmark.circle.fill"_s, green };
        case Kind::Failed:
            return { u"xmark.octagon.fill"_s, red };
        }
        return {};
    }();
    m_symbol->setPixmap(SymbolImage::pixmap(look.symbol, QSize(26, 26), look.tint));
    m_title->setText(title(m_phase, m_request.isDirectory));
    m_targetLabel->setText(m_phase.kind == Kind::Confirming ? u"About to delete"_s : u"Target"_s);
    // With no challenge the equation label stays blank, and canDelete() keeps the button disabled
    // below.
    if (m_challenge)
        m_equation->setText(m_challenge->equation());
    m_delete->setEnabled(canDelete());
    const bool result = m_phase.kind == Kind::Succeeded || m_phase.kind == Kind::Failed;
    m_phases->setCurrentIndex(m_phase.kind == Kind::Confirming ? 0 : m_phase.kind == Kind::Deleting ? 1 : 2);
    // The default button follows the phase, so Return means Delete while confirming and Close on a
    // result. While Delete is disabled, Return does nothing, and during the deletion neither
    // button is the default.
    m_delete->setDefault(m_phase.kind == Kind::Confirming);
    m_close->setDefault(result);
    // Only a result has a message and a colour to show. One colour serves the whole panel: full
    // strength for the symbol, 0.08 for the fill and 0.25 for the outline.
    if (result) {
        const bool ok = m_phase.kind == Kind::Succeeded;
        const QColor colour = ok ? green : red;
        m_resultSymbol->setPixmap(SymbolImage::pixmap(
            ok ? u"checkmark.seal.fill"_s : u"exclamationmark.octagon.fill"_s, QSize(14, 14), colour));
        m_resultLabel->setText(ok ? u"Done"_s : u"Failed"_s);
        m_resultMessage->setText(m_phase.message);
        m_resultPanel->setStyleSheet(deleteViewBoxStyle(
            m_resultPanel->objectName(), InspectorPalette::faded(colour, 0.08), InspectorPalette::faded(colour, 0.25)));
    }
}
