/*
 * Puts the verifier on real files in a test home: status JSON, app-move records and bundle folders
 * are written to disk, while Scripted answers for audits, manifest fetches, the login item and
 * recovery. A test lays out its files, sets Scripted's fields, builds a Model from
 * Scripted::sources() and drives it with sweep() or check(), which run the event loop until the
 * completion callback arrives. Scripted is input and output at once: the closures read its fields
 * when called and raise its counters. They hold its address, so it must stay in place and outlive
 * the Model.
 */
#pragma once

#include <optional>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include "AppCatalogue/AppCopyIdentity.h"
#include "AppRelocation/AppManifestStore.h"
#include "Service/StatusModel.h"
#include "Space/SpaceStubs.h"
#include "Space/VerifyConfigurationModel.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

// The verifier over a test HOME: a real status model reading real status files, real app-move
// records, and scripted audit, fetcher, login-item and engine answers.
namespace VerifyFixtures
{

// Only an upper bound: qWaitFor returns as soon as its condition holds, so the full 30 seconds are
// spent only when a callback never comes.
constexpr int kWaitMs = 30000;

using Model = VerifyConfigurationModel;
using Kind = Model::CheckStatus::Kind;

// A status file as the service writes it, with `changes` laid over it.
inline QByteArray statusJson(const QString &drive, const QJsonObject &changes = {})
{
    // 9000000000 doesn't fit an int, and as a bare literal it may be a long, which is ambiguous
    // among QJsonValue's constructors; hence the qint64 cast.
    QJsonObject status {
        { u"timestamp"_s, u"2026-01-02T03:04:05Z"_s },
        { u"version"_s, 1 },
        { u"nvme_path"_s, drive },
        { u"mounted"_s, true },
        { u"marker_ok"_s, true },
        { u"nvme_free_bytes"_s, 0 },
        { u"nvme_total_bytes"_s, 0 },
        { u"internal_free_gb"_s, 1 },
        { u"internal_total_gb"_s, 9 },
        { u"internal_free_bytes"_s, 1500000000 },
        { u"internal_total_bytes"_s, qint64(9000000000) },
        { u"idle_secs"_s, 0 },
        { u"quiet_hours"_s, false },
        { u"paused"_s, false },
        { u"auto_enabled"_s, true },
        { u"last_event"_s, u""_s },
        { u"low_space_warn_gb"_s, 40 },
        { u"low_space_critical_gb"_s, 15 },
        { u"auto_relocate_hour"_s, 3 },
        { u"quiet_hours_blocked"_s, u"9-19"_s },
        { u"quiet_mode"_s, u"schedule"_s },
        { u"on_battery"_s, false },
        { u"battery_pct"_s, 100 },
        { u"meeting_active"_s, false },
        { u"rule_count"_s, 4 },
        { u"app_cache_path_count"_s, 2 },
    };
    // An existing key is replaced and a new one added, so { marker_ok: false } flips that one
    // field and leaves the rest of the baseline.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        status.insert(it.key(), it.value());
    return QJsonDocument(status).toJson();
}

struct Scripted {
    int audits = 0;
    SelfHealAudit::Report report;
    // While set, an audit waits in heldAudit until the test answers it.
    bool holdAudits = false;
    // Calling it delivers `report` as it stands at that moment, so a test may change the report
    // while the audit is held.
    std::function<void()> heldAudit;
    std::optional<QString> lastError;
    // Copied over lastError by each fetch; left empty, a fetch clears an earlier error.
    std::optional<QString> errorAfterFetch;
    std::optional<QString> version = u"9.9.9"_s;
    std::optional<QDateTime> lastChecked;
    bool updateAvailable = false;
    int fetches = 0;
    bool loginEnabled = true;
    int resumed = 0;
    int recoveries = 0;

    Model::Sources sources()
    {
        Model::Sources s;
        s.runAudit = [this](std::function<void(const SelfHealAudit::Report &)> done) {
            ++audits;
            if (holdAudits) {
                heldAudit = [this, done = std::move(done)] { done(report); };
                return;
            }
            // Answers through the event loop, as the real audit does.
            QMetaObject::invokeMethod(qApp, [this, done = std::move(done)] { done(report); }, Qt::QueuedConnection);
        };
        s.fetcherLastError = [this] { return lastError; };
        s.manifestVersion = [this] { return version; };
        s.lastChecked = [this] { return lastChecked; };
        s.updateAvailable = [this] { return updateAvailable; };
        // The error is set before the callback is queued, so whoever runs in `done` already sees
        // this fetch's outcome.
        s.fetchManifest = [this](std::function<void()> done) {
            ++fetches;
            lastError = errorAfterFetch;
            QMetaObject::invokeMethod(qApp, std::move(done), Qt::QueuedConnection);
        };
        s.loginItemEnabled = [this] { return loginEnabled; };
        s.recoverPendingManifests = [this](std::function<void(int)> done) {
            ++recoveries;
            QMetaObject::invokeMethod(qApp, [this, done = std::move(done)] { done(resumed); }, Qt::QueuedConnection);
        };
        return s;
    }
};

// Built from allKinds(), so the report has one Ok result for each kind that list names.
inline SelfHealAudit::Report healthyReport()
{
    SelfHealAudit::Report report;
    for (const auto kind : SelfHealAudit::allKinds())
        report.results.append({ kind, SelfHealAudit::Status::Ok, u"fine"_s });
    return report;
}

inline bool sweep(Model &model)
{
    bool done = false;
    model.runAll([&done] { done = true; });
    return QTest::qWaitFor([&] { return done; }, kWaitMs);
}

// The optional doubles as the arrival flag; nullopt means the wait ran out.
inline std::optional<Model::CheckStatus> check(Model &model, const QString &id)
{
    std::optional<Model::CheckStatus> result;
    model.runCheck(id, [&result](const Model::CheckStatus &status) { result = status; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs))
        return std::nullopt;
    return result;
}

// An unknown id yields a default-made status instead of a failure, so a mistyped id shows up only
// in the comparison.
inline Model::CheckStatus row(const Model &model, const QString &id)
{
    for (const auto &c : model.checks()) {
        if (c.id == id)
            return c.status;
    }
    return {};
}

inline bool refreshed(StatusModel &status)
{
    bool done = false;
    status.refresh([&done] { done = true; });
    return QTest::qWaitFor([&] { return done; }, kWaitMs);
}

// One app-move record saved through the store.
inline AppMoveManifest record(const QString &original, const QString &nvme, AppMovePhase phase, const QString &name = u"Fixture"_s)
{
    // Lay out the drive copy before calling this: its identity is read here, and a path that
    // yields none leaves the record without one.
    AppMoveManifest m;
    m.id = QUuid::createUuid();
    m.originalPath = original;
    m.nvmePath = nvme;
    m.displayName = name;
    m.phase = phase;
    m.startedAt = QDateTime::currentDateTimeUtc();
    // As a move does: the copy already at its place when the record is written is the one it made.
    if (const std::optional<AppCopyIdentity> made = appCopyIdentity(nvme))
        recordCopyIdentity(m, *made);
    AppManifestStore::shared().save(m);
    return m;
}

// A bundle folder with Contents/Info.plist when `complete`, else just a partial file.
inline void bundle(const QString &path, bool complete)
{
    // Both variants have the Contents folder; the tests tell a whole copy from a partial one by
    // Info.plist.
    QDir().mkpath(path + u"/Contents"_s);
    if (complete)
        SpaceStubs::writeBytes(path + u"/Contents/Info.plist"_s, "<plist/>");
    else
        SpaceStubs::writeBytes(path + u"/Contents/partial.bin"_s, "half");
}

} // namespace VerifyFixtures
