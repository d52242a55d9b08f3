/*
 * Takes the feedback form through one whole visit in its real window, from the typed address to
 * the window closing on Return. Each step needs the one before it: the code can be verified only
 * after it was requested, and sending needs the verified address. The answer of the local service
 * is queued just before the click that asks for it, then waitFor() turns the event loop until the
 * form's phase changes. lastBody() afterwards shows what the form really sent.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "Diagnostics/Views/InsertLinkDialog.h"
#include "Diagnostics/Views/ShareExperienceView.h"
#include "Diagnostics/Views/ShareExperienceWindowController.h"
#include "JunkCurtain/Views/RichTextDocument.h"
#include "JunkCurtain/Views/RichTextEditor.h"
#include "JunkCurtain/Views/RichTextToolbar.h"
#include "ShareExperienceFixture.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Three groups of four, three dashes and one last character make 16, the length at which the
// Verify button turns on; the dashes count.
constexpr auto kMailedCode = "Q7XK-2MPL-9RTD-4";
// The same text as the id in the submit answer below, so the two change together. The tags in it
// show whether the form treats the reference as markup anywhere.
const QString kReference = u"FB-2026-12-18-0042 <i>x</i>"_s;

class ShareExperienceEndToEndTest : public ShareExperienceFixture
{
};

TEST_F(ShareExperienceEndToEndTest, VerifyWriteSendAndCopyTheReference)
{
    ShareExperienceWindowController::show();
    ShareExperienceWindowController *controller = ShareExperienceWindowController::shared();
    ASSERT_NE(controller, nullptr);
    // Becomes null when the window is destroyed, which the last line of the test waits for; a
    // plain pointer could not tell.
    QPointer<QWidget> window = controller->window();
    ShareExperienceView &form = *controller->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(700, 640));
    ASSERT_TRUE(waitFor([&] { return form.editorCoordinator() != nullptr; }));
    WidgetChecks::saveScreenshot(*window, u"feedback-1-open"_s);

    // Name and address, typed.
    QLineEdit *name = lineEdit(form, u"nameField"_s);
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClicks(name, u"Ada Lovelace"_s);
    QTest::keyClicks(lineEdit(form, u"emailField"_s), u"Ada@Example.com"_s);
    // Queued before the click, so the service already has its answer when the request arrives.
    answer(u"/api/feedback/request-otp"_s, 200, R"({"ok":true,"expires_in":600})");
    QTest::mouseClick(button(form, u"sendCodeButton"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return form.otpPhase().kind == OTPPhase::Kind::CodeSent; }))
        << form.verificationCaption().toStdString();
    EXPECT_EQ(lastBody(), nlohmann::json::parse(R"({"email":"ada@example.com"})"));
    WidgetChecks::saveScreenshot(*window, u"feedback-2-code-sent"_s);

    // The mailed code, pasted as copied from a mail: with a line break after it.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(kMailedCode) + u"\n"_s);
    QLineEdit *code = lineEdit(form, u"codeField"_s);
    code->setFocus();
    QTest::keyClick(code, Qt::Key_V, Qt::ControlModifier);
    // Only the start is compared, because the field may or may not keep the pasted line break.
    ASSERT_TRUE(waitFor([&] { return code->text().startsWith(QString::fromLatin1(kMailedCode)); }))
        << code->text().toStdString();
    answer(u"/api/feedback/verify-otp"_s, 200, R"({"ok":true,"token":"tok-e2e","expires_in":900})");
    QPushButton *verify = button(form, u"verifyButton"_s);
    ASSERT_TRUE(verify->isEnabled());
    QTest::mouseClick(verify, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return form.otpPhase().kind == OTPPhase::Kind::Verified; }));
    // An exact match: whatever the field kept of the line break is gone from what is sent.
    EXPECT_EQ(lastBody()["code"], kMailedCode);
    WidgetChecks::saveScreenshot(*window, u"feedback-3-verified"_s);

    // A message with a bold word and a link.
    auto *editor = form.findChild<RichTextEditor *>(u"editor"_s);
    auto *toolbar = form.findChild<RichTextToolbar *>(u"toolbar"_s);
    ASSERT_TRUE(editor && toolbar);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton);
    QTest::keyClicks(editor, u"Moves stall at "_s);
    // The button is a toggle: on before "99%", off after it, so just these three characters are
    // bold.
    QTest::mouseClick(WidgetChecks::child<QToolButton>(*toolbar, u"bold"_s), Qt::LeftButton);
    QTest::keyClicks(editor, u"99%"_s);
    QTest::mouseClick(WidgetChecks::child<QToolButton>(*toolbar, u"bold"_s), Qt::LeftButton);
    QTest::keyClicks(editor, u", see "_s);
    bool dialogSeen = false;
    // The timer is set before the click on the link button because that click returns only once
    // the modal dialog is closed. The callback therefore runs inside the dialog's own event loop,
    // fills it in and closes it with Insert. Without a dialog it returns early and dialogSeen
    // stays false.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<InsertLinkDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialogSeen = true;
        EXPECT_EQ(dialog->addressField()->text(), u"https://"_s);
        EXPECT_EQ(dialog->accessory()->size(), QSize(320, 56));
        dialog->addressField()->selectAll();
        QTest::keyClicks(dialog->addressField(), u"https://example.org/issues/7"_s);
        QTest::keyClicks(dialog->labelField(), u"the report"_s);
        WidgetChecks::saveScreenshot(*dialog, u"feedback-4-link-dialog"_s);
        QTest::mouseClick(dialog->insertButton(), Qt::LeftButton);
    });
    QTest::mouseClick(WidgetChecks::child<QToolButton>(*toolbar, u"link"_s), Qt::LeftButton);
    ASSERT_TRUE(dialogSeen);
    // The link shows its label here; its address appears only in the HTML checked below.
    EXPECT_EQ(form.document()->textStorage()->toPlainText(), u"Moves stall at 99%, see the report"_s);
    form.findChild<QScrollArea *>(u"scroll"_s)->ensureWidgetVisible(editor);
    WidgetChecks::saveScreenshot(*window, u"feedback-5-message"_s);

    answer(u"/api/feedback/submit"_s, 200, R"({"ok":true,"id":"FB-2026-12-18-0042 <i>x</i>"})");
    QPushButton *send = button(form, u"sendButton"_s);
    ASSERT_TRUE(send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return form.submitPhase().kind == SubmitPhase::Kind::Sent; }));
    const nlohmann::json body = lastBody();
    EXPECT_EQ(body["message_plain"], "Moves stall at 99%, see the report");
    const std::string html = body["message_html"];
    EXPECT_NE(html.find("href=\"https://example.org/issues/7\""), std::string::npos) << html;
    // The closing tag straight after "99%" shows that the bold ended before the comma.
    EXPECT_NE(html.find("font-weight:700;\">99%</span>"), std::string::npos) << html;

    // The thank-you card: the reference as text, copied exactly.
    auto *reference = form.findChild<QLabel *>(u"referenceID"_s);
    ASSERT_NE(reference, nullptr);
    EXPECT_TRUE(reference->isVisible());
    // With plain text the tags in the reference are drawn as characters instead of turning the "x"
    // italic.
    EXPECT_EQ(reference->textFormat(), Qt::PlainText);
    EXPECT_EQ(reference->text(), kReference);
    EXPECT_FALSE(button(form, u"sendButton"_s)->isVisible());
    EXPECT_FALSE(button(form, u"cancelButton"_s)->isVisible());
    WidgetChecks::saveScreenshot(*window, u"feedback-6-thank-you"_s);
    // A known other text on the clipboard means that the wait below can end only through the Copy
    // button.
    QGuiApplication::clipboard()->setText(u"something else"_s);
    QTest::mouseClick(button(form, u"copyButton"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == kReference; }))
        << QGuiApplication::clipboard()->text().toStdString();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // Without an HTML form on the clipboard, a rich-text target pastes the tags as characters too.
    EXPECT_FALSE(copied->hasHtml());

    // Return is "Close window" now.
    // The key goes where the window's focus is: the Copy button just clicked.
    QWidget *focused = window->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), u"copyButton"_s);
    QTest::keyClick(focused, Qt::Key_Return);
    // The controller has to be gone as soon as the key is handled, while the window may take
    // further turns of the event loop to be deleted.
    EXPECT_EQ(ShareExperienceWindowController::shared(), nullptr);
    EXPECT_TRUE(waitFor([&] { return window.isNull(); }));
}

} // namespace
