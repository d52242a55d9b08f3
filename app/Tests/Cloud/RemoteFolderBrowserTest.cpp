// The folder browser window as the user meets it, over a real rclone remote.
#include "Cloud/Views/RemoteFolderBrowser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "Cloud/RemoteFolderBrowserModel.h"
#include "CloudFixtures.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::child;

namespace
{

// Upper limit for each wait on the model, in milliseconds; a wait ends earlier as soon as its
// condition holds.
constexpr int kRemoteFolderBrowserWaitMs = 60000;

// Drives the window through real clicks and keys and finds widgets by object name, so renaming a
// widget breaks these tests. The model is read directly just to wait for it and to check where the
// user has ended up.
class RemoteFolderBrowserTest : public ::testing::Test
{
protected:
    // Shows a browser of `remote` and waits for its first listing.
    void open(const Remote &remote)
    {
        // A second call in one test replaces and destroys the browser before it. Picks from both
        // land in the same list, which the test must clear in between.
        m_browser =
            std::make_unique<RemoteFolderBrowser>(remote, [this](const QString &picked) { m_picked << picked; });
        m_browser->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_browser.get()));
        ASSERT_TRUE(listed());
    }
    // Runs the event loop until the model is idle. It has to come after the action that starts a
    // listing, since it returns at once if none is running.
    bool listed()
    {
        return QTest::qWaitFor([this] { return !m_browser->model()->loading(); }, kRemoteFolderBrowserWaitMs);
    }
    QString text(const QString &name)
    {
        // A label that is not found gives an empty text, so the test fails on the comparison
        // instead of dereferencing null.
        QLabel *label = child<QLabel>(*m_browser, name);
        return label ? label->text() : QString();
    }
    QWidget *page()
    {
        // The window shows one page of a stack at a time, and tests tell them apart by object
        // name: "loadingPage", "folderList" or "emptyPage".
        return child<QStackedWidget>(*m_browser, u"content"_s)->currentWidget();
    }
    QStringList rows()
    {
        QStringList names;
        QListWidget *list = child<QListWidget>(*m_browser, u"folderList"_s);
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }
    void clickRow(const QString &name)
    {
        QListWidget *list = child<QListWidget>(*m_browser, u"folderList"_s);
        const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        // The rectangle of an item is given in viewport coordinates, so a row scrolled out of view
        // would be clicked outside the visible area. The click goes to the viewport because that
        // is the widget which receives an item view's mouse events.
        list->scrollToItem(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
        ASSERT_TRUE(listed());
    }
    QList<QToolButton *> crumbs()
    {
        QList<QToolButton *> found;
        for (QToolButton *button : m_browser->findChildren<QToolButton *>(u"crumb"_s)) {
            // findChildren also returns hidden buttons, and only crumbs the user can see should
            // count.
            if (button->isVisible())
                found << button;
        }
        return found;
    }
    // Returns null when no form appeared. The checks inside are EXPECT because ASSERT cannot be
    // used in a function that returns a value, so each caller asserts on the result.
    QDialog *openSheet()
    {
        QTest::mouseClick(child<QPushButton>(*m_browser, u"newFolderButton"_s), Qt::LeftButton);
        QDialog *sheet = m_browser->newFolderSheet();
        EXPECT_NE(sheet, nullptr);
        if (sheet)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        return sheet;
    }

    // Declared before the browser so that it is destroyed after it: members go in reverse order,
    // and the window is gone before the home it was reading.
    BrowserHome m_fixture;
    std::unique_ptr<RemoteFolderBrowser> m_browser;
    QStringList m_picked;
};

} // namespace

TEST_F(RemoteFolderBrowserTest, TextsStatesAndWalkingIn)
{
    m_fixture.makeFolders({ u"Documents/Taxes"_s, u"Photos"_s, u"-odd \"name\" 100%"_s });
    // Built here and not through open(), which would wait for the listing and so miss the loading
    // state. No pick is made in this test, so it passes no callback.
    m_browser = std::make_unique<RemoteFolderBrowser>(Remote(u"fs"_s, u"local"_s, u"Home files"_s), nullptr);
    m_browser->show();
    // The first listing runs: the spinner shows, and neither New Folder nor refresh can be used.
    ASSERT_TRUE(m_browser->model()->loading());
    // These checks must come before anything runs the event loop, or the first listing could
    // already have finished.
    EXPECT_EQ(page()->objectName(), u"loadingPage"_s);
    EXPECT_FALSE(child<QPushButton>(*m_browser, u"newFolderButton"_s)->isEnabled());
    EXPECT_FALSE(child<QToolButton>(*m_browser, u"refreshButton"_s)->isEnabled());
    ASSERT_TRUE(listed());

    EXPECT_GE(m_browser->minimumWidth(), 520);
    EXPECT_GE(m_browser->minimumHeight(), 420);
    EXPECT_EQ(text(u"titleLabel"_s), u"Browse Home files"_s);
    EXPECT_EQ(text(u"typeLabel"_s), u"Local"_s);
    // The root label uses the remote's own name, "fs", while the title above uses the display
    // name, "Home files".
    EXPECT_EQ(text(u"rootLabel"_s), u"fs:/"_s);
    EXPECT_EQ(child<QLabel>(*m_browser, u"typeSymbol"_s)->property("symbol").toString(), u"folder.fill"_s);
    EXPECT_EQ(child<QToolButton>(*m_browser, u"homeButton"_s)->toolTip(), u"Jump to remote root"_s);
    EXPECT_EQ(child<QPushButton>(*m_browser, u"newFolderButton"_s)->toolTip(),
        u"Create a new folder inside the current location"_s);
    EXPECT_EQ(child<QToolButton>(*m_browser, u"refreshButton"_s)->toolTip(), u"Refresh the folder list"_s);
    EXPECT_TRUE(child<QPushButton>(*m_browser, u"newFolderButton"_s)->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*m_browser, u"useButton"_s)->isDefault());
    EXPECT_EQ(page()->objectName(), u"folderList"_s);
    // The order is that of the listing, where the dash sorts before the letters, and not the order
    // in which the folders were made.
    EXPECT_EQ(rows(), (QStringList { u"-odd \"name\" 100%"_s, u"Documents"_s, u"Photos"_s }));
    EXPECT_EQ(text(u"previewLabel"_s), u"fs:"_s);
    EXPECT_TRUE(crumbs().isEmpty());
    WidgetChecks::saveScreenshot(*m_browser, u"remote-folder-browser"_s);

    clickRow(u"Documents"_s);
    EXPECT_EQ(m_browser->model()->path(), u"Documents"_s);
    EXPECT_EQ(rows(), QStringList { u"Taxes"_s });
    clickRow(u"Taxes"_s);
    EXPECT_EQ(page()->objectName(), u"emptyPage"_s);
    EXPECT_EQ(text(u"previewLabel"_s), u"fs:Documents/Taxes"_s);
    const QList<QToolButton *> trail = crumbs();
    ASSERT_EQ(trail.size(), 2);
    EXPECT_EQ(trail[0]->text(), u"Documents"_s);
    EXPECT_EQ(trail[1]->text(), u"Taxes"_s);
    // The first of the two crumbs leads one level up, from "Documents/Taxes" to "Documents".
    QTest::mouseClick(trail[0], Qt::LeftButton);
    ASSERT_TRUE(listed());
    EXPECT_EQ(m_browser->model()->path(), u"Documents"_s);
    clickRow(u"Taxes"_s);
    WidgetChecks::saveScreenshot(*m_browser, u"remote-folder-browser-empty"_s);
    QTest::mouseClick(child<QToolButton>(*m_browser, u"homeButton"_s), Qt::LeftButton);
    ASSERT_TRUE(listed());
    EXPECT_EQ(m_browser->model()->path(), QString());
    clickRow(u"-odd \"name\" 100%"_s);
    EXPECT_EQ(m_browser->model()->path(), u"-odd \"name\" 100%"_s);
    EXPECT_EQ(page()->objectName(), u"emptyPage"_s);
}

TEST_F(RemoteFolderBrowserTest, ReturnPicksAndEscapeCancels)
{
    m_fixture.makeFolders({ u"a"_s });
    open(Remote(u"fs"_s, u"local"_s));
    clickRow(u"a"_s);
    // The key goes to the dialog itself, where Return presses the default button, which is Use
    // This Folder. The pick is the folder that is open, not a selected row.
    QTest::keyClick(m_browser.get(), Qt::Key_Return);
    EXPECT_EQ(m_picked, QStringList { u"fs:a"_s });
    EXPECT_FALSE(m_browser->isVisible());
    EXPECT_EQ(m_browser->result(), QDialog::Accepted);

    // The list outlives the first browser, so without this the check for no pick after Escape
    // would see the earlier one.
    m_picked.clear();
    open(Remote(u"fs"_s, u"local"_s));
    QTest::keyClick(m_browser.get(), Qt::Key_Escape);
    EXPECT_TRUE(m_picked.isEmpty());
    EXPECT_FALSE(m_browser->isVisible());
    EXPECT_EQ(m_browser->result(), QDialog::Rejected);
}

TEST_F(RemoteFolderBrowserTest, TheNewFolderFormChecksTheNameAndShowsWhyItFailed)
{
    // A file already holds the name the user creates last.
    m_fixture.makeFolders({ u"a"_s });
    ASSERT_TRUE(CloudHome::writeFile(m_fixture.root(u"a/taken"_s), "a file"));
    open(Remote(u"fs"_s, u"local"_s));
    clickRow(u"a"_s);
    QDialog *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_GE(sheet->minimumWidth(), 420);
    QLineEdit *field = child<QLineEdit>(*sheet, u"folderNameField"_s);
    QPushButton *create = child<QPushButton>(*sheet, u"createButton"_s);
    EXPECT_EQ(field->placeholderText(), u"Folder name"_s);
    EXPECT_EQ(text(u"sheetLocationLabel"_s), u"Inside fs:a"_s);
    EXPECT_FALSE(create->isEnabled());
    // One example for each reason to refuse: blanks only, a slash, a colon and a reserved dot
    // name.
    for (const QString &refused : { u"   "_s, u"a/b"_s, u"x:y"_s, u".."_s }) {
        field->clear();
        QTest::keyClicks(field, refused);
        EXPECT_FALSE(create->isEnabled()) << refused.toStdString();
        // Return must not get round the disabled button: no creation may start, and the form stays
        // open.
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_FALSE(m_browser->model()->creating());
        EXPECT_TRUE(sheet->isVisible());
    }
    field->clear();
    QTest::keyClicks(field, u"taken"_s);
    EXPECT_TRUE(create->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    // Read straight after the key press, while rclone is still at work. In that time the name,
    // both buttons of the form and New Folder are locked, so a second creation cannot be started.
    EXPECT_TRUE(m_browser->model()->creating());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(create->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*sheet, u"sheetCancelButton"_s)->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*m_browser, u"newFolderButton"_s)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_browser->model()->creating(); }, kRemoteFolderBrowserWaitMs));
    EXPECT_TRUE(sheet->isVisible());
    // The name survives the failure, so the user can change it instead of typing it again.
    EXPECT_EQ(field->text(), u"taken"_s);
    QWidget *errorBox = child<QWidget>(*sheet, u"createErrorBox"_s);
    EXPECT_TRUE(errorBox->isVisible());
    EXPECT_TRUE(text(u"createErrorLabel"_s).contains(u"not a directory"_s))
        << text(u"createErrorLabel"_s).toStdString();
    WidgetChecks::saveScreenshot(*sheet, u"remote-folder-browser-new-folder-error"_s);

    // Escape closes the form, not the browser.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(m_browser->isVisible());
    EXPECT_TRUE(m_picked.isEmpty());
}

// As a user would: an S3 account opens at its default bucket, a new folder is made there (its
// marker on disk), and Use This Folder hands back the whole location, bucket included.
TEST_F(RemoteFolderBrowserTest, AnS3AccountCreatesAFolderInItsBucketAndHandsItBack)
{
    // The second bucket is there to show that the browser opens inside "media" and does not list
    // its siblings.
    m_fixture.makeFolders({ u"media/old"_s, u"other-bucket"_s });
    BrowserHome::setBucket(u"fs"_s, u"media"_s);
    open(Remote(u"fs"_s, u"s3"_s));
    EXPECT_EQ(m_browser->model()->path(), u"media"_s);
    EXPECT_EQ(rows(), QStringList { u"old"_s });
    // The bucket itself is no crumb, so the trail is empty although the path is "media".
    EXPECT_TRUE(crumbs().isEmpty());
    EXPECT_EQ(text(u"previewLabel"_s), u"fs:/"_s);
    EXPECT_EQ(child<QToolButton>(*m_browser, u"homeButton"_s)->toolTip(), u"Jump to bucket root"_s);
    EXPECT_EQ(child<QLabel>(*m_browser, u"typeSymbol"_s)->property("symbol").toString(), u"cloud.fill"_s);

    QDialog *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(child<QLineEdit>(*sheet, u"folderNameField"_s), u"New Folder"_s);
    QTest::mouseClick(child<QPushButton>(*sheet, u"createButton"_s), Qt::LeftButton);
    // Waits for the creation and for the listing that follows it, because the browser goes into
    // the new folder by itself.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_browser->model()->creating() && !m_browser->model()->loading(); },
        kRemoteFolderBrowserWaitMs));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(m_browser->model()->path(), u"media/New Folder"_s);
    EXPECT_TRUE(QFileInfo(m_fixture.root(u"media/New Folder"_s)).isDir());
    QFile marker(m_fixture.root(u"media/New Folder/.velmora-keep"_s));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(marker.readAll()), u"Velmora folder marker — safe to delete.\n"_s);
    EXPECT_EQ(text(u"previewLabel"_s), u"fs:New Folder"_s);
    ASSERT_EQ(crumbs().size(), 1);
    EXPECT_EQ(crumbs().first()->text(), u"New Folder"_s);
    // The notice appears only when the marker could not be written, and here it was.
    EXPECT_FALSE(child<QLabel>(*m_browser, u"noticeLabel"_s)->isVisible());
    WidgetChecks::saveScreenshot(*m_browser, u"remote-folder-browser-s3"_s);

    QTest::mouseClick(child<QPushButton>(*m_browser, u"useButton"_s), Qt::LeftButton);
    // The pick carries the bucket that the preview leaves out: "fs:New Folder" on screen is handed
    // back as "fs:media/New Folder".
    EXPECT_EQ(m_picked, QStringList { u"fs:media/New Folder"_s });
    EXPECT_FALSE(m_browser->isVisible());
}

TEST_F(RemoteFolderBrowserTest, EachAccountTypeShowsItsSymbol)
{
    // "webdav" has no symbol of its own here and shares the cloud with S3.
    const std::pair<QString, QString> cases[] = {
        { u"drive"_s, u"externaldrive.connected.to.line.below.fill"_s },
        { u"googlephotos"_s, u"photo.on.rectangle.angled"_s },
        { u"local"_s, u"folder.fill"_s },
        { u"webdav"_s, u"cloud.fill"_s },
    };
    for (const auto &[type, symbol] : cases) {
        SCOPED_TRACE(type.toStdString());
        // Only the type changes between rounds; the remote underneath is "fs" each time, so the
        // first listing works for all of them.
        open(Remote(u"fs"_s, type));
        EXPECT_EQ(child<QLabel>(*m_browser, u"typeSymbol"_s)->property("symbol").toString(), symbol);
        WidgetChecks::saveScreenshot(*m_browser, u"remote-folder-browser-"_s + type);
    }
}
