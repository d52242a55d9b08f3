// The guarded delete: the typed word and the sum, the sheet's phases, and the removal itself,
// on this computer's files (a link goes, never what it points at) and through the real rclone
// on a WebDAV account, with a server that never answers holding the sheet in its deleting phase.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Support/LocalHttpServer.h"
#include "Support/TestUser.h"
#include "TwoPane/DeleteChallenge.h"
#include "TwoPane/Views/DeleteConfirmView.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Kind = DeleteConfirmView::Phase::Kind;
using MathOp = DeleteChallenge::MathOp;
using DeleteResult = std::pair<bool, QString>;

// White space around the word is dropped, line breaks and tabs included. What remains is compared
// letter for letter, so another case, an inner space or full-width letters fail.
TEST(DeleteChallengeTest, TheTypedWordIsExactlyDelete)
{
    const struct {
        QString typed;
        bool matches;
    } rows[] = {
        { u"DELETE"_s, true },
        { u"  DELETE  "_s, true },
        { u"DELETE\n"_s, true },
        { u"\tDELETE\r\n"_s, true },
        { u"delete"_s, false },
        { u"Delete"_s, false },
        { u"DELETE!"_s, false },
        { u"DEL ETE"_s, false },
        { u""_s, false },
        { u"ＤＥＬＥＴＥ"_s, false },
    };
    for (const auto &row : rows)
        EXPECT_EQ(DeleteChallenge::typedConfirmationMatches(row.typed), row.matches) << row.typed.toStdString();
}

// One sign and leading zeros are accepted, and spaces or tabs around the number are dropped. A
// line break is not, unlike around the typed word. Digits of other scripts fail.
TEST(DeleteChallengeTest, AnswersParseAsPlainDecimalIntegers)
{
    // Two challenges with known results, 7 and 0. The zero shows that -0 and +0 count as the right
    // answer too.
    const DeleteChallenge seven { 4, 3, MathOp::Plus };
    const DeleteChallenge zero { 5, 5, MathOp::Minus };
    // 4294967303 is 2^32 + 7 and 18446744073709551623 is 2^64 + 7: cut to 32 or 64 bits both would
    // be 7, so the parser has to refuse them for their range.
    const struct {
        DeleteChallenge challenge;
        QString answer;
        bool right;
    } rows[] = {
        { seven, u"7"_s, true },
        { seven, u"  7 "_s, true },
        { seven, u"\t7"_s, true },
        { seven, u"07"_s, true },
        { seven, u"+7"_s, true },
        { seven, u"0000007"_s, true },
        { seven, u"7.0"_s, false },
        { seven, u"7 0"_s, false },
        { seven, u"8"_s, false },
        { seven, u"-7"_s, false },
        { seven, u"+"_s, false },
        { seven, u"-"_s, false },
        { seven, u""_s, false },
        { seven, u"   "_s, false },
        { seven, u"7\n"_s, false },
        { seven, u"++7"_s, false },
        { seven, u"٧"_s, false },
        { seven, u"７"_s, false },
        // Past an integer's range it is wrong, also where it would wrap round to 7.
        { seven, u"4294967303"_s, false },
        { seven, u"18446744073709551623"_s, false },
        { seven, QString(400, u'9'), false },
        { zero, u"-0"_s, true },
        { zero, u"0"_s, true },
        { zero, u"+0"_s, true },
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.challenge.answerIsCorrect(row.answer), row.right) << row.answer.toStdString();
    // The difference is shown with the real minus sign, U+2212, not with the hyphen of the
    // keyboard.
    EXPECT_EQ(seven.equation(), u"4 + 3 ="_s);
    EXPECT_EQ(zero.equation(), u"5 \u2212 5 ="_s);
}

// Bytes handed out in order; nothing once they run out.
DeleteChallenge::ByteSource scriptedBytes(QByteArray bytes)
{
    // The remaining bytes sit behind a shared pointer, so copies of the returned function go on
    // from the same place instead of each starting over.
    auto left = std::make_shared<QByteArray>(std::move(bytes));
    return [left](int count) -> std::optional<QByteArray> {
        // Asking for more than is left fails as a whole and takes nothing, as a generator that
        // breaks down would.
        if (left->size() < count)
            return std::nullopt;
        QByteArray taken = left->left(count);
        left->remove(0, count);
        return taken;
    };
}

// The first byte is the coin, even for plus and odd for minus, and each digit after it is a byte
// modulo 10. Fixed bytes check the exact mapping, then the system's generator checks the ranges.
TEST(DeleteChallengeTest, DrawsAreUnbiasedAndDifferencesNeverNegative)
{
    // The lengths are given because some rows begin with a zero byte, which would end a plain C
    // string. In the fourth row 0xfa and 0xff are 250 and 255 and are skipped; 0x05 gives 5 and
    // 0xf9, 249, gives 9.
    const struct {
        QByteArray bytes;
        std::optional<DeleteChallenge> expected;
    } rows[] = {
        // Even coin: a sum of the two digits, in draw order.
        { QByteArray("\x00\x03\x09", 3), DeleteChallenge { 3, 9, MathOp::Plus } },
        // Odd coin: a difference, larger first.
        { QByteArray("\x01\x02\x08", 3), DeleteChallenge { 8, 2, MathOp::Minus } },
        { QByteArray("\x01\x06\x06", 3), DeleteChallenge { 6, 6, MathOp::Minus } },
        // 250 and above would favour 0…5: they are drawn again. 249 is 9.
        { QByteArray("\x00\xfa\xff\x05\xf9", 5), DeleteChallenge { 5, 9, MathOp::Plus } },
        // A generator that fails gives no challenge at all.
        { QByteArray("\x00\x01", 2), std::nullopt },
        { QByteArray(), std::nullopt },
    };
    // The bytes are mostly unprintable, so a failing row is named by their hex form.
    for (const auto &row : rows)
        EXPECT_EQ(DeleteChallenge::roll(scriptedBytes(row.bytes)), row.expected) << row.bytes.toHex().toStdString();
    // The system's generator: single digits, no negative difference, both operators seen.
    QSet<int> lefts;
    QSet<MathOp> ops;
    // Enough draws that a missing value means a fault and not bad luck. The rarest left digit is
    // 0, since in a difference it needs two zeros: about 55 in 1000 draws, so some 110 times here.
    for (int i = 0; i < 2000; ++i) {
        const std::optional<DeleteChallenge> drawn = DeleteChallenge::roll();
        ASSERT_TRUE(drawn.has_value());
        ASSERT_GE(drawn->lhs, 0);
        ASSERT_LE(drawn->lhs, 9);
        ASSERT_GE(drawn->rhs, 0);
        ASSERT_LE(drawn->rhs, 9);
        ASSERT_GE(drawn->expectedAnswer(), 0);
        // The larger digit is put first, which is what keeps the answer at zero or above.
        if (drawn->op == MathOp::Minus)
            ASSERT_GE(drawn->lhs, drawn->rhs);
        lefts.insert(drawn->lhs);
        ops.insert(drawn->op);
    }
    // Ten different left digits, within the 0 to 9 checked in the loop, mean that each of them
    // came up.
    EXPECT_EQ(lefts.size(), 10);
    EXPECT_EQ(ops.size(), 2);
}

TEST(DeleteConfirmTextsTest, TitlesAndWarningsBySideAndPhase)
{
    // The title depends on the phase and on whether the item is a folder. The second member of a
    // phase is its message, which does not show in the title.
    const struct {
        DeleteConfirmView::Phase phase;
        bool folder;
        QString title;
    } titles[] = {
        { { Kind::Confirming, {} }, true, u"Delete folder?"_s },
        { { Kind::Confirming, {} }, false, u"Delete file?"_s },
        { { Kind::Deleting, {} }, true, u"Deleting folder…"_s },
        { { Kind::Succeeded, u"x"_s }, true, u"Folder deleted"_s },
        { { Kind::Succeeded, u"x"_s }, false, u"File deleted"_s },
        { { Kind::Failed, u"x"_s }, false, u"Delete failed"_s },
    };
    for (const auto &row : titles)
        EXPECT_EQ(DeleteConfirmView::title(row.phase, row.folder), row.title);
    // After the id the members are the side, the folder, the item's name, whether it is a
    // directory and whether it is remote.
    TwoPaneWindowModel::PendingDelete local { QUuid::createUuid(), Side::Left, u"/tmp"_s, u"a"_s, true, false };
    EXPECT_TRUE(DeleteConfirmView::warningText(local).startsWith(u"Velmora uses `FileManager.removeItem`"_s));
    TwoPaneWindowModel::PendingDelete remote { QUuid::createUuid(), Side::Right, u"dav:"_s, u"a"_s, true, true };
    EXPECT_TRUE(DeleteConfirmView::warningText(remote).startsWith(u"Velmora calls `rclone purge` on the target."_s));
    // The warning names the command that will run, so for a remote item it changes with the kind
    // of item: purge for a folder, deletefile for a file.
    remote.isDirectory = false;
    EXPECT_TRUE(DeleteConfirmView::warningText(remote).startsWith(u"Velmora calls `rclone deletefile` on the target."_s));
    // The remote's root ends in a colon and takes no slash before the name.
    EXPECT_EQ(remote.fullPath(), u"dav:a"_s);
}

// A model in the test's own home with the real rclone behind it. Tests either hand a pending
// delete straight to the model or put a sheet in between, wired to the model by callbacks.
class TwoPaneDeleteTest : public TwoPaneTest
{
protected:
    void SetUp() override
    {
        PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
        m_model = makeModel();
    }
    void TearDown() override
    {
        // The model goes first, while the rclone it was given is still the one in force.
        m_model.reset();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }

    // The sheet's guard answered: the word and the sum.
    static void answer(DeleteConfirmView &sheet, const QString &word = u"DELETE"_s)
    {
        // The word is a parameter so that a test can give a wrong one next to the right sum. A
        // failed assertion in here leaves this helper only; the calling test goes on.
        sheet.findChild<QLineEdit *>(u"deleteTyped"_s)->setText(word);
        ASSERT_TRUE(sheet.challenge().has_value());
        // The sum is drawn at random for each sheet, so the answer has to be read from the sheet's
        // own challenge.
        sheet.findChild<QLineEdit *>(u"deleteAnswer"_s)->setText(QString::number(sheet.challenge()->expectedAnswer()));
    }

    // An rclone in front of the real one that notes each command line in the home.
    QString loggingRclone() const
    {
        // The wrapper appends its arguments as one line to rclone-calls.log and then becomes the
        // real rclone through exec, so output and exit code reach the model unchanged. The folder
        // has to exist before the script is written.
        const QString wrapper = m_cloud.file(u"bin/rclone"_s);
        QDir().mkpath(QFileInfo(wrapper).path());
        CloudHome::writeProgram(wrapper,
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + m_cloud.file(u"rclone-calls.log"_s).toUtf8()
                + "\"\nexec /usr/bin/rclone \"$@\"\n");
        return wrapper;
    }

    std::unique_ptr<TwoPaneWindowModel> m_model;
};

// Walks one sheet from the locked button through the running deletion to a failure. The deletion
// is a promise held by the test, so no file is touched and each phase lasts as long as the checks
// need.
TEST_F(TwoPaneDeleteTest, TheGuardEnablesOnlyOnTheWordAndTheRightAnswer)
{
    const TwoPaneWindowModel::PendingDelete item { QUuid::createUuid(), Side::Left, u"/tmp"_s, u"x"_s, false, false };
    int calls = 0;
    int dismissed = 0;
    std::vector<bool> finished;
    QPromise<DeleteResult> promise;
    // The callbacks are, in order, the deletion itself, the report of its result and the
    // dismissal. Each one is counted, so a call too many shows as well as a missing one.
    DeleteConfirmView sheet(
        item,
        [&] {
            ++calls;
            return promise.future();
        },
        [&](bool ok) { finished.push_back(ok); }, [&] { ++dismissed; }, nullptr);
    auto *typed = sheet.findChild<QLineEdit *>(u"deleteTyped"_s);
    auto *answerField = sheet.findChild<QLineEdit *>(u"deleteAnswer"_s);
    auto *remove = sheet.findChild<QPushButton *>(u"deletePermanently"_s);
    EXPECT_TRUE(typed->text().isEmpty());
    EXPECT_TRUE(answerField->text().isEmpty());
    EXPECT_EQ(sheet.findChild<QLabel *>(u"deleteTitle"_s)->text(), u"Delete file?"_s);
    EXPECT_EQ(sheet.findChild<QLabel *>(u"deleteTargetLabel"_s)->text(), u"About to delete"_s);
    EXPECT_EQ(sheet.findChild<QLabel *>(u"deleteSubtitle"_s)->text(), u"Local disk — deletion is immediate, not sent to Trash."_s);
    EXPECT_EQ(sheet.findChild<QLabel *>(u"deleteEquation"_s)->text(), sheet.challenge()->equation());
    EXPECT_FALSE(remove->isEnabled());
    // The sum is right and only the word's case is wrong.
    answer(sheet, u"Delete"_s);
    EXPECT_FALSE(remove->isEnabled());
    // Called directly, past the disabled button: the sheet checks the guard here as well, and the
    // deletion is not started.
    sheet.confirmDelete();
    EXPECT_EQ(calls, 0);
    // Now the other way round: the word is accepted, line break and all, but the answer is one too
    // high.
    answerField->setText(QString::number(sheet.challenge()->expectedAnswer() + 1));
    typed->setText(u" DELETE\n"_s);
    EXPECT_FALSE(remove->isEnabled());
    // Correcting the answer must not draw a new sum, or the number just typed would no longer fit.
    const DeleteChallenge before = *sheet.challenge();
    answerField->setText(QString::number(sheet.challenge()->expectedAnswer()));
    EXPECT_EQ(*sheet.challenge(), before);
    ASSERT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_EQ(calls, 1);
    // The sheet enters this phase within the click, before the future has any result.
    EXPECT_EQ(sheet.phase().kind, Kind::Deleting);
    EXPECT_EQ(sheet.findChild<QLabel *>(u"deleteTitle"_s)->text(), u"Deleting file…"_s);
    EXPECT_EQ(sheet.findChild<QLabel *>(u"deleteTargetLabel"_s)->text(), u"Target"_s);
    EXPECT_FALSE(sheet.findChild<QPushButton *>(u"deletingCancel"_s)->isEnabled());
    // Neither Escape nor a second press stops or repeats a running deletion.
    sheet.reject();
    // The word and the sum are still right at this point, so it is the phase alone that blocks a
    // second deletion.
    sheet.confirmDelete();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(finished.empty());
    // The future completes with finish(), not with addResult(). The sheet is then given time in
    // the event loop to take the result up.
    promise.start();
    promise.addResult(DeleteResult { false, u"Permission denied."_s });
    promise.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.empty(); }, 30000));
    // Reported once and as a failure; the same words then show in the sheet.
    EXPECT_EQ(finished, std::vector<bool> { false });
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(sheet.phase(), (DeleteConfirmView::Phase { Kind::Failed, u"Permission denied."_s }));
    EXPECT_EQ(sheet.findChild<QLabel *>(u"deleteResultLabel"_s)->text(), u"Failed"_s);
    EXPECT_EQ(sheet.findChild<QLabel *>(u"deleteResultMessage"_s)->text(), u"Permission denied."_s);
    // A failure does not close the sheet by itself. It stays until Close is pressed, and that is
    // the first dismissal.
    sheet.findChild<QPushButton *>(u"deleteClose"_s)->click();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(TwoPaneDeleteTest, CancelWhileConfirmingDeletesNothing)
{
    // The base class is named because the new variable hides the inherited function of the same
    // name, even in its own initialiser.
    const QString folder = TwoPaneTest::folder(u"Keep"_s);
    ASSERT_TRUE(CloudHome::writeFile(folder + u"/x.txt"_s, "x"));
    m_model->jump(Side::Left, folder);
    m_model->requestDelete(Side::Left, m_model->leftEntries().front());
    ASSERT_TRUE(m_model->pendingDelete().has_value());
    bool finishedCalled = false;
    // Wired to the real deletion, so the file's survival shows that Cancel never started it.
    DeleteConfirmView sheet(
        *m_model->pendingDelete(), [this] { return m_model->performDelete(*m_model->pendingDelete()); },
        [&](bool) { finishedCalled = true; }, [this] { m_model->clearPendingDelete(); }, nullptr);
    // The guard is fully answered first: the button was ready, and it is Cancel alone that keeps
    // the file.
    answer(sheet);
    sheet.findChild<QPushButton *>(u"deleteCancel"_s)->click();
    // Cancel goes through the dismissal callback, which clears the request. The result callback
    // stays silent, as there was no deletion to report.
    EXPECT_FALSE(m_model->pendingDelete().has_value());
    EXPECT_FALSE(finishedCalled);
    EXPECT_TRUE(QFileInfo::exists(folder + u"/x.txt"_s));
    // A new request is a new sheet: fields empty, a challenge of its own.
    m_model->requestDelete(Side::Left, m_model->leftEntries().front());
    // This sheet is never confirmed, so its empty callbacks are not needed for anything but the
    // constructor.
    DeleteConfirmView next(
        *m_model->pendingDelete(), [] { return QFuture<DeleteResult>(); }, [](bool) {}, [] {}, nullptr);
    EXPECT_TRUE(next.findChild<QLineEdit *>(u"deleteTyped"_s)->text().isEmpty());
    EXPECT_TRUE(next.findChild<QLineEdit *>(u"deleteAnswer"_s)->text().isEmpty());
}

// Three kinds of item in one folder: a tree with a hidden file and a link in it, a link to a
// folder, and a single file. The links' target lies outside that folder, so it can be checked at
// the end.
TEST_F(TwoPaneDeleteTest, LocalItemsGoWholeAndALinkLeavesItsTarget)
{
    const QString left = folder(u"Left"_s);
    const QString drive = folder(u"drive/Movies"_s);
    ASSERT_TRUE(CloudHome::writeFile(left + u"/tree/a/b/c.txt"_s, "deep"));
    ASSERT_TRUE(CloudHome::writeFile(left + u"/tree/.hidden"_s, "h"));
    ASSERT_TRUE(CloudHome::writeFile(drive + u"/film.mkv"_s, "film"));
    ASSERT_TRUE(QFile::link(drive, left + u"/Movies"_s));
    // A link inside the folder that goes: what it points at stays too.
    ASSERT_TRUE(QFile::link(drive, left + u"/tree/a/inner"_s));
    ASSERT_TRUE(CloudHome::writeFile(left + u"/single.txt"_s, "s"));
    m_model->jump(Side::Left, left);
    // The link to a folder is handed over as a directory, as its target is one. The deletion must
    // still remove the link and not walk through it.
    const struct {
        QString name;
        bool isDirectory;
    } rows[] = { { u"tree"_s, true }, { u"Movies"_s, true }, { u"single.txt"_s, false } };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        m_model->setSelected(true, row.name, Side::Left);
        // A second name is selected beside the item, so the selection holds more than what is
        // being deleted. For single.txt itself that name is tree.
        m_model->setSelected(true, u"single.txt"_s == row.name ? u"tree"_s : u"single.txt"_s, Side::Left);
        // Built by hand instead of through requestDelete, so the deletion is tested without the
        // pane's entry or a sheet.
        const TwoPaneWindowModel::PendingDelete item { QUuid::createUuid(), Side::Left, left, row.name, row.isDirectory, false };
        const DeleteResult result = awaitFuture(m_model->performDelete(item));
        EXPECT_EQ(result, (DeleteResult { true, u"Deleted "_s + row.name + u'.' }));
        // exists() follows a link and is false for a broken one, so the link itself has to be
        // asked for separately.
        EXPECT_FALSE(QFileInfo(left + u'/' + row.name).exists() || QFileInfo(left + u'/' + row.name).isSymLink());
        // The removal and the pane's update are two steps. Only after this call are the selection
        // and the entries checked, and they are right at once, without a wait.
        m_model->finishDelete(item, true);
        EXPECT_FALSE(m_model->leftSelection().contains(row.name));
        EXPECT_FALSE(TwoPaneTest::names(m_model->leftEntries()).contains(row.name));
    }
    // The four bytes of "film" are all there after both links to the folder went, the one beside
    // the tree and the one inside it.
    EXPECT_EQ(QFile(drive + u"/film.mkv"_s).size(), 4);
    // Already gone: a failure with the system's words, the pane left as it was.
    const TwoPaneWindowModel::PendingDelete gone { QUuid::createUuid(), Side::Left, left, u"tree"_s, true, false };
    // The same path was removed in the loop's first pass, so the system's error is certain here.
    const DeleteResult result = awaitFuture(m_model->performDelete(gone));
    EXPECT_FALSE(result.first);
    EXPECT_EQ(result.second, u"No such file or directory."_s);
}

// This test runs in two processes. The parent prepares a locked folder and starts the same test
// again as an ordinary user, because root could delete the file whatever the folder's mode says.
TEST(TwoPaneDeleteAsUserTest, ARefusedLocalDeleteFailsWithTheSystemsWords)
{
    // The user's side of the test. It finds the folder through its own home and has to return
    // before the parent's part, which would start yet another child.
    if (TestUser::isChild()) {
        const QString locked = QDir::homePath() + u"/locked"_s;
        TwoPaneWindowModel model;
        model.jump(Side::Left, locked);
        model.setSelected(true, u"x.txt"_s, Side::Left);
        const TwoPaneWindowModel::PendingDelete item { QUuid::createUuid(), Side::Left, locked, u"x.txt"_s, false, false };
        const DeleteResult result = awaitFuture(model.performDelete(item));
        EXPECT_EQ(result, (DeleteResult { false, u"Permission denied."_s }));
        EXPECT_TRUE(QFileInfo::exists(locked + u"/x.txt"_s));
        // A failed deletion is reported too, and must leave the file's selection in place.
        model.finishDelete(item, result.first);
        EXPECT_TRUE(model.leftSelection().contains(u"x.txt"_s));
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    // A folder of root's in the user's home: its file cannot be unlinked by the user.
    const QString locked = home.file(u"locked"_s);
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(CloudHome::writeFile(locked + u"/x.txt"_s, "x"));
    // Removing a file needs write permission on its folder, not on the file. With 0755 the user
    // can list the folder and see x.txt, but just the owner can change what is in it.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0755), 0);
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    // The child's expectations reach this process through its exit code, with its output as the
    // explanation.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(locked + u"/x.txt"_s));
}

// The whole way of a remote delete: request from the pane, sheet, rclone, and the pane's new
// listing. The commands are read from the wrapper's log and the effect from the served folder on
// disk.
TEST_F(TwoPaneDeleteTest, RemoteItemsGoThroughPurgeAndDeletefile)
{
    const QString served = folder(u"served"_s);
    ASSERT_TRUE(CloudHome::writeFile(served + u"/Trips/day1/a.jpg"_s, "a"));
    ASSERT_TRUE(CloudHome::writeFile(served + u"/a.jpg"_s, "root a"));
    ASSERT_TRUE(CloudHome::writeFile(served + u"/keep.jpg"_s, "keep"));
    WebDavServer server(served);
    ASSERT_TRUE(server.isRunning());
    m_cloud.rclone({ u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + server.url(), u"vendor=other"_s });
    // The wrapper takes over before the right pane opens the account, so the model's own calls
    // pass through it.
    PlatformTools::setRcloneCandidatesForTesting(QStringList { loggingRclone() });
    m_model->jump(Side::Right, u"dav:"_s);
    ASSERT_TRUE(waitForRightPane(*m_model));
    m_model->setSelected(true, u"Trips"_s, Side::Right);
    // A folder goes by purge with all it holds, a file by deletefile.
    const struct {
        QString name;
        bool isDirectory;
        QString command;
    } rows[] = { { u"Trips"_s, true, u"purge dav:Trips"_s }, { u"a.jpg"_s, false, u"deletefile dav:a.jpg"_s } };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command.toStdString());
        // The log starts empty in each pass, so the comparison below sees no command of an earlier
        // one.
        QFile::remove(m_cloud.file(u"rclone-calls.log"_s));
        const auto entry = std::find_if(m_model->rightEntries().begin(), m_model->rightEntries().end(),
            [&](const FolderEntry &e) { return e.name == row.name; });
        ASSERT_NE(entry, m_model->rightEntries().end());
        m_model->requestDelete(Side::Right, *entry);
        // A copy, which the callbacks capture by value: they still know the item after the pending
        // request is cleared.
        const TwoPaneWindowModel::PendingDelete item = *m_model->pendingDelete();
        EXPECT_TRUE(item.isRemote);
        EXPECT_EQ(item.isDirectory, row.isDirectory);
        DeleteConfirmView sheet(
            item, [this, item] { return m_model->performDelete(item); },
            [this, item](bool ok) { m_model->finishDelete(item, ok); }, [this] { m_model->clearPendingDelete(); },
            nullptr);
        EXPECT_EQ(sheet.findChild<QLabel *>(u"deleteSubtitle"_s)->text(), u"Remote storage — deletion is server-side."_s);
        answer(sheet);
        sheet.confirmDelete();
        // confirmDelete has already put the sheet in the deleting phase, so this wait cannot end
        // before the result is in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.phase().kind != Kind::Deleting; }, 60000));
        EXPECT_EQ(sheet.phase(), (DeleteConfirmView::Phase { Kind::Succeeded, u"Deleted "_s + row.name + u'.' }));
        // The pane lists the account again after each delete, on its own time: only what the
        // delete itself ran counts here.
        QStringList ran = m_cloud.lines(u"rclone-calls.log"_s);
        ran.removeIf([](const QString &line) { return line.startsWith(u"lsjson "_s); });
        // Exactly one command, so the deletion is neither repeated nor split up.
        EXPECT_EQ(ran, QStringList { row.command });
        EXPECT_FALSE(QFileInfo::exists(served + u'/' + row.name));
        EXPECT_FALSE(m_model->rightSelection().contains(row.name));
        // The next pass looks its entry up in the right pane, so the new listing has to be in by
        // then.
        ASSERT_TRUE(waitForRightPane(*m_model));
        sheet.findChild<QPushButton *>(u"deleteClose"_s)->click();
        EXPECT_FALSE(m_model->pendingDelete().has_value());
    }
    EXPECT_TRUE(QFileInfo::exists(served + u"/keep.jpg"_s));
    EXPECT_EQ(TwoPaneTest::names(m_model->rightEntries()), QStringList { u"keep.jpg"_s });
    // A refusal carries rclone's words; the pane and its selection stay.
    m_model->setSelected(true, u"keep.jpg"_s, Side::Right);
    // Nothing of this name is on the account, so rclone itself refuses.
    const TwoPaneWindowModel::PendingDelete missing { QUuid::createUuid(), Side::Right, u"dav:"_s, u"nothing"_s, true, true };
    const DeleteResult refused = awaitFuture(m_model->performDelete(missing));
    EXPECT_FALSE(refused.first);
    EXPECT_FALSE(refused.second.isEmpty());
    // The fixed phrase is kept for an rclone that says nothing. Here there is output, and it has
    // to be passed on.
    EXPECT_NE(refused.second, u"rclone refused to delete the item."_s);
    m_model->finishDelete(missing, false);
    EXPECT_TRUE(m_model->rightSelection().contains(u"keep.jpg"_s));
}

TEST_F(TwoPaneDeleteTest, ARemoteFailureWithoutOutputAndAMissingRclone)
{
    const QString silent = m_cloud.file(u"bin/silent-rclone"_s);
    QDir().mkpath(QFileInfo(silent).path());
    // It fails without a word on either stream, which is the case the fixed phrase is for.
    CloudHome::writeProgram(silent, "#!/bin/sh\nexit 1\n");
    const TwoPaneWindowModel::PendingDelete item { QUuid::createUuid(), Side::Right, u"dav:"_s, u"x"_s, false, true };
    PlatformTools::setRcloneCandidatesForTesting(QStringList { silent });
    EXPECT_EQ(awaitFuture(m_model->performDelete(item)), (DeleteResult { false, u"rclone refused to delete the item."_s }));
    // rclone is looked up again for each deletion, so the same model can go from one that fails to
    // none at all. PATH has to be emptied as well, as the candidates are not the only place
    // searched.
    PlatformTools::setRcloneCandidatesForTesting(QStringList { m_cloud.file(u"none"_s) });
    m_env.set("PATH", folder(u"empty-bin"_s));
    EXPECT_EQ(awaitFuture(m_model->performDelete(item)), (DeleteResult { false, u"rclone is not installed."_s }));
}

// The request is accepted and never answered, so the real rclone keeps waiting and the deleting
// phase can be checked without a race.
TEST_F(TwoPaneDeleteTest, AHungServerHoldsTheSheetDeletingWithCancelDisabled)
{
    LocalHttpServer hung;
    LocalHttpServer::Answer never;
    never.hang = true;
    hung.setFallback(never);
    m_cloud.rclone({ u"config"_s, u"create"_s, u"hung"_s, u"webdav"_s, u"url="_s + hung.baseUrl().toString(),
        u"vendor=other"_s });
    const TwoPaneWindowModel::PendingDelete item { QUuid::createUuid(), Side::Right, u"hung:"_s, u"Trips"_s, true, true };
    bool finishedCalled = false;
    DeleteConfirmView sheet(
        item, [this, item] { return m_model->performDelete(item); }, [&](bool) { finishedCalled = true; }, [] {},
        nullptr);
    answer(sheet);
    sheet.confirmDelete();
    // Once the request has arrived, rclone is certainly running and stuck, and the phase checked
    // next is not just the moment after the click.
    ASSERT_TRUE(hung.waitForRequests(1, 30000));
    EXPECT_EQ(sheet.phase().kind, Kind::Deleting);
    EXPECT_FALSE(sheet.findChild<QPushButton *>(u"deletingCancel"_s)->isEnabled());
    EXPECT_FALSE(sheet.findChild<QPushButton *>(u"deletingBusy"_s)->isEnabled());
    // Escape is ignored while rclone runs: the phase stays and no result is reported.
    sheet.reject();
    EXPECT_EQ(sheet.phase().kind, Kind::Deleting);
    EXPECT_FALSE(finishedCalled);
    // Once the server goes, rclone gives up and the sheet tells the failure.
    hung.stop();
    // The wait is long because rclone decides by itself when to give up on a server that is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finishedCalled; }, 120000));
    EXPECT_EQ(sheet.phase().kind, Kind::Failed);
}

} // namespace
