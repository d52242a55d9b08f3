#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QUuid>

#include "AppRelocation/NineStepMachine.h"

// Stands in until the subsystem is built: plays a script per application id (by the job's
// entry id) instead of moving anything. An app without a script succeeds at once.
class NineStepMachineFake final : public NineStepMachine
{
public:
    struct Script {
        enum class Step { Succeed, Fail, Wait };
        Step step = Step::Succeed;
        // The failure's sentence (Fail).
        QString reason;
    };

    explicit NineStepMachineFake(const EngineJob &job);
    void run(Done done) override;

    static void script(const QString &appID, Script script);
    static void clearScripts();
    // The job ids the fake ran, in order.
    static const std::vector<QUuid> &ranJobs();
    // Ends the waiting run of the app: none succeeds, a reason fails.
    static bool finishWaiting(const QString &appID, std::optional<QString> failure);
    static bool isWaiting(const QString &appID);

private:
    QUuid m_job;
    QString m_appID;
};
