// The lightbox on a real store and a clock the test moves: stepping and its keys (also while
// another window has the focus), the header by kind, the time left, the tint, the drags and
// their floors, Copy and its close, the backdrop and the popovers.
#include <QApplication>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "../Junk/JunkStoreFixture.h"
#include "Junk/JunkAssistant.h"
#include "JunkWindow/Views/ColorPickerPopover.h"
#include "JunkCurtain/Views/JunkColorPalette.h"
#include "JunkWindow/Views/JunkLightbox.h"
#include "JunkWindow/Views/LifetimePopover.h"
#include "JunkWindow/Views/PillButton.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/AnchoredPopover.h"
#include "Support/LocalHttpServer.h"

using namespace Qt::StringLiterals;

namespace
{

// Runs a lightbox on a fixed list of scraps, with its actions recorded instead of carried out.
// makeLightbox() ties the callbacks to m_calls and the index binding to m_index, so a test clicks
// or sends keys and then reads those two or the box itself. As nothing is carried out, the list
// stays the same after Delete, and a box can still be used after it asked to close. Springs,
// popovers and network answers are waited for in real time, while the delays of Copy and Send run
// only when the test advances m_clock.
struct LightboxCalls {
    QList<QUuid> copied;
    QList<QUuid> deleted;
    QList<QUuid> edited;
    QList<std::pair<QUuid, std::optional<JunkColor>>> coloured;
    QList<std::pair<QUuid, JunkTTL>> lifetimes;
    int closes = 0;
};

class JunkLightboxTest : public JunkStoreFixture
{
protected:
    void SetUp() override
    {
        m_store = makeStore();
    }

    // Sets m_index to start and binds the box to it. Boxes made in one test share that index, so
    // making a second one also changes what the first one reads. An index outside the list is
    // passed on as it is, and without an assistant the box gets a null pointer. The callbacks
    // capture this, so a box must not outlive the fixture.
    std::unique_ptr<JunkLightbox> makeLightbox(QList<JunkItem> items, int start = 0, JunkAssistant *assistant = nullptr)
    {
        m_index = start;
        JunkLightbox::Actions actions;
        actions.onCopy = [this](const JunkItem &item) { m_calls.copied.append(item.id); };
        actions.onDelete = [this](const JunkItem &item) { m_calls.deleted.append(item.id); };
        actions.onEdit = [this](const JunkItem &item) { m_calls.edited.append(item.id); };
        actions.onSetColor = [this](const JunkItem &item, std::optional<JunkColor> colour) {
            m_calls.coloured.append({ item.id, colour });
        };
        actions.onSetLifetime = [this](const JunkItem &item, JunkTTL ttl) { m_calls.lifetimes.append({ item.id, ttl }); };
        actions.onClose = [this] { ++m_calls.closes; };
        JunkLightbox::IndexBinding binding { [this] { return m_index; }, [this](int i) { m_index = i; } };
        JunkLightbox::Services services { m_store.get(), assistant, m_clock.clock(), m_clock.scheduler() };
        auto box = std::make_unique<JunkLightbox>(
            std::move(items), std::move(binding), std::move(actions), std::move(services));
        // A fixed size makes positions predictable: a 760 by 560 panel centred in 1200 by 800
        // starts at (220, 120), so a click at (5, 5) falls outside it.
        box->resize(1200, 800);
        return box;
    }
    static QString text(const JunkLightbox &box, const QString &name)
    {
        for (const QLabel *label : box.findChildren<QLabel *>(name)) {
            // isVisibleTo() tells whether the label would be visible if the box were, so this also
            // works for a box that was never shown. Labels under a hidden parent are skipped.
            if (label->isVisibleTo(&box))
                return label->text();
        }
        return u"<none>"_s;
    }
    static QToolButton *button(const JunkLightbox &box, const QString &name)
    {
        for (QToolButton *found : box.findChildren<QToolButton *>(name)) {
            if (found->isVisibleTo(&box))
                return found;
        }
        return nullptr;
    }
    static void sendKey(QWidget *to, Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent() delivers the key to the given widget at once, focus or not, after the
        // application's event filters have seen it.
        QApplication::sendEvent(to, &press);
    }

    std::unique_ptr<JunkStore> m_store;
    LightboxCalls m_calls;
    int m_index = 0;
};

TEST_F(JunkLightboxTest, StepsWrapThroughKeysThatOtherWindowsNeverSee)
{
    const QList<JunkItem> items { textScrap(u"one"_s), textScrap(u"two"_s, 10), textScrap(u"three"_s, 20) };
    auto box = makeLightbox(items);
    // Another window of ours with a text field that would take the arrows.
    QLineEdit elsewhere;
    elsewhere.setText(u"typed"_s);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    EXPECT_FALSE(box->watchesKeys());
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    EXPECT_TRUE(box->watchesKeys());
    EXPECT_EQ(text(*box, u"positionText"_s), u"1 of 3"_s);

    elsewhere.activateWindow();
    elsewhere.setFocus();
    // Left would take this cursor from 2 to 1, so finding it still at 2 shows that the key was
    // taken before the field got it.
    elsewhere.setCursorPosition(2);
    sendKey(&elsewhere, Qt::Key_Left);
    EXPECT_EQ(m_index, 2) << "the first steps to the last";
    EXPECT_EQ(box->current()->plainText, u"three"_s);
    EXPECT_EQ(text(*box, u"positionText"_s), u"3 of 3"_s);
    EXPECT_EQ(elsewhere.cursorPosition(), 2) << "the arrow went no further";
    sendKey(&elsewhere, Qt::Key_Right);
    EXPECT_EQ(m_index, 0) << "the last steps to the first";
    box->findChild<QToolButton *>(u"nextButton"_s)->click();
    EXPECT_EQ(m_index, 1);
    box->findChild<QToolButton *>(u"previousButton"_s)->click();
    EXPECT_EQ(m_index, 0);
    // Every other key passes.
    sendKey(&elsewhere, Qt::Key_End);
    EXPECT_EQ(elsewhere.cursorPosition(), 5);
    EXPECT_EQ(m_calls.closes, 0);
    sendKey(&elsewhere, Qt::Key_Escape);
    EXPECT_EQ(m_calls.closes, 1);

    box->hide();
    EXPECT_FALSE(box->watchesKeys());
    // With the box hidden, Home takes the cursor to 0 and Right takes it to 1, while the
    // lightbox's index stays at 0.
    sendKey(&elsewhere, Qt::Key_Home);
    sendKey(&elsewhere, Qt::Key_Right);
    EXPECT_EQ(elsewhere.cursorPosition(), 1) << "off screen, the lightbox takes no key";
    EXPECT_EQ(m_index, 0);
}

TEST_F(JunkLightboxTest, OneScrapHasNoStepButtonsAndItsArrowsAreSwallowed)
{
    auto box = makeLightbox({ textScrap(u"alone"_s) });
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    EXPECT_TRUE(box->findChild<QToolButton *>(u"previousButton"_s)->isHidden());
    EXPECT_TRUE(box->findChild<QToolButton *>(u"nextButton"_s)->isHidden());
    // True means that the key is used up, even though a single scrap leaves nowhere to step to;
    // otherwise the arrow would go on to whatever has the focus. False for A lets that key pass.
    EXPECT_TRUE(box->handleKeyDown(Qt::Key_Left));
    EXPECT_TRUE(box->handleKeyDown(Qt::Key_Right));
    EXPECT_FALSE(box->handleKeyDown(Qt::Key_A));
    EXPECT_EQ(m_index, 0);
    EXPECT_EQ(text(*box, u"positionText"_s), u"1 of 1"_s);
}

TEST_F(JunkLightboxTest, AnIndexOutsideTheListShowsTheBackdropOnlyAndItsClickCloses)
{
    // Index 5 in a list of one is allowed: current() is empty and no header is built. The click in
    // the middle, where the panel would be, then counts as one on the backdrop.
    auto box = makeLightbox({ textScrap(u"a"_s) }, 5);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    EXPECT_FALSE(box->current());
    EXPECT_TRUE(box->panel()->isHidden());
    EXPECT_EQ(box->findChild<QWidget *>(u"lightboxHeader"_s), nullptr);
    QTest::mouseClick(box.get(), Qt::LeftButton, {}, QPoint(600, 400));
    EXPECT_EQ(m_calls.closes, 1);
    EXPECT_TRUE(box->handleKeyDown(Qt::Key_Escape));
    EXPECT_EQ(m_calls.closes, 2);

    // With a scrap, a click on the panel is no click on the backdrop.
    auto shown = makeLightbox({ textScrap(u"b"_s) });
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    QTest::mouseClick(shown.get(), Qt::LeftButton, {}, shown->panelRect().center());
    EXPECT_EQ(m_calls.closes, 2);
    QTest::mouseClick(shown.get(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(m_calls.closes, 3);
}

TEST_F(JunkLightboxTest, TimeLeftTexts)
{
    // The largest unit that fits is shown, rounded down: 3599 s is 59 full minutes, 3600 s the
    // first hour, and 86399 s still 23 hours. Less than a minute and a time already past give the
    // same text.
    const struct {
        qint64 seconds;
        QString shown;
    } rows[] = {
        { 59, u"<1m"_s }, { 60, u"1m"_s }, { 3599, u"59m"_s }, { 3600, u"1h"_s }, { 86399, u"23h"_s },
        { 86400, u"1d"_s }, { -30, u"<1m"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.seconds);
        JunkItem item = textScrap(u"t"_s);
        item.expiresAt = m_clock.now.addSecs(row.seconds);
        auto box = makeLightbox({ item });
        EXPECT_EQ(text(*box, u"timeLeft"_s), row.shown);
    }
}

TEST_F(JunkLightboxTest, TheTintAndBorderFollowTheLabel)
{
    JunkItem plain = textScrap(u"plain"_s);
    JunkItem red = textScrap(u"red"_s);
    red.color = JunkColor::Red;
    auto box = makeLightbox({ plain, red });
    EXPECT_EQ(box->tint().alpha(), 0);
    EXPECT_EQ(box->borderWidth(), 0);
    EXPECT_EQ(box->findChild<QToolButton *>(u"colourButton"_s)->property("symbol").toString(), u"circle.dashed"_s);
    box->step(1);
    // The label's palette colour is used at two strengths, 10 percent for the tint and 55 percent
    // for the border; a scrap without a label has neither.
    QColor tint = JunkColorPalette::color(JunkColor::Red);
    tint.setAlphaF(0.10);
    EXPECT_EQ(box->tint(), tint);
    QColor border = JunkColorPalette::color(JunkColor::Red);
    border.setAlphaF(0.55);
    EXPECT_EQ(box->borderColour(), border);
    EXPECT_EQ(box->borderWidth(), 2);
    EXPECT_EQ(button(*box, u"colourButton"_s)->property("symbol").toString(), u"circle.fill"_s);
}

TEST_F(JunkLightboxTest, HeaderButtonsByKind)
{
    // No kind is set here, unlike the scraps below: what brings up the open-link button is the
    // address in the text.
    JunkItem link = textScrap(u"https://example.org/page"_s);
    JunkItem note = textScrap(u"a note"_s);
    note.kind = JunkKind::RichText;
    JunkItem image = textScrap(u"picture"_s);
    image.kind = JunkKind::Image;
    JunkItem file = textScrap(u"file"_s);
    file.kind = JunkKind::FileRef;
    file.fileRefPath = u"/tmp/x.txt"_s;
    JunkItem group = textScrap(u"files"_s);
    group.kind = JunkKind::FileGroup;
    group.files = QList<JunkFile> { { u"/tmp/a"_s, u"a"_s } };
    // Edit goes with text, notes and pictures but not with files. Open goes with a single file
    // reference only, so a file group has neither button.
    const struct {
        const char *name;
        JunkItem item;
        bool edit, open, openLink;
    } rows[] = {
        { "text", textScrap(u"words"_s), true, false, false },
        { "link", link, true, false, true },
        { "note", note, true, false, false },
        { "image", image, true, false, false },
        { "file", file, false, true, false },
        { "group", group, false, false, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto box = makeLightbox({ row.item });
        EXPECT_EQ(button(*box, u"editButton"_s) != nullptr, row.edit);
        EXPECT_EQ(button(*box, u"openButton"_s) != nullptr, row.open);
        EXPECT_EQ(button(*box, u"openLinkButton"_s) != nullptr, row.openLink);
        EXPECT_NE(button(*box, u"copyButton"_s), nullptr);
        EXPECT_NE(button(*box, u"deleteButton"_s), nullptr);
        EXPECT_NE(button(*box, u"closeButton"_s), nullptr);
        // Penwick does not answer here.
        EXPECT_EQ(button(*box, u"sendButton"_s), nullptr);
        EXPECT_TRUE(text(*box, u"addedText"_s).startsWith(u"· Added "_s));
    }
    auto box = makeLightbox({ note });
    button(*box, u"editButton"_s)->click();
    button(*box, u"deleteButton"_s)->click();
    EXPECT_EQ(m_calls.edited, QList<QUuid> { note.id });
    EXPECT_EQ(m_calls.deleted, QList<QUuid> { note.id });
}

TEST_F(JunkLightboxTest, CopyShowsItsFeedbackThenClosesAfterSixTenths)
{
    auto box = makeLightbox({ textScrap(u"one"_s), textScrap(u"two"_s, 5) });
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const QUuid first = box->current()->id;
    button(*box, u"copyButton"_s)->click();
    EXPECT_EQ(m_calls.copied, QList<QUuid> { first });
    EXPECT_TRUE(box->justCopied());
    QToolButton *copy = button(*box, u"copyButton"_s);
    EXPECT_EQ(copy->text(), u"Copied!"_s);
    EXPECT_EQ(copy->property("symbol").toString(), u"checkmark.circle.fill"_s);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_TRUE(box->findChild<QWidget *>(u"copiedToast"_s)->isVisible());
    // scale() is the target and changes at once, while shownScale() springs towards it in real
    // time. The test clock stands still during that wait, so the close cannot fire yet.
    EXPECT_EQ(box->scale(), 1.02);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->shownScale() == 1.02; }, 5000)) << "it springs to its size";
    // Stepping meanwhile does not stop the close.
    box->step(1);
    // At 599 ms nothing closes; the next millisecond closes the box and ends the feedback
    // together. The close belongs to the copy and not to the shown scrap, so the step from index 0
    // to 1 does not cancel it.
    m_clock.advance(std::chrono::milliseconds(599));
    EXPECT_EQ(m_calls.closes, 0);
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(m_calls.closes, 1);
    EXPECT_FALSE(box->justCopied());
    EXPECT_FALSE(box->findChild<QWidget *>(u"copiedToast"_s)->isVisible());
    EXPECT_EQ(box->scale(), 1.0);
}

TEST_F(JunkLightboxTest, SendShowsSentForOnePointFourSecondsOnlyWhenPenwickTookIt)
{
    LocalHttpServer penwick;
    ASSERT_TRUE(penwick.isListening());
    // The ping, then a refused send, then an accepted one.
    penwick.setFallback(LocalHttpServer::Answer { 200 });
    // The settings are written before the assistant is made and refreshed, so that its ping goes
    // to the local server, where the fallback answers 200.
    ASSERT_TRUE(UserDefaults::shared().setValue(
        QString::fromLatin1(JunkAssistant::kEndpointKey), penwick.url(u"/api/notes"_s).toString()));
    ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromLatin1(JunkAssistant::kEnabledKey), true));
    JunkAssistant::Options options;
    options.clock = [this] { return m_clock.now; };
    JunkAssistant assistant(options);
    assistant.refresh(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return assistant.available(); }, 30000));

    JunkItem empty = textScrap(u"  "_s);
    empty.plainText.clear();
    auto none = makeLightbox({ empty }, 0, &assistant);
    EXPECT_EQ(button(*none, u"sendButton"_s), nullptr) << "no text to send";

    auto box = makeLightbox({ textScrap(u"send me"_s) }, 0, &assistant);
    // Counted and queued only once the assistant is available; otherwise the ping could use up the
    // 500. The queued answer serves one request, and the next send gets the fallback's 200 again.
    const qsizetype before = penwick.requestCount();
    LocalHttpServer::Answer refused;
    refused.status = 500;
    penwick.enqueue(refused);
    auto *send = button(*box, u"sendButton"_s);
    ASSERT_NE(send, nullptr);
    send->click();
    // The arrival of the request says nothing about its answer. Without the second wait,
    // justSent() could be false simply because no reply had been handled yet.
    ASSERT_TRUE(penwick.waitForRequests(before + 1, 30000));
    // The send's watcher goes once the answer is handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->findChildren<QFutureWatcher<bool> *>().isEmpty(); }, 30000));
    EXPECT_FALSE(box->justSent()) << "a failure shows nothing";
    EXPECT_TRUE(send->isEnabled());
    send->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->justSent(); }, 30000));
    EXPECT_EQ(button(*box, u"sendButton"_s)->text(), u"Sent!"_s);
    EXPECT_FALSE(button(*box, u"sendButton"_s)->isEnabled());
    m_clock.advance(std::chrono::milliseconds(1399));
    EXPECT_TRUE(box->justSent());
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(box->justSent());
    EXPECT_EQ(button(*box, u"sendButton"_s)->text(), u"Send to Penwick"_s);
}

TEST_F(JunkLightboxTest, MovingAndResizingKeepTheirStateAndFloors)
{
    auto box = makeLightbox({ textScrap(u"one"_s), textScrap(u"two"_s, 5) });
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    EXPECT_EQ(box->panelSize(), QSize(760, 560));
    const QRect centred = box->panelRect();
    EXPECT_EQ(centred.center(), box->rect().center());

    // A real drag on the header: short of ten points nothing moves.
    QWidget *header = box->findChild<QWidget *>(u"lightboxHeader"_s);
    const QPoint grip = header->rect().center() - QPoint(100, 0);
    QTest::mousePress(header, Qt::LeftButton, {}, grip);
    // The offset (6, 6) is about 8.5 points long and so below the threshold of ten. The event is
    // built by hand to carry the held left button along with the local and global positions.
    QMouseEvent shortMove(QEvent::MouseMove, QPointF(grip + QPoint(6, 6)), header->mapToGlobal(QPointF(grip + QPoint(6, 6))),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header, &shortMove);
    EXPECT_EQ(box->dragOffset(), QPoint());
    QMouseEvent far(QEvent::MouseMove, QPointF(grip + QPoint(60, 40)), header->mapToGlobal(QPointF(grip + QPoint(60, 40))),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header, &far);
    QTest::mouseRelease(header, Qt::LeftButton, {}, grip + QPoint(60, 40));
    // The whole way from the press counts, not just the part beyond the threshold, so nothing is
    // taken off (60, 40).
    EXPECT_EQ(box->dragOffset(), QPoint(60, 40));
    EXPECT_EQ(box->panelRect(), centred.translated(60, 40));
    // The next drag goes on from there.
    box->moveDragged({ -10, 5 });
    box->moveEnded();
    EXPECT_EQ(box->dragOffset(), QPoint(50, 45));

    // Width 760 - 2000 is held at 440, while height grows to 560 + 100 = 660. The next drag starts
    // from there: 660 - 2000 is held at 320. The last one adds 300 to 440. resizeEnded() is what
    // makes the size reached the start of the next drag.
    box->resizeDragged({ -2000, 100 });
    EXPECT_EQ(box->panelSize(), QSize(440, 660));
    box->resizeEnded();
    box->resizeDragged({ 0, -2000 });
    EXPECT_EQ(box->panelSize(), QSize(440, 320));
    box->resizeEnded();
    box->resizeDragged({ 300, 0 });
    EXPECT_EQ(box->panelSize(), QSize(740, 320)) << "from the last size, not the first";
    box->resizeEnded();

    // Stepping keeps size and place.
    box->step(1);
    EXPECT_EQ(box->panelSize(), QSize(740, 320));
    EXPECT_EQ(box->dragOffset(), QPoint(50, 45));
}

TEST_F(JunkLightboxTest, ThePopoversReportTheirChoiceForTheShownScrapAndClose)
{
    JunkItem item = textScrap(u"label me"_s);
    auto box = makeLightbox({ item });
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    button(*box, u"colourButton"_s)->click();
    ASSERT_TRUE(box->showColors());
    auto *picker = qobject_cast<ColorPickerPopover *>(box->colourPopover()->content());
    ASSERT_NE(picker, nullptr);
    picker->buttons().at(3)->click();
    ASSERT_EQ(m_calls.coloured.size(), 1);
    EXPECT_EQ(m_calls.coloured.front(), std::pair(item.id, std::optional(JunkColor::Yellow)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box->showColors(); }, 5000));

    button(*box, u"lifetimeButton"_s)->click();
    ASSERT_TRUE(box->showLifetime());
    auto *lifetimes = qobject_cast<LifetimePopover *>(box->lifetimePopover()->content());
    ASSERT_NE(lifetimes, nullptr);
    lifetimes->lifetimePill(JunkTTL::h3)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_calls.lifetimes.size() == 1; }, 5000));
    // The outer brackets are needed: without them the comma between the template arguments would
    // split the macro's arguments.
    EXPECT_EQ(m_calls.lifetimes.front(), (std::pair<QUuid, JunkTTL>(item.id, JunkTTL::h3)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box->showLifetime(); }, 5000));
}

} // namespace
