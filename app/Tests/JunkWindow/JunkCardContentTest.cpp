// The card's content by kind on real files: text bounded at 8 lines, links, file groups of 4
// and 5, moved and missing files, offered files without a path and pictures bounded at 160.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "../Junk/JunkStoreFixture.h"
#include "JunkWindow/Views/JunkCardContent.h"

using namespace Qt::StringLiterals;

// Each test makes a JunkItem of one kind, builds its content through make and looks up the parts
// by object name. The actions given to the content only append words to m_calls, so a click is
// judged by which words appear and in what order. File tests write real files under the fixture's
// home and picture tests use the store's media folder, since what is shown depends on what is on
// disk. The list is emptied between steps, or old words would spoil the next comparison.
class JunkCardContentTest : public JunkStoreFixture
{
protected:
    // The thumbnail cache is static and outlives a test, so it is cleared to keep one test's
    // pictures out of the next.
    void SetUp() override
    {
        m_store = makeStore();
        JunkCardContent::clearThumbnailCache();
    }

    // The content gets a width of 280, which the picture sizes below rely on, and a raw pointer to
    // the store, which has to outlive it. adjustSize gives it a real size without a window being
    // shown.
    std::unique_ptr<JunkCardContent> make(const JunkItem &item)
    {
        JunkCardContent::Actions actions;
        actions.onOpenLarge = [this] { m_calls.append(u"large"_s); };
        actions.onOpenLink = [this] { m_calls.append(u"link"_s); };
        actions.onOpenFile = [this] { m_calls.append(u"file"_s); };
        actions.onOpenPath = [this](const QString &path) { m_calls.append(u"open "_s + path); };
        actions.onCopyPath = [this](const QString &path) { m_calls.append(u"copy "_s + path); };
        actions.copyFlow = [this] { m_calls.append(u"copyAll"_s); };
        auto content = std::make_unique<JunkCardContent>(item, m_store.get(), 280, std::move(actions), nullptr);
        content->adjustSize();
        return content;
    }
    static void clickOn(QWidget *widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2));
    }
    // Makes the missing folders first, since opening a file for writing does not. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    QString writeFile(const QString &relative)
    {
        const QString path = m_home.file(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
        return path;
    }
    // Starts from a text scrap and turns it into a file group with real files docs/file-0.txt,
    // docs/file-1.txt and so on, so no row counts as missing unless a test removes its file.
    JunkItem group(int count)
    {
        JunkItem item = textScrap(u"group"_s);
        item.kind = JunkKind::FileGroup;
        QList<JunkFile> files;
        for (int i = 0; i < count; ++i) {
            const QString name = u"file-%1.txt"_s.arg(i);
            files.append({ writeFile(u"docs/"_s + name), name });
        }
        item.files = files;
        return item;
    }

    std::unique_ptr<JunkStore> m_store;
    QStringList m_calls;
};

TEST_F(JunkCardContentTest, TextShowsEightLinesAndLinksOpen)
{
    QStringList lines;
    for (int i = 1; i <= 20; ++i)
        lines.append(u"line %1"_s.arg(i));
    auto text = make(textScrap(lines.join(u'\n')));
    const QString shown = text->findChild<QLabel *>(u"plainText"_s)->text();
    // Eight lines have seven breaks between them.
    EXPECT_EQ(shown.count(u'\n'), 7);
    EXPECT_TRUE(shown.startsWith(u"line 1\n"_s));
    clickOn(text->findChild<QWidget *>(u"text"_s));
    EXPECT_EQ(m_calls, QStringList { u"large"_s });

    // Empty and enormous texts stay within eight lines.
    for (const QString &odd : { QString(), QString(200'000, u'w'), QString(5000, u'\n') }) {
        // The empty text must still produce the label. The 200,000 letters have no place to break,
        // and the 5000 newlines are all breaks.
        auto content = make(textScrap(odd));
        EXPECT_LE(content->findChild<QLabel *>(u"plainText"_s)->text().count(u'\n'), 7);
    }

    m_calls.clear();
    // A text that is nothing but an address gets a link part, and clicking it opens the link
    // instead of the large view.
    auto link = make(textScrap(u"https://example.com/a/b?c=1"_s));
    auto *button = link->findChild<QWidget *>(u"link"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), u"Open https://example.com/a/b?c=1"_s);
    clickOn(button);
    EXPECT_EQ(m_calls, QStringList { u"link"_s });
}

TEST_F(JunkCardContentTest, GroupsOfFourShowRowsAndFiveTheSummary)
{
    auto four = make(group(4));
    EXPECT_EQ(four->findChildren<QWidget *>(u"fileRow"_s).size(), 4);
    EXPECT_EQ(four->findChild<QWidget *>(u"summary"_s), nullptr);

    auto five = make(group(5));
    EXPECT_EQ(five->findChildren<QWidget *>(u"fileRow"_s).size(), 0);
    EXPECT_EQ(five->findChild<QLabel *>(u"count"_s)->text(), u"5 files"_s);
    // The tooltip names the first three of the five files.
    EXPECT_EQ(five->findChild<QLabel *>(u"names"_s)->toolTip(), u"file-0.txt, file-1.txt, file-2.txt"_s);
    clickOn(five->findChild<QWidget *>(u"summary"_s));
    five->findChild<QToolButton *>(u"showList"_s)->click();
    // The summary copies the whole group, while its list button opens the large view and does not
    // also trigger the copy.
    EXPECT_EQ(m_calls, (QStringList { u"copyAll"_s, u"large"_s }));

    // This group is given no files at all; building it must still work and yield no rows.
    JunkItem none = textScrap(u"none"_s);
    none.kind = JunkKind::FileGroup;
    auto empty = make(none);
    EXPECT_EQ(empty->findChildren<QWidget *>(u"fileRow"_s).size(), 0);
}

TEST_F(JunkCardContentTest, MovedAndMissingFiles)
{
    JunkItem item = group(2);
    QList<JunkFile> files = *item.files;
    // The first was moved away and a link left behind; the second was deleted.
    const QString target = writeFile(u"Drive/file-0.txt"_s);
    ASSERT_TRUE(QFile::remove(files[0].path));
    // The link takes the old path, so the original has to be removed first: QFile::link fails when
    // the name is already taken.
    ASSERT_TRUE(QFile::link(target, files[0].path));
    ASSERT_TRUE(QFile::remove(files[1].path));
    auto content = make(item);
    const auto rows = content->findChildren<QWidget *>(u"fileRow"_s);
    ASSERT_EQ(rows.size(), 2);

    auto *moved = rows[0];
    // The row follows the link and shows where the file is now, not the path stored in the scrap.
    EXPECT_EQ(moved->property("shownPath").toString(), target);
    EXPECT_EQ(moved->findChild<QLabel *>(u"icon"_s)->property("iconPath").toString(), target);
    EXPECT_EQ(moved->findChild<QLabel *>(u"mark"_s)->toolTip(), u"Moved — now at "_s + target);
    clickOn(moved);
    moved->findChild<QToolButton *>(u"copyFile"_s)->click();
    // Both actions receive the resolved target, so opening and copying work on the moved file.
    EXPECT_EQ(m_calls, (QStringList { u"open "_s + target, u"copy "_s + target }));

    m_calls.clear();
    auto *missing = rows[1];
    EXPECT_EQ(missing->findChild<QLabel *>(u"mark"_s)->toolTip(), u"Missing — the original is gone"_s);
    EXPECT_FALSE(missing->findChild<QToolButton *>(u"copyFile"_s)->isEnabled());
    // A click on a missing file must call nothing, which the list cleared above makes visible.
    clickOn(missing);
    EXPECT_TRUE(m_calls.isEmpty());
}

TEST_F(JunkCardContentTest, SingleFilesWithAndWithoutPath)
{
    // The expected text applies only to the cases without a path; the last case has its path label
    // checked piece by piece.
    const struct {
        bool path;
        bool offered;
        QString under;
    } cases[] = {
        { false, true, u"Click to receive"_s },
        { false, false, u"Click to open"_s },
        { true, false, QString() },
    };
    for (const auto &c : cases) {
        JunkItem item = textScrap(u"film.mov"_s);
        item.kind = JunkKind::FileRef;
        item.fileRefName = u"film.mov"_s;
        // The file id alone makes a scrap without a path an offer, changing the text from opening
        // to receiving.
        if (c.offered)
            item.ruzodaFileID = u"F1"_s;
        QString path;
        if (c.path) {
            path = writeFile(u"Movies/film\nnewline.mov"_s);
            item.fileRefPath = path;
        }
        auto content = make(item);
        const QString under = content->findChild<QLabel *>(u"path"_s)->text();
        if (c.path) {
            // The newline in the name shows as a space; the middle gives way, never the end.
            EXPECT_TRUE(under.endsWith(u"newline.mov"_s)) << under.toStdString();
            EXPECT_FALSE(under.contains(u"film\nnewline"_s));
            EXPECT_EQ(content->findChild<QLabel *>(u"path"_s)->toolTip(), path);
        }
        else
            EXPECT_EQ(under, c.under);
        // The name comes from fileRefName, so it stays film.mov even where the file on disk is
        // called otherwise.
        EXPECT_EQ(content->findChild<QLabel *>(u"name"_s)->text(), u"film.mov"_s);
        m_calls.clear();
        clickOn(content->findChild<QWidget *>(u"file"_s));
        // All three cases report the same action; telling receiving from opening is left to
        // whoever supplies it.
        EXPECT_EQ(m_calls, QStringList { u"file"_s });
    }
}

TEST_F(JunkCardContentTest, PicturesAreBoundedAndFallBackToTheirText)
{
    // The tighter bound sets the scale and the proportions stay. For 100 by 800 the height limit
    // gives 160 / 800 = 0.2, so 20 by 160; for 1000 by 200 the width gives 280 / 1000 = 0.28, so
    // 280 by 56.
    const struct {
        QSize picture;
        QSize shown;
    } cases[] = { { QSize(100, 800), QSize(20, 160) }, { QSize(1000, 200), QSize(280, 56) } };
    for (const auto &c : cases) {
        JunkItem item = textScrap(u"a picture"_s);
        item.kind = JunkKind::Image;
        item.thumbFile = item.id.toString(QUuid::WithoutBraces).toUpper() + u"-thumb.png"_s;
        // QImage::save does not create folders, so the media folder must exist first.
        QDir().mkpath(m_store->mediaDir());
        QImage image(c.picture, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(m_store->mediaDir() + u'/' + *item.thumbFile, "PNG"));
        auto content = make(item);
        auto *picture = content->findChild<QWidget *>(u"picture"_s);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->size(), c.shown);
        clickOn(picture);
        // takeLast checks the click and also empties the list for the next size.
        EXPECT_EQ(m_calls.takeLast(), u"large"_s);

        // Gone from disk: the cache is keyed by the file's time, so the label shows.
        ASSERT_TRUE(QFile::remove(m_store->mediaDir() + u'/' + *item.thumbFile));
        auto gone = make(item);
        EXPECT_EQ(gone->findChild<QWidget *>(u"picture"_s), nullptr);
        EXPECT_NE(gone->findChild<QWidget *>(u"photoLabel"_s), nullptr);
    }
}
