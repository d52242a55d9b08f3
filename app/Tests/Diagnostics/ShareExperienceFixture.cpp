/*
 * Builds the feedback form, fills it in and reads back what it sent to the local service. A test
 * queues the answers first, then acts on widgets found by their object names, waits for the form's
 * phase with waitFor() and looks at lastBody(). m_form owns one form at a time, and the helpers
 * that take a form work just as well on the one in the controller's window.
 */
#include "ShareExperienceFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "JunkCurtain/Views/RichTextEditor.h"

using namespace Qt::StringLiterals;

void ShareExperienceFixture::SetUp()
{
    DiagnosticsFixture::SetUp();
    // The form draws the build's symbols.
    QFile::link(
        QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/symbols"_s, m_bundle.resources() + u"/symbols"_s);
}

void ShareExperienceFixture::TearDown()
{
    // Does nothing for tests that open the form through the window controller and never call
    // makeForm().
    m_form.reset();
}

// A second call builds the new form and then destroys the earlier one, so references and widget
// pointers from the first call end there.
ShareExperienceView &ShareExperienceFixture::makeForm(ShareExperienceView::Environment environment)
{
    m_form = std::make_unique<ShareExperienceView>(std::move(environment));
    m_form->resize(700, 640);
    m_form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    // The editor hands over its coordinator one turn later.
    EXPECT_TRUE(waitFor([this] { return m_form->editorCoordinator() != nullptr; }));
    return *m_form;
}

void ShareExperienceFixture::answer(const QString &path, int status, const QByteArray &body)
{
    m_server.enqueue(
        { .status = status, .headers = { { "Content-Type", "application/json" } }, .body = body, .path = path });
}

// Both answers are queued before the first click. Only the token gets `expiresIn`; the code always
// lasts 600 s. A failed ASSERT leaves just this helper, and the calling test runs on.
void ShareExperienceFixture::verify(ShareExperienceView &form, qint64 expiresIn)
{
    answer(u"/api/feedback/request-otp"_s, 200, R"({"ok":true,"expires_in":600})");
    answer(u"/api/feedback/verify-otp"_s,
        200,
        QByteArray(R"({"ok":true,"token":"tok-1","expires_in":)") + QByteArray::number(expiresIn) + '}');
    lineEdit(form, u"nameField"_s)->setText(u"Ada Lovelace"_s);
    lineEdit(form, u"emailField"_s)->setText(u"Ada@Example.com"_s);
    button(form, u"sendCodeButton"_s)->click();
    ASSERT_TRUE(waitFor([&] { return form.otpPhase().kind == OTPPhase::Kind::CodeSent; }))
        << form.verificationCaption().toStdString();
    lineEdit(form, u"codeField"_s)->setText(u"ABCDEFGHIJKLMNOP"_s);
    button(form, u"verifyButton"_s)->click();
    ASSERT_TRUE(waitFor([&] { return form.otpPhase().kind == OTPPhase::Kind::Verified; }))
        << form.verificationCaption().toStdString();
}

// The text goes in at the cursor, so a second call adds to the message and does not replace it.
void ShareExperienceFixture::writeMessage(ShareExperienceView &form, const QString &text)
{
    auto *editor = form.findChild<RichTextEditor *>(u"editor"_s);
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClicks(editor, text);
}

nlohmann::json ShareExperienceFixture::lastBody() const
{
    const QList<LocalHttpServer::Request> requests = m_server.requests();
    if (requests.isEmpty())
        return nullptr;
    // With exceptions turned off, a body that is not JSON gives a discarded value, which equals no
    // expected object.
    return nlohmann::json::parse(requests.last().body.toStdString(), nullptr, false);
}

QLineEdit *ShareExperienceFixture::lineEdit(const ShareExperienceView &form, const QString &name)
{
    auto *found = form.findChild<QLineEdit *>(name);
    // A missing widget is recorded as a failure and null is returned, since ASSERT cannot be used
    // in a function that returns a value.
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

QPushButton *ShareExperienceFixture::button(const ShareExperienceView &form, const QString &name)
{
    auto *found = form.findChild<QPushButton *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

bool ShareExperienceFixture::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    // Returns as soon as `done` holds, and false when the time runs out, so callers check the
    // result.
    return QTest::qWaitFor(done, timeoutMs);
}
