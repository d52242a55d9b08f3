// The add-account sheet over the real account script and real rclone with a private
// configuration: the type list with each type's usage and limit, and the form screen's rules.
#include "Remotes/Views/AddRemoteSheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "Cloud/RemoteManager.h"
#include "Platform/Workspace.h"
#include "RemotesFixtures.h"
#include "Remotes/Views/FTPAddForm.h"
#include "Remotes/Views/S3AddForm.h"
#include "Remotes/Views/SFTPAddForm.h"
#include "Support/RealPointer.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

using Kind = RcloneAuth::Step::Kind;
// The longest that one wait may take, in milliseconds. It also bounds releaseTypes(), which gives
// up when no listing reads the pipe by then.
constexpr int kAddRemoteSheetWaitMs = 60000;

// A private home whose account script is the bundle's, except that a types reply written with
// replyTypes() stands for the script's own.
struct SheetHome {
    // Moves the installed script aside and puts a wrapper in its place. For "remote-types" the
    // wrapper first waits on the pipe if there is one, then prints the reply file if there is one.
    // In all other cases it hands over to the real script with the same arguments.
    SheetHome()
    {
        CloudHome::installHelperScript();
        const QString installed = RemoteManager::helperScriptPath();
        const QString real = installed + u".real"_s;
        EXPECT_TRUE(QFile::rename(installed, real));
        const QByteArray reply = home.cloud.file(u"types.reply"_s).toUtf8();
        const QByteArray hold = holdPath.toUtf8();
        // The hold is tested before the reply, so a listing can be held back and then still give
        // the written reply. Through exec the real script's output and exit status become the
        // wrapper's own.
        CloudHome::writeProgram(installed,
            "if [ \"$1\" = remote-types ] && [ -p '" + hold + "' ]; then read -r _ < '" + hold + "'; fi\n"
            "if [ \"$1\" = remote-types ] && [ -f '" + reply + "' ]; then cat '" + reply + "'; exit 0; fi\nexec '"
                + real.toUtf8() + "' \"$@\"");
        home.cloud.environment.set("VELMORA_TEST_OPENED_ADDRESSES", home.cloud.file(u"opened"_s));
    }
    void replyTypes(const QByteArray &json) const
    {
        // A fatal assertion in a helper leaves the helper only. The calling test goes on, though
        // it is marked as failed.
        ASSERT_TRUE(CloudHome::writeFile(home.cloud.file(u"types.reply"_s), json));
    }
    // Writes rclone's configuration directly, so the manager learns of the change at its next
    // refresh().
    void writeConfig(const QByteArray &text) const
    {
        ASSERT_TRUE(CloudHome::writeFile(home.cloud.configPath(), text));
    }
    // The next listings of the types wait for releaseTypes().
    void holdTypes() const
    {
        // The wrapper tests for a pipe at this path and blocks in reading it. It must exist before
        // the refresh whose listing is to be held.
        ASSERT_EQ(::mkfifo(QFile::encodeName(holdPath).constData(), 0600), 0);
    }
    // Lets the held listing go on; later ones are not held. False when none was waiting.
    bool releaseTypes() const
    {
        int fd = -1;
        // Opening without a reader fails at once rather than blocking: wait for the script's read.
        const bool opened = QTest::qWaitFor(
            [&] {
                // A pipe opened for writing with O_NONBLOCK fails while nobody has it open for
                // reading. The first valid descriptor therefore means that the script has reached
                // its read.
                fd = ::open(QFile::encodeName(holdPath).constData(), O_WRONLY | O_NONBLOCK);
                return fd >= 0;
            },
            kAddRemoteSheetWaitMs);
        // Removed after the open, since the open needs the path, and before the write, so that a
        // listing started later finds no pipe. The script already waiting keeps its end. The path
        // goes away even when the wait failed.
        QFile::remove(holdPath);
        if (!opened)
            return false;
        // The newline ends the shell's read, so the held script goes on.
        const bool written = ::write(fd, "go\n", 3) == 3;
        ::close(fd);
        return written;
    }
    std::unique_ptr<AddRemoteSheet> show()
    {
        // Waits for the listing, so the sheet starts with its type rows. While the types are held,
        // this would not return; open() is for that case.
        awaitFuture(remotes.refresh());
        return open();
    }
    // The sheet as the window presents it, whatever the manager is doing.
    std::unique_ptr<AddRemoteSheet> open()
    {
        // The callback counts into this object, and the manager and workspace are its members, so
        // the SheetHome must outlive the sheet. The tests declare it first for that reason.
        auto sheet = std::make_unique<AddRemoteSheet>([this] { ++closes; }, remotes, &workspace);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }

    AccountHome home;
    // Initialized from home, so it must stay declared after it. The constructor already needs the
    // path for the wrapper.
    const QString holdPath = home.cloud.file(u"types.hold"_s);
    RemoteManager remotes;
    Workspace workspace { QDBusConnection(u"no-bus"_s) };
    int closes = 0;
};

// Makes the least that counts as an account: ("sftp", {"box"}) gives "[box]" and "type = sftp".
// The pieces can be joined, as each section ends with a blank line.
QByteArray sections(const QString &type, const QStringList &names)
{
    QByteArray text;
    for (const QString &name : names)
        text += "[" + name.toUtf8() + "]\ntype = " + type.toUtf8() + "\n\n";
    return text;
}

// The ids of the type rows, top to bottom.
QStringList rowIds(const AddRemoteSheet &sheet)
{
    // Reads the layout rather than findChildren(), because the order on screen is what the tests
    // compare. Layout items without a widget, such as spacing, are passed over.
    QStringList ids;
    auto *list = sheet.findChild<QWidget *>(u"typeList"_s);
    if (!list)
        return ids;
    for (int i = 0; i < list->layout()->count(); ++i) {
        if (QWidget *row = list->layout()->itemAt(i)->widget())
            ids.append(row->objectName().mid(QStringLiteral("typeRow.").size()));
    }
    return ids;
}

// Null when the type has no row; badge() allows for that, other callers must know the row exists.
QPushButton *row(const AddRemoteSheet &sheet, const QString &id)
{
    return sheet.findChild<QPushButton *>(u"typeRow."_s + id);
}

QString badge(const AddRemoteSheet &sheet, const QString &id)
{
    QPushButton *typeRow = row(sheet, id);
    auto *label = typeRow ? typeRow->findChild<QLabel *>(u"usageBadge"_s) : nullptr;
    return label ? label->text() : u"<none>"_s;
}

// isVisible() also needs all parents to be shown, so this is meaningful once the sheet is open. A
// part that does not exist counts as not shown.
bool shown(const AddRemoteSheet &sheet, const QString &name)
{
    auto *part = sheet.findChild<QWidget *>(name);
    return part && part->isVisible();
}

// Where each type row was first painted in its window, and which widget took the last release
// of the pointer: a row the user saw in one place and then in another moved under the pointer.
class TypeRowWatch final : public QObject
{
public:
    // Installed on the application, the filter sees the events of all widgets, including rows made
    // later. It has to exist before the sheet is opened, or a first paint would be missed.
    TypeRowWatch()
    {
        qApp->installEventFilter(this);
    }
    ~TypeRowWatch() override
    {
        qApp->removeEventFilter(this);
    }
    // Window coordinates, so that a row counts as moved when one of its parents moves, which its
    // own geometry would not show.
    static QRect placeIn(const QWidget &widget)
    {
        return { widget.mapTo(widget.window(), QPoint(0, 0)), widget.size() };
    }

    std::map<QString, QRect> firstPainted;
    // Cleared before each click.
    QPointer<QWidget> released;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Mouse events pass through the window object before they reach a widget; it is no QWidget
        // and is left out here.
        if (!widget)
            return false;
        // try_emplace() keeps the first place. A row painted again elsewhere does not replace it,
        // which is what lets the test find a jump.
        if (event->type() == QEvent::Paint && widget->objectName().startsWith(u"typeRow."_s))
            firstPainted.try_emplace(widget->objectName(), placeIn(*widget));
        else if (event->type() == QEvent::MouseButtonRelease && !released)
            released = widget; // the widget under the pointer, before its parents
        // The watch looks on and lets each event continue to its receiver.
        return false;
    }
};

// A real click of the pointer at `local` in `widget` where the display offers one; the
// synthesized click elsewhere. True once the release reached the application.
bool clickAt(QWidget &widget, const QPoint &local, TypeRowWatch &watch)
{
    // Without this the release of an earlier click would end the wait below at once, and the
    // filter would not record the new one.
    watch.released = nullptr;
    if (RealPointer::missing()) {
        // The synthesized click is delivered before mouseClick() returns, so there is nothing to
        // wait for.
        QTest::mouseClick(&widget, Qt::LeftButton, {}, local);
        return true;
    }
    // The order matters: the window must be on screen before the pointer is moved over it, and the
    // pointer must be there before the click. The release then comes back through the display
    // system, hence the wait.
    return WidgetChecks::awaitScreenCaughtUp(*widget.window()) && RealPointer::moveTo(widget, local)
        && RealPointer::click() && QTest::qWaitFor([&] { return !watch.released.isNull(); }, kAddRemoteSheetWaitMs);
}

} // namespace

TEST(AddRemoteSheetTest, TheTypeListIsTheScriptsTypesThenTheFormsEachWithItsUsage)
{
    SheetHome env;
    // Two types at their limit of 5, drive among them because it is the sheet's first selection,
    // and form types below their limit of 10.
    env.writeConfig(sections(u"onedrive"_s, { u"o1"_s, u"o2"_s, u"o3"_s, u"o4"_s, u"o5"_s })
        + sections(u"s3"_s, { u"b1"_s, u"b2"_s, u"b3"_s })
        + sections(u"drive"_s, { u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s, u"d5"_s }) + sections(u"sftp"_s, { u"box"_s }));
    std::unique_ptr<AddRemoteSheet> sheet = env.show();
    ASSERT_FALSE(env.remotes.availableTypes().isEmpty()) << "the account script listed no types";
    // The script lists form types too; they keep their own rows at the end.
    QStringList expected;
    // The expected order comes from the manager's own list, so the test holds whatever types
    // rclone offers. S3, FTP and SFTP are taken out here and added at the end.
    for (const RemoteType &type : env.remotes.availableTypes()) {
        if (type.id != u"s3"_s && type.id != u"ftp"_s && type.id != u"sftp"_s)
            expected.append(type.id);
    }
    ASSERT_TRUE(expected.contains(u"drive"_s) && expected.contains(u"onedrive"_s)) << expected.join(u' ').toStdString();
    expected += { u"s3"_s, u"ftp"_s, u"sftp"_s };
    EXPECT_EQ(rowIds(*sheet), expected);

    struct Usage {
        QString id;
        QString badge;
        bool full;
    };
    const Usage usages[] = {
        { u"onedrive"_s, u"5 / 5"_s, true },
        { u"drive"_s, u"5 / 5"_s, true },
        { u"s3"_s, u"3 / 10"_s, false },
        { u"sftp"_s, u"1 / 10"_s, false },
        { u"ftp"_s, u"0 / 10"_s, false },
    };
    for (const Usage &u : usages) {
        SCOPED_TRACE(u.id.toStdString());
        QPushButton *typeRow = row(*sheet, u.id);
        ASSERT_NE(typeRow, nullptr);
        EXPECT_EQ(badge(*sheet, u.id), u.badge);
        EXPECT_EQ(typeRow->findChild<QLabel *>(u"usageBadge"_s)->property("atLimit").toBool(), u.full);
        EXPECT_EQ(typeRow->isEnabled(), !u.full);
        auto *dim = qobject_cast<QGraphicsOpacityEffect *>(typeRow->graphicsEffect());
        // The dimming effect exists on full rows only; the others have none, rather than one with
        // full opacity.
        EXPECT_EQ(dim != nullptr, u.full);
        if (dim) {
            EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);
        }
        const QString name = typeRow->findChild<QLabel *>(u"typeName"_s)->text();
        EXPECT_EQ(typeRow->toolTip(),
            u.full ? u"Account limit reached for "_s + name + u". Remove one to add another."_s : QString());
    }
    // A full row does not take a click; the first selection stays, full or not, and signs in.
    QTest::mouseClick(row(*sheet, u"onedrive"_s), Qt::LeftButton);
    // Drive itself is at 5 of 5, so a click on its row would do nothing, yet the selection it
    // started with stays usable.
    EXPECT_EQ(sheet->selectedType(), u"drive"_s);
    EXPECT_TRUE(row(*sheet, u"drive"_s)->property("selected").toBool());
    sheet->setNickname(u"new-drive"_s);
    EXPECT_TRUE(sheet->findChild<QPushButton *>(u"signInButton"_s)->isEnabled());
    sheet->resize(AddRemoteSheet::kMinimumSize);
    WidgetChecks::awaitScreenCaughtUp(*sheet);
    WidgetChecks::saveScreenImage(u"add-account-types"_s, sheet->frameGeometry());
    QTest::mouseClick(row(*sheet, u"s3"_s), Qt::LeftButton);
    EXPECT_EQ(sheet->selectedType(), u"s3"_s);
}

// The sheet opened while the account script still lists the types: the S3, FTP and SFTP rows'
// place is kept with nothing in it to click, and the rows come in whole once the listing is in,
// each painted in one place only. Over the real script and rclone, and over a listing that fails.
TEST(AddRemoteSheetTest, TypesThatComeInLateMoveNoRowThatWasShown)
{
    struct Case {
        const char *name;
        // The script's reply; empty: the real script and rclone.
        QByteArray reply;
    };
    // The first case leads to rows above the form rows, the second to the form rows alone, as a
    // failed listing gives no types.
    const Case cases[] = {
        { "real", {} },
        { "failed", R"({"error":"rclone is not installed."})" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SheetHome env;
        if (!c.reply.isEmpty())
            env.replyTypes(c.reply);
        // The pipe must be there before refresh() starts the script, or the listing would run
        // through unheld.
        env.holdTypes();
        TypeRowWatch watch;
        // Not awaited, since it cannot finish before releaseTypes(). The future is kept and
        // awaited after the release.
        QFuture<void> refreshed = env.remotes.refresh();
        std::unique_ptr<AddRemoteSheet> sheet = env.open();
        sheet->resize(AddRemoteSheet::kMinimumSize);
        auto *loading = sheet->findChild<QWidget *>(u"typesLoading"_s);
        ASSERT_NE(loading, nullptr);
        ASSERT_TRUE(WidgetChecks::awaitPlaced(*loading));
        EXPECT_TRUE(env.remotes.loading());
        // Row widgets may exist already, but none may be visible. The SFTP row's minimum height is
        // read below while it is still hidden.
        for (QPushButton *typeRow : sheet->findChildren<QPushButton *>()) {
            EXPECT_FALSE(typeRow->objectName().startsWith(u"typeRow."_s) && typeRow->isVisible())
                << typeRow->objectName().toStdString();
        }
        auto *field = sheet->findChild<QLineEdit *>(u"accountNameField"_s);
        // Remembered for the case in which no further types come in; the nickname field must then
        // not move at all.
        const QRect fieldWhileLoading = TypeRowWatch::placeIn(*field);
        // The height held free for the three form rows. It is compared later with the span from
        // the top of S3 to the bottom of SFTP. QRect::bottom() is top + height - 1, hence the 1
        // added there.
        const int reserved = loading->height();
        ASSERT_TRUE(WidgetChecks::awaitScreenCaughtUp(*sheet));
        WidgetChecks::saveScreenImage(u"add-account-types-loading-"_s + QLatin1StringView(c.name), sheet->frameGeometry());

        // Aimed where SFTP will be, a click selects nothing.
        const int rowHeight = row(*sheet, u"sftp"_s)->minimumHeight();
        // Half a row above the lower edge is the middle of the last row to come: with 120 reserved
        // and rows of 40, y is 100.
        ASSERT_TRUE(clickAt(*loading, QPoint(loading->width() / 2, reserved - rowHeight / 2), watch));
        // The release may land on the loading part or on a child of it, such as a label. Anything
        // else would mean the click reached a widget that should not be there.
        EXPECT_TRUE(watch.released && (watch.released == loading || loading->isAncestorOf(watch.released)))
            << (watch.released ? watch.released->objectName().toStdString() : "nothing");
        EXPECT_EQ(sheet->selectedType(), u"drive"_s);
        EXPECT_EQ(sheet->findChild<SFTPAddForm *>(), nullptr);

        ASSERT_TRUE(env.releaseTypes());
        awaitFuture(refreshed);
        QStringList expected;
        for (const RemoteType &type : env.remotes.availableTypes()) {
            if (type.id != u"s3"_s && type.id != u"ftp"_s && type.id != u"sftp"_s)
                expected.append(type.id);
        }
        // Guards the cases themselves: the real script must give types beyond the forms, and the
        // failed reply must give none.
        EXPECT_EQ(expected.isEmpty(), !c.reply.isEmpty()) << expected.join(u' ').toStdString();
        expected += { u"s3"_s, u"ftp"_s, u"sftp"_s };
        EXPECT_EQ(rowIds(*sheet), expected);
        EXPECT_EQ(sheet->findChild<QWidget *>(u"typesLoading"_s), nullptr);
        // Held as QPointers so that a row deleted by the second refresh turns null instead of
        // dangling.
        QPointer<QPushButton> s3 = row(*sheet, u"s3"_s);
        QPointer<QPushButton> sftp = row(*sheet, u"sftp"_s);
        ASSERT_TRUE(s3 && sftp);
        ASSERT_TRUE(WidgetChecks::awaitPlaced(*sftp));
        // The form rows take the kept place, whole.
        EXPECT_EQ(sftp->geometry().bottom() - s3->geometry().top() + 1, reserved);
        // Three ids are the form rows alone, which is the failed listing. With the real script,
        // rows come in above and the field may move down.
        if (expected.size() == 3) {
            EXPECT_EQ(TypeRowWatch::placeIn(*field), fieldWhileLoading) << "nothing came in above the field";
        }
        ASSERT_TRUE(WidgetChecks::awaitScreenCaughtUp(*sheet));
        WidgetChecks::saveScreenImage(u"add-account-types-in-"_s + QLatin1StringView(c.name), sheet->frameGeometry());

        // Another refresh, as closing a sheet brings: the same rows in the same places.
        std::map<QString, QRect> places;
        // Taken after the rows have been placed, so both the second refresh and the record of
        // first paints are measured against the final layout.
        for (const QString &id : expected)
            places.emplace(id, TypeRowWatch::placeIn(*row(*sheet, id)));
        awaitFuture(env.remotes.refresh());
        // Same pointer, not just the same id: the refresh must keep the widget.
        EXPECT_EQ(row(*sheet, u"sftp"_s), sftp.data());
        ASSERT_TRUE(WidgetChecks::awaitPlaced(*sftp));
        ASSERT_TRUE(WidgetChecks::awaitScreenCaughtUp(*sheet));
        for (const QString &id : expected) {
            SCOPED_TRACE(id.toStdString());
            EXPECT_EQ(TypeRowWatch::placeIn(*row(*sheet, id)), places[id]);
            // Without an entry, the operator[] in the next check would add an empty rectangle and
            // hide that the row was never seen.
            ASSERT_EQ(watch.firstPainted.count(u"typeRow."_s + id), 1u) << "never painted";
            EXPECT_EQ(watch.firstPainted[u"typeRow."_s + id], places[id]) << "painted in another place first";
        }

        // A click in the same area that selected nothing while loading now has to reach the SFTP
        // row.
        ASSERT_TRUE(clickAt(*sftp, sftp->rect().center(), watch));
        EXPECT_EQ(sheet->selectedType(), u"sftp"_s);
        EXPECT_NE(sheet->findChild<SFTPAddForm *>(), nullptr);
    }
}

TEST(AddRemoteSheetTest, TheFormScreenFollowsItsRules)
{
    // One row per rule: what the configuration and the script hold before the sheet opens, and the
    // check that is run on the open sheet.
    struct Case {
        const char *name;
        QByteArray config;
        // No value and an empty list differ: without one the real script answers, while "[]"
        // stands for a script that knows no types.
        std::optional<QByteArray> types; // the script's reply, none: its own
        std::function<void(SheetHome &, AddRemoteSheet &)> check;
    };
    const QByteArray work = sections(u"sftp"_s, { u"work"_s });
    const Case cases[] = {
        { "a nickname of spaces keeps the sign-in off; padded, it counts trimmed", {}, {},
            [](SheetHome &, AddRemoteSheet &sheet) {
                auto *signIn = sheet.findChild<QPushButton *>(u"signInButton"_s);
                EXPECT_FALSE(signIn->isEnabled());
                sheet.setNickname(u" \t "_s);
                // White space alone trims to nothing, so it counts as no nickname.
                EXPECT_FALSE(signIn->isEnabled());
                sheet.setNickname(u" work "_s);
                EXPECT_TRUE(signIn->isEnabled());
            } },
        { "a script that lists no types leaves the forms, drive still selected", {}, QByteArray("[]"),
            [](SheetHome &, AddRemoteSheet &sheet) {
                EXPECT_EQ(rowIds(sheet), (QStringList { u"s3"_s, u"ftp"_s, u"sftp"_s }));
                // The selection does not depend on a row being there: drive stays chosen and can
                // sign in without one.
                EXPECT_EQ(sheet.selectedType(), u"drive"_s);
                EXPECT_FALSE(sheet.isFormType());
                EXPECT_TRUE(shown(sheet, u"actionRow"_s));
                EXPECT_TRUE(shown(sheet, u"advancedSection"_s));
                sheet.setNickname(u"gd"_s);
                EXPECT_TRUE(sheet.findChild<QPushButton *>(u"signInButton"_s)->isEnabled());
            } },
        { "a repeated id is listed once, the first; an unknown symbol is blank", {},
            QByteArray(R"([{"id":"drive","name":"Google Drive","icon":"externaldrive.badge.icloud","oauth":true},)"
                       R"({"id":"drive","name":"Second Drive","icon":"cloud","oauth":true},)"
                       R"({"id":"sftp","name":"SFTP of the script","icon":"cloud","oauth":false},)"
                       R"({"id":"odd","name":"Odd \"one\" $x","icon":"no.such.symbol","oauth":true}])"),
            [](SheetHome &, AddRemoteSheet &sheet) {
                // The second drive entry is dropped. The script's own sftp entry adds no row
                // either, since SFTP has its fixed place at the end.
                EXPECT_EQ(rowIds(sheet), (QStringList { u"drive"_s, u"odd"_s, u"s3"_s, u"ftp"_s, u"sftp"_s }));
                EXPECT_EQ(row(sheet, u"drive"_s)->findChild<QLabel *>(u"typeName"_s)->text(), u"Google Drive"_s);
                EXPECT_EQ(row(sheet, u"odd"_s)->findChild<QLabel *>(u"typeName"_s)->text(), u"Odd \"one\" $x"_s);
                // The symbol that is not known leaves the icon empty and keeps the row, instead of
                // dropping the type.
                EXPECT_TRUE(row(sheet, u"odd"_s)->findChild<QLabel *>(u"typeIcon"_s)->pixmap().isNull());
                EXPECT_FALSE(row(sheet, u"drive"_s)->findChild<QLabel *>(u"typeIcon"_s)->pixmap().isNull());
                // A type the sheet knows nothing about gets the limit of 5.
                EXPECT_EQ(badge(sheet, u"odd"_s), u"0 / 5"_s);
            } },
        { "three Google Photos accounts fill its row; three S3 accounts do not fill theirs",
            sections(u"googlephotos"_s, { u"p1"_s, u"p2"_s, u"p3"_s }) + sections(u"s3"_s, { u"b1"_s, u"b2"_s, u"b3"_s }),
            QByteArray(R"([{"id":"drive","name":"Google Drive","icon":"externaldrive.badge.icloud","oauth":true},)"
                       R"({"id":"googlephotos","name":"Google Photos","icon":"photo.on.rectangle","oauth":true}])"),
            [](SheetHome &, AddRemoteSheet &sheet) {
                EXPECT_EQ(badge(sheet, u"googlephotos"_s), u"3 / 3"_s);
                QPushButton *photos = row(sheet, u"googlephotos"_s);
                EXPECT_FALSE(photos->isEnabled());
                EXPECT_EQ(photos->toolTip(), u"Account limit reached for Google Photos. Remove one to add another."_s);
                // A full type is refused in selectType() as well, not just by its disabled row, so
                // drive stays selected.
                sheet.selectType(u"googlephotos"_s);
                EXPECT_EQ(sheet.selectedType(), u"drive"_s);
                // The same count of three is the limit for Google Photos, but leaves room among
                // the 10 allowed for S3.
                EXPECT_EQ(badge(sheet, u"s3"_s), u"3 / 10"_s);
                EXPECT_TRUE(row(sheet, u"s3"_s)->isEnabled());
                EXPECT_EQ(row(sheet, u"s3"_s)->graphicsEffect(), nullptr);
            } },
        { "a form type shows its form under the nickname and hides the sign-in parts", {}, {},
            [](SheetHome &, AddRemoteSheet &sheet) {
                sheet.setNickname(u"my box"_s);
                // Each form is a different class, so the lookups are wrapped in functions to let
                // one loop go over them.
                const std::pair<QString, std::function<bool()>> forms[] = {
                    { u"s3"_s, [&] { return sheet.findChild<S3AddForm *>() != nullptr; } },
                    { u"ftp"_s, [&] { return sheet.findChild<FTPAddForm *>() != nullptr; } },
                    { u"sftp"_s, [&] { return sheet.findChild<SFTPAddForm *>() != nullptr; } },
                };
                for (const auto &[id, hasForm] : forms) {
                    SCOPED_TRACE(id.toStdString());
                    sheet.selectType(id);
                    EXPECT_TRUE(sheet.isFormType());
                    // Lets pending events be handled before the form is looked for.
                    QTest::qWait(0);
                    EXPECT_TRUE(hasForm());
                    EXPECT_FALSE(shown(sheet, u"actionRow"_s));
                    EXPECT_FALSE(shown(sheet, u"advancedSection"_s));
                    EXPECT_FALSE(shown(sheet, u"browserNote"_s));
                    // The nickname belongs to the sheet and not to a form, so it survives each
                    // change of type.
                    EXPECT_EQ(sheet.nickname(), u"my box"_s);
                }
                sheet.selectType(u"drive"_s);
                // Objects given to deleteLater() are not removed by ordinary event handling inside
                // a running function. Sending the deferred deletions by hand makes the old form's
                // removal visible to the next check.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                EXPECT_EQ(sheet.findChild<SFTPAddForm *>(), nullptr);
                EXPECT_TRUE(shown(sheet, u"actionRow"_s));
            } },
        { "the rclone page is Google Photos' for googlephotos, Google Drive's for the rest", {}, {},
            [](SheetHome &env, AddRemoteSheet &sheet) {
                sheet.openRcloneDocs();
                sheet.selectType(u"googlephotos"_s);
                sheet.openRcloneDocs();
                // FTP has no page of its own here, so the third address is drive's again.
                sheet.selectType(u"ftp"_s);
                sheet.openRcloneDocs();
                EXPECT_EQ(env.home.cloud.lines(u"opened"_s),
                    (QStringList { u"https://rclone.org/drive/#making-your-own-client-id"_s,
                        u"https://rclone.org/googlephotos/#making-your-own-client-id"_s,
                        u"https://rclone.org/drive/#making-your-own-client-id"_s }));
            } },
        { "a taken or reserved nickname keeps the sign-in off with the saver's note", work, {},
            [](SheetHome &, AddRemoteSheet &sheet) {
                auto *signIn = sheet.findChild<QPushButton *>(u"signInButton"_s);
                auto *note = sheet.findChild<QLabel *>(u"nicknameNote"_s);
                // The comparison is made on the trimmed name and heeds letter case: "  work" with
                // a newline is taken, while "Work" is free and has an empty problem text.
                const std::pair<QString, QString> names[] = {
                    { u"work"_s, u"An account named “work” already exists. Choose another nickname."_s },
                    { u"  work\n"_s, u"An account named “work” already exists. Choose another nickname."_s },
                    { u"VelmoraCloud"_s, u"“VelmoraCloud” is reserved by Velmora. Choose another nickname."_s },
                    { u"VLRuzoda_mac"_s, u"“VLRuzoda_mac” is reserved by Velmora. Choose another nickname."_s },
                    { u"Work"_s, QString() },
                };
                for (const auto &[name, problem] : names) {
                    SCOPED_TRACE(name.toStdString());
                    sheet.setNickname(name);
                    EXPECT_EQ(signIn->isEnabled(), problem.isEmpty());
                    EXPECT_EQ(note->isVisible(), !problem.isEmpty());
                    if (!problem.isEmpty()) {
                        // The text is compared while the note is shown; nothing is required of it
                        // when hidden.
                        EXPECT_EQ(note->text(), problem);
                    }
                }
            } },
        { "Try Again keeps the nickname, type and client", work, {},
            [](SheetHome &, AddRemoteSheet &sheet) {
                sheet.selectType(u"googlephotos"_s);
                sheet.setClientID(u"my-id"_s);
                sheet.setClientSecret(u"my-secret"_s);
                // The name is taken through the configuration of this case, so the sign-in button
                // is off and startSignIn() has to be called directly.
                sheet.setNickname(u"work"_s);
                // Called anyway, a taken name fails at once.
                sheet.startSignIn();
                // Read without a wait, because the refusal happens inside startSignIn() from the
                // list the sheet already has.
                ASSERT_EQ(sheet.step().kind, Kind::Failed);
                EXPECT_TRUE(shown(sheet, u"failureScreen"_s));
                QTest::mouseClick(sheet.findChild<QPushButton *>(u"tryAgainButton"_s), Qt::LeftButton);
                EXPECT_EQ(sheet.step().kind, Kind::Idle);
                EXPECT_EQ(sheet.nickname(), u"work"_s);
                EXPECT_EQ(sheet.selectedType(), u"googlephotos"_s);
                EXPECT_EQ(sheet.clientID(), u"my-id"_s);
                EXPECT_EQ(sheet.clientSecret(), u"my-secret"_s);
                EXPECT_TRUE(sheet.output().isEmpty());
                EXPECT_EQ(sheet.findChild<QLineEdit *>(u"accountNameField"_s)->text(), u"work"_s);
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that no account, reply or opened address carries over to
        // the next.
        SheetHome env;
        // An empty text means that no configuration file is written at all.
        if (!c.config.isEmpty())
            env.writeConfig(c.config);
        if (c.types)
            env.replyTypes(*c.types);
        std::unique_ptr<AddRemoteSheet> sheet = env.show();
        // By now show() has waited for the listing, so the checks may read rows and badges at
        // once.
        c.check(env, *sheet);
        EXPECT_EQ(env.closes, 0);
    }
}

// The script's types come in after SFTP was picked, while the nickname is typed; later a count
// changes while a row is held down. The rows stay the same widgets, so the chosen row, its form
// and a click that spans the refresh all hold.
TEST(AddRemoteSheetTest, ARefreshWhileTheSheetIsUsedKeepsTheRowsTheFormAndAClick)
{
    SheetHome env;
    env.replyTypes("[]");
    std::unique_ptr<AddRemoteSheet> sheet = env.show();
    ASSERT_EQ(rowIds(*sheet), (QStringList { u"s3"_s, u"ftp"_s, u"sftp"_s }));
    // If a refresh rebuilt the rows, this pointer would turn null or differ from the row found
    // later. The form is watched in the same way.
    QPointer<QPushButton> sftp = row(*sheet, u"sftp"_s);
    QTest::mouseClick(sftp, Qt::LeftButton);
    QPointer<SFTPAddForm> form = sheet->findChild<SFTPAddForm *>();
    ASSERT_NE(form, nullptr);
    auto *field = sheet->findChild<QLineEdit *>(u"accountNameField"_s);
    field->setFocus();

    env.replyTypes(R"([{"id":"drive","name":"Google Drive","icon":"externaldrive.badge.icloud","oauth":true},)"
                   R"({"id":"onedrive","name":"OneDrive","icon":"cloud","oauth":true},)"
                   R"({"id":"dropbox","name":"Dropbox","icon":"shippingbox","oauth":true}])");
    // Left running while the first keys are typed, so the new rows can come in between key
    // presses. The rest is typed after it is done.
    QFuture<void> refreshed = env.remotes.refresh();
    QTest::keyClicks(field, u"home"_s);
    awaitFuture(refreshed);
    QTest::keyClicks(field, u" box"_s);
    EXPECT_EQ(rowIds(*sheet),
        (QStringList { u"drive"_s, u"onedrive"_s, u"dropbox"_s, u"s3"_s, u"ftp"_s, u"sftp"_s }));
    EXPECT_EQ(row(*sheet, u"sftp"_s), sftp.data()) << "the chosen row was built anew";
    EXPECT_TRUE(sftp->property("selected").toBool());
    EXPECT_EQ(sheet->findChild<SFTPAddForm *>(), form.data());
    EXPECT_NE(form, nullptr);
    EXPECT_EQ(sheet->selectedType(), u"sftp"_s);
    // "home" and " box" typed on both sides of the refresh make one text, so the field kept its
    // content and its cursor.
    EXPECT_EQ(sheet->nickname(), u"home box"_s);
    EXPECT_EQ(field->text(), u"home box"_s);
    sheet->resize(AddRemoteSheet::kMinimumSize);
    ASSERT_TRUE(WidgetChecks::awaitPlaced(*field));
    WidgetChecks::awaitScreenCaughtUp(*sheet);
    WidgetChecks::saveScreenImage(u"add-account-types-came-in"_s, sheet->frameGeometry());

    // FTP pressed, an FTP account appears meanwhile, then the release: one click, on the row
    // that now counts it.
    QPointer<QPushButton> ftp = row(*sheet, u"ftp"_s);
    // A button reports a click when it gets both the press and the release. If the refresh put a
    // new widget in this place, the pair would be broken and the click lost.
    QTest::mousePress(ftp, Qt::LeftButton);
    // Replaces the whole configuration with one FTP account, which changes the badge from 0 to 1
    // of 10.
    env.writeConfig(sections(u"ftp"_s, { u"nas"_s }));
    awaitFuture(env.remotes.refresh());
    ASSERT_EQ(row(*sheet, u"ftp"_s), ftp.data());
    EXPECT_EQ(badge(*sheet, u"ftp"_s), u"1 / 10"_s);
    QTest::mouseRelease(ftp, Qt::LeftButton);
    // The selection changes at the release, after the refresh, and brings the FTP form with it.
    EXPECT_EQ(sheet->selectedType(), u"ftp"_s);
    EXPECT_NE(sheet->findChild<FTPAddForm *>(), nullptr);
    EXPECT_EQ(sheet->nickname(), u"home box"_s);
}
