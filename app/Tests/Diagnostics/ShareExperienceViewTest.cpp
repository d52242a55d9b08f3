/*
 * Runs the form against the local service and checks both what it shows and what it sends. Most
 * tests follow one path: makeForm(), an address and code (often through verify()), a message, a
 * queued answer, a click, then a wait for the next phase. The two error tests repeat for every row
 * of kErrorCases, one for the code request and one for the submission. The last two tests go
 * through ShareExperienceWindowController instead, whose single shared window has to be closed
 * again before the next one starts.
 */
#include "Diagnostics/Views/ShareExperienceView.h"

#include <chrono>
#include <ostream>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include "Diagnostics/Views/FormRow.h"
#include "Diagnostics/Views/ShareExperienceWindowController.h"
#include "Foundation/BlankTrim.h"
#include "Inspector/Views/InspectorPalette.h"
#include "JunkCurtain/Views/RichTextDocument.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "ShareExperienceFixture.h"
#include "Support/QtPrinters.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// The fixture's verify() spells out the first two paths itself, so a change here is needed there
// as well.
const QString kRequestPath = u"/api/feedback/request-otp"_s;
const QString kVerifyPath = u"/api/feedback/verify-otp"_s;
const QString kSubmitPath = u"/api/feedback/submit"_s;

// The helpers below search m_form, so they work only after makeForm(); tests that use the window
// controller search the controller's view instead.
class ShareExperienceViewTest : public ShareExperienceFixture
{
protected:
    QLabel *label(const QString &name) const
    {
        auto *found = m_form->findChild<QLabel *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    void choose(const QString &picker, const QString &rawValue)
    {
        auto *box = m_form->findChild<QComboBox *>(picker);
        ASSERT_NE(box, nullptr);
        // For a value the picker does not have, findData() gives -1, which clears the selection,
        // and the check below then fails.
        box->setCurrentIndex(box->findData(rawValue));
        ASSERT_EQ(box->currentData().toString(), rawValue);
    }
    // False for a row that does not exist as well as for a hidden one, so a misspelt name reads as
    // hidden.
    bool rowShown(const QString &name) const
    {
        auto *row = m_form->findChild<FormRow *>(name);
        return row && row->isVisible();
    }
};

TEST_F(ShareExperienceViewTest, CodeRequestCarriesTheAddressTrimmedAndLowerCased)
{
    ShareExperienceView &form = makeForm();
    QPushButton *sendCode = button(form, u"sendCodeButton"_s);
    EXPECT_FALSE(sendCode->isEnabled());
    EXPECT_FALSE(rowShown(u"codeRow"_s));
    lineEdit(form, u"emailField"_s)->setText(u"  Ada@Example.COM \t"_s);
    ASSERT_TRUE(sendCode->isEnabled());
    EXPECT_EQ(sendCode->text(), u"Send verification code"_s);

    // The delay holds the answer back so that the Sending state can be checked and drawn before
    // the code counts as sent.
    m_server.enqueue(
        { .status = 200, .body = R"({"ok":true,"expires_in":600})", .path = kRequestPath, .delay = 300ms });
    sendCode->click();
    EXPECT_EQ(form.otpPhase().kind, OTPPhase::Kind::Sending);
    EXPECT_FALSE(sendCode->isEnabled());
    EXPECT_FALSE(lineEdit(form, u"emailField"_s)->isEnabled());
    EXPECT_FALSE(rowShown(u"codeRow"_s));
    WidgetChecks::saveScreenshot(form, u"feedback-sending-code"_s);
    // Compares the whole phase, so the lifetime from the answer has to have arrived in it, not
    // just the kind.
    ASSERT_TRUE(waitFor([&] { return form.otpPhase() == OTPPhase::codeSent(600); }));

    EXPECT_EQ(lastBody(), nlohmann::json::parse(R"({"email":"ada@example.com"})"));
    EXPECT_EQ(m_server.requests().last().path, kRequestPath.toUtf8());
    // The row appears only with the first answer, and the address stays locked from here on, since
    // the code belongs to it.
    EXPECT_TRUE(rowShown(u"codeRow"_s));
    EXPECT_FALSE(lineEdit(form, u"emailField"_s)->isEnabled());
    EXPECT_EQ(sendCode->text(), u"Resend code"_s);
    EXPECT_TRUE(button(form, u"resendLink"_s)->isVisible());
    // The caption repeats the address as typed, with blanks, tab and capitals, while the request
    // above carried it trimmed and in lower case.
    EXPECT_EQ(label(u"verificationCaption"_s)->text(),
        u"We emailed a 16-character code to   Ada@Example.COM \t. Paste it above — it expires in about 10 minutes."_s);

    // "Resend" asks again at once, for the same address; the new lifetime replaces the old.
    answer(kRequestPath, 200, R"({"ok":true,"expires_in":120})");
    button(form, u"resendLink"_s)->click();
    EXPECT_EQ(form.otpPhase().kind, OTPPhase::Kind::Sending);
    ASSERT_TRUE(waitFor([&] { return form.otpPhase() == OTPPhase::codeSent(120); }));
    // The two bodies are equal, so only the count shows that a second request went out.
    EXPECT_EQ(m_server.requestCount(), 2);
    EXPECT_EQ(lastBody(), nlohmann::json::parse(R"({"email":"ada@example.com"})"));
    EXPECT_TRUE(label(u"verificationCaption"_s)->text().endsWith(u"about 2 minutes."_s));
}

TEST_F(ShareExperienceViewTest, VerifyWaitsForSixteenCharactersAndSendsThemTrimmed)
{
    ShareExperienceView &form = makeForm();
    // 59 s is less than a minute, yet the caption may not say zero minutes.
    answer(kRequestPath, 200, R"({"ok":true,"expires_in":59})");
    lineEdit(form, u"emailField"_s)->setText(u"ada@example.com"_s);
    button(form, u"sendCodeButton"_s)->click();
    ASSERT_TRUE(waitFor([&] { return form.otpPhase().kind == OTPPhase::Kind::CodeSent; }));
    EXPECT_TRUE(label(u"verificationCaption"_s)->text().endsWith(u"about 1 minute."_s));

    QPushButton *verify = button(form, u"verifyButton"_s);
    // The order matters: the last row stays in the field and is the one sent by the click below,
    // so the request also shows that the blanks and line breaks around the code are dropped.
    const struct {
        QString code;
        bool enabled;
    } cases[] = {
        { u"ABCDEFGHIJKLMNO"_s, false },
        { u"ABCDEFGHIJKLMNOPQ"_s, false },
        { u"ABCDEFGHIJKLMNOP"_s, true },
        // Pasted from a mail: line breaks and blanks around it.
        { u"\r\n  ABCDEFGHIJKLMNOP \n"_s, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        lineEdit(form, u"codeField"_s)->setText(c.code);
        EXPECT_EQ(verify->isEnabled(), c.enabled);
    }
    answer(kVerifyPath, 200, R"({"ok":true,"token":"tok-7","expires_in":900})");
    verify->click();
    // Off straight after the click, before any answer, so a second click cannot send the code
    // again.
    EXPECT_FALSE(verify->isEnabled());
    ASSERT_TRUE(waitFor([&] { return form.otpPhase().kind == OTPPhase::Kind::Verified; }));
    EXPECT_EQ(lastBody(), nlohmann::json::parse(R"({"email":"ada@example.com","code":"ABCDEFGHIJKLMNOP"})"));
    // The token is optional and is read on the next line, so the test has to stop here if there is
    // none.
    ASSERT_TRUE(form.verifyToken());
    EXPECT_EQ(form.verifyToken()->token, u"tok-7"_s);
    // Verified is final: the details are locked and the send-code button gives way.
    EXPECT_FALSE(lineEdit(form, u"nameField"_s)->isEnabled());
    EXPECT_FALSE(lineEdit(form, u"emailField"_s)->isEnabled());
    EXPECT_FALSE(lineEdit(form, u"codeField"_s)->isEnabled());
    EXPECT_FALSE(button(form, u"sendCodeButton"_s)->isVisible());
    EXPECT_TRUE(form.findChild<QWidget *>(u"verifiedLabel"_s)->isVisible());
    EXPECT_EQ(label(u"verificationCaption"_s)->text(), u"Email verified — go ahead and send your feedback."_s);
    EXPECT_EQ(form.verificationCaptionColor(), InspectorPalette::green());
}

// What the service can answer, and what the form then shows under the code row (a code
// request) and in the footer (a submission).
struct ErrorCase {
    const char *name;
    // The path is left out here because the same row answers both requests; reply() puts it in.
    LocalHttpServer::Answer reply;
    QString caption; // empty: any non-empty text (the system's own words)
    QString footer;
};

// Covers refusals by the service, successes that cannot be read and connections that give no
// answer. Each of them has to end as a failure with a text: the detail if there is one, otherwise
// the error code, which is "http_error" when the reply has no body. A status of 200 does not help
// a reply that is not JSON or whose members have the wrong type; with three wrong ones, the text
// names "ok".
const ErrorCase kErrorCases[] = {
    { "DetailIsShown",
        { .status = 429, .body = R"({"ok":false,"error":"slow_down","detail":"Wait a minute."})" },
        u"Wait a minute."_s,
        u"Wait a minute."_s },
    { "EmptyDetailGivesTheCode",
        { .status = 400, .body = R"({"ok":false,"error":"bad_input","detail":""})" },
        u"bad_input"_s,
        u"Couldn't send feedback (bad_input)."_s },
    { "NoBody", { .status = 500 }, u"http_error"_s, u"Couldn't send feedback (http_error)."_s },
    { "MarkupStaysText",
        { .status = 403, .body = R"({"ok":false,"error":"x","detail":"<b>No</b> <a href='x'>go</a>"})" },
        u"<b>No</b> <a href='x'>go</a>"_s,
        u"<b>No</b> <a href='x'>go</a>"_s },
    { "SuccessThatIsNotJson",
        { .status = 200, .body = "<html>ok</html>" },
        u"The reply is not valid JSON."_s,
        u"The reply is not valid JSON."_s },
    { "SuccessWithWrongTypes",
        { .status = 200, .body = R"({"ok":"yes","expires_in":"10","id":7})" },
        u"The member \"ok\" of the reply has the wrong type."_s,
        u"The member \"ok\" of the reply has the wrong type."_s },
    { "ConnectionDropped", { .closeWithoutAnswer = true }, QString(), QString() },
    // The request limit, shortened by the time scale, ends a reply that never comes.
    { "ServiceHangs", { .hang = true }, QString(), QString() },
};

// Shown, never read as markup, and saying `expected` (empty: some text of the system's own).
void expectShownAsText(const QLabel &label, const QString &expected)
{
    EXPECT_TRUE(label.isVisible());
    // The text can come from the service, so a tag or link in it has to show as characters.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    if (expected.isEmpty()) {
        EXPECT_FALSE(label.text().isEmpty());
    } else {
        EXPECT_EQ(label.text(), expected);
    }
}

// Found by gtest through the namespace of ErrorCase; a failing test then prints the row's name and
// not the bytes of the struct.
void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShareExperienceErrors : public ShareExperienceFixture, public testing::WithParamInterface<ErrorCase>
{
protected:
    void SetUp() override
    {
        ShareExperienceFixture::SetUp();
        // Set before any test body makes a form, so its requests run under the shortened limit and
        // the hanging row fails well within the 15 s the tests wait.
        m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
    }
    LocalHttpServer::Answer reply(const QString &path) const
    {
        // A copy, because the table is shared by both tests and has to stay as it is.
        LocalHttpServer::Answer a = GetParam().reply;
        a.path = path;
        return a;
    }
};

TEST_P(ShareExperienceErrors, CodeRequestFailureIsTheCaptionAndTheFormStaysUsable)
{
    const ErrorCase &c = GetParam();
    ShareExperienceView &form = makeForm();
    m_server.enqueue(reply(kRequestPath));
    lineEdit(form, u"emailField"_s)->setText(u"ada@example.com"_s);
    button(form, u"sendCodeButton"_s)->click();
    // Every row ends in Failed, including the replies with status 200.
    ASSERT_TRUE(waitFor([&] { return form.otpPhase().kind == OTPPhase::Kind::Failed; }, 15000));

    auto *caption = form.findChild<QLabel *>(u"verificationCaption"_s);
    ASSERT_NE(caption, nullptr);
    expectShownAsText(*caption, c.caption);
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), InspectorPalette::orange());
    EXPECT_TRUE(lineEdit(form, u"emailField"_s)->isEnabled());
    // The button keeps its first wording: as no code was sent, there is none to send again.
    EXPECT_EQ(button(form, u"sendCodeButton"_s)->text(), u"Send verification code"_s);
    EXPECT_TRUE(button(form, u"sendCodeButton"_s)->isEnabled());
    // Hidden during the first request, the row is shown after a failure.
    EXPECT_TRUE(form.findChild<FormRow *>(u"codeRow"_s)->isVisible());
}

TEST_P(ShareExperienceErrors, SubmissionFailureIsTheFooterLineAndSendingCanBeRetried)
{
    const ErrorCase &c = GetParam();
    ShareExperienceView &form = makeForm();
    verify(form);
    writeMessage(form, u"It stalls."_s);
    QPushButton *send = button(form, u"sendButton"_s);
    ASSERT_TRUE(send->isEnabled());
    // verify() has used up its own two answers by now, so this one is left for the submission.
    m_server.enqueue(reply(kSubmitPath));
    send->click();
    EXPECT_FALSE(send->isEnabled());
    // Waits for the error and not for a phase: a failed submission puts the phase back to its
    // starting value, which alone would look as if nothing had been sent.
    ASSERT_TRUE(waitFor([&] { return form.submitError().has_value(); }, 15000));

    EXPECT_EQ(form.submitPhase(), SubmitPhase {});
    auto *line = form.findChild<QLabel *>(u"submitErrorText"_s);
    ASSERT_NE(line, nullptr);
    expectShownAsText(*line, c.footer);
    // Everything typed stays, and the same token may be used again.
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(lineEdit(form, u"nameField"_s)->text(), u"Ada Lovelace"_s);
    answer(kSubmitPath, 200, R"({"ok":true,"id":"FB-2"})");
    send->click();
    // Cleared by the click itself, before the new answer, so an old error never stands beside a
    // running submission.
    EXPECT_FALSE(form.submitError().has_value());
    ASSERT_TRUE(waitFor([&] { return form.submitPhase().kind == SubmitPhase::Kind::Sent; }));
    // The token from verify() is sent again; a failed submission does not use it up.
    EXPECT_EQ(lastBody()["token"], "tok-1");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ShareExperienceErrors, testing::ValuesIn(kErrorCases), [](const testing::TestParamInfo<ErrorCase> &info) {
        // The name becomes part of the test's name, where gtest takes only letters, digits and
        // underscores and no duplicates, so new rows have to follow that.
        return std::string(info.param.name);
    });

TEST_F(ShareExperienceViewTest, SubmissionCarriesTheFormFieldByField)
{
    ShareExperienceView &form = makeForm();
    verify(form);
    writeMessage(form, u"Moves stall at 99%."_s);
    // The category is left alone and goes out as "bug", the one for which severity and frequency
    // are sent.
    choose(u"severityPicker"_s, u"critical"_s);
    choose(u"featurePicker"_s, u"free_up_space"_s);
    choose(u"frequencyPicker"_s, u"always"_s);
    answer(kSubmitPath, 200, R"({"ok":true,"id":"FB-1"})");
    // Return in a field is "Send feedback".
    QTest::keyClick(lineEdit(form, u"mobileField"_s), Qt::Key_Return);
    EXPECT_EQ(form.submitPhase().kind, SubmitPhase::Kind::Sending);
    ASSERT_TRUE(waitFor([&] { return form.submitPhase().kind == SubmitPhase::Kind::Sent; }));

    // ordered_json keeps the members in the order they were sent. The plain json type sorts them
    // by name and would hide a changed order.
    const nlohmann::ordered_json body = nlohmann::ordered_json::parse(m_server.requests().last().body.toStdString());
    std::vector<std::string> keys;
    for (const auto &[key, value] : body.items())
        keys.push_back(key);
    // The full list in order, so an extra member fails too. "mobile" is missing because that field
    // was left empty.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "token",
            "name",
            "email",
            "category",
            "severity",
            "affected_feature",
            "frequency",
            "message_html",
            "message_plain",
            "app_version",
            "machine_info" }));
    EXPECT_EQ(body["name"], "Ada Lovelace");
    EXPECT_EQ(body["email"], "ada@example.com");
    EXPECT_EQ(body["category"], "bug");
    EXPECT_EQ(body["severity"], "critical");
    EXPECT_EQ(body["affected_feature"], "free_up_space");
    EXPECT_EQ(body["frequency"], "always");
    EXPECT_EQ(body["message_plain"], "Moves stall at 99%.");
    EXPECT_NE(body["message_html"].get<std::string>().find("Moves stall at 99%."), std::string::npos);
    EXPECT_NE(body["message_html"].get<std::string>().find("<html"), std::string::npos);
    EXPECT_EQ(body["app_version"], "3.1.0");
    // The values depend on the machine running the test, so they are compared with MachineInfo
    // itself, and the model only has to be non-empty.
    ASSERT_EQ(body["machine_info"].size(), 3u);
    EXPECT_EQ(body["machine_info"]["arch"], MachineInfo::architecture().toStdString());
    EXPECT_EQ(body["machine_info"]["os_version"], MachineInfo::osVersion(MachineInfo::systemSources()).toStdString());
    EXPECT_FALSE(body["machine_info"]["model"].get<std::string>().empty());
}

TEST_F(ShareExperienceViewTest, SeverityAndFrequencyBelongToBugsOnly)
{
    ShareExperienceView &form = makeForm();
    verify(form);
    writeMessage(form, u"More colours, please."_s);
    // Both are moved off their starting values while the category is still a bug, so the checks
    // further down can tell a kept choice from a reset one.
    choose(u"severityPicker"_s, u"high"_s);
    choose(u"frequencyPicker"_s, u"frequent"_s);
    choose(u"categoryPicker"_s, u"suggestion"_s);
    EXPECT_FALSE(rowShown(u"severityRow"_s));
    EXPECT_FALSE(rowShown(u"frequencyRow"_s));
    // Back to a bug: the earlier choices are still there.
    choose(u"categoryPicker"_s, u"bug"_s);
    EXPECT_TRUE(rowShown(u"severityRow"_s));
    EXPECT_EQ(form.findChild<QComboBox *>(u"severityPicker"_s)->currentText(), u"High"_s);
    EXPECT_EQ(form.findChild<QComboBox *>(u"frequencyPicker"_s)->currentText(), u"Frequent"_s);
    // "High" and "Frequent" are still chosen when the form is sent, so their absence from the body
    // comes from the category and not from empty pickers.
    choose(u"categoryPicker"_s, u"suggestion"_s);

    answer(kSubmitPath, 200, R"({"ok":true,"id":"FB-3"})");
    button(form, u"sendButton"_s)->click();
    ASSERT_TRUE(waitFor([&] { return form.submitPhase().kind == SubmitPhase::Kind::Sent; }));
    const nlohmann::json body = lastBody();
    EXPECT_EQ(body["category"], "suggestion");
    EXPECT_FALSE(body.contains("severity"));
    EXPECT_FALSE(body.contains("frequency"));
    // Never chosen in this test: it is the value the feature picker starts with, and it goes along
    // with suggestions as well.
    EXPECT_EQ(body["affected_feature"], "tier");
}

TEST_F(ShareExperienceViewTest, MobileIsSentAsTypedOrLeftOut)
{
    const struct {
        const char *name;
        QString typed;
        std::optional<std::string> sent;
    } cases[] = {
        { "Empty", QString(), std::nullopt },
        { "BlanksOnly", u"   \t"_s, std::nullopt },
        { "SurroundingBlanksKept", u" +41 79 000 00 00  "_s, " +41 79 000 00 00  " },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form for each row, which also ends the one before, already in its Sent phase.
        ShareExperienceView &form = makeForm();
        verify(form);
        writeMessage(form, u"Hi"_s);
        lineEdit(form, u"mobileField"_s)->setText(c.typed);
        answer(kSubmitPath, 200, R"({"ok":true,"id":"FB-4"})");
        button(form, u"sendButton"_s)->click();
        ASSERT_TRUE(waitFor([&] { return form.submitPhase().kind == SubmitPhase::Kind::Sent; }));
        const nlohmann::json body = lastBody();
        // A blank number means that the member is left out, not sent as an empty string.
        EXPECT_EQ(body.contains("mobile"), c.sent.has_value());
        if (c.sent) {
            EXPECT_EQ(body["mobile"], *c.sent);
        }
    }
}

TEST_F(ShareExperienceViewTest, BlankNameOrMessageKeepsSendingOff)
{
    ShareExperienceView &form = makeForm();
    QPushButton *send = button(form, u"sendButton"_s);
    EXPECT_FALSE(send->isEnabled());
    verify(form);
    // The name is locked once verified; its blanks-only twin is tested on a fresh form below.
    EXPECT_FALSE(send->isEnabled()) << "no message yet";
    // Two blanks, a line break, a tab and another line break: a message that has characters but
    // says nothing.
    writeMessage(form, u"  "_s);
    QTest::keyClick(form.findChild<QWidget *>(u"editor"_s), Qt::Key_Return);
    QTest::keyClick(form.findChild<QWidget *>(u"editor"_s), Qt::Key_Tab);
    QTest::keyClick(form.findChild<QWidget *>(u"editor"_s), Qt::Key_Return);
    // Shows that the keys did reach the editor; otherwise the button might be off just because the
    // message is empty.
    ASSERT_FALSE(form.document()->textStorage()->toPlainText().isEmpty());
    EXPECT_FALSE(send->isEnabled()) << "a message of blanks and line breaks";
    // One visible letter is enough, even with all the blanks still in front of it.
    writeMessage(form, u"x"_s);
    EXPECT_TRUE(send->isEnabled());

    // This destroys the first form, so `form` and `send` may not be used from here on.
    ShareExperienceView &blankName = makeForm();
    // The steps of verify() are repeated by hand because it fills in a real name, and the name can
    // no longer be changed once the address is verified.
    answer(kRequestPath, 200, R"({"ok":true,"expires_in":600})");
    answer(kVerifyPath, 200, R"({"ok":true,"token":"tok-2","expires_in":900})");
    lineEdit(blankName, u"nameField"_s)->setText(u" \t "_s);
    // The name holds characters that trim to nothing, so this row is about blanks and not about an
    // empty field.
    EXPECT_TRUE(trimBlanksAndTabs(blankName.name()).isEmpty());
    lineEdit(blankName, u"emailField"_s)->setText(u"ada@example.com"_s);
    button(blankName, u"sendCodeButton"_s)->click();
    ASSERT_TRUE(waitFor([&] { return blankName.otpPhase().kind == OTPPhase::Kind::CodeSent; }));
    lineEdit(blankName, u"codeField"_s)->setText(u"ABCDEFGHIJKLMNOP"_s);
    button(blankName, u"verifyButton"_s)->click();
    ASSERT_TRUE(waitFor([&] { return blankName.otpPhase().kind == OTPPhase::Kind::Verified; }));
    writeMessage(blankName, u"Hello"_s);
    // The address is verified, the token has time left and there is a message, so only the blank
    // name keeps the button off.
    EXPECT_FALSE(button(blankName, u"sendButton"_s)->isEnabled());
    EXPECT_FALSE(blankName.canSubmit());
}

TEST_F(ShareExperienceViewTest, SendingGreysOutWhenTheTokenExpires)
{
    // The client stamps the token as issued 58 s ago: a 60-s token has two seconds left.
    FeedbackClient client([] { return QDateTime::currentDateTime().addMSecs(-58'000); });
    ShareExperienceView &form = makeForm({ .client = &client });
    verify(form, 60);
    writeMessage(form, u"Hello"_s);
    QPushButton *send = button(form, u"sendButton"_s);
    ASSERT_TRUE(send->isEnabled());
    // No typing, no clicks: the form's own timer turns it off.
    EXPECT_TRUE(waitFor([&] { return !send->isEnabled(); }, 10000));
    EXPECT_FALSE(form.canSubmit());
    // Expiry stops the sending but does not undo the verification, so canSubmit() has to look at
    // the token as well as the phase.
    EXPECT_EQ(form.otpPhase().kind, OTPPhase::Kind::Verified);
}

TEST_F(ShareExperienceViewTest, TokenLifetimesAtTheEdges)
{
    // The lifetimes are kept as JSON text because the last one, 18446744073709551615, does not fit
    // in a qint64. Wrapped round it would be -1 and the token would be expired at once; expecting
    // it to be usable shows that it is treated as very long.
    const struct {
        const char *name;
        QByteArray expiresIn;
        bool usable;
    } cases[] = {
        { "Negative", "-5", false },
        { "Zero", "0", false },
        { "Largest", "9223372036854775807", true },
        { "BeyondTheRange", "18446744073709551615", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShareExperienceView &form = makeForm();
        // The code gets the same lifetime as the token. Even -5 or 0 does not keep the code from
        // being verified; only the token's lifetime decides whether the form can be sent.
        answer(kRequestPath, 200, R"({"ok":true,"expires_in":)" + c.expiresIn + '}');
        answer(kVerifyPath, 200, R"({"ok":true,"token":"t","expires_in":)" + c.expiresIn + '}');
        lineEdit(form, u"nameField"_s)->setText(u"Ada"_s);
        lineEdit(form, u"emailField"_s)->setText(u"ada@example.com"_s);
        button(form, u"sendCodeButton"_s)->click();
        ASSERT_TRUE(waitFor([&] { return form.otpPhase().kind == OTPPhase::Kind::CodeSent; }));
        // A negative lifetime may not reach the caption as negative minutes.
        EXPECT_FALSE(form.verificationCaption().contains(u"about -"_s)) << form.verificationCaption().toStdString();
        lineEdit(form, u"codeField"_s)->setText(u"ABCDEFGHIJKLMNOP"_s);
        button(form, u"verifyButton"_s)->click();
        ASSERT_TRUE(waitFor([&] { return form.otpPhase().kind == OTPPhase::Kind::Verified; }));
        writeMessage(form, u"Hello"_s);
        // Lets a timer that is already due run first, so the button is read in its settled state,
        // both for expired tokens and for lifetimes near the limit.
        QTest::qWait(20);
        EXPECT_EQ(button(form, u"sendButton"_s)->isEnabled(), c.usable);
    }
}

TEST_F(ShareExperienceViewTest, LinkDialogAnswerReachesTheEditor)
{
    // Read by the callback at each call, so every row sets its answer here and no dialog has to be
    // opened.
    std::optional<InsertLinkDialog::Answer> next;
    int asked = 0;
    ShareExperienceView &form = makeForm({ .askLink = [&](QWidget *) {
        ++asked;
        return next;
    } });
    const struct {
        const char *name;
        std::optional<InsertLinkDialog::Answer> answer;
        QString text; // the editor's text afterwards
        QString href; // the link's address, empty: none
    } cases[] = {
        { "Cancelled", std::nullopt, QString(), QString() },
        { "AddressOnly",
            InsertLinkDialog::Answer { u"https://example.org/a"_s, std::nullopt },
            u"https://example.org/a"_s,
            u"https://example.org/a"_s },
        { "WithLabel",
            InsertLinkDialog::Answer { u"https://example.org/b"_s, u"the page"_s },
            u"the page"_s,
            u"https://example.org/b"_s },
        { "AddressThatDoesNotParse",
            InsertLinkDialog::Answer { u"http://exa mple.org:99999"_s, std::nullopt },
            QString(),
            QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one form, so a link from the row before would otherwise still be in the
        // text.
        form.document()->textStorage()->clear();
        next = c.answer;
        const int before = asked;
        form.insertLink();
        // insertLink() has to ask exactly once, also when the answer is a cancel.
        EXPECT_EQ(asked, before + 1);
        QTextDocument *text = form.document()->textStorage();
        EXPECT_EQ(text->toPlainText(), c.text);
        const QString html = text->toHtml();
        // A cancel and an address that does not parse leave neither text nor link; the bad address
        // is not even inserted as plain words.
        if (c.href.isEmpty()) {
            EXPECT_FALSE(html.contains(u"href"_s));
        } else {
            EXPECT_TRUE(html.contains(u"href=\""_s + c.href + u'"')) << html.toStdString();
        }
    }
}

struct DockCase {
    const char *name;
    // Empty means that the setting is not stored at all. A QVariant is used so that a row can also
    // store text: the word "true" does not count as on, only a real boolean does.
    std::optional<QVariant> showAppsInDock;
    ActivationPolicy::Policy afterClose;
};

TEST_F(ShareExperienceViewTest, OneWindowAtATimeAndTheDockFollowsTheSettingOnClose)
{
    const DockCase cases[] = {
        { "NotSet", std::nullopt, ActivationPolicy::Policy::Accessory },
        { "False", QVariant(false), ActivationPolicy::Policy::Accessory },
        { "True", QVariant(true), ActivationPolicy::Policy::Regular },
        { "TextIsNotABoolean", QVariant(u"true"_s), ActivationPolicy::Policy::Accessory },
    };
    for (const DockCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.showAppsInDock) {
            ASSERT_TRUE(UserDefaults::shared().setValue(u"ShowAppsInDock"_s, *c.showAppsInDock));
        } else {
            // Removed rather than set to false, since a missing setting is a case of its own.
            UserDefaults::shared().remove(u"ShowAppsInDock"_s);
        }
        // Starting from Accessory, the Regular seen further down can only come from opening the
        // window.
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
        ASSERT_EQ(ShareExperienceWindowController::shared(), nullptr);
        ShareExperienceWindowController::show();
        ShareExperienceWindowController *controller = ShareExperienceWindowController::shared();
        ASSERT_NE(controller, nullptr);
        QPointer<QWidget> window = controller->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->windowTitle(), u"Share Your Experience"_s);
        EXPECT_EQ(window->minimumSize(), QSize(620, 540));
        EXPECT_EQ(ActivationPolicy::shared().policy(), ActivationPolicy::Policy::Regular);
        // A mark in the form: it shows that the second show() keeps the content and that the next
        // window starts without it.
        lineEdit(*controller->view(), u"nameField"_s)->setText(u"Ada"_s);

        // Opened again while open: the same window, its content unchanged.
        ShareExperienceWindowController::show();
        EXPECT_EQ(ShareExperienceWindowController::shared(), controller);
        EXPECT_EQ(controller->view()->name(), u"Ada"_s);

        // Escape is Cancel, which closes the window.
        QTest::keyClick(lineEdit(*controller->view(), u"nameField"_s), Qt::Key_Escape);
        // The controller and the Dock setting are checked straight after the key, while the
        // window's deletion is waited for. `controller` is not used again after this point.
        EXPECT_EQ(ShareExperienceWindowController::shared(), nullptr);
        EXPECT_EQ(ActivationPolicy::shared().policy(), c.afterClose);
        ASSERT_TRUE(waitFor([&] { return window.isNull(); }));

        // The next opening starts empty and unverified.
        ShareExperienceWindowController::show();
        ASSERT_NE(ShareExperienceWindowController::shared(), nullptr);
        EXPECT_NE(ShareExperienceWindowController::shared()->window(), nullptr);
        EXPECT_TRUE(ShareExperienceWindowController::shared()->view()->name().isEmpty());
        EXPECT_EQ(ShareExperienceWindowController::shared()->view()->otpPhase(), OTPPhase {});
        QPointer<QWidget> second = ShareExperienceWindowController::shared()->window();
        ShareExperienceWindowController::shared()->close();
        // The window has to be gone before the next row, which starts by checking that there is no
        // controller.
        ASSERT_TRUE(waitFor([&] { return second.isNull(); }));
    }
}

TEST_F(ShareExperienceViewTest, ClosingDuringARequestLeavesTheLateAnswerNowhere)
{
    // The service takes the request but holds its answer back, so the form can be closed while it
    // is still waiting.
    m_server.enqueue({ .status = 200, .body = R"({"ok":true,"expires_in":600})", .path = kRequestPath, .hang = true });
    ShareExperienceWindowController::show();
    ShareExperienceWindowController *controller = ShareExperienceWindowController::shared();
    ASSERT_NE(controller, nullptr);
    QPointer<ShareExperienceView> form = controller->view();
    QPointer<QWidget> window = controller->window();
    lineEdit(*form, u"emailField"_s)->setText(u"ada@example.com"_s);
    button(*form, u"sendCodeButton"_s)->click();
    // Without this wait Cancel might come before the request has reached the service, and there
    // would be no late answer to test.
    ASSERT_TRUE(m_server.waitForRequests(1));
    button(*form, u"cancelButton"_s)->click();
    // Both pointers turn null by themselves, which proves that the running request does not keep
    // the form or its window alive.
    ASSERT_TRUE(waitFor([&] { return form.isNull() && window.isNull(); }));

    // The hanging answer ends now; the client's reply finds no form.
    m_server.stop();
    QTest::qWait(200);
    ShareExperienceWindowController::show();
    ASSERT_NE(ShareExperienceWindowController::shared(), nullptr);
    // The new form has to be in its starting phase, untouched by the end of the request made by
    // the old one.
    EXPECT_EQ(ShareExperienceWindowController::shared()->view()->otpPhase(), OTPPhase {});
    // The controller is shared by the whole test program, so a window left open would still be
    // there for the next test.
    ShareExperienceWindowController::shared()->close();
}

} // namespace
