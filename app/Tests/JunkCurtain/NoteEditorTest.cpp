/*
 * Drives the note editor card as a user would, inside a real window, and checks the result in
 * three places: the editor's document, the item store and the clipboard. A test opens the card on
 * a stored item or on nothing, sends keys and clicks to its widgets, and waits for the close
 * callback, which records whether the card closed as saved. The store is read through settled().
 * Because showing, saving and popovers finish through the event loop, most steps wait on a
 * condition before checking it. The window, the card pointer and the list of close results are
 * shared by the helpers and are replaced or appended to while a test runs.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QVBoxLayout>

#include "EditorFixture.h"
#include "Foundation/Base64.h"
#include "JunkCurtain/Views/JunkEditorView.h"
#include "JunkCurtain/Views/RichTextDocument.h"
#include "JunkCurtain/Views/RichTextEditor.h"
#include "JunkCurtain/Views/ToolbarIconButton.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/RichTextHost.h"
#include "Support/WidgetChecks.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;

namespace
{

// The fragments of the body in order, with their formats.
std::vector<QTextFragment> fragmentsOf(const QTextDocument &document)
{
    // Text of one format within a block comes back as one fragment, so the number of fragments
    // tells how many format runs the body has. An empty block adds nothing, which is why tests
    // that care about lines check blockCount() as well.
    std::vector<QTextFragment> fragments;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            fragments.push_back(it.fragment());
    }
    return fragments;
}

// GoogleTest builds a fresh fixture object for each test, so m_closed starts empty there, but
// inside one test open() may run several times. body(), type() and saveButton() go through m_note
// and therefore need an open() that succeeded.
class NoteEditorTest : public EditorFixture
{
protected:
    // The editor in a plain window, shown, its coordinator arrived.
    void open(const std::optional<JunkItem> &item)
    {
        // A second call destroys the previous window together with the card inside it, so widget
        // pointers and document references taken before it must not be used afterwards. m_closed
        // is left as it was; a test that saves once per round clears it itself.
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        // The white margin of 20 pixels is what the tint test includes around the card in its
        // screenshot.
        layout->setContentsMargins(20, 20, 20, 20);
        m_window->setAutoFillBackground(true);
        QPalette backdrop = m_window->palette();
        backdrop.setColor(QPalette::Window, Qt::white);
        m_window->setPalette(backdrop);
        // The callback only records the result and does not remove the card, so a test can go on
        // typing after a close. The window is the parent and owns the card, which is why m_note is
        // a plain pointer.
        m_note = new JunkEditorView(
            item, [this](bool saved) { m_closed.push_back(saved); }, *m_store, *m_watcher, m_window.get());
        layout->addWidget(m_note);
        m_window->show();
        // A failed ASSERT returns from this helper only, not from the test, so callers wrap open()
        // in ASSERT_NO_FATAL_FAILURE to stop there too.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // The coordinator is not there as soon as the card is built, so its arrival is awaited
        // before any test touches the card.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_note->coordinator() != nullptr; }, kWaitMs));
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_note->editor()->setFocus();
    }
    QTextDocument &body() const
    {
        // This is the live document and not a copy: a cursor made on it edits what the card will
        // save.
        return *m_note->document()->textStorage();
    }
    QPushButton *saveButton() const
    {
        return WidgetChecks::child<QPushButton>(*m_note, u"save"_s);
    }
    void type(const QString &text)
    {
        QTest::keyClicks(m_note->editor(), text);
    }
    // A picture file in the test's home.
    QString pictureFile(int width, int height)
    {
        // The name comes from the size, for example picture-30x20.png, so asking twice for the
        // same size writes the same file again.
        const QString path = m_home.file(u"picture-%1x%2.png"_s.arg(width).arg(height));
        EXPECT_TRUE(RichTextHost::picture(width, height, QColor(40, 120, 200)).save(path));
        return path;
    }
    // Saves through the button and gives the note it added.
    std::optional<JunkItem> saveNote()
    {
        // The count is taken before the click so that the result can be held to exactly one added
        // item.
        const qsizetype before = settled().size();
        saveButton()->click();
        // m_closed must be empty on entry, otherwise the wait ends at once on an older result. A
        // timeout, or any change in the count other than plus one, gives nullopt, which callers
        // must check before using the note.
        if (!QTest::qWaitFor([&] { return !m_closed.empty(); }, kWaitMs) || settled().size() != before + 1)
            return std::nullopt;
        // The newest item stands first in the store's list, so this is the added note even when
        // others were there before.
        return settled().first();
    }

    std::unique_ptr<QWidget> m_window;
    JunkEditorView *m_note = nullptr;
    // One entry for each time the card closed, in order: true when a note was saved, false when
    // not.
    std::vector<bool> m_closed;
};

// For a new note the lifetime comes from the stored preference, with one day when that is unset or
// unknown. For an opened item the preference is ignored and the preset nearest to the item's own
// lifetime is chosen.
TEST_F(NoteEditorTest, InitialLifetimeTitlesAndSaveTexts)
{
    struct Case {
        const char *name;
        std::optional<QString> stored;
        std::optional<double> openedSeconds;
        JunkTTL expected;
    };
    // In the fourth case 5000 seconds lies 1400 above one hour, the nearest preset, although two
    // weeks is stored. In the last case 2250 lies 450 above 30 minutes and equally far below 2700,
    // and the shorter of the two wins.
    const Case cases[] = {
        { "new, key unset", std::nullopt, std::nullopt, JunkTTL::d1 },
        { "new, key names nothing", u"fortnight"_s, std::nullopt, JunkTTL::d1 },
        { "new, two weeks", u"w2"_s, std::nullopt, JunkTTL::w2 },
        { "opened, nearest preset", u"w2"_s, 5000.0, JunkTTL::h1 },
        { "opened, a tie keeps the shorter", std::nullopt, 2250.0, JunkTTL::m30 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The preference outlives a round, so each round either writes or removes it; without the
        // removal the last case would still see the value of the one before.
        if (c.stored)
            ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromLatin1(JunkTTL::kDefaultKey), *c.stored));
        else
            UserDefaults::shared().remove(QString::fromLatin1(JunkTTL::kDefaultKey));
        std::optional<JunkItem> item;
        if (c.openedSeconds) {
            item = textScrap(u"old"_s);
            item->ttlSeconds = *c.openedSeconds;
        }
        ASSERT_NO_FATAL_FAILURE(open(item));
        EXPECT_EQ(m_note->lifetime(), c.expected);
        auto *picker = WidgetChecks::child<QComboBox>(*m_note, u"lifetime"_s);
        // Twenty-three presets, so the last valid index is 22, which is checked below along with
        // the first.
        ASSERT_EQ(picker->count(), 23);
        EXPECT_EQ(picker->itemText(0), u"5 min"_s);
        EXPECT_EQ(picker->itemText(22), u"6 months"_s);
        EXPECT_EQ(picker->currentText(), c.expected.label());
        EXPECT_EQ(WidgetChecks::child<QLabel>(*m_note, u"title"_s)->text(), item ? u"Edit note"_s : u"New note"_s);
        EXPECT_EQ(saveButton()->text(), item ? u"Save a copy"_s : u"Add to Junk"_s);
    }
}

// The copy takes over the text, colour and pinned state, but gets its own id, creation time and
// expiry. The end date of the pin is dropped, so the copy is pinned without a limit.
TEST_F(NoteEditorTest, SavingAnEditedScrapAddsACopyAndLeavesItUntouched)
{
    JunkItem opened = textScrap(u"Shopping list"_s);
    // Not a preset: the card settles on the nearest one, and the saved copy must carry that value,
    // 3600, instead of 5000.
    opened.ttlSeconds = 5000;
    opened.pinned = true;
    opened.pinnedUntil = m_clock.now.addDays(1);
    opened.color = JunkColor::Red;
    m_store->add(opened);
    ASSERT_NO_FATAL_FAILURE(open(opened));
    EXPECT_EQ(body().toPlainText(), u"Shopping list"_s);
    // The caret is moved behind the existing text first, since typed keys go in wherever the caret
    // stands.
    QTextCursor end(&body());
    end.movePosition(QTextCursor::End);
    m_note->editor()->setTextCursor(end);
    type(u": milk"_s);
    // One second of slack on either side keeps the comparison valid should the stored time be
    // coarser than the clock read here.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const std::optional<JunkItem> note = saveNote();
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    ASSERT_TRUE(note);
    EXPECT_EQ(m_closed, std::vector<bool> { true });
    EXPECT_NE(note->id, opened.id);
    EXPECT_EQ(note->kind, JunkKind::RichText);
    EXPECT_EQ(note->source, JunkSource::Manual);
    EXPECT_EQ(note->plainText, u"Shopping list: milk"_s);
    EXPECT_TRUE(note->pinned);
    EXPECT_EQ(note->pinnedUntil, std::nullopt);
    EXPECT_EQ(note->color, JunkColor::Red);
    EXPECT_EQ(note->origin, std::nullopt);
    EXPECT_EQ(note->ttlSeconds, 3600);
    EXPECT_GE(note->createdAt, before);
    EXPECT_LE(note->createdAt, after);
    // Expiry counts from the creation of the copy, not from that of the opened item.
    EXPECT_EQ(note->expiresAt, note->createdAt.addSecs(3600));
    ASSERT_TRUE(note->richHTML);
    EXPECT_TRUE(note->richHTML->contains(u"milk"_s));
    ASSERT_TRUE(note->richRTFDBase64);
    // The stored rich text is decoded and loaded into a separate document, which shows that it can
    // be read back and not merely that something was stored.
    const std::optional<QByteArray> rtfd = Base64::decodeStrict(note->richRTFDBase64->toUtf8());
    ASSERT_TRUE(rtfd);
    RichTextDocument reread;
    reread.loadRTFD(*rtfd);
    EXPECT_EQ(reread.textStorage()->toPlainText(), u"Shopping list: milk"_s);
    const QList<JunkItem> items = settled();
    ASSERT_EQ(items.size(), 2);
    // The whole item is compared, so a changed pin, lifetime or colour on the original would fail
    // here.
    EXPECT_TRUE(items.contains(opened));

    // The clipboard offers the rich copy, and the running watcher did not take it.
    EXPECT_TRUE(XClipboard::targets().contains(u"text/html"_s));
    EXPECT_EQ(XClipboard::paste(), std::optional<QByteArray>("Shopping list: milk"));
    // The count below means something only once the watcher has dealt with the clipboard change;
    // checked earlier, it would pass before a wrong capture had time to arrive.
    ASSERT_TRUE(watcherCaughtUp());
    EXPECT_EQ(settled().size(), 2);
}

// In the document a picture is a single object replacement character. The plain text puts a space
// in its place and is then trimmed at both ends.
TEST_F(NoteEditorTest, PicturesBecomeSpacesInThePlainText)
{
    struct Case {
        const char *name;
        QString before;
        QString after;
        QString expected;
    };
    // In the second case the space before, the one for the picture and the one after give three in
    // a row, which are not collapsed. In the last case nothing but the picture's space is left, so
    // a fixed text stands in for it.
    const Case cases[] = {
        { "between two words", u"one"_s, u"two"_s, u"one two"_s },
        { "spaces beside it stay", u"one "_s, u" two"_s, u"one   two"_s },
        { "ends are trimmed", u"  "_s, u"word  "_s, u"word"_s },
        { "only a picture", QString(), QString(), QString::fromLatin1(JunkEditorView::kImageOnlyText) },
    };
    const QString picture = pictureFile(30, 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // saveNote() waits for m_closed to become non-empty, so the result of the round before has
        // to go.
        m_closed.clear();
        ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
        type(c.before);
        ASSERT_TRUE(m_note->insertImageFile(picture));
        type(c.after);
        EXPECT_TRUE(saveButton()->isEnabled());
        const std::optional<JunkItem> note = saveNote();
        ASSERT_TRUE(note);
        EXPECT_EQ(note->plainText, c.expected);
        // The clipboard is held to cleanedText() of the raw body and not to the stored text, as
        // the two need not agree when the body is only a picture.
        EXPECT_EQ(Pasteboard::string(), JunkEditorView::cleanedText(c.before + QChar::ObjectReplacementCharacter + c.after));
        EXPECT_TRUE(Pasteboard::types().contains(u"text/html"_s));
    }
}

// Spaces alone do not count as content, while a picture alone does, as the test before this one
// shows.
TEST_F(NoteEditorTest, ABlankBodyCannotBeSaved)
{
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    EXPECT_FALSE(saveButton()->isEnabled());
    // An empty body at save time adds nothing and closes unsaved.
    m_note->save();
    // save() was called directly, past the disabled button, so this is the card's own check for an
    // empty body.
    EXPECT_EQ(m_closed, std::vector<bool> { false });
    type(u"   "_s);
    EXPECT_EQ(body().toPlainText(), u"   "_s);
    EXPECT_FALSE(saveButton()->isEnabled());
    // A disabled button ignores the key, so the list of results must still hold the single entry
    // from before.
    QTest::keyClick(saveButton(), Qt::Key_Return);
    EXPECT_EQ(m_closed, std::vector<bool> { false });
    EXPECT_TRUE(settled().isEmpty());
    type(u"x"_s);
    EXPECT_TRUE(saveButton()->isEnabled());
    // Escape closes without saving even though the body now has text that could be saved.
    QTest::keyClick(m_note->editor(), Qt::Key_Escape);
    EXPECT_EQ(m_closed, (std::vector<bool> { false, false }));
    EXPECT_TRUE(settled().isEmpty());
}

// A note saved onto a full disk would be gone at the next start: the card stays open saying
// so, the note is not listed, and once there is room again the same Save adds it.
TEST_F(NoteEditorTest, ANoteThatCannotReachAFullDiskSaysSoInTheCard)
{
    DriveFixture disk({ .mountPath = stateDir(), .sizeMiB = 8 });
    VELMORA_REQUIRE_DRIVE(disk);
    const QString fill = stateDir() + u"/fill"_s;
    {
        QFile filler(fill);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        // Large blocks fill most of the disk quickly, then 4 KiB blocks use up the remainder that
        // was too small for a 64 KiB one. The flush matters: QFile buffers writes, so a full disk
        // may show only when the buffer is pushed out.
        for (const qsizetype size : { qsizetype(1) << 16, qsizetype(1) << 12 }) {
            const QByteArray block(size, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {}
        }
    }
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    type(u"long "_s);
    QTextCursor end(&body());
    end.movePosition(QTextCursor::End);
    // Inserted through a cursor in one edit instead of 20000 key events. With the five typed
    // characters the note has 20005 bytes, well above the 4 KiB block that no longer fitted.
    end.insertText(QString(20000, u'n'));
    const QString text = u"long "_s + QString(20000, u'n');
    saveButton()->click();
    // Looked up anew on each call because the label may not exist until a save has failed; until
    // then this gives null, which the wait below allows for.
    const auto error = [&] {
        return m_note->findChild<QLabel *>(u"saveError"_s);
    };
    // The wait ends on either outcome, so a card that closes by mistake fails on the next check
    // and not by running out of time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_closed.empty() || (error() && error()->isVisible()); }, kWaitMs));
    EXPECT_TRUE(m_closed.empty()) << "the card closed as if the note were saved";
    ASSERT_TRUE(error());
    EXPECT_TRUE(error()->isVisible());
    EXPECT_TRUE(error()->text().startsWith(u"Couldn't save the note"_s)) << error()->text().toStdString();
    EXPECT_TRUE(settled().isEmpty()) << "a note the disk does not hold is listed";
    EXPECT_EQ(body().toPlainText(), text) << "the note was not kept for another try";

    ASSERT_TRUE(QFile::remove(fill));
    // click() does nothing on a disabled button, so the second try waits until Save can be pressed
    // again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saveButton()->isEnabled(); }, kWaitMs));
    saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_closed.empty(); }, kWaitMs));
    EXPECT_EQ(m_closed, std::vector<bool> { true });
    EXPECT_FALSE(error()->isVisible());
    ASSERT_EQ(settled().size(), 1);
    EXPECT_EQ(settled().first().plainText, text);
    // Reading the file itself shows that the note reached the disk and is not just held in memory.
    EXPECT_TRUE(FileChecks::contentOf(storeFile()).contains(text.toUtf8()));
}

// The Return key depends on the focus: in the body it starts a new block, on the card's buttons it
// saves.
TEST_F(NoteEditorTest, ReturnStartsALineInTheBodyAndSavesFromTheButtons)
{
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    type(u"first"_s);
    QTest::keyClick(m_note->editor(), Qt::Key_Return);
    type(u"second"_s);
    EXPECT_EQ(body().blockCount(), 2);
    EXPECT_TRUE(m_closed.empty());
    auto *cancel = WidgetChecks::child<QPushButton>(*m_note, u"cancel"_s);
    cancel->setFocus();
    // Return saves even while Cancel has the focus; it does not press the focused button, hence
    // the expected true.
    QTest::keyClick(cancel, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_closed.empty(); }, kWaitMs));
    EXPECT_EQ(m_closed, std::vector<bool> { true });
    ASSERT_EQ(settled().size(), 1);
    // The two blocks of the body are joined by a newline in the plain text.
    EXPECT_EQ(settled().first().plainText, u"first\nsecond"_s);
}

TEST_F(NoteEditorTest, LinksGetTheirSchemeAndText)
{
    struct Case {
        const char *name;
        QString address;
        QString text;
        QString href;
        QString shown;
    };
    const Case cases[] = {
        { "no scheme", u"example.com/a"_s, u"Example"_s, u"https://example.com/a"_s, u"Example"_s },
        { "mixed-case scheme", u"HtTpS://example.org"_s, QString(), u"https://example.org"_s, u"HtTpS://example.org"_s },
        { "http without a scheme", u"httpbin.org"_s, u"bin"_s, u"httpbin.org"_s, u"bin"_s },
        { "control characters in the text", u"example.net"_s, u"two\nlines\u2029<b>x</b>"_s, u"https://example.net"_s,
            u"two lines <b>x</b>"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
        WidgetChecks::child<ToolbarIconButton>(*m_note, u"link"_s)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_note->isLinkPopoverShown(); }, kWaitMs));
        // The popover is a popup window of its own, so its fields are looked up in the active
        // popup and not in the card.
        QWidget *popover = QApplication::activePopupWidget();
        ASSERT_NE(popover, nullptr);
        auto *insert = WidgetChecks::child<QPushButton>(*popover, u"linkInsert"_s);
        EXPECT_FALSE(insert->isEnabled());
        WidgetChecks::child<QLineEdit>(*popover, u"linkAddress"_s)->setText(c.address);
        WidgetChecks::child<QLineEdit>(*popover, u"linkText"_s)->setText(c.text);
        // The address alone is enough to enable the button, as the case with an empty text shows.
        EXPECT_TRUE(insert->isEnabled());
        insert->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_note->isLinkPopoverShown(); }, kWaitMs));
        EXPECT_EQ(m_note->linkAddress(), QString());
        EXPECT_EQ(m_note->linkText(), QString());
        const std::vector<QTextFragment> fragments = fragmentsOf(body());
        // A single fragment means that the link brings no unformatted text before or after it.
        ASSERT_EQ(fragments.size(), 1u);
        EXPECT_EQ(fragments[0].text(), c.shown);
        EXPECT_EQ(fragments[0].charFormat().anchorHref(), c.href);
        // A paragraph separator that got through would have split the body into two blocks.
        EXPECT_EQ(body().blockCount(), 1);
    }
}

// Cancel keeps the draft for the next opening, whereas Insert clears it even when the address is
// refused and nothing reaches the body.
TEST_F(NoteEditorTest, LinkPopoverCancelKeepsTheFieldsAndABadAddressInsertsNothing)
{
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    WidgetChecks::child<ToolbarIconButton>(*m_note, u"link"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_note->isLinkPopoverShown(); }, kWaitMs));
    QWidget *popover = QApplication::activePopupWidget();
    ASSERT_NE(popover, nullptr);
    WidgetChecks::child<QLineEdit>(*popover, u"linkAddress"_s)->setText(u"exa mple\tcom"_s);
    WidgetChecks::child<QPushButton>(*popover, u"linkCancel"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_note->isLinkPopoverShown(); }, kWaitMs));
    EXPECT_EQ(m_note->linkAddress(), u"exa mple\tcom"_s);
    WidgetChecks::child<ToolbarIconButton>(*m_note, u"link"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_note->isLinkPopoverShown(); }, kWaitMs));
    // The popup is fetched again after reopening, since the pointer from the first opening may no
    // longer be valid.
    popover = QApplication::activePopupWidget();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(WidgetChecks::child<QLineEdit>(*popover, u"linkAddress"_s)->text(), u"exa mple\tcom"_s);
    WidgetChecks::child<QPushButton>(*popover, u"linkInsert"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_note->isLinkPopoverShown(); }, kWaitMs));
    EXPECT_TRUE(body().isEmpty());
    EXPECT_EQ(m_note->linkAddress(), QString());
}

TEST_F(NoteEditorTest, LoadingFallsBackFromRtfdToHtmlToPlainText)
{
    RichTextDocument source;
    QTextCursor(source.textStorage()).insertText(u"from rtfd"_s);
    const std::optional<QByteArray> rtfd = source.rtfdData();
    ASSERT_TRUE(rtfd);
    const QString rtfdText = QString::fromLatin1(Base64::encode(*rtfd));
    QString wrapped = rtfdText;
    // The data is intact apart from the line break, so this case fails only because the decoding
    // accepts no such characters.
    wrapped.insert(8, u"\r\n"_s);
    struct Case {
        const char *name;
        std::optional<QString> rtfd;
        std::optional<QString> html;
        QString plain;
        QString expected;
    };
    // The choice is made on whether the Base64 decodes. Once it does, the rich data is used even
    // if it yields no text, and the HTML is not tried, so the fourth case ends empty.
    const Case cases[] = {
        { "rtfd", rtfdText, u"<p>from html</p>"_s, u"plain"_s, u"from rtfd"_s },
        { "rtfd with line breaks falls to html", wrapped, u"<p>from <b>html</b></p>"_s, u"plain"_s, u"from html"_s },
        { "not base64 falls to html", u"@@@"_s, u"<p>from html</p>"_s, u"plain"_s, u"from html"_s },
        { "base64 that is no rtfd stays empty", u"aGVsbG8="_s, u"<p>from html</p>"_s, u"plain"_s, QString() },
        { "markup without content falls to plain", std::nullopt, u"<html><body></body></html>"_s, u"plain"_s, u"plain"_s },
        { "plain only", std::nullopt, std::nullopt, u"plain"_s, u"plain"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JunkItem item = textScrap(c.plain);
        item.kind = JunkKind::RichText;
        item.richRTFDBase64 = c.rtfd;
        item.richHTML = c.html;
        ASSERT_NO_FATAL_FAILURE(open(item));
        // Loading counts as done even when it produced an empty body.
        EXPECT_TRUE(m_note->didLoad());
        EXPECT_EQ(body().toPlainText(), c.expected);
        EXPECT_EQ(m_note->document()->attributedString()->toPlainText(), c.expected);
        EXPECT_EQ(saveButton()->isEnabled(), !c.expected.isEmpty());
    }
}

TEST_F(NoteEditorTest, TheImageChooserInsertsOnePictureAndNothingUnreadable)
{
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    const QString garbage = m_home.file(u"not-a-picture.png"_s);
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file has the name and the leading signature of a PNG, so only decoding it can reveal
    // that there is no picture.
    file.write("\x89PNG\r\n\x1a\n then nothing useful");
    file.close();
    const QString picture = pictureFile(500, 100);
    // The unreadable file goes first; the single fragment found after both rounds then proves that
    // it inserted nothing.
    for (const QString &path : { garbage, picture }) {
        SCOPED_TRACE(path.toStdString());
        bool answered = false;
        // The chooser runs modally: answer it from the event loop once it shows.
        auto *answer = new QTimer(m_note);
        answer->setInterval(20);
        // The timer must be running before the click, because the click does not return until the
        // chooser closes. Ticks that find no modal dialog yet simply wait for the next one. The
        // captured locals outlive the chooser for the same reason.
        QObject::connect(answer, &QTimer::timeout, answer, [&, answer] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            // As a user types the path into the name field and confirms.
            answer->deleteLater();
            if (auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)) {
                name->setText(path);
                // QFileDialog makes accept() protected, while QDialog has it public; the call is
                // virtual, so the chooser's own version still runs.
                static_cast<QDialog *>(dialog)->accept();
                // The chooser stays open when it does not accept the name, so being hidden is the
                // sign that the path was taken.
                answered = dialog->isHidden();
            }
            // Never left hanging: a chooser that did not take the answer is dismissed.
            if (!answered)
                dialog->reject();
        });
        answer->start();
        WidgetChecks::child<ToolbarIconButton>(*m_note, u"photo"_s)->click();
        EXPECT_TRUE(answered);
    }
    const std::vector<QTextFragment> fragments = fragmentsOf(body());
    ASSERT_EQ(fragments.size(), 1u);
    ASSERT_TRUE(fragments[0].charFormat().isImageFormat());
    // The file is 500 wide, and the card brings it down to 360 when inserting it.
    EXPECT_EQ(fragments[0].charFormat().toImageFormat().width(), 360);
    // Selecting the picture shows the size bar; Small sets it to 160 points.
    m_note->editor()->setTextCursor([&] {
        // The picture takes up one character, so selecting from 0 to 1 covers exactly the picture.
        QTextCursor cursor(&body());
        cursor.setPosition(0);
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        return cursor;
    }());
    auto *bar = WidgetChecks::child<QWidget>(*m_note, u"imageSizeBar"_s);
    EXPECT_TRUE(bar->isVisible());
    WidgetChecks::child<AnimatedChipButton>(*bar, u"Small"_s)->click();
    EXPECT_EQ(fragmentsOf(body())[0].charFormat().toImageFormat().width(), 160);
    // A fresh cursor has no selection, which must hide the bar again.
    m_note->editor()->setTextCursor(QTextCursor(&body()));
    EXPECT_FALSE(bar->isVisible());
}

// Without a selection the shortcuts change the format of the text typed next. The keys give "ab"
// plain, "cd" bold, and then, with bold off and italic and underline on, "e": three runs.
TEST_F(NoteEditorTest, ControlBWithoutASelectionMakesTheNextTypingBold)
{
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    type(u"ab"_s);
    QTest::keyClick(m_note->editor(), Qt::Key_B, Qt::ControlModifier);
    type(u"cd"_s);
    QTest::keyClick(m_note->editor(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(m_note->editor(), Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(m_note->editor(), Qt::Key_U, Qt::ControlModifier);
    type(u"e"_s);
    const std::vector<QTextFragment> fragments = fragmentsOf(body());
    ASSERT_EQ(fragments.size(), 3u);
    EXPECT_EQ(fragments[0].text(), u"ab"_s);
    // Compared with Bold as a limit and not with one exact weight, so the default font may have
    // any lighter weight.
    EXPECT_LT(fragments[0].charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(fragments[1].text(), u"cd"_s);
    EXPECT_GE(fragments[1].charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(fragments[2].text(), u"e"_s);
    EXPECT_LT(fragments[2].charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(fragments[2].charFormat().fontItalic());
    EXPECT_TRUE(fragments[2].charFormat().fontUnderline());
    EXPECT_FALSE(fragments[1].charFormat().fontUnderline());
}

TEST_F(NoteEditorTest, TheCardKeepsItsFloorAndEachDragStartsWhereTheLastEnded)
{
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    EXPECT_EQ(m_note->cardSize(), JunkEditorView::kInitialSize);
    QWidget *grip = WidgetChecks::child<QWidget>(*m_note, u"resizeGrip"_s);
    const QPoint start = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, start);
    // A move this small counts as no drag yet and must leave the size alone.
    QTest::mouseMove(grip, start + QPoint(4, 3));
    EXPECT_EQ(m_note->cardSize(), JunkEditorView::kInitialSize);
    QTest::mouseMove(grip, start + QPoint(-2000, -2000));
    EXPECT_EQ(m_note->cardSize(), JunkEditorView::kMinimumSize);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, start + QPoint(-2000, -2000));
    EXPECT_EQ(m_note->size(), JunkEditorView::kMinimumSize);
    m_note->resizeDragged(QPoint(40, 20));
    // The drag started from the minimum the release left behind: 500 less 40 and 380 less 20 make
    // that 460 by 360.
    EXPECT_EQ(m_note->cardSize(), QSize(500, 380));
    // Offsets count from the start of the drag, not from the last move. The width would be 420 and
    // is held at 460; the height is 360 plus 300, so 660, where adding to the previous move would
    // give 680.
    m_note->resizeDragged(QPoint(-40, 300));
    EXPECT_EQ(m_note->cardSize(), QSize(460, 660));
    // Ending the drag makes 460 by 660 the new starting size, so the next offset of 10 and -10
    // leads to 470 by 650.
    m_note->resizeEnded();
    m_note->resizeDragged(QPoint(10, -10));
    EXPECT_EQ(m_note->cardSize(), QSize(470, 650));
}

TEST_F(NoteEditorTest, ALabelledScrapTintsTheCardAndAnUnlabelledOneDoesNot)
{
    for (const std::optional<JunkColor> label : { std::optional<JunkColor>(JunkColor::Red), std::optional<JunkColor>() }) {
        SCOPED_TRACE(label ? "red" : "none");
        JunkItem item = textScrap(u"tinted"_s);
        item.color = label;
        ASSERT_NO_FATAL_FAILURE(open(item));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_note->isVisible(); }, kWaitMs));
        QCoreApplication::processEvents();
        // The grab works in screen coordinates, so the card's corner is converted first.
        const QPoint topLeft = m_note->mapToGlobal(QPoint(0, 0));
        // The border runs along the top edge; the wash lies over the header. The X server's
        // own picture is taken until it shows the card painted as expected (the screen may
        // still show what was there before), so a wrong tint ends in the time limit.
        const auto reddish = [](const QColor &c, int by) { return c.red() > c.green() + by; };
        // Allows a small difference between the channels. A wash whose red is 5 above its green
        // passes both tests, so the border, which needs more than 60, tells the two cases apart.
        const auto neutral = [](const QColor &c) { return std::abs(c.red() - c.green()) < 12; };
        QColor border;
        QColor wash;
        // Both colours are written on each try, so after a timeout the message shows the last ones
        // seen.
        const bool painted = QTest::qWaitFor(
            [&] {
                const QImage shot = QGuiApplication::primaryScreen()
                                        ->grabWindow(0, topLeft.x(), topLeft.y(), m_note->width(), m_note->height())
                                        .toImage();
                // A dark centre means the light card is not on the screen yet, so the colours are
                // not sampled.
                if (shot.isNull() || shot.pixelColor(shot.width() / 2, shot.height() / 2).lightness() < 100)
                    return false;
                border = shot.pixelColor(shot.width() / 2, 1);
                wash = shot.pixelColor(shot.width() / 3, 30);
                return label ? reddish(border, 60) && reddish(wash, 0) : neutral(border) && neutral(wash);
            },
            kWaitMs);
        EXPECT_TRUE(painted) << "border " << border.name().toStdString() << ", wash " << wash.name().toStdString();
        // Grows the card's rectangle by 20 pixels on each side, which takes in the window's
        // margin.
        WidgetChecks::saveScreenImage(label ? u"note-editor-red"_s : u"note-editor-plain"_s,
            QRect(topLeft - QPoint(20, 20), m_note->size() + QSize(40, 40)));
        // The card's own value is checked as well as the pixels: without a label the tint must be
        // fully transparent.
        EXPECT_EQ(m_note->tint().alpha() > 0, label.has_value());
    }
}

} // namespace
