/*
 * Drives the acceptance window as a user would, with clicks, key presses and a save dialog, and
 * checks what it shows and what it records. A test prepares the documents and the record first,
 * reloads the shared store, and then calls open(), which builds the window from that state. The
 * window reports back through two callbacks that count acceptances and refusals. Widgets are found
 * by object name, so renaming one in the view breaks these tests even if the window looks the
 * same.
 */
#include "Setup/Views/LegalAcceptanceView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "Engagement/Views/MarkdownView.h"
#include "Platform/Symbols.h"
#include "Setup/LegalAcceptance.h"
#include "Support/FileChecks.h"
#include "Support/JsonEdits.h"
#include "Support/LegalDocumentsFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper limit and not a delay: the wait ends as soon as its condition holds.
constexpr int kLegalAcceptanceViewWaitMs = 10000;

using WidgetChecks::child;
using WidgetChecks::saveScreenshot;

// The window as the legal gate shows it, recording what its two actions were asked.
class LegalAcceptanceViewTest : public ::testing::Test
{
protected:
    // ASSERT_TRUE leaves the function with a plain return, so this has to stay void. The store
    // must be in its final state before the call.
    void open()
    {
        m_view = std::make_unique<LegalAcceptanceView>(
            [this] {
                ++m_accepted;
                // Samples the disk at the moment of the callback, which is how a test can tell
                // that the record was written before the window reported the acceptance.
                m_recordAtAccept = QFileInfo::exists(m_fixture.recordPath());
            },
            [this] { ++m_declined; });
        m_view->resize(760, 620);
        m_view->show();
        m_view->activateWindow();
        // Key presses and keyboard focus depend on an active window, so nothing is sent before the
        // window system has made it one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
    }

    // A record accepting the documents as they are now, then reloaded with `change` applied.
    void acceptThen(const std::function<void(nlohmann::json &)> &change)
    {
        // Accepting first gives a complete record with matching digests, so just the change made
        // by the caller sets it apart. The view is opened afterwards and sees the reloaded store.
        LegalAcceptance::shared().accept();
        nlohmann::json record = JsonEdits::parse(m_fixture.readRecord());
        change(record);
        m_fixture.writeRecord(QByteArray::fromStdString(record.dump(2)));
        m_fixture.reloadShared();
    }

    // Sets the boxes directly instead of clicking them, so the outcome does not depend on their
    // state before the call.
    void tick(bool agreed, bool acknowledged)
    {
        child<QCheckBox>(*m_view, u"agreedToDocuments"_s)->setChecked(agreed);
        child<QCheckBox>(*m_view, u"acknowledgedNotBackup"_s)->setChecked(acknowledged);
    }

    QPushButton *continueButton() const
    {
        return child<QPushButton>(*m_view, u"continue"_s);
    }

    bool dotShown(LegalDocument document) const
    {
        // Asks whether the dot would show whenever the window does, so a covered or not yet
        // painted window does not change the answer. The name is the prefix plus the raw value, as
        // in dot.PRIVACY-POLICY.
        return child<QWidget>(*m_view, u"dot."_s + legalDocumentRawValue(document))->isVisibleTo(m_view.get());
    }

    QString paneText() const
    {
        return child<MarkdownView>(*m_view, u"document"_s)->shownText();
    }

    // What the pane shows for `document`: its text rendered, its title drawn as a heading.
    void expectShows(LegalDocument document) const
    {
        // Renders the document in a second view and compares shown text with shown text, since the
        // raw Markdown still holds its markup. A document without readable text is treated as
        // empty.
        MarkdownView expected;
        expected.setMarkdown(LegalAcceptance::shared().documentText(document).value_or(QString()));
        EXPECT_EQ(paneText(), expected.shownText());
        const QList<QLabel *> headings = child<MarkdownView>(*m_view, u"document"_s)->findChildren<QLabel *>(u"heading"_s);
        // Guards the calls to first() below, which are not allowed on an empty list.
        ASSERT_FALSE(headings.isEmpty());
        // A leading # would mean that the heading was passed through as plain text instead of
        // being interpreted.
        EXPECT_FALSE(headings.first()->text().startsWith(u'#'));
        EXPECT_EQ(headings.first()->font().pixelSize(), MarkdownView::headingFont(1).pixelSize());
    }

    bool showsMissing() const
    {
        // The pane is a stack of pages with one current at a time, so the name of the current page
        // tells which kind of content is shown.
        auto *pane = child<QStackedWidget>(*m_view, u"documentPane"_s);
        return pane->currentWidget()->objectName() == u"missingDocument"_s;
    }

    // Declared before the view, so it is destroyed after it and the document files outlast the
    // window.
    LegalDocumentsFixture m_fixture;
    std::unique_ptr<LegalAcceptanceView> m_view;
    int m_accepted = 0;
    int m_declined = 0;
    bool m_recordAtAccept = false;
};

TEST_F(LegalAcceptanceViewTest, AFirstStartShowsTheTermsWithoutUpdateMarksAndSavesScreenshots)
{
    open();
    EXPECT_EQ(m_view->windowTitle(), u"Welcome to Velmora"_s);
    EXPECT_EQ(child<QLabel>(*m_view, u"title"_s)->text(), u"Welcome to Velmora"_s);
    EXPECT_EQ(
        child<QLabel>(*m_view, u"subtitle"_s)->text(), u"Please review and accept the following before continuing."_s);
    // Without a record the store lists all three documents as changed, yet nothing was accepted
    // before, so the window must not speak of an update.
    EXPECT_FALSE(child<QWidget>(*m_view, u"updateLine"_s)->isVisibleTo(m_view.get()));
    for (LegalDocument document : kAllLegalDocuments) {
        SCOPED_TRACE(legalDocumentRawValue(document).toStdString());
        EXPECT_FALSE(dotShown(document));
        auto *tab = child<QPushButton>(*m_view, u"tab."_s + legalDocumentRawValue(document));
        EXPECT_EQ(tab->findChild<QLabel *>(u"tabTitle"_s)->text(), legalDocumentTitle(document));
    }
    EXPECT_EQ(m_view->selected(), LegalDocument::TermsOfService);
    expectShows(LegalDocument::TermsOfService);
    EXPECT_FALSE(continueButton()->isEnabled());
    // Button texts as shown, "&&" being a literal "&".
    const struct {
        const char *name;
        QString shown;
    } buttons[] = { { "openDocument", u"Open document in browser"_s },
        { "saveCopy", u"Save a copy…"_s },
        { "decline", u"Decline & Quit"_s },
        { "continue", u"Continue"_s } };
    for (const auto &button : buttons)
        EXPECT_EQ(child<QPushButton>(*m_view, QString::fromLatin1(button.name))->text().replace(u"&&"_s, u"&"_s),
            button.shown);
    EXPECT_EQ(child<QLabel>(*m_view, u"agreedToDocumentsText"_s)->text(),
        u"I have read and accept the Terms of Service, Privacy Policy, and Disclaimer."_s);
    EXPECT_EQ(child<QLabel>(*m_view, u"acknowledgedNotBackupText"_s)->text(),
        u"I understand Velmora is not a backup tool, and that I am responsible for maintaining independent backups of "
        "any data I value."_s);
    EXPECT_EQ(child<QLabel>(*m_view, u"note"_s)->text(),
        u"Decline removes nothing — you can simply uninstall the app. Acceptance is recorded with a timestamp in "
        "your home directory; no data is sent to us."_s);
    // Checks that the symbol names are known, as a picture that could not be found would not show
    // up in any of the text comparisons.
    for (const QString &symbol :
        { u"doc.text.fill"_s, u"exclamationmark.bubble.fill"_s, u"exclamationmark.triangle.fill"_s })
        EXPECT_TRUE(Symbols::has(symbol)) << symbol.toStdString();
    saveScreenshot(*m_view, u"LegalAcceptanceView-terms"_s);

    // The user reads each tab in turn.
    for (LegalDocument document : kAllLegalDocuments) {
        SCOPED_TRACE(legalDocumentRawValue(document).toStdString());
        // The first click lands on the tab that is already selected, so the loop also covers
        // choosing a tab twice.
        QTest::mouseClick(child<QPushButton>(*m_view, u"tab."_s + legalDocumentRawValue(document)), Qt::LeftButton);
        EXPECT_EQ(m_view->selected(), document);
        EXPECT_FALSE(showsMissing());
        expectShows(document);
    }
    saveScreenshot(*m_view, u"LegalAcceptanceView-disclaimer"_s);
}

TEST_F(LegalAcceptanceViewTest, ContinueNeedsBothBoxesAndRecordsBeforeAccepting)
{
    open();
    const struct {
        bool agreed;
        bool acknowledged;
        // All four combinations, with the complete one last: the checks in the loop expect no
        // acceptance and no record so far.
        bool enabled;
    } cases[] = { { false, false, false }, { true, false, false }, { false, true, false }, { true, true, true } };
    for (const auto &c : cases) {
        // Numbers the combination for the failure message: agreed alone gives 2, acknowledged
        // alone 1, both 3.
        SCOPED_TRACE(c.agreed * 2 + c.acknowledged);
        tick(c.agreed, c.acknowledged);
        EXPECT_EQ(continueButton()->isEnabled(), c.enabled);
        if (!c.enabled) {
            // Tries the keyboard while the button is closed. The enabled case is not pressed here,
            // so the count stays at 0 and the 1 expected further down belongs to a single key
            // press.
            QTest::keyClick(m_view.get(), Qt::Key_Return);
            EXPECT_EQ(m_accepted, 0);
            EXPECT_FALSE(QFileInfo::exists(m_fixture.recordPath()));
        }
    }
    // Clearing a box closes Continue again; clicking the box's text ticks it.
    tick(true, false);
    EXPECT_FALSE(continueButton()->isEnabled());
    QTest::mouseClick(child<QLabel>(*m_view, u"acknowledgedNotBackupText"_s), Qt::LeftButton);
    EXPECT_TRUE(child<QCheckBox>(*m_view, u"acknowledgedNotBackup"_s)->isChecked());
    ASSERT_TRUE(continueButton()->isEnabled());

    // Return reaches Continue while the reader has the document focused.
    QWidget *text = child<QWidget>(*m_view, u"documentScroll"_s);
    // Puts the focus into the scroll area, which handles keys of its own, and sends Return there
    // rather than to the window.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(m_accepted, 1);
    EXPECT_EQ(m_declined, 0);
    // Recorded inside the callback, so it proves the order; looking for the file now would show
    // just that it was written at some point.
    EXPECT_TRUE(m_recordAtAccept);
    EXPECT_TRUE(LegalAcceptance::shared().hasAcceptedCurrent());
    EXPECT_EQ(FileChecks::modeOf(m_fixture.recordPath()), 0600);
}

TEST_F(LegalAcceptanceViewTest, AChangedPrivacyPolicyIsNamedAndDotted)
{
    // Replaces the digest with another of the same length, 64 characters, and leaves the version
    // alone, so the digest by itself has to mark the document.
    acceptThen([](nlohmann::json &record) { record["documents"]["PRIVACY-POLICY"]["sha256"] = std::string(64, 'a'); });
    open();
    EXPECT_TRUE(child<QWidget>(*m_view, u"updateLine"_s)->isVisibleTo(m_view.get()));
    EXPECT_EQ(child<QLabel>(*m_view, u"updateText"_s)->text(), u"Updated since your last acceptance: Privacy Policy"_s);
    EXPECT_FALSE(dotShown(LegalDocument::TermsOfService));
    EXPECT_TRUE(dotShown(LegalDocument::PrivacyPolicy));
    EXPECT_FALSE(dotShown(LegalDocument::Disclaimer));
    saveScreenshot(*m_view, u"LegalAcceptanceView-updated"_s);
}

TEST_F(LegalAcceptanceViewTest, SeveralChangedDocumentsAreListedInDocumentOrder)
{
    // Two different causes, an entry that is gone and a version that differs, must both count as a
    // change. The record sorts DISCLAIMER ahead of TERMS-OF-SERVICE, so the expected text also
    // shows that the line does not take its order from the file.
    acceptThen([](nlohmann::json &record) {
        record["documents"].erase("TERMS-OF-SERVICE");
        record["documents"]["DISCLAIMER"]["version"] = "0.1";
    });
    open();
    EXPECT_EQ(child<QLabel>(*m_view, u"updateText"_s)->text(),
        u"Updated since your last acceptance: Terms of Service, Disclaimer"_s);
    EXPECT_TRUE(dotShown(LegalDocument::TermsOfService));
    EXPECT_FALSE(dotShown(LegalDocument::PrivacyPolicy));
    EXPECT_TRUE(dotShown(LegalDocument::Disclaimer));
}

TEST_F(LegalAcceptanceViewTest, AWithdrawnRecordShowsNeitherTheUpdateLineNorDots)
{
    acceptThen([](nlohmann::json &record) { record["withdrawnAt"] = "2026-02-03T04:05:06Z"; });
    // Confirms the starting point: the record is not current although its digests still match, so
    // there is no changed document to name.
    ASSERT_FALSE(LegalAcceptance::shared().hasAcceptedCurrent());
    open();
    EXPECT_FALSE(child<QWidget>(*m_view, u"updateLine"_s)->isVisibleTo(m_view.get()));
    for (LegalDocument document : kAllLegalDocuments)
        EXPECT_FALSE(dotShown(document));
}

TEST_F(LegalAcceptanceViewTest, AMissingDisclaimerIsShownInItsTabAndKeepsContinueClosed)
{
    m_fixture.removeDocument(LegalDocument::Disclaimer);
    // The store has to notice the removal before the window opens, hence the order of remove,
    // reload and open.
    m_fixture.reloadShared();
    open();
    // With both boxes ticked, the absent document is the one reason left for Continue to stay
    // closed.
    tick(true, true);
    EXPECT_FALSE(continueButton()->isEnabled());
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    EXPECT_EQ(m_accepted, 0);
    EXPECT_FALSE(QFileInfo::exists(m_fixture.recordPath()));

    // The window opens on the terms, which are still there; the notice belongs to the tab of the
    // absent document and goes away again when another one is selected.
    EXPECT_FALSE(showsMissing());
    m_view->select(LegalDocument::Disclaimer);
    EXPECT_TRUE(showsMissing());
    EXPECT_EQ(child<QLabel>(*m_view, u"missingTitle"_s)->text(), u"Velmora is missing the Disclaimer document."_s);
    EXPECT_EQ(child<QLabel>(*m_view, u"missingDetail"_s)->text(),
        u"This is a build error. Velmora cannot proceed without all three required documents available. Please "
        "reinstall from the official source."_s);
    saveScreenshot(*m_view, u"LegalAcceptanceView-missing"_s);
    m_view->select(LegalDocument::PrivacyPolicy);
    EXPECT_FALSE(showsMissing());
}

TEST_F(LegalAcceptanceViewTest, ADocumentThatIsNotUtf8CountsAsMissing)
{
    // The bytes FF and FE do not occur in valid UTF-8. The file exists, but its text cannot be
    // read, and that is enough for the window to treat it as absent.
    m_fixture.writeDocument(LegalDocument::TermsOfService, "# Terms\n\xff\xfe\n");
    m_fixture.reloadShared();
    open();
    // No tab is chosen first, because the terms are the document shown on opening.
    EXPECT_TRUE(showsMissing());
    EXPECT_EQ(
        child<QLabel>(*m_view, u"missingTitle"_s)->text(), u"Velmora is missing the Terms of Service document."_s);
    tick(true, true);
    EXPECT_FALSE(continueButton()->isEnabled());
}

TEST_F(LegalAcceptanceViewTest, DeclineRecordsNothingAndReopeningStartsAfresh)
{
    open();
    // Ticks both boxes so that Continue would be open; declining from that state must still leave
    // no record.
    tick(true, true);
    m_view->select(LegalDocument::Disclaimer);
    QTest::mouseClick(child<QPushButton>(*m_view, u"decline"_s), Qt::LeftButton);
    EXPECT_EQ(m_declined, 1);
    EXPECT_EQ(m_accepted, 0);
    EXPECT_FALSE(QFileInfo::exists(m_fixture.recordPath()));
    EXPECT_FALSE(LegalAcceptance::shared().hasAcceptedCurrent());

    // Destroys the first window before the next is built. An assignment alone would create the new
    // one while the old one still existed.
    m_view.reset();
    open();
    EXPECT_EQ(m_view->selected(), LegalDocument::TermsOfService);
    EXPECT_FALSE(child<QCheckBox>(*m_view, u"agreedToDocuments"_s)->isChecked());
    EXPECT_FALSE(child<QCheckBox>(*m_view, u"acknowledgedNotBackup"_s)->isChecked());
    EXPECT_FALSE(continueButton()->isEnabled());
}

TEST_F(LegalAcceptanceViewTest, OpenInBrowserHandsTheSelectedFileToTheDesktop)
{
    // xdg-open stand-in: records its arguments.
    const QString tools = m_fixture.home().file(u"fake-bin"_s);
    const QString calls = m_fixture.home().file(u"xdg-open.calls"_s);
    ASSERT_TRUE(QDir().mkpath(tools));
    QFile script(tools + u"/xdg-open"_s);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Writes each argument on a line of its own and appends, so the number of lines counts the
    // arguments of all calls together.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"" + calls.toUtf8() + "\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScopedEnvironment environment;
    environment.set("PATH", tools + u':' + qEnvironmentVariable("PATH"));

    open();
    m_view->select(LegalDocument::PrivacyPolicy);
    QTest::mouseClick(child<QPushButton>(*m_view, u"openDocument"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(calls); }, kLegalAcceptanceViewWaitMs));
    // A single line holding the path means one call with one argument, for the selected document
    // and not for the one the window opened with.
    EXPECT_EQ(FileChecks::contentOf(calls), m_fixture.documentPath(LegalDocument::PrivacyPolicy).toUtf8() + '\n');

    // A missing file opens nothing.
    m_fixture.removeDocument(LegalDocument::Disclaimer);
    m_view->select(LegalDocument::Disclaimer);
    QTest::mouseClick(child<QPushButton>(*m_view, u"openDocument"_s), Qt::LeftButton);
    // There is no event to wait for when nothing should happen, so a late call gets 300 ms to show
    // itself before the lines are counted.
    QTest::qWait(300);
    EXPECT_EQ(FileChecks::contentOf(calls).count('\n'), 1);
}

// Answers the save dialog once it shows: records the suggested name, then saves into
// `folder` (or cancels when it is empty).
struct SaveDialogDriver {
    QString folder;
    QString suggested;
    QString filter;
    bool nonNative = false;

    // Has to be called before the click, because the modal dialog keeps the click from returning
    // until it is closed. The timer fires within the dialog's own event loop. It holds a pointer
    // to this object, which must therefore live until the dialog has been answered.
    void arm()
    {
        auto *timer = new QTimer(qApp);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
            // Yields null while no modal window is open or when it is of another type; the timer
            // then simply tries again 20 ms later.
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stops before the dialog is closed, so no further tick can answer it a second time.
            timer->stop();
            timer->deleteLater();
            // Read before the folder is changed below, so it is the suggestion made by the window;
            // fileName() drops the folder in front of it.
            suggested = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            filter = dialog->selectedNameFilter();
            // A native dialog is not a Qt widget tree this driver could operate, so the test asks
            // for Qt's own.
            nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
            if (folder.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(folder);
            dialog->selectFile(folder + u'/' + suggested);
            // QFileDialog declares accept() protected while it is public in QDialog. The cast
            // makes the call possible, and being virtual it still runs the file dialog's version.
            static_cast<QDialog *>(dialog)->accept();
        });
        timer->start();
    }
};

TEST_F(LegalAcceptanceViewTest, SaveACopyOffersTheDocumentsNameAndWritesItsText)
{
    open();
    m_view->select(LegalDocument::PrivacyPolicy);
    const QString folder = m_fixture.home().file(u"Documents"_s);
    ASSERT_TRUE(QDir().mkpath(folder));

    // Left without a folder, so the driver cancels. What it recorded can be checked right after
    // the click, since the dialog is closed by then.
    SaveDialogDriver cancel;
    cancel.arm();
    QTest::mouseClick(child<QPushButton>(*m_view, u"saveCopy"_s), Qt::LeftButton);
    EXPECT_EQ(cancel.suggested, u"PRIVACY-POLICY.md"_s);
    EXPECT_TRUE(cancel.nonNative);
    EXPECT_TRUE(cancel.filter.contains(u"*.md"_s)) << cancel.filter.toStdString();
    EXPECT_TRUE(QDir(folder).isEmpty());

    // Sets the folder, the first member; the others keep their defaults until the dialog shows.
    SaveDialogDriver save { folder };
    save.arm();
    QTest::mouseClick(child<QPushButton>(*m_view, u"saveCopy"_s), Qt::LeftButton);
    EXPECT_EQ(save.suggested, u"PRIVACY-POLICY.md"_s);
    // Compares bytes with the document on disk, so a changed line ending or encoding would count
    // as a difference.
    EXPECT_EQ(FileChecks::contentOf(folder + u"/PRIVACY-POLICY.md"_s),
        FileChecks::contentOf(m_fixture.documentPath(LegalDocument::PrivacyPolicy)));

    // A document that cannot be read offers no dialog.
    m_fixture.writeDocument(LegalDocument::Disclaimer, "\xff\xfe");
    m_view->select(LegalDocument::Disclaimer);
    // No driver is armed this time, so the click has to come back by itself, and the folder still
    // holds just the copy saved before.
    QTest::mouseClick(child<QPushButton>(*m_view, u"saveCopy"_s), Qt::LeftButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { u"PRIVACY-POLICY.md"_s });
}

} // namespace
