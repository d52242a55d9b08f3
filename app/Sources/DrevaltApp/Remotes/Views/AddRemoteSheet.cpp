// The add-account sheet's state, actions and sign-in; its screens are in AddRemoteSheetScreens.
#include "Remotes/Views/AddRemoteSheet.h"

#include <algorithm>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include "Cloud/RemoteManager.h"
#include "Drives/Views/DrivesStyle.h"
#include "Foundation/ProductSettings.h"
#include "Foundation/ThenWhileAlive.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Workspace.h"
#include "Remotes/CredentialSaver.h"
#include "Remotes/Views/AccountSheetParts.h"
#include "Remotes/Views/OAuthSetupGuide.h"

using namespace Qt::StringLiterals;

namespace
{

// How often a sign-in started right after an earlier one looks whether that one has let go.
constexpr int kEarlierRunPollMs = 50;

} // namespace

// The manager is held by reference and has to outlive the sheet. The header and separator go into
// the column once and stay; rebuildScreen() replaces just what is below them.
AddRemoteSheet::AddRemoteSheet(
    std::function<void()> onClose, RemoteManager &manager, Workspace *workspace, QWidget *parent)
    : QWidget(parent)
    , m_onClose(std::move(onClose))
    , m_manager(manager)
    , m_workspace(workspace ? workspace : &Workspace::shared())
    , m_auth(new RcloneAuth(this))
    , m_browserName(RcloneAuth::defaultBrowserName().value_or(QString()))
{
    setObjectName(u"addAccountSheet"_s);
    setMinimumSize(kMinimumSize);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(AccountSheetParts::header([this] { close(); },
        u"plus.circle.fill"_s,
        u"Add Cloud Account"_s,
        u"Sign in through your default browser — supports multiple accounts"_s,
        12,
        this));
    m_column->addWidget(InspectorPalette::separatorLine(this));

    connect(m_auth, &RcloneAuth::stepChanged, this, &AddRemoteSheet::followAuth);
    // Output of a run the sheet has cancelled or left is dropped, so it cannot show up in the log
    // of a later attempt.
    connect(m_auth, &RcloneAuth::outputChanged, this, [this] {
        if (!m_following)
            return;
        m_output = m_auth->output();
        showOutput();
    });
    connect(&m_manager, &RemoteManager::availableTypesChanged, this, &AddRemoteSheet::rebuildTypeList);
    // Loading can end with the catalogue still empty. This rebuild then ends the wait and shows
    // the form rows.
    connect(&m_manager, &RemoteManager::loadingChanged, this, [this] {
        if (m_awaitingTypes)
            rebuildTypeList();
    });
    // Usage badges and the nickname check both derive from the list of remotes, so both are worked
    // out again.
    connect(&m_manager, &RemoteManager::remotesChanged, this, [this] {
        rebuildTypeList();
        showNicknameProblem();
    });
    rebuildScreen();
}

AddRemoteSheet::~AddRemoteSheet() = default;

// --- Types and limits ---

const QList<RemoteType> &AddRemoteSheet::builtInFormTypes()
{
    static const QList<RemoteType> types {
        { u"s3"_s, u"S3"_s, u"cylinder.split.1x2.fill"_s, false },
        { u"ftp"_s, u"FTP"_s, u"antenna.radiowaves.left.and.right"_s, false },
        { u"sftp"_s, u"SFTP"_s, u"lock.shield.fill"_s, false },
    };
    return types;
}

// If the script lists drive, s3, box, drive, the result is drive, box, s3, ftp, sftp: the second
// drive is dropped and s3 keeps its place among the form types.
QList<RemoteType> AddRemoteSheet::offeredTypes() const
{
    QList<RemoteType> offered;
    // A form type the script lists too is offered once, by its own row at the end.
    QSet<QString> seen;
    for (const RemoteType &form : builtInFormTypes())
        seen.insert(form.id);
    for (const RemoteType &type : m_manager.availableTypes()) {
        if (!seen.contains(type.id)) {
            seen.insert(type.id);
            offered.append(type);
        }
    }
    return offered + builtInFormTypes();
}

bool AddRemoteSheet::isFormType() const
{
    const QList<RemoteType> &forms = builtInFormTypes();
    return std::any_of(forms.cbegin(), forms.cend(), [this](const RemoteType &t) { return t.id == m_selectedType; });
}

std::pair<int, int> AddRemoteSheet::accountUsage(const QString &typeId) const
{
    const QList<Remote> &remotes = m_manager.remotes();
    const auto count = std::count_if(
        remotes.cbegin(), remotes.cend(), [&typeId](const Remote &remote) { return remote.type == typeId; });
    return { int(count), RemoteManager::accountLimit(typeId) };
}

std::optional<QString> AddRemoteSheet::nicknameProblem() const
{
    // An empty nickname is no problem here, so an untouched form shows no red note. startSignIn()
    // and showNicknameProblem() test for emptiness themselves.
    if (m_nickname.trimmed().isEmpty())
        return std::nullopt;
    QStringList names;
    for (const Remote &remote : m_manager.remotes())
        names.append(remote.name);
    return CredentialSaver::nameProblemAmong(m_nickname, names);
}

// --- Actions ---

void AddRemoteSheet::selectType(const QString &typeId)
{
    const auto [count, limit] = accountUsage(typeId);
    // At 3 of 3 accounts the type is refused here too, not just by its disabled row. Choosing the
    // current type again does nothing, so a half-filled form is kept.
    if (count >= limit || typeId == m_selectedType)
        return;
    m_selectedType = typeId;
    showSelection();
    showTypeParts();
    Q_EMIT stateChanged();
}

void AddRemoteSheet::startSignIn()
{
    const QString name = m_nickname.trimmed();
    // Starts from the form alone: a second trigger finds the step at Starting and returns.
    if (name.isEmpty() || m_step.kind != Step::Kind::Idle)
        return;
    if (const std::optional<QString> problem = nicknameProblem()) {
        setStep(Step::failed(*problem));
        return;
    }
    // The number is captured by the callbacks below. If attempt 1 is given up and attempt 2 is at
    // Starting, a late answer to 1 no longer matches and is ignored.
    const quint64 attempt = ++m_attempt;
    m_output.clear();
    // Set before the check is asked for, because its answer is accepted only while the step is
    // Starting.
    setStep(Step { Step::Kind::Starting });
    // The listing may be stale: rclone's own configuration decides, before rclone runs.
    thenWhileAlive(CredentialSaver::nameProblem(name), this, [this, attempt, name](const std::optional<QString> &problem) {
        // The number catches an answer to an older attempt; the step catches one that arrives
        // after this attempt was cancelled.
        if (attempt != m_attempt || m_step.kind != Step::Kind::Starting)
            return;
        if (problem)
            setStep(Step::failed(*problem));
        else
            launch(name, attempt);
    });
}

void AddRemoteSheet::launch(const QString &name, quint64 attempt)
{
    // A cancelled run may still be taking back what it wrote; the next one waits for it.
    if (m_auth->isRunning()) {
        // Looks again every 50 ms until the earlier run ends. Cancelling changes the step and a
        // new attempt changes the number, and either one ends the polling.
        QTimer::singleShot(kEarlierRunPollMs, this, [this, name, attempt] {
            if (attempt == m_attempt && m_step.kind == Step::Kind::Starting)
                launch(name, attempt);
        });
        return;
    }
    // Set before start(), so a step reported from within that call is already followed.
    m_following = true;
    // The client values are passed whether or not the advanced section is unfolded.
    m_auth->start(name, m_selectedType, m_clientID, m_clientSecret);
}

// Saving is left out, so close() does not cancel a run that has reached that step. cancelSignIn()
// does not ask and cancels there too.
bool AddRemoteSheet::signInRunning() const
{
    return m_step.kind == Step::Kind::Starting || m_step.kind == Step::Kind::OpeningBrowser
        || m_step.kind == Step::Kind::WaitingForSignIn;
}

void AddRemoteSheet::close()
{
    if (signInRunning()) {
        // Cleared before cancel(), so step changes the cancelled run still reports are ignored and
        // the sheet sets Cancelled itself.
        m_following = false;
        m_auth->cancel();
        setStep(Step { Step::Kind::Cancelled });
    }
    // Comes last: the callback belongs to the sheet's owner, and no member is touched after it.
    if (m_onClose)
        m_onClose();
}

void AddRemoteSheet::cancelSignIn()
{
    m_following = false;
    m_auth->cancel();
    // With the step already Cancelled, signInRunning() is false inside close(), so the run is not
    // cancelled a second time.
    setStep(Step { Step::Kind::Cancelled });
    close();
}

// Returns to the form with the nickname, type and client values as they were; the form screen is
// rebuilt from these members.
void AddRemoteSheet::retry()
{
    m_following = false;
    m_output.clear();
    setStep(Step {});
}

void AddRemoteSheet::addAnother()
{
    // Cleared before retry(), which builds the new nickname field from this member.
    m_nickname.clear();
    retry();
}

void AddRemoteSheet::formCompleted(bool saved)
{
    // A form that ended without saving changed no account, so the list is not fetched again; the
    // sheet closes in both cases.
    if (saved)
        m_manager.refresh();
    close();
}

void AddRemoteSheet::refreshAfterSuccess()
{
    m_manager.refresh();
}

QString AddRemoteSheet::rcloneDocsAddress(const QString &typeId)
{
    // Types other than Google Photos get the Drive page.
    const QString page = typeId == u"googlephotos"_s ? u"/googlephotos/#making-your-own-client-id"_s
                                                      : u"/drive/#making-your-own-client-id"_s;
    return QString::fromUtf8(ProductSettings::kRcloneDocsURL) + page;
}

void AddRemoteSheet::openRcloneDocs()
{
    m_workspace->open(rcloneDocsAddress(m_selectedType));
}

// --- State ---

void AddRemoteSheet::followAuth()
{
    if (m_following)
        setStep(m_auth->step());
}

// The one place the step changes. A final step stops following first, so later reports from the
// run cannot replace the screen; then the screen is rebuilt, the account list refreshed after a
// success, and stateChanged comes last, when everything is in place.
void AddRemoteSheet::setStep(const Step &step)
{
    const Step::Kind kind = step.kind;
    if (kind == Step::Kind::Succeeded || kind == Step::Kind::Failed || kind == Step::Kind::Cancelled)
        m_following = false;
    m_step = step;
    rebuildScreen();
    if (kind == Step::Kind::Succeeded)
        refreshAfterSuccess();
    Q_EMIT stateChanged();
}

void AddRemoteSheet::setNickname(const QString &text)
{
    // Ends the loop with the field. Setting "work" from code stores it, then setText() fires
    // textChanged, which calls back with "work" and returns here. That is why the member is
    // assigned before the field is written.
    if (text == m_nickname)
        return;
    m_nickname = text;
    if (m_nicknameField && m_nicknameField->text() != text)
        m_nicknameField->setText(text);
    showNicknameProblem();
    Q_EMIT nicknameChanged();
    Q_EMIT stateChanged();
}

void AddRemoteSheet::setShowAdvanced(bool shown)
{
    if (shown == m_showAdvanced)
        return;
    m_showAdvanced = shown;
    showTypeParts();
    Q_EMIT stateChanged();
}

void AddRemoteSheet::setClientID(const QString &text)
{
    m_clientID = text;
    Q_EMIT stateChanged();
}

void AddRemoteSheet::setClientSecret(const QString &text)
{
    m_clientSecret = text;
    Q_EMIT stateChanged();
}

void AddRemoteSheet::setShowGuide(bool shown)
{
    if (shown == m_showGuide)
        return;
    m_showGuide = shown;
    if (shown) {
        auto *dialog = new QDialog(window(), Qt::Sheet);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(u"OAuth set-up guide"_s);
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        // The guide's callback may run when the dialog is already deleted; the guarded pointer is
        // null by then.
        QPointer<QDialog> guard(dialog);
        layout->addWidget(new OAuthSetupGuide(
            m_selectedType, m_workspace, [guard] { if (guard) guard->accept(); }, dialog));
        // Handles each way of closing, Escape included, so the flag cannot stay set without a
        // dialog.
        connect(dialog, &QDialog::finished, this, [this] {
            m_showGuide = false;
            Q_EMIT stateChanged();
        });
        // A guarded pointer, which becomes null when the dialog deletes itself on closing.
        m_guide = dialog;
        dialog->open();
    } else if (m_guide) {
        m_guide->accept();
    }
    Q_EMIT stateChanged();
}

std::pair<QString, QString> AddRemoteSheet::progressTexts(Step::Kind kind)
{
    switch (kind) {
    case Step::Kind::Starting:
        return { u"Starting authentication…"_s, u"Launching rclone and preparing the OAuth callback…"_s };
    case Step::Kind::OpeningBrowser:
        return { u"Opening browser…"_s, u"Your default browser should be opening with Google's sign-in page."_s };
    case Step::Kind::Saving:
        return { u"Saving account…"_s, u"Writing the OAuth token to rclone's config…"_s };
    // Steps with a screen of their own have no progress texts and give two empty strings.
    default:
        return {};
    }
}

QString AddRemoteSheet::browserInstructions() const
{
    return u"Your browser is open with Google's account picker.\n\n"
           u"1. Choose the Google account you want to add as `"_s
        + m_nickname
        + u"`\n2. Approve access for rclone\n"
          u"3. The browser will redirect to localhost and this window will detect the new account automatically"_s;
}

QString AddRemoteSheet::addedText(const QString &remoteName)
{
    return u"`"_s + remoteName
        + u"` is now available as a transfer source or destination. The OAuth token is saved — this account stays "
          u"signed in until you remove it from the Remotes window."_s;
}
