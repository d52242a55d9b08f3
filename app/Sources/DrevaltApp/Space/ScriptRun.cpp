/*
 * Carries a script run from begin() through launch() to finish(), keeping the published state, the
 * capped output and the store's running mark in step. A subclass calls begin() before launch(),
 * since a failed launch undoes what begin() set, and files the outcome in ended().
 */
#include "Space/ScriptRun.h"

#include <QDir>

#include "Foundation/BackgroundJobsStore.h"
#include "Platform/PlatformTools.h"
#include "Space/ScriptChild.h"

using namespace Qt::StringLiterals;

ScriptRun::ScriptRun(JobKind kind, QString launchName, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_launchName(std::move(launchName))
{
}

ScriptRun::~ScriptRun() = default;

QString ScriptRun::scriptPath()
{
    return QDir::homePath() + u"/.velmora/velmora.sh"_s;
}

bool ScriptRun::hasProcess() const
{
    return m_child && m_child->isRunning();
}

bool ScriptRun::busy() const
{
    return m_isRunning || m_child;
}

void ScriptRun::cancel()
{
    if (m_child)
        m_child->cancel();
}

void ScriptRun::begin()
{
    m_output.clear();
    m_startedAt = QDateTime::currentDateTime();
    m_finishedAt.reset();
    m_exitCode.reset();
    m_isRunning = true;
    BackgroundJobsStore::shared().insertRunningKind(m_kind);
    emit runningChanged();
    emit changed();
}

void ScriptRun::launch(const QStringList &arguments)
{
    m_child = new ScriptChild(this);
    connect(m_child, &ScriptChild::chunk, this, [this](const QString &text) {
        // Appended before the signals, so a listener that reads output() finds this chunk there
        // already.
        m_output.append(text);
        emit outputAppended(text);
        emit changed();
    });
    connect(m_child, &ScriptChild::finished, this, &ScriptRun::finish);
    QString error;
    // Each argument reaches the script as one word: no shell reads them.
    if (m_child->start(PlatformTools::path(Tool::Bash), QStringList { scriptPath() } + arguments, &error))
        return;
    // finish() never runs for a child that did not start, so the same state is wound up here,
    // without ended().
    m_child->deleteLater();
    m_child = nullptr;
    m_output.clear();
    m_output.append(QString(u"Couldn't launch "_s + m_launchName + u": "_s + error + u'\n'));
    m_isRunning = false;
    m_exitCode = -1;
    m_finishedAt = QDateTime::currentDateTime();
    BackgroundJobsStore::shared().removeRunningKind(m_kind);
    emit runningChanged();
    emit changed();
    emit runFinished();
}

void ScriptRun::finish(int status)
{
    m_isRunning = false;
    m_exitCode = status;
    m_finishedAt = QDateTime::currentDateTime();
    // Deletion is deferred because this slot runs inside the child's own finished signal. Clearing
    // the pointer now makes busy() false before ended() and the signals below.
    m_child->deleteLater();
    m_child = nullptr;
    BackgroundJobsStore::shared().removeRunningKind(m_kind);
    ended(status);
    emit runningChanged();
    emit changed();
    emit runFinished();
}
