#include "TwoPaneFixture.h"

#include <algorithm>

#include <QDir>
#include <QTest>

#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Foundation/StateFiles.h"
#include "Support/TreeFiles.h"
#include "Transfers/PairHistory.h"

using namespace Qt::StringLiterals;

TwoPaneWindowModel::Hooks ManualTimers::hooks()
{
    TwoPaneWindowModel::Hooks hooks;
    hooks.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
        auto cancelled = std::make_shared<bool>(false);
        m_pending.push_back({ m_now + delay.count(), std::move(work), cancelled });
        return [cancelled] {
            *cancelled = true;
        };
    };
    hooks.now = [this] {
        return now();
    };
    return hooks;
}

void ManualTimers::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_now + by.count();
    for (;;) {
        auto next = std::min_element(
            m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) { return a.due < b.due; });
        if (next == m_pending.end() || next->due > target)
            break;
        Pending fired = std::move(*next);
        m_pending.erase(next);
        m_now = fired.due;
        if (!*fired.cancelled)
            fired.work();
    }
    m_now = target;
}

QDateTime ManualTimers::now() const
{
    return m_origin.addMSecs(m_now);
}

int ManualTimers::pending() const
{
    return static_cast<int>(
        std::count_if(m_pending.begin(), m_pending.end(), [](const Pending &p) { return !*p.cancelled; }));
}

TwoPaneTest::TwoPaneTest()
{
    m_env.set("VELMORA_TEST_COMPUTER_NAME", u"Office's MacBook Pro"_s);
    PairHistory::resetSharedForTesting();
    RemoteManager::resetSharedForTesting();
    RemoteMetadata::resetSharedForTesting();
}

TwoPaneTest::~TwoPaneTest()
{
    PairHistory::resetSharedForTesting();
    RemoteManager::resetSharedForTesting();
    RemoteMetadata::resetSharedForTesting();
}

std::unique_ptr<TwoPaneWindowModel> TwoPaneTest::makeModel(TwoPaneWindowModel::Hooks extra)
{
    TwoPaneWindowModel::Hooks hooks = m_timers.hooks();
    hooks.openRemotesWindow = std::move(extra.openRemotesWindow);
    hooks.chooseFolder = std::move(extra.chooseFolder);
    hooks.workspace = extra.workspace;
    return std::make_unique<TwoPaneWindowModel>(std::move(hooks));
}

void TwoPaneTest::reportDrive(const QString &path) const
{
    QDir().mkpath(m_cloud.file(u".velmora/state"_s));
    const QByteArray json = R"({"nvme_path": ")" + path.toUtf8() + R"("})";
    ASSERT_TRUE(TreeFiles::writeFile(stateURL(u"status.json"_s), json));
}

QString TwoPaneTest::folder(const QString &relative) const
{
    return m_cloud.folder(relative);
}

void TwoPaneTest::plant(const QString &base, const QStringList &entries)
{
    for (const QString &name : entries) {
        if (name.endsWith(u'/'))
            ASSERT_TRUE(QDir().mkpath(base + u'/' + name)) << name.toStdString();
        else
            ASSERT_TRUE(TreeFiles::writeFile(base + u'/' + name, QByteArray())) << name.toStdString();
    }
}

QStringList TwoPaneTest::names(const QList<FolderEntry> &entries)
{
    QStringList out;
    for (const FolderEntry &entry : entries)
        out.append(entry.name);
    return out;
}

bool TwoPaneTest::waitForRightPane(const TwoPaneWindowModel &model)
{
    return QTest::qWaitFor([&model] { return !model.rightLoading(); }, 60000);
}
