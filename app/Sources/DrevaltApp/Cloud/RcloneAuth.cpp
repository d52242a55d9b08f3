#include "Cloud/RcloneAuth.h"

#include <csignal>
#include <sys/prctl.h>

#include <nlohmann/json.hpp>

#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent>

#include "Cloud/CloudError.h"
#include "Cloud/RcloneClient.h"
#include "Cloud/RcloneControl.h"
#include "Platform/StrictUtf8.h"
#include "Foundation/ThenWhileAlive.h"
#include "Foundation/UserPerceivedLength.h"
#include "Platform/PlatformTexts.h"
#include "Platform/TestHooks.h"
#include "Platform/Workspace.h"

using namespace Qt::StringLiterals;

namespace
{

// After the terminate request rclone gets this long before it is killed.
constexpr int kKillGraceMs = 5000;

QString trimmedOrEmpty(const std::optional<QString> &value)
{
    return value ? value->trimmed() : QString();
}

struct Prewrite {
    // The remote's settings before this run wrote it (obscured values as stored); none when
    // there was no such remote.
    std::optional<nlohmann::json> before;
    bool wrote = false;
    // Why the client could not be written, in rclone's words; empty on success.
    QString failure;
};

// What `rclone config dump` said of the remote before the run.
struct EarlierSettings {
    // False when the dump could not be read: nothing is then known of the remote, and nothing
    // may be written over it, since the undo could neither restore nor rightly delete it.
    bool read = false;
    // Its section; none when the dump was read and holds no such remote. Held in memory only,
    // for putting it back: it carries the account's secrets.
    std::optional<nlohmann::json> section;
    // rclone's words when the dump could not be read.
    QString failure;
};

EarlierSettings settingsOf(const QString &rclone, const QString &name)
{
    const RcloneRunResult dump = RcloneClient::runNow(rclone, { u"config"_s, u"dump"_s });
    // The answer is on standard output; log lines (RCLONE_LOG_LEVEL) go to standard error.
    const nlohmann::json all = nlohmann::json::parse(dump.standardOutput.toStdString(), nullptr, false);
    if (!dump.ok || all.is_discarded() || !all.is_object()) {
        QString failure = dump.standardError.trimmed();
        if (failure.isEmpty())
            failure = dump.output.trimmed();
        return { false, std::nullopt, failure };
    }
    const auto found = all.find(name.toStdString());
    if (found == all.end())
        return { true, std::nullopt, {} };
    if (!found->is_object())
        return { false, std::nullopt, {} };
    return { true, *found, {} };
}

// Takes back what the run wrote: a remote it made is deleted, one that was there before gets
// its earlier settings again (rclone's create replaces a whole section).
RcloneRunResult undoPrewrite(const QString &rclone, const QString &name, const std::optional<nlohmann::json> &before)
{
    if (!before)
        return RcloneClient::runNow(rclone, { u"config"_s, u"delete"_s, name });
    nlohmann::json parameters = *before;
    const std::string type = parameters.value("type", "");
    parameters.erase("type");
    const nlohmann::json body = {
        { "name", name.toStdString() },
        { "type", type },
        { "parameters", parameters },
        { "opt", { { "nonInteractive", true }, { "noObscure", true } } },
    };
    const RcloneControl::Reply reply = RcloneControl::post(rclone, u"config/create"_s, body);
    return { reply.reached && reply.httpStatus == 200, reply.reached ? QString() : reply.failure };
}

// The custom client written into the remote through the control server. rclone is left with
// its sign-in question pending, which is what the sign-in then answers; an Error fails.
Prewrite prewriteClient(
    const QString &rclone, const QString &name, const QString &type, const QString &id, const QString &secret)
{
    Prewrite result;
    EarlierSettings earlier = settingsOf(rclone, name);
    if (!earlier.read) {
        result.failure = earlier.failure.isEmpty() ? u"rclone's configuration could not be read."_s : earlier.failure;
        return result;
    }
    result.before = std::move(earlier.section);
    nlohmann::json parameters = nlohmann::json::object();
    if (!id.isEmpty())
        parameters["client_id"] = id.toStdString();
    if (!secret.isEmpty())
        parameters["client_secret"] = secret.toStdString();
    const nlohmann::json body = {
        { "name", name.toStdString() },
        { "type", type.toStdString() },
        { "parameters", parameters },
        { "opt", { { "nonInteractive", true } } },
    };
    const RcloneControl::Reply reply = RcloneControl::post(rclone, u"config/create"_s, body);
    if (!reply.reached) {
        result.failure = reply.failure;
        return result;
    }
    const nlohmann::json parsed = nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
    const auto text = [&parsed](const char *key) {
        if (!parsed.is_object() || !parsed.contains(key) || !parsed.at(key).is_string())
            return QString();
        return QString::fromStdString(parsed.at(key).get<std::string>());
    };
    if (reply.httpStatus != 200) {
        result.failure = text("error");
        if (result.failure.isEmpty())
            result.failure = QString::fromUtf8(reply.body).trimmed();
        // A refused create leaves nothing behind, unless the name was there already.
        return result;
    }
    result.wrote = true;
    result.failure = text("Error");
    return result;
}

} // namespace

RcloneAuth::Step RcloneAuth::Step::openingBrowser(const QUrl &address)
{
    Step step;
    step.kind = Kind::OpeningBrowser;
    step.address = address;
    return step;
}

RcloneAuth::Step RcloneAuth::Step::succeeded(const QString &remoteName)
{
    Step step;
    step.kind = Kind::Succeeded;
    step.remoteName = remoteName;
    return step;
}

RcloneAuth::Step RcloneAuth::Step::failed(const QString &message)
{
    Step step;
    step.kind = Kind::Failed;
    step.message = message;
    return step;
}

bool operator==(const RcloneAuth::Step &a, const RcloneAuth::Step &b)
{
    using Kind = RcloneAuth::Step::Kind;
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Kind::OpeningBrowser:
        return a.address == b.address;
    case Kind::Succeeded:
        return a.remoteName == b.remoteName;
    case Kind::Failed:
        return a.message == b.message;
    default:
        return true;
    }
}

RcloneAuth::RcloneAuth(QObject *parent)
    : QObject(parent)
{
}

RcloneAuth::~RcloneAuth()
{
    // A sheet that goes leaves no sign-in server behind.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(kKillGraceMs);
    }
    // Nor a remote half written for a run that never ended.
    if (m_step.kind != Step::Kind::Saving && m_step.kind != Step::Kind::Succeeded)
        undoPrewrittenRemote();
}

const RcloneAuth::Step &RcloneAuth::step() const
{
    return m_step;
}

const QString &RcloneAuth::output() const
{
    return m_output;
}

const QString &RcloneAuth::remoteName() const
{
    return m_remoteName;
}

bool RcloneAuth::hasOpenedBrowser() const
{
    return m_hasOpenedBrowser;
}

bool RcloneAuth::isRunning() const
{
    return m_process || m_preparing || !m_forgetting.isFinished();
}

void RcloneAuth::setStep(Step step)
{
    if (step == m_step)
        return;
    m_step = std::move(step);
    Q_EMIT stepChanged();
}

void RcloneAuth::start(const QString &remoteName,
    const QString &type,
    const std::optional<QString> &clientId,
    const std::optional<QString> &clientSecret)
{
    const std::optional<QString> rclone = RcloneClient::locateRclone();
    if (!rclone) {
        setStep(Step::failed(PlatformTexts::rcloneInstallText()));
        return;
    }
    ++m_run;
    m_remoteName = remoteName;
    m_output.clear();
    Q_EMIT outputChanged();
    m_hasOpenedBrowser = false;
    m_prewrote = false;
    m_before.reset();
    m_rclone = *rclone;
    setStep(Step { Step::Kind::Starting });
    // rclone would read these as options.
    if (const std::optional<CloudError> refused = RcloneClient::refuseOptionLike({ remoteName, type })) {
        setStep(Step::failed(message(*refused)));
        return;
    }
    const QString id = trimmedOrEmpty(clientId);
    const QString secret = trimmedOrEmpty(clientSecret);
    if (id.isEmpty() && secret.isEmpty()) {
        launch(*rclone, { u"config"_s, u"create"_s, remoteName, type, u"config_is_local=true"_s });
        return;
    }
    m_preparing = true;
    const quint64 run = m_run;
    const QString path = *rclone;
    QFuture<Prewrite> written = QtConcurrent::run(QThreadPool::globalInstance(),
        [path, remoteName, type, id, secret] { return prewriteClient(path, remoteName, type, id, secret); });
    thenWhileAlive(written, this, [this, run, path, remoteName](Prewrite result) {
        if (run != m_run)
            return;
        m_preparing = false;
        m_prewrote = result.wrote;
        m_before = std::move(result.before);
        if (m_step.kind == Step::Kind::Cancelled) {
            undoPrewrittenRemote();
            return;
        }
        if (!result.failure.isEmpty()) {
            undoPrewrittenRemote();
            setStep(Step::failed(result.failure));
            return;
        }
        launch(path, { u"config"_s, u"update"_s, remoteName, u"config_is_local=true"_s });
    });
}

void RcloneAuth::launch(const QString &rclone, const QStringList &arguments)
{
    auto *process = new QProcess(this);
    m_process = process;
    process->setProgram(rclone);
    process->setArguments(arguments);
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_process)
            readChannel(QProcess::StandardOutput);
    });
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        if (process == m_process)
            readChannel(QProcess::StandardError);
    });
    connect(process, &QProcess::finished, this, [this, process](int status, QProcess::ExitStatus how) {
        process->disconnect(this);
        process->deleteLater();
        if (process != m_process)
            return;
        handleExit(status, how == QProcess::CrashExit);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || process != m_process)
            return;
        const QString reason = process->errorString();
        process->disconnect(this);
        process->deleteLater();
        m_process = nullptr;
        undoPrewrittenRemote();
        setStep(Step::failed(u"Could not launch rclone: "_s + reason));
    });
    process->start();
}

void RcloneAuth::readChannel(int channel)
{
    m_process->setReadChannel(static_cast<QProcess::ProcessChannel>(channel));
    const QByteArray bytes = m_process->readAll();
    if (bytes.isEmpty())
        return;
    // A chunk cut inside a character is dropped whole rather than shown garbled.
    const std::optional<QString> chunk = decodeStrictUtf8(bytes);
    if (!chunk)
        return;
    appendOutput(*chunk);
    scanForSignInURL(*chunk);
}

void RcloneAuth::appendOutput(const QString &chunk)
{
    // Hidden before the cut, so no part of a secret survives at the new start.
    m_output = lastUserPerceived(maskingSecrets(m_output + chunk), kMaxOutput);
    Q_EMIT outputChanged();
}

void RcloneAuth::scanForSignInURL(const QString &chunk)
{
    if (m_hasOpenedBrowser)
        return;
    static const QRegularExpression kAddress(u"https?://[^\\s]+"_s);
    static const QRegularExpression kLineBreaks(u"[\\n\\r]"_s);
    const QString markers[] = { QString::fromUtf16(kSignInHost), u"oauth2"_s, u"127.0.0.1"_s, u"localhost"_s };
    for (const QString &line : chunk.split(kLineBreaks, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = kAddress.match(line);
        if (!match.hasMatch())
            continue;
        const QString found = match.captured();
        if (std::none_of(
                std::begin(markers), std::end(markers), [&found](const QString &m) { return found.contains(m); }))
            continue;
        const QUrl url(found, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
            continue;
        const QUrl address = addingSelectAccountPrompt(url);
        m_hasOpenedBrowser = true;
        setStep(Step::openingBrowser(address));
        if (m_open)
            m_open(address);
        else
            Workspace::shared().open(address.toString(QUrl::FullyEncoded));
        setStep(Step { Step::Kind::WaitingForSignIn });
        return;
    }
}

void RcloneAuth::handleExit(int status, bool killedBySignal)
{
    m_process = nullptr;
    if (m_step.kind == Step::Kind::Cancelled) {
        undoPrewrittenRemote();
        return;
    }
    if (status == 0 && !killedBySignal) {
        setStep(Step { Step::Kind::Saving });
        const quint64 run = m_run;
        QTimer::singleShot(TestHooks::scaled(std::chrono::milliseconds(kSuccessDelayMs)), this, [this, run] {
            if (run == m_run)
                setStep(Step::succeeded(m_remoteName));
        });
        return;
    }
    undoPrewrittenRemote();
    if (killedBySignal) {
        setStep(Step { Step::Kind::Cancelled });
        return;
    }
    setStep(Step::failed(
        u"rclone exited with code %1.\n\nLast output:\n"_s.arg(status) + lastUserPerceived(m_output, kFailureExcerpt)));
}

void RcloneAuth::cancel()
{
    if (QProcess *process = m_process) {
        process->terminate();
        QTimer::singleShot(kKillGraceMs, process, [process] {
            if (process->state() != QProcess::NotRunning)
                process->kill();
        });
    }
    setStep(Step { Step::Kind::Cancelled });
}

void RcloneAuth::setAddressOpener(std::function<void(const QUrl &)> open)
{
    m_open = std::move(open);
}

void RcloneAuth::undoPrewrittenRemote()
{
    if (!m_prewrote)
        return;
    m_prewrote = false;
    // The name was checked when the run began: it cannot read as an option.
    m_forgetting = QtConcurrent::run(
        QThreadPool::globalInstance(), [rclone = m_rclone, name = m_remoteName, before = std::move(m_before)] {
            return undoPrewrite(rclone, name, before);
        });
    m_before.reset();
}

QUrl RcloneAuth::addingSelectAccountPrompt(const QUrl &address)
{
    if (!address.isValid())
        return address;
    QUrlQuery query(address);
    if (query.hasQueryItem(u"prompt"_s))
        return address;
    query.addQueryItem(u"prompt"_s, u"select_account"_s);
    QUrl rebuilt = address;
    rebuilt.setQuery(query);
    return rebuilt.isValid() ? rebuilt : address;
}

std::optional<QString> RcloneAuth::defaultBrowserName()
{
    return Workspace::defaultBrowserName();
}

QString RcloneAuth::maskingSecrets(const QString &text)
{
    static const QString keys = u"token|client_secret|access_token|refresh_token"_s;
    // `key = value` lines up to their end, and JSON members (their quotes escaped too, as in a
    // JSON text inside JSON) up to the quote that closes the value, or the end of the line
    // for a value still arriving.
    static const QRegularExpression kLine(
        u"^([ \\t]*(?:%1)[ \\t]*=[ \\t]*)[^\\n\\r]*"_s.arg(keys), QRegularExpression::MultilineOption);
    static const QRegularExpression kMember(
        u"(\\\\?\"(?:%1)\\\\?\"[ \\t]*:[ \\t]*\\\\?\")[^\"\\\\\\n\\r]*"_s.arg(keys));
    QString masked = text;
    masked.replace(kLine, u"\\1"_s + QString::fromUtf16(kHidden));
    masked.replace(kMember, u"\\1"_s + QString::fromUtf16(kHidden));
    return masked;
}
