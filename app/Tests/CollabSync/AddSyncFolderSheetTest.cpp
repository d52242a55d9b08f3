// The add-folder sheet over the real pair store, folder audit and bridge manager (its commands
// reach the scripted daemon), with du held at a gate per folder so a check can be overtaken.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "CollabSync/GatedDu.h"
#include "CollabSync/Views/AddSyncFolderSheet.h"
#include "Platform/Formatters.h"
#include "Foundation/Views/SetupStyle.h"
#include "Ruzoda/RuzodaFixture.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// The upper limit of a single wait. A wait ends as soon as its condition holds, so only a failing
// run takes this long.
constexpr int kSheetWaitMs = 30000;

class AddSyncFolderSheetTest : public RuzodaTest
{
protected:
    // The gated du is put in place and the daemon's reply scripted before the manager is made, so
    // both are ready for the first command it gives.
    void SetUp() override
    {
        m_du.emplace(m_home);
        ASSERT_TRUE(m_du->installed());
        scriptReplies({ { "sync-share-request", onceReplying(reply()) } });
        makeManager();
    }
    // Ends the gated du right after the test body, before the base fixture's members are
    // destroyed.
    void TearDown() override
    {
        m_du.reset();
    }

    // Names the folders whose du has begun. Waiting for a name here proves that a check is under
    // way before the test interferes with it.
    QStringList duStarts() const
    {
        return m_du->starts();
    }
    // The size is in KiB, as du counts: 12 shows up in the request as 12288 bytes.
    void openGate(const QString &name, qint64 kib)
    {
        ASSERT_TRUE(m_du->open(name, kib));
    }
    // A folder of the test home with `files` small files.
    QString folder(const QString &name, int files)
    {
        const QString path = m_home.file(u"Work/"_s + name);
        EXPECT_TRUE(QDir().mkpath(path));
        for (int i = 0; i < files; ++i) {
            QFile file(path + u"/f"_s + QString::number(i) + u".txt"_s);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        // An extra file the audit skips: folder(u"Second"_s, 3) makes four files, and the sheet
        // reports 3 files and 1 skipped item.
        QFile junk(path + u"/draft.tmp"_s);
        EXPECT_TRUE(junk.open(QIODevice::WriteOnly));
        return path;
    }
    // One partner that can be chosen, so the picker holds two entries, the prompt at index 0 and
    // Studio at index 1.
    static QList<Ruzoda::DeviceStatus> partners()
    {
        Ruzoda::DeviceStatus studio;
        studio.peer = u"P1"_s;
        studio.name = u"Studio"_s;
        studio.product = u"velmora"_s;
        studio.collabSync = true;
        return { studio };
    }
    QList<json> shareRequests() const
    {
        QList<json> found;
        // The daemon's log may hold other commands too. The object check must come first, because
        // value() throws on JSON that is not an object.
        for (const FakeRavelind::Request &request : m_daemon.requests()) {
            if (request.parsed.is_object() && request.parsed.value("cmd", "") == "sync-share-request")
                found.append(request.parsed);
        }
        return found;
    }

    // Optional because it is built from the home in SetUp and dropped in TearDown, not with the
    // fixture object.
    std::optional<GatedDu> m_du;
};

QPushButton *sheetButton(const AddSyncFolderSheet &sheet, const QString &name)
{
    return WidgetChecks::child<QPushButton>(sheet, name);
}

QString statusText(const AddSyncFolderSheet &sheet)
{
    return WidgetChecks::child<QLabel>(sheet, u"status"_s)->text();
}

// The enabling rules, a check overtaken by a second folder, and the request as the daemon gets it.
TEST_F(AddSyncFolderSheetTest, ChecksTheCurrentFolderAndSendsTheRequest)
{
    AddSyncFolderSheet sheet(partners(), m_collab->store, m_collab->commands);
    sheet.show();
    EXPECT_FALSE(sheetButton(sheet, u"reviewButton"_s)->isEnabled());
    EXPECT_FALSE(sheetButton(sheet, u"sendButton"_s)->isEnabled());
    EXPECT_EQ(statusText(sheet), u"Choose folders and a direction, then Review to check what will sync."_s);
    EXPECT_EQ(WidgetChecks::child<QLabel>(sheet, u"partnerNote"_s)->text(),
        u"the other Mac chooses where to keep it when they accept your request."_s);

    // Answers that are no folder change nothing.
    QFile plain(m_home.file(u"plain.txt"_s));
    // Opening for writing creates the file, so this first answer exists but is no folder; the
    // other two are a missing path and an empty string.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    sheet.folderChosen(plain.fileName());
    sheet.folderChosen(m_home.file(u"missing"_s));
    sheet.folderChosen(QString());
    EXPECT_EQ(WidgetChecks::child<QLabel>(sheet, u"localPath"_s)->text(), u"Not chosen"_s);

    // The folders differ in file count, and later in size, so the status tells whose result was
    // used: 2 files and 8 KiB against 3 files and 12 KiB.
    const QString first = folder(u"First"_s, 2);
    const QString second = folder(u"Second"_s, 3);
    // Choose… asks the folder panel, ours rather than the desktop's.
    QTest::mouseClick(sheetButton(sheet, u"chooseButton"_s), Qt::LeftButton);
    QFileDialog *panel = nullptr;
    // The panel is looked for by object name while events are processed, and the assignment inside
    // the condition keeps the pointer for the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = sheet.findChild<QFileDialog *>(u"folderPanel"_s)) != nullptr; }, kSheetWaitMs));
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), u"Choose"_s);
    panel->setDirectory(m_home.file(u"Work"_s));
    panel->selectFile(first);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the cast
    // still runs the file dialog's own version.
    static_cast<QDialog *>(panel)->accept();
    EXPECT_EQ(WidgetChecks::child<QLabel>(sheet, u"localPath"_s)->toolTip(), first);
    EXPECT_FALSE(sheetButton(sheet, u"reviewButton"_s)->isEnabled()) << "no partner yet";
    auto *picker = WidgetChecks::child<QComboBox>(sheet, u"peerPicker"_s);
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), u"Choose a Mac…"_s);
    picker->setCurrentIndex(1);
    EXPECT_EQ(sheet.chosenPartnerName(), u"Studio"_s);

    QTest::mouseClick(sheetButton(sheet, u"reviewButton"_s), Qt::LeftButton);
    EXPECT_EQ(statusText(sheet), u"Checking the folder…"_s);
    EXPECT_FALSE(sheetButton(sheet, u"reviewButton"_s)->isEnabled());
    // The check of First must really be running before the next folder is chosen; otherwise
    // nothing would be overtaken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return duStarts().contains(u"First"_s); }, kSheetWaitMs));
    // A second folder chosen while the first is checked: the first's result must not count.
    sheet.folderChosen(second);
    // Lets the overtaken check finish. Its result must bring back the opening prompt and must not
    // enable Send.
    openGate(u"First"_s, 8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusText(sheet) != u"Checking the folder…"_s; }, kSheetWaitMs));
    EXPECT_EQ(statusText(sheet), u"Choose folders and a direction, then Review to check what will sync."_s);
    EXPECT_FALSE(sheet.canSend());
    EXPECT_FALSE(sheetButton(sheet, u"sendButton"_s)->isEnabled());

    QTest::mouseClick(sheetButton(sheet, u"reviewButton"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return duStarts().contains(u"Second"_s); }, kSheetWaitMs));
    EXPECT_FALSE(sheetButton(sheet, u"sendButton"_s)->isEnabled()) << "its own result is not in yet";
    openGate(u"Second"_s, 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetButton(sheet, u"sendButton"_s)->isEnabled(); }, kSheetWaitMs));
    // Formatted by the shared formatter instead of written out, so the expected text follows its
    // units and separators.
    const QString size = Formatters::sharedByteCountFormatter().string(12 * 1024);
    EXPECT_EQ(statusText(sheet), size + u" · 3 files · 1 hidden/cache items skipped"_s);
    EXPECT_TRUE(WidgetChecks::child<QCheckBox>(sheet, u"confirmLarge"_s)->isHidden());

    // One way shows the delete switch; back to both ways hides it and the pair carries false.
    auto *propagate = WidgetChecks::child<QCheckBox>(sheet, u"propagateDeletes"_s);
    // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also depend
    // on its parents being shown.
    EXPECT_TRUE(propagate->isHidden());
    WidgetChecks::child<QRadioButton>(sheet, u"direction-aToB"_s)->click();
    EXPECT_FALSE(propagate->isHidden());
    // Ticked on purpose before it is hidden again: the pair and the request must both carry false
    // despite the tick.
    propagate->setChecked(true);
    WidgetChecks::child<QRadioButton>(sheet, u"direction-twoWay"_s)->click();
    EXPECT_TRUE(propagate->isHidden());
    EXPECT_TRUE(sheet.canSend()) << "changing the direction keeps the check";

    QTest::mouseClick(sheetButton(sheet, u"sendButton"_s), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The pair is in the store as soon as the click returns, while the command reaches the daemon
    // later and has to be waited for below.
    ASSERT_EQ(m_collab->store.pairs().size(), 1);
    const SyncPair pair = m_collab->store.pairs().front();
    EXPECT_EQ(pair.grantState, GrantState::Requested);
    EXPECT_TRUE(pair.localIsSideA);
    EXPECT_EQ(pair.peerID, u"P1"_s);
    EXPECT_EQ(pair.partnerName, u"Studio"_s);
    // The root is the second folder, so nothing of the overtaken choice is left in the pair.
    EXPECT_EQ(pair.localRoot, second);
    EXPECT_EQ(pair.direction, SyncDirection::TwoWay);
    EXPECT_EQ(pair.excludes, SyncPair::defaultExcludes());
    EXPECT_FALSE(pair.propagateDeletes);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !shareRequests().isEmpty(); }, kSheetWaitMs));
    const QList<json> sent = shareRequests();
    ASSERT_EQ(sent.size(), 1);
    const json &request = sent.front();
    // The fallback values are wrong on purpose: a missing member reads as an empty string, 0 or,
    // for propagateDeletes, true, and fails its comparison.
    EXPECT_EQ(request.value("peer", ""), "P1");
    EXPECT_EQ(request.value("pairId", ""), pair.id.toStdString());
    // The name sent is the last part of the folder's path.
    EXPECT_EQ(request.value("name", ""), "Second");
    EXPECT_EQ(request.value("sourceRoot", ""), second.toStdString());
    EXPECT_EQ(request.value("sizeBytes", 0), 12 * 1024);
    EXPECT_EQ(request.value("fileCount", 0), 3);
    EXPECT_EQ(request.value("propagateDeletes", true), false);
}

// A refused folder's sentence in red with Send disabled; a large one waits for the switch.
TEST_F(AddSyncFolderSheetTest, RefusedAndLargeFolders)
{
    AddSyncFolderSheet sheet(partners(), m_collab->store, m_collab->commands);
    sheet.show();
    WidgetChecks::child<QComboBox>(sheet, u"peerPicker"_s)->setCurrentIndex(1);

    // The home folder itself is refused. No gate is opened for it, so the refusal must come
    // without an answer from du.
    sheet.folderChosen(m_home.path());
    QTest::mouseClick(sheetButton(sheet, u"reviewButton"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusText(sheet) != u"Checking the folder…"_s; }, kSheetWaitMs));
    auto *status = WidgetChecks::child<QLabel>(sheet, u"status"_s);
    // Together with the wait above this rules out both neutral texts, so what is left is the
    // refusal, whose wording is not fixed here.
    EXPECT_NE(statusText(sheet), u"Choose folders and a direction, then Review to check what will sync."_s);
    EXPECT_EQ(status->palette().color(QPalette::WindowText), SetupStyle::red());
    EXPECT_FALSE(sheetButton(sheet, u"sendButton"_s)->isEnabled());

    const QString big = folder(u"Big"_s, 1);
    sheet.folderChosen(big);
    QTest::mouseClick(sheetButton(sheet, u"reviewButton"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return duStarts().contains(u"Big"_s); }, kSheetWaitMs));
    // 30 × 1024 × 1024 KiB is 30 GiB. The folder holds a few bytes; the size comes from du's
    // answer, while the count of 1 comes from the files.
    openGate(u"Big"_s, 30LL * 1024 * 1024);
    auto *confirm = WidgetChecks::child<QCheckBox>(sheet, u"confirmLarge"_s);
    // The switch appears only once the result is in, so its showing also marks the end of the
    // check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !confirm->isHidden(); }, kSheetWaitMs));
    EXPECT_FALSE(sheetButton(sheet, u"sendButton"_s)->isEnabled());
    // Only the text around the size is compared, which leaves the formatting of the size open.
    EXPECT_TRUE(confirm->text().startsWith(u"This is a large folder ("_s)) << confirm->text().toStdString();
    EXPECT_TRUE(confirm->text().endsWith(u", 1 files). Sync it anyway."_s)) << confirm->text().toStdString();
    EXPECT_TRUE(statusText(sheet).contains(u" · 1 files · "_s));
    confirm->setChecked(true);
    EXPECT_TRUE(sheetButton(sheet, u"sendButton"_s)->isEnabled());
    // The tick was given for the 30 GiB folder. If it stayed, it would also cover a folder whose
    // size nobody has seen.
    sheet.folderChosen(folder(u"Other"_s, 1));
    EXPECT_FALSE(confirm->isChecked()) << "a new folder clears the confirmation";
    EXPECT_FALSE(sheetButton(sheet, u"sendButton"_s)->isEnabled());
    // Cancelling must leave no pair behind, although a folder had passed its check and been
    // confirmed earlier.
    QTest::mouseClick(sheetButton(sheet, u"cancelButton"_s), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_TRUE(m_collab->store.pairs().isEmpty());
}

} // namespace
