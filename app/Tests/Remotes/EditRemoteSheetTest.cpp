// The edit sheet over real rclone with a private configuration: its title and fixed nickname,
// and the form chosen by the account's exact type, or the note for a type without one.
#include "Remotes/Views/EditRemoteSheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "RemotesFixtures.h"
#include "Remotes/Views/FTPAddForm.h"
#include "Remotes/Views/S3AddForm.h"
#include "Remotes/Views/SFTPAddForm.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

// For each type the sheet is opened, compared with its case and closed by a click, all in one test
// home. The account name contains the case name, so the rounds don't meet.
TEST(EditRemoteSheetTest, TheTitleNamesTheTypeAndOnlyTheThreeExactTypesGetAForm)
{
    struct Case {
        const char *name;
        QString type;
        QString title;
        const char *formClass; // none: the note alone
    };
    // The last case shows that types are compared by exact case: "S3" gets no form, and its title
    // falls back to the type as written.
    const Case cases[] = {
        { "s3", u"s3"_s, u"Edit Amazon S3 account"_s, "S3AddForm" },
        { "sftp", u"sftp"_s, u"Edit Sftp account"_s, "SFTPAddForm" },
        { "ftp", u"ftp"_s, u"Edit Ftp account"_s, "FTPAddForm" },
        { "drive", u"drive"_s, u"Edit Google Drive account"_s, nullptr },
        { "upper-case S3", u"S3"_s, u"Edit S3 account"_s, nullptr },
    };
    AccountHome home;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = u"acct %1"_s.arg(QString::fromLatin1(c.name));
        // A form loads the stored settings, so its account must exist in rclone. The note needs no
        // account.
        if (c.formClass)
            home.createWithRclone(name, c.type, {});
        // Stays unset until the sheet reports back, which tells "not called" apart from "called
        // with false".
        std::optional<bool> completed;
        EditRemoteSheet sheet(Remote(name, c.type), [&](bool saved) { completed = saved; });
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        EXPECT_GE(sheet.width(), 580);
        EXPECT_GE(sheet.height(), 600);
        EXPECT_EQ(sheet.findChild<QLabel *>(u"sheetTitle"_s)->text(), c.title);
        auto *subtitle = sheet.findChild<QLabel *>(u"sheetSubtitle"_s);
        EXPECT_EQ(subtitle->text(), name + u" — credentials and config are editable; the nickname is fixed."_s);
        // Plain text keeps a nickname that contains markup characters readable as typed.
        EXPECT_EQ(subtitle->textFormat(), Qt::PlainText);
        auto *nickname = sheet.findChild<QLineEdit *>(u"accountNameField"_s);
        EXPECT_EQ(nickname->text(), name);
        EXPECT_FALSE(nickname->isEnabled());
        EXPECT_EQ(nickname->toolTip(),
            u"Renaming requires `rclone config rename` — not supported from this dialog yet."_s);
        // Typing into the disabled field must change nothing.
        QTest::keyClicks(nickname, u"x"_s);
        EXPECT_EQ(nickname->text(), name);
        auto *note = sheet.findChild<QLabel *>(u"notEditableText"_s);
        if (c.formClass) {
            ASSERT_NE(sheet.form(), nullptr);
            // The class name is compared because it gives the exact class, where a cast would also
            // accept a derived one.
            EXPECT_STREQ(sheet.form()->metaObject()->className(), c.formClass);
            EXPECT_EQ(note, nullptr);
        } else {
            // Besides the accessor, the sheet's children are searched, so a form that was built
            // but not reported would be found.
            EXPECT_EQ(sheet.form(), nullptr);
            EXPECT_EQ(sheet.findChild<S3AddForm *>(), nullptr);
            EXPECT_EQ(sheet.findChild<SFTPAddForm *>(), nullptr);
            EXPECT_EQ(sheet.findChild<FTPAddForm *>(), nullptr);
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->textFormat(), Qt::MarkdownText);
            EXPECT_TRUE(note->text().startsWith(u"This remote type can't be edited from here."_s));
        }
        // One picture shows a sheet with a form, the other a sheet with the note.
        if (c.type == u"s3"_s || c.type == u"drive"_s) {
            WidgetChecks::awaitScreenCaughtUp(sheet);
            WidgetChecks::saveScreenImage(u"edit-account-"_s + c.type, sheet.frameGeometry());
        }
        QTest::mouseClick(sheet.findChild<QAbstractButton *>(u"closeButton"_s), Qt::LeftButton);
        // Closing without a save must report false; a callback that was not called would leave the
        // optional empty and fail here.
        EXPECT_EQ(completed, false);
    }
}
