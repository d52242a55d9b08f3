/*
 * Runs scripted sequences of begin and set calls against a fresh model and compares the resulting
 * rows, their order and the completion flag with a table of expectations. Separate tests pin the
 * text forms of services and statuses and count the change signals. Together the cases describe a
 * list with one row per service, in order of first report, where begin leaves an Ok row alone and
 * only set recomputes the flag.
 */
#include "Foundation/ServiceStartupModel.h"

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using Service = ServiceStartupModel::Service;
using Status = ServiceStartupModel::Status;
using Row = ServiceStartupModel::Row;

namespace
{

// One scenario: reports is run on a new, empty model, then rows is compared index by index, so the
// order of the expected rows matters.
struct Case {
    const char *name;
    std::function<void(ServiceStartupModel &)> reports;
    std::vector<Row> rows;
    // Expected flag after the last call. It is false for an empty model; otherwise it tells
    // whether any row was still Starting at the latest set, so Warn, Failed and even Pending count
    // as complete.
    bool allComplete;

    // GoogleTest finds this friend by argument-dependent lookup and prints the case name in
    // failure messages instead of the raw bytes of the struct.
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const Case kCases[] = {
    { "EmptyModelIsNotComplete", [](ServiceStartupModel &) {}, {}, false },
    { "BeginOnEmptyAppendsStarting",
        [](ServiceStartupModel &m) { m.begin(Service::CloudDrive, u"Mounting…"_s); },
        { { Service::CloudDrive, Status::Starting, u"Mounting…"_s } },
        false },
    { "BeginAfterOkChangesNothing",
        [](ServiceStartupModel &m) {
            m.set(Service::Config, Status::Ok, u"done"_s);
            m.begin(Service::Config, u"again"_s);
        },
        { { Service::Config, Status::Ok, u"done"_s } },
        true },
    { "BeginTwiceKeepsOneRowWithSecondDetail",
        [](ServiceStartupModel &m) {
            m.begin(Service::Daemon, u"first"_s);
            m.begin(Service::Daemon, u"second"_s);
        },
        { { Service::Daemon, Status::Starting, u"second"_s } },
        false },
    { "BeginWithoutDetailClearsDetailWhileStarting",
        [](ServiceStartupModel &m) {
            // A begin without detail overwrites the earlier text: "first" becomes nullopt rather
            // than being kept.
            m.begin(Service::Daemon, u"first"_s);
            m.begin(Service::Daemon);
        },
        { { Service::Daemon, Status::Starting, std::nullopt } },
        false },
    { "SetReplacesDetailByNothing",
        [](ServiceStartupModel &m) {
            m.set(Service::Nvme, Status::Warn, u"Drive not connected"_s);
            m.set(Service::Nvme, Status::Ok);
        },
        { { Service::Nvme, Status::Ok, std::nullopt } },
        true },
    { "SetKeepsPlaceInList",
        [](ServiceStartupModel &m) {
            m.begin(Service::Config);
            m.begin(Service::Telemetry);
            // Config was reported first, so it stays at index 0 when its status changes; Telemetry
            // is still Starting, which keeps the flag false.
            m.set(Service::Config, Status::Ok);
        },
        { { Service::Config, Status::Ok, std::nullopt }, { Service::Telemetry, Status::Starting, std::nullopt } },
        false },
    { "BeginAfterCompleteLeavesFlagUntilNextSet",
        [](ServiceStartupModel &m) {
            m.begin(Service::Config);
            m.set(Service::Config, Status::Ok);
            // The set above made the flag true with Config alone. This begin adds a Starting row
            // without recomputing it, so the flag stays true.
            m.begin(Service::Manifest);
        },
        { { Service::Config, Status::Ok, std::nullopt }, { Service::Manifest, Status::Starting, std::nullopt } },
        true },
    { "NextSetRecomputesFlag",
        [](ServiceStartupModel &m) {
            m.begin(Service::Config);
            m.set(Service::Config, Status::Ok);
            m.begin(Service::Manifest);
            // Repeating the same Ok changes no row, yet it makes the model look at all rows again:
            // Manifest is Starting, so the flag drops to false.
            m.set(Service::Config, Status::Ok);
        },
        { { Service::Config, Status::Ok, std::nullopt }, { Service::Manifest, Status::Starting, std::nullopt } },
        false },
    { "FailedAndWarnCountAsFinished",
        [](ServiceStartupModel &m) {
            m.begin(Service::CloudDrive, u"Mounting…"_s);
            m.set(Service::CloudDrive, Status::Failed, u"mount failed"_s);
            m.set(Service::Daemon, Status::Warn, u"load rc=5; SelfHealAudit will retry"_s);
        },
        { { Service::CloudDrive, Status::Failed, u"mount failed"_s },
            { Service::Daemon, Status::Warn, u"load rc=5; SelfHealAudit will retry"_s } },
        true },
    { "SetWithoutRowAppends",
        [](ServiceStartupModel &m) { m.set(Service::Sync, Status::Pending); },
        { { Service::Sync, Status::Pending, std::nullopt } },
        true },
};

class ServiceStartupModelCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(ServiceStartupModelCases, RowsAndCompletion)
{
    const Case &c = GetParam();
    ServiceStartupModel model;
    c.reports(model);
    EXPECT_EQ(model.rows().size(), qsizetype(c.rows.size()));
    // The size check above does not stop the test, so the loop is bounded by both lists; a missing
    // or extra row is reported without reading past either end.
    for (std::size_t i = 0; i < c.rows.size() && i < std::size_t(model.rows().size()); ++i) {
        SCOPED_TRACE(i);
        const Row row = model.rows().at(qsizetype(i));
        EXPECT_EQ(row.service, c.rows[i].service);
        EXPECT_EQ(row.status, c.rows[i].status);
        EXPECT_EQ(row.detail, c.rows[i].detail);
    }
    EXPECT_EQ(model.allComplete(), c.allComplete);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ServiceStartupModelCases, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<Case> &info) {
        // The name becomes part of the test's name, so each case needs a unique one made of
        // letters, digits or underscores.
        return std::string(info.param.name);
    });

TEST(ServiceStartupModelTest, RawValuesAndTitlesInDeclaredOrder)
{
    const QStringList raws { u"config"_s,
        u"manifest"_s,
        u"telemetry"_s,
        u"nvme"_s,
        u"daemon"_s,
        u"warningMonitor"_s,
        u"sync"_s,
        u"cloudDrive"_s };
    const QStringList titles { u"Config"_s,
        u"Manifest"_s,
        u"Telemetry"_s,
        u"NVMe drive"_s,
        u"Background service"_s,
        u"Storage monitor"_s,
        u"Sync schedules"_s,
        u"Cloud drive"_s };
    const QList<Service> all = ServiceStartupModel::allServices();
    // The loop indexes raws and titles by position in allServices, so a size mismatch has to end
    // the test here. A new service needs an entry in both lists, at the same position.
    ASSERT_EQ(all.size(), raws.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(raws[i].toStdString());
        EXPECT_EQ(ServiceStartupModel::rawValue(all[i]), raws[i]);
        EXPECT_EQ(ServiceStartupModel::title(all[i]), titles[i]);
        EXPECT_EQ(ServiceStartupModel::serviceFromRaw(raws[i]), all[i]);
    }
    // Raw values are exact: a letter in the other case is no service.
    EXPECT_EQ(ServiceStartupModel::serviceFromRaw(u"warningmonitor"_s), std::nullopt);
    EXPECT_EQ(ServiceStartupModel::serviceFromRaw(u"CloudDrive"_s), std::nullopt);
    EXPECT_EQ(ServiceStartupModel::statusFromRaw(u"warn"_s), Status::Warn);
    EXPECT_EQ(ServiceStartupModel::statusFromRaw(u"OK"_s), std::nullopt);
}

TEST(ServiceStartupModelTest, EveryChangeIsPublishedAndNoOpBeginIsNot)
{
    ServiceStartupModel model;
    // The spy records only signals emitted after it is constructed, so it has to exist before the
    // first begin.
    QSignalSpy changed(&model, &ServiceStartupModel::changed);
    model.begin(Service::Config);
    model.set(Service::Config, Status::Ok);
    model.begin(Service::Config);
    // Adding the Starting row is one signal and the change to Ok the second; the last begin meets
    // an Ok row and emits nothing.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.rows().front().id(), u"config"_s);
}

} // namespace
