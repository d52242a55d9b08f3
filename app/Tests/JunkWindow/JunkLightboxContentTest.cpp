// The lightbox's content by kind on real files: each layout, and the file list's rows with
// their state on disk (present, moved behind a link, missing), built only as they come into view.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "../Junk/JunkStoreFixture.h"
#include "JunkWindow/Views/JunkLightboxContent.h"
#include "Platform/Views/ElidedLabel.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Shows the lightbox content on its own, over a real store and real files in a folder below the
// test's home. show() builds it from an item and turns each callback into a line of m_calls, so a
// test sees which action was called, with what path and in what order. plant() and group() make
// the files and the item for them, and rows() reads back what the list displays.
class JunkLightboxContentTest : public JunkStoreFixture
{
protected:
    void SetUp() override
    {
        m_store = makeStore();
        m_files = m_home.file(u"files"_s);
        ASSERT_TRUE(QDir().mkpath(m_files));
    }
    // The caller must keep the returned pointer, since the widget closes with it. It is resized
    // and exposed before it is returned, because the file list builds rows to fit the visible
    // height.
    std::unique_ptr<JunkLightboxContent> show(const JunkItem &item, QSize size = QSize(760, 500))
    {
        JunkLightboxContent::Actions actions;
        actions.onCopy = [this] { m_calls << u"copy"_s; };
        actions.onOpenFile = [this] { m_calls << u"openFile"_s; };
        actions.onOpenLink = [this] { m_calls << u"openLink"_s; };
        actions.onOpenPath = [this](const QString &path) { m_calls << u"openPath "_s + path; };
        actions.onCopyPath = [this](const QString &path) { m_calls << u"copyPath "_s + path; };
        actions.onRevealPath = [this](const QString &path) { m_calls << u"reveal "_s + path; };
        auto content = std::make_unique<JunkLightboxContent>(item, m_store.get(), std::move(actions));
        content->resize(size);
        content->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(content.get()));
        return content;
    }
    // Creates a one-byte file in the test's folder and returns its full path, ready for an item or
    // a link.
    QString plant(const QString &name) const
    {
        QFile file(m_files + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return file.fileName();
    }
    // The paths need not exist: the shown name is cut from the path's text without looking at the
    // disk, so missing files can be listed too.
    JunkItem group(const QStringList &paths) const
    {
        JunkItem item = textScrap(u"files"_s);
        item.kind = JunkKind::FileGroup;
        QList<JunkFile> files;
        for (const QString &path : paths)
            files.append({ path, QFileInfo(path).fileName() });
        item.files = files;
        return item;
    }
    // Leaves out rows that exist but are hidden. findChildren does not promise the order on
    // screen, so the rows are sorted by their vertical position.
    static QList<QWidget *> rows(const JunkLightboxContent &content)
    {
        QList<QWidget *> found;
        for (QWidget *row : content.findChildren<QWidget *>(u"fileRow"_s)) {
            if (row->isVisible())
                found.append(row);
        }
        std::sort(found.begin(), found.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return found;
    }

    std::unique_ptr<JunkStore> m_store;
    QString m_files;
    QStringList m_calls;
};

TEST_F(JunkLightboxContentTest, EachKindHasItsLayout)
{
    using Layout = JunkLightboxContent::Layout;
    JunkItem note = textScrap(u"a note"_s);
    note.kind = JunkKind::RichText;
    JunkItem picture = textScrap(u"picture"_s);
    picture.kind = JunkKind::Image;
    QImage pixels(40, 20, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    // The item holds just a file name, which is looked up in the store's media folder, so the
    // picture is saved there.
    ASSERT_TRUE(QDir().mkpath(mediaDir()));
    ASSERT_TRUE(pixels.save(mediaDir() + u"/pic.png"_s));
    picture.mediaFile = u"pic.png"_s;
    // The same picture item with a name that has no file behind it: it must get its own layout and
    // not an empty image.
    JunkItem gone = picture;
    gone.mediaFile = u"absent.png"_s;
    JunkItem file = textScrap(u"report"_s);
    file.kind = JunkKind::FileRef;
    file.fileRefPath = plant(u"report.txt"_s);
    // An address counts as a link only when it is the whole text; spaces around it are ignored,
    // while words around it make it plain text. A group with no files is still a file list.
    const struct {
        const char *name;
        JunkItem item;
        Layout layout;
    } rows[] = {
        { "plain text", textScrap(u"just some words\nover two lines"_s), Layout::PlainText },
        { "a single address", textScrap(u"  https://example.org/a?b=1  "_s), Layout::Link },
        { "an address in a sentence", textScrap(u"see https://example.org"_s), Layout::PlainText },
        { "note", note, Layout::RichText },
        { "image", picture, Layout::Image },
        { "image without its file", gone, Layout::ImageUnavailable },
        { "file", file, Layout::SingleFile },
        { "group", group({}), Layout::FileList },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto content = show(row.item);
        EXPECT_EQ(content->layout(), row.layout);
    }
}

TEST_F(JunkLightboxContentTest, LinkFileAndPictureShowWhatTheyShouldAndCallTheirActions)
{
    auto link = show(textScrap(u"www.example.org/path"_s));
    link->repaint();
    QCoreApplication::processEvents();
    WidgetChecks::saveScreenImage(u"junk-lightbox-link-content"_s, QRect(link->mapToGlobal(QPoint()), link->size()));
    auto *address = link->findChild<QLabel *>(u"address"_s);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), u"https://www.example.org/path"_s);
    EXPECT_EQ(address->toolTip(), u"Open in your browser"_s);
    // Clicking the address and pressing the button lead to the same callback, hence the two equal
    // entries.
    QTest::mouseClick(address, Qt::LeftButton);
    link->findChild<QPushButton *>(u"openLink"_s)->click();
    EXPECT_EQ(m_calls, QStringList({ u"openLink"_s, u"openLink"_s }));

    JunkItem file = textScrap(u"the text"_s);
    file.kind = JunkKind::FileRef;
    // A file item with no path at all: the path label stays empty and the name falls back on the
    // item's text.
    auto noPath = show(file);
    EXPECT_EQ(noPath->findChild<QLabel *>(u"path"_s)->text(), QString());
    EXPECT_EQ(noPath->findChild<ElidedLabel *>(u"name"_s)->fullText(), u"the text"_s);
    noPath->findChild<QPushButton *>(u"openFile"_s)->click();
    EXPECT_EQ(m_calls.last(), u"openFile"_s) << "the window decides what to do";

    JunkItem picture = textScrap(u"p"_s);
    // No media file is named here, unlike a name whose file is absent; both end in the same
    // message.
    picture.kind = JunkKind::Image;
    auto unavailable = show(picture);
    QWidget *label = unavailable->findChild<QWidget *>(u"imageUnavailable"_s);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(label->findChild<QLabel *>(u"symbol:photo"_s), nullptr);
    bool saysSo = false;
    // The symbol is a QLabel too, so the words are looked for among all the labels inside.
    for (QLabel *text : label->findChildren<QLabel *>())
        saysSo |= text->text() == u"Image unavailable"_s;
    EXPECT_TRUE(saysSo);
}

TEST_F(JunkLightboxContentTest, FileRowsShowPresentMovedAndMissingFiles)
{
    const QString present = plant(u"present.txt"_s);
    const QString target = plant(u"on the drive.mov"_s);
    // The list gets the link's path, while the file itself is the target next to it; the row is
    // expected to work with the target.
    const QString moved = m_files + u"/moved.mov"_s;
    ASSERT_TRUE(QFile::link(u"on the drive.mov"_s, moved)) << "a relative link";
    const QString broken = m_files + u"/broken.mov"_s;
    ASSERT_TRUE(QFile::link(m_files + u"/nowhere.mov"_s, broken));
    const QString vanished = m_files + u"/never there.txt"_s;
    auto content = show(group({ present, moved, broken, vanished }));
    EXPECT_EQ(content->findChild<QLabel *>(u"fileCount"_s)->text(), u"4 files"_s);
    const QList<QWidget *> shown = rows(*content);
    ASSERT_EQ(shown.size(), 4);
    // The working path is the target for a moved file and the listed path for the others. A
    // missing file has its buttons disabled and its icon at 0.4, and only a moved one has a badge.
    const struct {
        QString workingPath;
        QString state;
        bool badge;
        bool enabled;
    } expected[] = {
        { present, present, false, true },
        { target, u"Moved → "_s + target, true, true },
        { broken, u"Missing — the original is gone"_s, false, false },
        { vanished, u"Missing — the original is gone"_s, false, false },
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QWidget *row = shown.at(i);
        EXPECT_EQ(row->property("workingPath").toString(), expected[i].workingPath);
        EXPECT_EQ(row->findChild<ElidedLabel *>(u"state"_s)->fullText(), expected[i].state);
        // The badge is not created at all when it does not apply, so a null pointer means no
        // badge.
        EXPECT_EQ(row->findChild<QLabel *>(u"movedBadge"_s) != nullptr, expected[i].badge);
        EXPECT_EQ(row->findChild<QLabel *>(u"icon"_s)->property("iconPath").toString(), expected[i].workingPath);
        EXPECT_EQ(row->findChild<QLabel *>(u"icon"_s)->property("opacity").toDouble(), expected[i].enabled ? 1.0 : 0.4);
        // The three buttons carry their symbols' names as object names, which is how they are
        // found.
        for (const QString &name : { u"arrow.up.forward.app"_s, u"folder"_s, u"doc.on.doc"_s })
            EXPECT_EQ(row->findChild<QToolButton *>(name)->isEnabled(), expected[i].enabled) << name.toStdString();
    }
    content->repaint();
    QCoreApplication::processEvents();
    WidgetChecks::saveScreenImage(u"junk-lightbox-file-rows"_s, QRect(content->mapToGlobal(QPoint()), content->size()));

    // In the role the label draws with.
    const auto tintOf = [&](int row) {
        const auto *state = shown.at(row)->findChild<ElidedLabel *>(u"state"_s);
        return state->palette().color(state->foregroundRole());
    };
    EXPECT_EQ(tintOf(1), QColor(255, 149, 0)) << "moved in orange";
    EXPECT_EQ(tintOf(2), QColor(255, 59, 48)) << "missing in red";
    EXPECT_EQ(tintOf(0), content->palette().color(QPalette::PlaceholderText)) << "the path in the secondary colour";

    // The moved file's buttons act on where it is now.
    QWidget *movedRow = shown.at(1);
    movedRow->findChild<QToolButton *>(u"arrow.up.forward.app"_s)->click();
    movedRow->findChild<QToolButton *>(u"folder"_s)->click();
    movedRow->findChild<QToolButton *>(u"doc.on.doc"_s)->click();
    // Each button passes the target's path, not the link's, and the entries stand in the order of
    // the clicks.
    EXPECT_EQ(m_calls, QStringList({ u"openPath "_s + target, u"reveal "_s + target, u"copyPath "_s + target }));
    EXPECT_EQ(movedRow->findChild<QToolButton *>(u"folder"_s)->toolTip(), u"Show in Finder"_s);
    // The button for the whole group calls the plain copy action, which has no path.
    content->findChild<QPushButton *>(u"copyAll"_s)->click();
    EXPECT_EQ(m_calls.last(), u"copy"_s);
}

TEST_F(JunkLightboxContentTest, TheFileListBuildsOnlyTheRowsInViewAndLongNamesStayOnOneLine)
{
    QStringList paths;
    const QString longName = QString(300, u'n') + u".txt"_s;
    // The long name goes first so that its row is surely in view. None of these 2001 files exists;
    // their rows are built all the same.
    paths << m_files + u'/' + longName;
    for (int i = 0; i < 2000; ++i)
        paths << m_files + u"/f"_s + QString::number(i);
    auto content = show(group(paths), QSize(700, 400));
    EXPECT_EQ(content->findChild<QLabel *>(u"fileCount"_s)->text(), u"2001 files"_s);
    // Counts hidden rows as well, so it is the number of row widgets that exist: at most 19 for
    // 2001 files in a view 400 pixels high.
    const qsizetype built = content->findChildren<QWidget *>(u"fileRow"_s).size();
    EXPECT_GT(built, 3);
    EXPECT_LT(built, 20);
    auto *name = rows(*content).front()->findChild<ElidedLabel *>(u"name"_s);
    // The label keeps all 304 characters, while text() is the shortened form that is drawn.
    EXPECT_EQ(name->fullText(), longName);
    EXPECT_TRUE(name->text().contains(u"…"_s));
    // One line of text and up to 4 pixels more; a name that wrapped would be at least two lines
    // high.
    EXPECT_LE(name->height(), name->fontMetrics().height() + 4);

    JunkItem empty = textScrap(u"no list"_s);
    // The files are never set here, unlike a group given an empty list, and this must still count
    // as 0 files with no rows.
    empty.kind = JunkKind::FileGroup;
    auto none = show(empty);
    EXPECT_EQ(none->findChild<QLabel *>(u"fileCount"_s)->text(), u"0 files"_s);
    EXPECT_TRUE(rows(*none).isEmpty());
}

} // namespace
