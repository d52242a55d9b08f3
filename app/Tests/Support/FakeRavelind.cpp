#include "Support/FakeRavelind.h"

#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Platform/ProcessSignal.h"
#include "Support/TestBundle.h"

using namespace Qt::StringLiterals;

FakeRavelind::FakeRavelind(const TestBundle &bundle, Rest rest)
    : m_folder(bundle.resources() + u"/bin"_s)
{
    QDir().mkpath(m_folder);
    if (rest == Rest::BuildBundle)
        bundle.linkBuildBundle({ u"ravelind"_s });
    // QFile::copy() does not overwrite, so whatever already has that name must go first.
    QFile::remove(programPath());
    QFile::copy(QStringLiteral(VELMORA_FAKE_RAVELIND), programPath());
    QFile::setPermissions(programPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // An empty object, so that a valid script file is there before the first launch.
    setScript(nlohmann::json::object());
}

void FakeRavelind::setScript(const nlohmann::json &script)
{
    QFile file(m_folder + u"/ravelind-script.json"_s);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::fromStdString(script.dump()));
}

QString FakeRavelind::programPath() const
{
    return m_folder + u"/ravelind"_s;
}

void FakeRavelind::remove()
{
    QFile::remove(programPath());
}

void FakeRavelind::makeNotExecutable()
{
    // The file stays but cannot be executed, a different failure from the missing file that
    // remove() leaves.
    QFile::setPermissions(programPath(), QFile::ReadOwner | QFile::WriteOwner);
}

QList<nlohmann::json> FakeRavelind::records(const QString &name) const
{
    QList<nlohmann::json> out;
    QFile file(m_folder + u"/ravelind-record/"_s + name);
    // A missing file reads as an empty list, the same as nothing recorded.
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // Parsing without exceptions: a broken or half-written line gives a discarded value, which
        // is not an object and is skipped. It can still appear in a later read once complete.
        nlohmann::json parsed = nlohmann::json::parse(line.constBegin(), line.constEnd(), nullptr, false);
        if (parsed.is_object())
            out.append(std::move(parsed));
    }
    return out;
}

QList<FakeRavelind::Launch> FakeRavelind::launches() const
{
    QList<Launch> out;
    for (const nlohmann::json &record : records(u"launches.jsonl"_s))
        out.append({ record.value("pid", qint64(0)), record.value("env", nlohmann::json::object()) });
    return out;
}

bool FakeRavelind::awaitLaunches(int count, int ms) const
{
    // Waits for at least count launches, then reads again and demands exactly that many: for 2, a
    // third one already recorded gives false.
    return QTest::qWaitFor([&] { return launches().size() >= count; }, ms) && launches().size() == count;
}

QList<FakeRavelind::Request> FakeRavelind::requests() const
{
    QList<Request> out;
    for (const nlohmann::json &record : records(u"requests.jsonl"_s)) {
        // The request is a string inside the record and is parsed a second time. One that is not
        // valid JSON stays in the list, its text intact and its parsed value discarded.
        const std::string line = record.value("line", std::string());
        out.append({ record.value("pid", qint64(0)),
            QString::fromStdString(line),
            nlohmann::json::parse(line, nullptr, false) });
    }
    return out;
}

QStringList FakeRavelind::commands() const
{
    QStringList out;
    for (const Request &request : requests()) {
        const bool named =
            request.parsed.is_object() && request.parsed.contains("cmd") && request.parsed["cmd"].is_string();
        // A request without a text "cmd" gives a null string instead of being dropped, so
        // positions match those in requests().
        out.append(named ? QString::fromStdString(request.parsed["cmd"].get<std::string>()) : QString());
    }
    return out;
}

QList<qint64> FakeRavelind::terminateSignals() const
{
    QList<qint64> out;
    for (const nlohmann::json &record : records(u"signals.jsonl"_s))
        out.append(record.value("pid", qint64(0)));
    return out;
}

QList<std::pair<qint64, QString>> FakeRavelind::exits() const
{
    QList<std::pair<qint64, QString>> out;
    for (const nlohmann::json &record : records(u"exits.jsonl"_s))
        out.append({ record.value("pid", qint64(0)), QString::fromStdString(record.value("how", std::string())) });
    return out;
}

bool FakeRavelind::running(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The text looks like "1234 (ravelind) S 1 ...". Taking the first "(" and the last ")" copes
    // with brackets inside a name. Here they are at 5 and 14, so the state letter is at 16. A
    // zombie, state Z, counts as not running, and so does a process of another name that has taken
    // over the number.
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    return open > 0 && close > open && close + 2 < text.size() && text.at(close + 2) != 'Z'
        && text.mid(open + 1, close - open - 1) == "ravelind";
}

bool FakeRavelind::kill(qint64 pid) const
{
    // Zero and negative numbers would address process groups, and a number too big for pid_t would
    // be cut to another one: 4294967297 would become 1.
    if (pid <= 0 || pid_t(pid) != pid)
        return false;
    // The program file of this bundle, or what is left of it once a test removed it.
    const QString program = QFileInfo(m_folder).canonicalFilePath() + u"/ravelind"_s;
    // The process must be running this bundle's own file. The exe link holds a resolved path, so
    // the folder is made canonical to match; the folder and not the file, since the file may be
    // gone.
    return ProcessSignal::ifStillTheOne(pid_t(pid), SIGKILL, [pid, &program] {
        const QString runs = QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(pid));
        // Linux adds " (deleted)" to the link once the program file has been removed.
        return runs == program || runs == program + u" (deleted)"_s;
    });
}
