// The standalone lightbox window's view on a real store, watcher and editors: it follows its
// scrap by id through deletes, pins, new captures and changes made elsewhere, moves the
// curtain's focus as the user steps, floats the right editor and comes back to the scrap it
// was opened on, and reveals a file through the desktop's file manager on a private bus.
#include <QDBusConnection>
#include <QDir>
#include <QVBoxLayout>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "../JunkCurtain/EditorFixture.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "JunkCurtain/Views/JunkEditorView.h"
#include "JunkCurtain/Views/JunkImageEditorView.h"
#include "JunkCurtain/Views/RichTextEditor.h"
#include "JunkWindow/Views/FloatingEditor.h"
#include "JunkWindow/Views/JunkLightbox.h"
#include "JunkWindow/Views/JunkLightboxContent.h"
#include "JunkWindow/Views/JunkLightboxStandaloneView.h"
#include "JunkWindow/Views/LifetimePopover.h"
#include "JunkWindow/Views/PillButton.h"
#include "Platform/Views/AnchoredPopover.h"
#include "Platform/Workspace.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RecordingFileManager.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

// Drives the standalone view inside a real window and checks what it shows, what the store holds
// and how often it asks to close. A test fills the store first, then calls open(), which hands the
// view the fixture's services and puts it into m_window. After that the test acts through header
// buttons, lightbox calls or direct store changes, and reads the outcome with shownText(),
// position() and stored(). A close only adds to m_closes, so the window stays up and can still be
// looked at. Delays on the fixture's scheduler run when the test advances m_clock.
class JunkLightboxStandaloneViewTest : public EditorFixture
{
protected:
    // Copies the fixture's pointers into the services, so m_workspace has to be set before the
    // call. A second call in the same test replaces m_window, which destroys the earlier window
    // together with its view. The ASSERT at the end leaves only this method when it fails, not the
    // test that called it.
    void open(std::optional<QUuid> id, bool composited = true)
    {
        JunkLightboxStandaloneView::Services services;
        services.store = m_store.get();
        services.watcher = m_watcher.get();
        services.selection = &m_selection;
        services.workspace = m_workspace;
        services.clock = m_clock.clock();
        services.schedule = m_clock.scheduler();
        services.copy = [this](const JunkItem &item) { m_copied.append(item.id); };
        services.copyPath = [](const QString &) {};
        services.composited = composited;
        m_window = std::make_unique<QWidget>();
        m_window->setAttribute(Qt::WA_TranslucentBackground);
        m_window->setGeometry(JunkLightboxStandaloneView::windowFrame(QRect(0, 0, 1280, 1024), composited));
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new JunkLightboxStandaloneView(id, [this] { ++m_closes; }, services);
        layout->addWidget(m_view);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Three text scraps, newest first in the store: "c", "b", "a".
    QList<JunkItem> three()
    {
        // The clock moves on a minute before each add, so the scraps arrive as a, b, c and the
        // returned list has c at 0, b at 1 and a at 2.
        for (const char *text : { "a", "b", "c" }) {
            m_clock.now = m_clock.now.addSecs(60);
            m_store->add(textScrap(QString::fromLatin1(text)));
        }
        return m_store->items();
    }
    // Looks the scrap up in the store by id, so a test sees what was saved and not what the view
    // holds. An unknown id gives a default JunkItem, not a failure.
    JunkItem stored(const QUuid &id) const
    {
        for (const JunkItem &item : m_store->items()) {
            if (item.id == id)
                return item;
        }
        return {};
    }
    QString shownText() const
    {
        return m_view->lightbox() && m_view->lightbox()->current() ? m_view->lightbox()->current()->plainText
                                                                   : u"<none>"_s;
    }
    QString position() const
    {
        if (!m_view->lightbox())
            return u"<none>"_s;
        QLabel *label = nullptr;
        // Several labels can bear this name, so one whose parent is hidden is passed over and the
        // last one left wins. isHidden() asks about an explicit hide, so the answer does not
        // depend on the window being on screen.
        for (QLabel *found : m_view->lightbox()->findChildren<QLabel *>(u"positionText"_s)) {
            if (!found->parentWidget()->isHidden())
                label = found;
        }
        return label ? label->text() : u"<none>"_s;
    }
    QToolButton *headerButton(const QString &name) const
    {
        for (QToolButton *found : m_view->lightbox()->findChildren<QToolButton *>(name)) {
            if (!found->parentWidget()->isHidden())
                return found;
        }
        return nullptr;
    }

    JunkCurtainSelection m_selection;
    Workspace *m_workspace = nullptr;
    // Declared after m_selection so that it is destroyed first: the view inside it was given a
    // pointer to the selection.
    std::unique_ptr<QWidget> m_window;
    JunkLightboxStandaloneView *m_view = nullptr;
    int m_closes = 0;
    QList<QUuid> m_copied;
};

TEST_F(JunkLightboxStandaloneViewTest, AScrapThatIsNotThereClosesTheWindowAtOnce)
{
    three();
    for (const std::optional<QUuid> &id : { std::optional(QUuid::createUuid()), std::optional<QUuid>() }) {
        m_closes = 0;
        open(id);
        EXPECT_EQ(m_view->lightbox(), nullptr);
        // The close may come from the event loop, so the test waits for it, then runs the loop
        // once more to let a second close show up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_closes == 1; }, kWaitMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(m_closes, 1) << "once";
    }
}

TEST_F(JunkLightboxStandaloneViewTest, DeletingShowsTheScrapThatMovedIntoItsPlace)
{
    // The list is c, b, a. Deleting b at index 1 leaves c, a, and index 1 is now a. Deleting a
    // leaves only c, so index 1 falls back to 0.
    const QList<JunkItem> items = three();
    open(items.at(1).id);
    EXPECT_EQ(shownText(), u"b"_s);
    EXPECT_EQ(position(), u"2 of 3"_s);
    headerButton(u"deleteButton"_s)->click();
    EXPECT_EQ(shownText(), u"a"_s) << "a middle scrap gives way to the one that followed it";
    EXPECT_EQ(m_store->items().size(), 2);
    headerButton(u"deleteButton"_s)->click();
    EXPECT_EQ(shownText(), u"c"_s) << "the last gives way to the new last";
    EXPECT_EQ(m_closes, 0);
    headerButton(u"deleteButton"_s)->click();
    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_EQ(m_closes, 1) << "deleting the only scrap closes";
}

TEST_F(JunkLightboxStandaloneViewTest, ItFollowsItsScrapThroughPinsCapturesAndChangesElsewhere)
{
    const QList<JunkItem> items = three();
    const QUuid oldest = items.at(2).id;
    open(oldest);
    EXPECT_EQ(position(), u"3 of 3"_s);
    // stored() returns a copy, so the pin takes effect only through update(). The store then puts
    // the pinned scrap first, and the view has to find its index again, from 3 of 3 to 1 of 3.
    JunkItem pinned = stored(oldest);
    pinned.pinned = true;
    m_store->update(pinned);
    EXPECT_EQ(m_store->items().front().id, oldest);
    EXPECT_EQ(shownText(), u"a"_s) << "the index follows the id";
    EXPECT_EQ(position(), u"1 of 3"_s);

    m_clock.now = m_clock.now.addSecs(60);
    m_store->add(textScrap(u"captured meanwhile"_s));
    EXPECT_EQ(shownText(), u"a"_s);
    EXPECT_EQ(position(), u"1 of 4"_s);

    // Read again so that the copy carries the pin set above; the one in items is still unpinned.
    JunkItem labelled = stored(oldest);
    labelled.color = JunkColor::Green;
    m_store->update(labelled);
    EXPECT_EQ(m_view->lightbox()->current()->color, JunkColor::Green) << "shown at once";
    EXPECT_EQ(m_view->lightbox()->borderWidth(), 2);
    EXPECT_EQ(m_closes, 0);
    EXPECT_EQ(m_selection.focusID(), std::nullopt) << "no step, no focus written";

    // Removed elsewhere: the window goes.
    m_store->remove(oldest);
    // Three other scraps are left, yet the view does not move on to one of them as it does after
    // its own delete button.
    EXPECT_EQ(m_closes, 1);
}

TEST_F(JunkLightboxStandaloneViewTest, SteppingCoversTheWholeStoreAndMovesTheCurtainFocus)
{
    const QList<JunkItem> items = three();
    m_selection.setFocusID(items.at(0).id);
    open(items.at(0).id);
    QSignalSpy changes(&m_selection, &JunkCurtainSelection::focusIDChanged);
    EXPECT_EQ(changes.size(), 0) << "the opened scrap is not written again";
    // One back from index 0 wraps to index 2, and Right wraps forward to 0 again. Each step writes
    // the focus once, which makes the two changes counted below.
    m_view->lightbox()->step(-1);
    EXPECT_EQ(shownText(), u"a"_s);
    EXPECT_EQ(m_selection.focusID(), items.at(2).id);
    m_view->lightbox()->handleKeyDown(Qt::Key_Right);
    EXPECT_EQ(m_selection.focusID(), items.at(0).id);
    EXPECT_EQ(changes.size(), 2);

    headerButton(u"copyButton"_s)->click();
    EXPECT_EQ(m_copied, QList<QUuid> { items.at(0).id });
    // The click put the close on the test's scheduler, so it runs as soon as the clock has moved
    // by kCopyCloseMs, without a real wait.
    m_clock.advance(std::chrono::milliseconds(JunkLightbox::kCopyCloseMs));
    EXPECT_EQ(m_closes, 1) << "Copy closes shortly after";
}

TEST_F(JunkLightboxStandaloneViewTest, PinningFromThePopoverStoresAChangedCopy)
{
    const QList<JunkItem> items = three();
    const QUuid id = items.at(1).id;
    open(id);
    m_view->lightbox()->openLifetimePopover();
    ASSERT_TRUE(m_view->lightbox()->showLifetime());
    auto *popover = qobject_cast<LifetimePopover *>(m_view->lightbox()->lifetimePopover()->content());
    ASSERT_NE(popover, nullptr);
    popover->pinPill()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored(id).pinned; }, kWaitMs));
    EXPECT_EQ(stored(id).pinnedUntil, std::nullopt);
    EXPECT_EQ(m_store->items().front().id, id);
    EXPECT_EQ(shownText(), u"b"_s);
    const QList<JunkItem> before = m_store->items();
    EXPECT_EQ(stored(items.at(0).id), before.at(1)) << "the others are untouched";
}

TEST_F(JunkLightboxStandaloneViewTest, EditingAPictureOrANoteFloatsItsEditorAndComesBack)
{
    const std::optional<JunkItem> picture = addImageScrap(Picture::filled(64, 48, 0xff3366cc));
    ASSERT_TRUE(picture);
    const QList<JunkItem> items = three();
    open(picture->id);
    ASSERT_EQ(shownText(), u"Screenshot"_s);
    headerButton(u"editButton"_s)->click();
    EXPECT_EQ(m_view->imageEditingItem()->id, picture->id);
    EXPECT_FALSE(m_view->editingItem());
    EXPECT_EQ(m_view->lightbox(), nullptr) << "the lightbox is gone while editing";
    ASSERT_NE(m_view->floatingEditor(), nullptr);
    auto *imageEditor = qobject_cast<JunkImageEditorView *>(m_view->floatingEditor()->content());
    ASSERT_NE(imageEditor, nullptr);
    EXPECT_EQ(m_view->floatingEditor()->contentRect().size(), QSize(660, 640));
    // A store change while editing never closes the window.
    m_store->remove(items.at(0).id);
    EXPECT_EQ(m_closes, 0);
    imageEditor->findChild<QPushButton *>(u"cancel"_s)->click();
    EXPECT_EQ(m_view->floatingEditor(), nullptr);
    EXPECT_EQ(shownText(), u"Screenshot"_s);
    EXPECT_EQ(m_view->editingID(), std::nullopt);

    // A note: saved as a new scrap, back on the one that was opened.
    m_view->lightbox()->step(1);
    // The picture was added first and c is gone, so the list is b, a, picture, and one step on
    // from the last wraps to b. This copy is compared with the stored scrap after saving.
    const JunkItem original = *m_view->lightbox()->current();
    ASSERT_EQ(original.kind, JunkKind::Text);
    headerButton(u"editButton"_s)->click();
    auto *note = qobject_cast<JunkEditorView *>(m_view->floatingEditor()->content());
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->didLoad(); }, kWaitMs));
    const qsizetype count = m_store->items().size();
    note->editor()->setFocus();
    QTest::keyClicks(note->editor(), u" more"_s);
    note->findChild<QPushButton *>(u"save"_s)->click();
    // Saving need not finish within the click, unlike Cancel above, so the test waits for the
    // editor to go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->floatingEditor() == nullptr; }, kWaitMs));
    EXPECT_EQ(m_store->items().size(), count + 1);
    EXPECT_EQ(m_view->currentID(), original.id) << "back on the scrap that was opened";
    EXPECT_EQ(stored(original.id), original) << "the original stays as it was";

    // Deleted elsewhere while its editor is open: the editor stays until it closes.
    headerButton(u"editButton"_s)->click();
    note = qobject_cast<JunkEditorView *>(m_view->floatingEditor()->content());
    ASSERT_NE(note, nullptr);
    m_store->remove(original.id);
    EXPECT_EQ(m_closes, 0);
    EXPECT_NE(m_view->floatingEditor(), nullptr);
    // Once the editor is closed there is no scrap to come back to, so the close that was held back
    // until now follows.
    note->findChild<QPushButton *>(u"cancel"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_closes == 1; }, kWaitMs));
}

TEST_F(JunkLightboxStandaloneViewTest, ShowInFinderReachesTheFileManagerOrOpensTheFolder)
{
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    const QString path = m_home.file(u"report with spaces.txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    JunkItem group = textScrap(u"files"_s);
    group.kind = JunkKind::FileGroup;
    group.files = QList<JunkFile> { { path, u"report with spaces.txt"_s } };
    m_store->add(group);
    const auto reveal = [&] {
        QToolButton *folder = nullptr;
        for (QToolButton *found : m_view->findChildren<QToolButton *>(u"folder"_s)) {
            if (found->isVisible())
                folder = found;
        }
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->toolTip(), u"Show in Finder"_s);
        folder->click();
    };

    RecordingFileManager fileManager;
    ASSERT_TRUE(bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &fileManager));
    // The workspace gets a connection of its own, so its request travels over the bus to the
    // served object as it would between two programs.
    Workspace served(bus.newClient());
    m_workspace = &served;
    open(group.id);
    reveal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, kWaitMs));
    // The file is named by its URL, so the spaces have to arrive encoded, as
    // report%20with%20spaces.txt at the end.
    EXPECT_EQ(fileManager.shown.front(), QStringList { QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) });

    // No file manager on the bus: the folder holding the file opens, through a stand-in.
    const QString tools = m_home.file(u"fake-bin"_s);
    ASSERT_TRUE(QDir().mkpath(tools));
    QFile opener(tools + u"/xdg-open"_s);
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // Adds the first argument and a newline to the file named by OPENED_LOG. The script's folder
    // goes to the front of PATH below, so it is found before a real xdg-open.
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >>\"$OPENED_LOG\"\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScopedEnvironment environment;
    environment.set("PATH", tools + u':' + qEnvironmentVariable("PATH"));
    environment.set("OPENED_LOG", m_home.file(u"opened.log"_s));
    PrivateSessionBus empty;
    VELMORA_REQUIRE_PRIVATE_BUS(empty);
    Workspace unserved(empty.newClient());
    m_workspace = &unserved;
    open(group.id);
    // The spy has to exist before the click, or a signal sent at once would be missed.
    QSignalSpy finished(&unserved, &Workspace::revealFinished);
    reveal();
    ASSERT_TRUE(finished.wait(kWaitMs));
    EXPECT_FALSE(finished.first().at(1).toBool());
    QFile log(m_home.file(u"opened.log"_s));
    // The script runs as a process of its own, so the signal can come before its output; wait
    // until the log has content.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.exists() && log.size() > 0; }, kWaitMs));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), m_home.path().toUtf8() + '\n');
}

TEST_F(JunkLightboxStandaloneViewTest, WithoutACompositorTheWindowIsThePanelItself)
{
    const QRect screen(0, 0, 1280, 1024);
    // With a compositor the window covers the whole screen. Without one it is 760 by 560 and
    // centred: (1280 - 760) / 2 = 260 from the left and (1024 - 560) / 2 = 232 from the top.
    EXPECT_EQ(JunkLightboxStandaloneView::windowFrame(screen, true), screen);
    EXPECT_EQ(JunkLightboxStandaloneView::windowFrame(screen, false), QRect(260, 232, 760, 560));
    const QList<JunkItem> items = three();
    open(items.at(0).id, false);
    EXPECT_TRUE(m_view->isFramed());
    ASSERT_NE(m_view->lightbox(), nullptr);
    EXPECT_TRUE(m_view->lightbox()->isFramed());
    EXPECT_EQ(m_view->lightbox()->panelRect(), m_view->lightbox()->rect()) << "no backdrop around it";
    EXPECT_TRUE(m_view->lightbox()->handleKeyDown(Qt::Key_Escape));
    EXPECT_EQ(m_closes, 1) << "Escape still closes";
}

} // namespace
