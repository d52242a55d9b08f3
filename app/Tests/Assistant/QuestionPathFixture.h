/*
 * Gives tests of the question path a complete set of services whose answers come from plain
 * fields. A test sets the fields, asks for the services and hands them to the code under test. The
 * closures read the fields at each call, so a later change is seen without building anything
 * again. The stores keep their files under a temporary home, and the services hold pointers into
 * the fixture, so they must not outlive it.
 */
#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "Assistant/AssistantMemory.h"
#include "Assistant/AssistantServices.h"
#include "Assistant/KnowledgeIndex.h"
#include "Assistant/ManualKnowledge.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/UserDefaults.h"
#include "Support/HomeJobsOptions.h"
#include "Support/TempHome.h"

// The question path over seeded stores: a status the test sets, a jobs store and defaults
// under a temporary home, an index without embedder (it finds nothing), no manual, and a
// fixed moment, machine and resources line.
class QuestionPathFixture : public ::testing::Test
{
protected:
    // Members are built in the order of their declaration, not of this list. The home is declared
    // first because the three stores below take their paths from it.
    QuestionPathFixture()
        : m_jobs(homeJobsOptions(m_home, [this] { return m_now; }))
        , m_defaults(m_home.file(u".velmora/defaults.json"_qs))
        , m_memory(m_home.file(u".velmora/state/assistant-memory.json"_qs))
        , m_index(nullptr, {})
    {
    }

    // Returns a new set by value, so a test can replace single entries in its copy and leave the
    // others alone.
    AssistantServices services()
    {
        AssistantServices s;
        s.status = [this] { return m_status; };
        s.jobs = &m_jobs;
        s.defaults = &m_defaults;
        s.knowledge = &m_index;
        s.manual = &m_manual;
        s.memory = &m_memory;
        s.snapshots = [this] { return m_snapshots; };
        s.lifetimeSavedBytes = [this] { return m_lifetime; };
        s.cloudRoots = [this] { return m_roots; };
        s.remotes = [this] { return m_remotes; };
        s.transferStates = [this] { return m_transfers; };
        s.offloadCount = [this] { return m_offloads; };
        s.lastFreeSpace = [this] { return m_lastFree; };
        s.bigApps = [this] { return m_bigApps; };
        s.careRunFreedBytes = [] { return qint64(0); };
        s.hotKeyLabel = [this] { return m_hotKey; };
        // An empty optional, not an empty list: no list of apps is available at all.
        s.apps = [] { return std::optional<std::vector<AppEntry>>(); };
        // The model is off by default and no provider is set. A test that turns it on has to
        // supply both.
        s.modelUsable = [] { return false; };
        s.now = [this] { return m_now; };
        s.machine = [this] { return m_machine; };
        // The 16 GB and 61% repeat the figures in m_machine, so a change to one needs the same
        // change in the other.
        s.resourcesSummary = [] {
            return u"Total memory (RAM): about 16 GB. Memory in use: about 61% (normal memory pressure). CPU: 10 "
                   u"cores, currently mostly idle. Temperature: normal."_qs;
        };
        return s;
    }

    // The status of the Part's example Mac: 120 of 494 GB free, the drive 850 of 931 GB.
    static ServiceStatus exampleStatus()
    {
        // The free 120 GB lie well above both limits, 40 for the warning and 15 for the critical
        // level, so this status describes a Mac with no shortage of space.
        ServiceStatus status;
        status.mounted = true;
        status.markerOk = true;
        status.nvmeFreeGb = 850;
        status.nvmeTotalGb = 931;
        status.internalFreeGb = 120;
        status.internalTotalGb = 494;
        status.autoEnabled = true;
        status.lowSpaceWarnGb = 40;
        status.lowSpaceCriticalGb = 15;
        status.autoRelocateHour = 3;
        status.ruleCount = 2;
        return status;
    }

    // Declared before the stores, so it is also destroyed after them and their files keep a folder
    // until they are gone.
    TempHome m_home;
    // The moment is fixed but lies in the computer's own time zone, so the local hour reads 14:05
    // wherever the test runs.
    QDateTime m_now = QDateTime(QDate(2025, 6, 6), QTime(14, 5), QTimeZone::systemTimeZone());
    BackgroundJobsStore m_jobs;
    UserDefaults m_defaults;
    AssistantMemory m_memory;
    KnowledgeIndex m_index;
    ManualKnowledge m_manual;
    // Empty until a test assigns it, for example from exampleStatus(); until then the path sees no
    // status.
    std::optional<ServiceStatus> m_status;
    std::optional<std::vector<LocalSnapshot>> m_snapshots;
    qint64 m_lifetime = 0;
    std::vector<CloudRoot> m_roots;
    QList<Remote> m_remotes;
    QList<JobState> m_transfers;
    qsizetype m_offloads = 0;
    std::optional<FreeSpaceSummary> m_lastFree;
    AssistantServices::BigApps m_bigApps;
    QString m_hotKey = u"⌃ Space"_qs;
    MachineAnswers::Facts m_machine { 16, 61, u"Office Mac"_qs, u"office-mac"_qs, u"Mac14,9"_qs, u"Apple M2 Pro"_qs,
        u"Version 14.5 (Build 23F79)"_qs };
};
