#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include "Diagnostics/Views/ShareExperienceView.h"
#include "DiagnosticsFixture.h"

class QLineEdit;
class QPushButton;

// The feedback form in a window of its own, its client on the local service; the test queues
// each answer the service gives.
class ShareExperienceFixture : public DiagnosticsFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A form over `environment` (the client left empty: the shared one), shown.
    ShareExperienceView &makeForm(ShareExperienceView::Environment environment = {});

    // Queues one JSON answer for `path`.
    void answer(const QString &path, int status, const QByteArray &body);
    // Name and address typed, a code requested and verified, the token lasting `expiresIn`.
    void verify(ShareExperienceView &form, qint64 expiresIn = 900);
    // Types `text` into the message editor.
    void writeMessage(ShareExperienceView &form, const QString &text);

    // The last request's body as JSON.
    nlohmann::json lastBody() const;

    static QLineEdit *lineEdit(const ShareExperienceView &form, const QString &name);
    static QPushButton *button(const ShareExperienceView &form, const QString &name);
    // Turns the event loop until the form's phases satisfy `done`.
    static bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000);

    std::unique_ptr<ShareExperienceView> m_form;
};
