/*
 * Checks a single job without a manager: its defaults, the JSON it writes, what it accepts when
 * reading, and the signals it sends. Most tests start from the same fresh copy job and either
 * compare its written form or write it, alter the JSON and read it back. Reading is strict for
 * some keys and forgiving for others, and a null pointer is the answer for an element that cannot
 * be used. The list test shows how such a refusal drops one element and not the whole list.
 */
#include "Cloud/SyncJob.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeZone>

#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

namespace
{

// Each call makes a separate job; no creation time is passed, so the constructor supplies it.
std::shared_ptr<SyncJob> newJob()
{
    return std::make_shared<SyncJob>(JobMode::Copy, u"/Users/me/Photos"_s, u"dav:Backup/Photos"_s);
}

// A stored element with every required key, changed by `edit`.
std::shared_ptr<SyncJob> readEdited(const std::function<void(nlohmann::json &)> &edit)
{
    // Writing gives an ordered JSON value; going through text turns it into the plain type that
    // `edit` and the reader take.
    nlohmann::json element = nlohmann::json::parse(newJob()->toJson().dump());
    edit(element);
    return SyncJob::fromJson(element);
}

TEST(SyncJobTest, ANewJobHasTheDefaultsAndWritesFourteenKeysWithoutNull)
{
    const auto job = newJob();
    EXPECT_EQ(job->transfers, 8);
    EXPECT_EQ(job->checkers, 16);
    EXPECT_FALSE(job->dryRun);
    EXPECT_FALSE(job->bisyncResync);
    EXPECT_EQ(job->schedule, Schedule::none());
    EXPECT_FALSE(job->isScheduledInstance);
    EXPECT_EQ(job->postSuccessAction, SyncJob::PostSuccessAction::None);
    EXPECT_EQ(job->state(), JobState::Queued);
    EXPECT_EQ(job->progress(), JobProgress {});
    EXPECT_TRUE(job->log().isEmpty());
    // One expression covers the fields that start out absent or false; a failure therefore does
    // not say which of them was set.
    EXPECT_FALSE(job->bandwidthLimit || job->startedAt || job->completedAt || job->errorMessage
        || job->lastScheduledRun || job->isFileItem);

    const nlohmann::ordered_json written = job->toJson();
    std::vector<std::string> keys;
    for (const auto &item : written.items())
        keys.push_back(item.key());
    // The whole list is compared, so order counts and an extra key fails. Unset fields such as
    // `bandwidthLimit` or `startedAt` have no key at all instead of a null value.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "id", "createdAt", "mode", "source", "destination", "transfers", "checkers",
            "dryRun", "bisyncResync", "state", "progress", "schedule", "isScheduledInstance", "postSuccessAction" }));
    EXPECT_FALSE(written["progress"].contains("etaSeconds"));
    EXPECT_FALSE(written["progress"].contains("currentFile"));
    // A search of the raw text is enough, because neither the paths nor the other values of this
    // job contain the word.
    EXPECT_EQ(written.dump().find("null"), std::string::npos);
    const std::string id = written["id"];
    // The id is written in upper case without braces, though reading also takes lower case, as a
    // later row shows.
    EXPECT_EQ(id, job->id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(written["createdAt"].get<std::string>().back(), 'Z');
}

TEST(SyncJobTest, AWrittenJobReadsBackWithItsNineteenFieldsAndNoLog)
{
    const auto job = newJob();
    // An empty limit is present, not absent, and has to come back as an empty text and not as no
    // value.
    job->bandwidthLimit = u""_s;
    job->transfers = 3;
    job->checkers = 5;
    job->dryRun = true;
    job->bisyncResync = true;
    job->schedule = Schedule::weekly(3, 7, 30);
    // This time has no fraction of a second, so it can be compared directly after the round trip.
    // The times taken from the current clock may carry milliseconds and are compared by whole
    // seconds below.
    job->lastScheduledRun = QDateTime::fromSecsSinceEpoch(1767225600, QTimeZone::utc());
    job->isScheduledInstance = true;
    job->postSuccessAction = SyncJob::PostSuccessAction::PurgeSource;
    job->setState(JobState::Failed);
    job->setProgress(JobProgress { 5, 10, 1, 2, 12.5, 7, u"a b.jpg"_s, 1 });
    job->startedAt = QDateTime::currentDateTimeUtc();
    job->completedAt = job->startedAt->addSecs(90);
    job->errorMessage = u"rclone exited with code 1. Last log lines:\nx"_s;
    job->isFileItem = true;
    // The log line is there to prove that it does not survive: the log belongs to the live job and
    // is not written.
    job->appendLog(u"a line"_s, 500);

    const auto back = SyncJob::fromJson(nlohmann::json::parse(job->toJson().dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, job->id);
    EXPECT_EQ(back->createdAt.toSecsSinceEpoch(), job->createdAt.toSecsSinceEpoch());
    EXPECT_EQ(back->mode, job->mode);
    EXPECT_EQ(back->source, job->source);
    EXPECT_EQ(back->destination, job->destination);
    EXPECT_EQ(back->bandwidthLimit, std::optional(u""_s));
    EXPECT_EQ(back->transfers, 3);
    EXPECT_EQ(back->checkers, 5);
    EXPECT_TRUE(back->dryRun);
    EXPECT_TRUE(back->bisyncResync);
    EXPECT_EQ(back->schedule, job->schedule);
    EXPECT_EQ(back->lastScheduledRun, job->lastScheduledRun);
    EXPECT_TRUE(back->isScheduledInstance);
    EXPECT_EQ(back->postSuccessAction, SyncJob::PostSuccessAction::PurgeSource);
    EXPECT_EQ(back->state(), JobState::Failed);
    EXPECT_EQ(back->progress(), job->progress());
    EXPECT_EQ(back->startedAt->toSecsSinceEpoch(), job->startedAt->toSecsSinceEpoch());
    EXPECT_EQ(back->completedAt->toSecsSinceEpoch(), job->completedAt->toSecsSinceEpoch());
    EXPECT_EQ(back->errorMessage, job->errorMessage);
    EXPECT_TRUE(back->isFileItem);
    EXPECT_TRUE(back->log().isEmpty());
}

// The rows show three kinds of keys. Required ones, such as `transfers` or `source`, refuse the
// job when missing or null. Optional ones, such as `lastScheduledRun`, may be absent, but a value
// of the wrong type refuses the job. Tolerant ones, such as `schedule` or `bisyncResync`, fall
// back to their default whatever they hold.
TEST(SyncJobTest, ReadingFollowsTheRequiredOptionalAndTolerantKeys)
{
    struct Row {
        // `edit` damages a freshly written element, `loads` says whether a job must still come
        // out, and `check` then looks at the job; it is not called for a refused element.
        const char *name;
        std::function<void(nlohmann::json &)> edit;
        bool loads;
        std::function<void(const SyncJob &)> check;
    };
    const auto none = [](const SyncJob &) {};
    const Row rows[] = {
        { "without the tolerant keys and lastScheduledRun",
            [](nlohmann::json &e) {
                // A fresh job has never run on a schedule, so `lastScheduledRun` is not in the
                // element to begin with; erasing an absent key does nothing.
                for (const char *key : { "bisyncResync", "schedule", "lastScheduledRun", "isScheduledInstance",
                         "postSuccessAction" })
                    e.erase(key);
            },
            true,
            [](const SyncJob &j) {
                EXPECT_FALSE(j.bisyncResync);
                EXPECT_EQ(j.schedule, Schedule::none());
                EXPECT_FALSE(j.lastScheduledRun);
                EXPECT_FALSE(j.isScheduledInstance);
                EXPECT_EQ(j.postSuccessAction, SyncJob::PostSuccessAction::None);
            } },
        { "a null schedule, a text bisyncResync and an unknown action",
            [](nlohmann::json &e) {
                // Three ways of being wrong in one element: null, a text where a boolean belongs,
                // and a name that is no action. None may refuse the job or leave anything but the
                // default.
                e["schedule"] = nullptr;
                e["bisyncResync"] = "true";
                e["postSuccessAction"] = "purge";
            },
            true,
            [](const SyncJob &j) {
                EXPECT_EQ(j.schedule, Schedule::none());
                EXPECT_FALSE(j.bisyncResync);
                EXPECT_EQ(j.postSuccessAction, SyncJob::PostSuccessAction::None);
            } },
        { "a schedule that does not decode", [](nlohmann::json &e) { e["schedule"] = { { "kind", "hourly" } }; },
            true, [](const SyncJob &j) { EXPECT_EQ(j.schedule, Schedule::none()); } },
        { "a null lastScheduledRun", [](nlohmann::json &e) { e["lastScheduledRun"] = nullptr; }, true,
            [](const SyncJob &j) { EXPECT_FALSE(j.lastScheduledRun); } },
        { "a numeric lastScheduledRun", [](nlohmann::json &e) { e["lastScheduledRun"] = 1767225600; }, false, none },
        { "an unreadable startedAt", [](nlohmann::json &e) { e["startedAt"] = "yesterday"; }, false, none },
        { "a numeric errorMessage", [](nlohmann::json &e) { e["errorMessage"] = 5; }, false, none },
        { "cancelled with two l's", [](nlohmann::json &e) { e["state"] = "cancelled"; }, false, none },
        { "canceled", [](nlohmann::json &e) { e["state"] = "canceled"; }, true,
            [](const SyncJob &j) { EXPECT_EQ(j.state(), JobState::Canceled); } },
        { "an unknown mode", [](nlohmann::json &e) { e["mode"] = "mirror"; }, false, none },
        { "no transfers", [](nlohmann::json &e) { e.erase("transfers"); }, false, none },
        { "no checkers", [](nlohmann::json &e) { e.erase("checkers"); }, false, none },
        { "no dryRun", [](nlohmann::json &e) { e.erase("dryRun"); }, false, none },
        { "a null source", [](nlohmann::json &e) { e["source"] = nullptr; }, false, none },
        { "an id that is no UUID", [](nlohmann::json &e) { e["id"] = "42"; }, false, none },
        { "a lower-case id", [](nlohmann::json &e) { e["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e"; }, true,
            [](const SyncJob &j) { EXPECT_EQ(j.id, QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s)); } },
        { "progress without errors", [](nlohmann::json &e) { e["progress"].erase("errors"); }, false, none },
        { "progress with a text eta", [](nlohmann::json &e) { e["progress"]["etaSeconds"] = "6"; }, false, none },
        { "progress without eta and current file", [](nlohmann::json &e) {}, true,
            [](const SyncJob &j) { EXPECT_FALSE(j.progress().etaSeconds || j.progress().currentFile); } },
        { "a false isFileItem", [](nlohmann::json &e) { e["isFileItem"] = false; }, true,
            [](const SyncJob &j) { EXPECT_FALSE(j.isFileItem); } },
        { "an isFileItem that is no boolean", [](nlohmann::json &e) { e["isFileItem"] = "yes"; }, true,
            [](const SyncJob &j) { EXPECT_FALSE(j.isFileItem); } },
        { "keys no version knows are ignored", [](nlohmann::json &e) { e["colour"] = "red"; }, true, none },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto job = readEdited(row.edit);
        // Fatal, since a row that loads against expectation would otherwise go on to its check.
        ASSERT_EQ(bool(job), row.loads);
        if (job) {
            row.check(*job);
            EXPECT_TRUE(job->log().isEmpty());
        }
    }
}

TEST(SyncJobTest, ALossyListKeepsTheElementsThatRead)
{
    // Returns an optional list: no value means that the text as a whole was no list, which differs
    // from a list with nothing in it.
    const auto decode = [](const QByteArray &text) {
        return RecordJson::decodeLossy<std::shared_ptr<SyncJob>>(RecordJson::parse(text),
            [](const nlohmann::json &e) -> std::optional<std::shared_ptr<SyncJob>> {
                auto job = SyncJob::fromJson(e);
                // A refused element arrives as a null pointer and has to become an empty optional.
                // Wrapped as it is, the null pointer would count as an element that was read.
                return job ? std::optional(job) : std::nullopt;
            });
    };
    const auto first = newJob();
    const auto third = std::make_shared<SyncJob>(JobMode::Move, u"a:x"_s, u"/y"_s);
    // The number 5 stands between two good jobs, so the test also sees that reading goes on after
    // a bad element and keeps the order.
    const QByteArray text = "[" + QByteArray::fromStdString(first->toJson().dump()) + ",5,"
        + QByteArray::fromStdString(third->toJson().dump()) + "]";
    const auto read = decode(text);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2);
    EXPECT_EQ(read->at(0)->id, first->id);
    EXPECT_EQ(read->at(1)->id, third->id);
    // An empty list is a valid answer with no elements, whereas an object or broken text gives no
    // list at all.
    EXPECT_EQ(decode("[]")->size(), 0);
    EXPECT_FALSE(decode("{}"));
    EXPECT_FALSE(decode("not json"));
}

TEST(SyncJobTest, TheSetsAndRawValuesAndTheObservedFields)
{
    // The finished states Completed, Failed and Canceled are left out. The set matters beyond this
    // test, as a job in one of these states keeps an identical one from being queued.
    EXPECT_EQ(inFlightStates(),
        (std::set<JobState> { JobState::Queued, JobState::Preparing, JobState::Running, JobState::Paused,
            JobState::WaitingForDrive }));
    QStringList modes;
    for (const JobMode mode : allJobModes())
        modes.append(rawValue(mode));
    // The texts are what the jobs file holds, so changing one would make stored jobs unreadable;
    // the order is that of `allJobModes`.
    EXPECT_EQ(modes, QStringList({ u"copy"_s, u"move"_s, u"sync_one_way"_s, u"bisync"_s }));
    EXPECT_EQ(rawValue(JobState::WaitingForDrive), u"waiting_for_drive"_s);
    // Only the spelling with one l is a state; the other gives no value instead of a near match.
    EXPECT_EQ(jobStateFromRaw(u"cancelled"_s), std::nullopt);

    const auto job = newJob();
    // The spies have to be in place before the first change, as they record only what is sent
    // after they are connected.
    QSignalSpy states(job.get(), &SyncJob::stateChanged);
    QSignalSpy logs(job.get(), &SyncJob::logChanged);
    job->setState(JobState::Running);
    // The limit of 500 drops the oldest line: after 501 lines the first one left is "2" and the
    // last "501". The signal still comes once for each line, also for the one that pushed another
    // out.
    for (int i = 1; i <= 501; ++i)
        job->appendLog(QString::number(i), 500);
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(logs.count(), 501);
    ASSERT_EQ(job->log().size(), 500);
    EXPECT_EQ(job->log().first(), u"2"_s);
    EXPECT_EQ(job->log().last(), u"501"_s);
}

} // namespace
