/*
 * Plays a scripted outcome for each app instead of moving anything, and is what
 * NineStepMachine::defaultFactory() hands out here. The scripts, the list of run jobs and the
 * parked callbacks are function-local statics shared by the instances, so a script has to be set
 * before run() looks it up. A run either reports back from the event loop or parks its callback
 * until finishWaiting() takes it.
 */
#include "AppRelocation/NineStepMachineFake.h"

#include <QTimer>

#include "AppRelocation/AppRelocatorEngine.h"
#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

namespace
{

std::map<QString, NineStepMachineFake::Script> &scripts()
{
    static std::map<QString, NineStepMachineFake::Script> table;
    return table;
}

std::vector<QUuid> &ran()
{
    static std::vector<QUuid> jobs;
    return jobs;
}

std::map<QString, NineStepMachine::Done> &waiting()
{
    static std::map<QString, NineStepMachine::Done> runs;
    return runs;
}

} // namespace

NineStepMachine::Factory NineStepMachine::defaultFactory()
{
    return [](const EngineJob &job) {
        return std::make_unique<NineStepMachineFake>(job);
    };
}

NineStepMachineFake::NineStepMachineFake(const EngineJob &job)
    : m_job(job.id)
    , m_appID(job.entry.id)
{
}

void NineStepMachineFake::run(Done done)
{
    NeighbourCallLog::record(u"NineStepMachine.run()"_s);
    ran().push_back(m_job);
    const auto found = scripts().find(m_appID);
    const Script script = found == scripts().end() ? Script {} : found->second;
    switch (script.step) {
    case Script::Step::Succeed:
        // Later, as the real machine's awaited steps end: never inside the caller's own step.
        QTimer::singleShot(0, [done] { done(std::nullopt); });
        return;
    case Script::Step::Fail:
        QTimer::singleShot(0, [done, reason = script.reason] { done(reason); });
        return;
    case Script::Step::Wait:
        // A second waiting run of the same app replaces the parked callback, and the first one is
        // then never called.
        waiting()[m_appID] = std::move(done);
        return;
    }
}

void NineStepMachineFake::script(const QString &appID, Script script)
{
    scripts()[appID] = std::move(script);
}

void NineStepMachineFake::clearScripts()
{
    // Parked callbacks are dropped here without being called, so their runs never report an end.
    scripts().clear();
    ran().clear();
    waiting().clear();
}

const std::vector<QUuid> &NineStepMachineFake::ranJobs()
{
    return ran();
}

bool NineStepMachineFake::finishWaiting(const QString &appID, std::optional<QString> failure)
{
    const auto found = waiting().find(appID);
    if (found == waiting().end())
        return false;
    // Taken out of the map before the call: a callback that starts another waiting run of this app
    // parks a new entry, which a later erase would remove.
    NineStepMachine::Done done = std::move(found->second);
    waiting().erase(found);
    done(std::move(failure));
    return true;
}

bool NineStepMachineFake::isWaiting(const QString &appID)
{
    return waiting().contains(appID);
}
