/*
 * Runs FeedbackClient against a local HTTP server and checks both the request that goes out and
 * the result or error that comes back. Most of it is driven by a table: each row names an
 * operation, a canned reply and the expected path, body and outcome. The calls return futures of
 * different types, so run() and outcomeOf() reduce them to one Outcome that a single test body can
 * compare. Separate tests cover a stopped server, two overlapping calls and the moment a token
 * runs out.
 */
#include "Diagnostics/FeedbackClient.h"

#include <ostream>

#include <gtest/gtest.h>

#include "DiagnosticsFixture.h"
#include "Foundation/MachineIdentity.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// Serves as the client's clock in the table test, so the issue time of a verified token can be
// written out in the expected value.
const QDateTime kNow = QDateTime(QDate(2026, 12, 17), QTime(10, 0, 0), Qt::UTC);

const FeedbackVerifyToken kToken { u"tok-1"_s, 900, kNow };

const FeedbackSubmission kFull { u"Ada"_s, u"Ada@Example.COM"_s, u"+41 79 000 00 00"_s, u"bug"_s, u"high"_s,
    u"moves"_s, u"always"_s, u"<p>It stalls at 99%</p>"_s, u"It stalls at 99%"_s, u"3.1.0"_s,
    std::map<QString, QString> { { u"model"_s, u"ThinkPad"_s }, { u"os_version"_s, u"Debian 12"_s },
        { u"arch"_s, u"x86_64"_s } } };
// An absent optional and an empty string differ on the wire: the nullopt fields are left out of
// the body, while the empty HTML message is still sent as "message_html":"".
const FeedbackSubmission kMinimal { u"Ada"_s, u"ada@example.com"_s, std::nullopt, u"idea"_s, std::nullopt,
    std::nullopt, std::nullopt, u""_s, u"More colours"_s, std::nullopt, std::nullopt };

// One operation's outcome as text, so the table can compare every kind alike.
struct Outcome {
    bool ok = false;
    QString value; // the lifetime, the token's fields or the reference ID
    // Compared only when ok is false; a success leaves it at its default.
    FeedbackAPIError error;
};

enum class Operation { RequestOTP, VerifyOTP, Submit, SubmitMinimal };

struct Case {
    const char *name;
    Operation operation;
    int status;
    QByteArray reply;
    QByteArray path;
    // An empty array turns the body comparison off for that row.
    QByteArray body; // as sent
    // Decides which half of the checks applies: with a value the call must succeed, without one
    // both error and description are compared.
    std::optional<QString> value; // success
    FeedbackAPIError error; // else
    QString description;
};

// GoogleTest finds this overload by argument-dependent lookup and then prints the row's name in
// messages instead of the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// A success status whose body cannot be decoded gives decode_failed and keeps the status. For an
// error status, a body without "ok" or with a detail of the wrong type is dropped as a whole,
// leaving http_error and no message; a body that lacks just "error" keeps its detail. The
// description is the message if there is a non-empty one, otherwise the code with the status, as
// in "bad_code (HTTP 401)".
const Case kCases[] = {
    { "CodeRequestLowerCasesTheAddressAndIgnoresOk", Operation::RequestOTP, 200, R"({"ok":false,"expires_in":600})",
        "/api/feedback/request-otp", R"({"email":"ada@example.com"})", u"600"_s, {}, {} },
    { "CodeRequestWithoutLifetime", Operation::RequestOTP, 200, R"({"ok":true})", "/api/feedback/request-otp",
        R"({"email":"ada@example.com"})", std::nullopt,
        { 200, u"decode_failed"_s, u"The reply lacks the member \"expires_in\"."_s },
        u"The reply lacks the member \"expires_in\"."_s },
    { "CodeRequestWithLifetimeAsText", Operation::RequestOTP, 200, R"({"ok":true,"expires_in":"600"})",
        "/api/feedback/request-otp", R"({"email":"ada@example.com"})", std::nullopt,
        { 200, u"decode_failed"_s, u"The member \"expires_in\" of the reply has the wrong type."_s },
        u"The member \"expires_in\" of the reply has the wrong type."_s },
    { "VerifyKeepsTheCodeAsTyped", Operation::VerifyOTP, 200, R"({"ok":true,"token":"tok-9","expires_in":900})",
        "/api/feedback/verify-otp", R"({"email":"ada@example.com","code":"AbC123"})", u"tok-9 900 2026-12-17T10:00:00Z"_s,
        {}, {} },
    { "SubmitKeepsItsKeyOrder", Operation::Submit, 200, R"({"ok":true,"id":"FB-1"})", "/api/feedback/submit",
        R"({"token":"tok-1","name":"Ada","email":"ada@example.com","mobile":"+41 79 000 00 00","category":"bug",)"
        R"("severity":"high","affected_feature":"moves","frequency":"always","message_html":"<p>It stalls at 99%</p>",)"
        R"("message_plain":"It stalls at 99%","app_version":"3.1.0",)"
        R"("machine_info":{"arch":"x86_64","model":"ThinkPad","os_version":"Debian 12"}})",
        u"FB-1"_s, {}, {} },
    { "SubmitWithoutOptionalsSendsSixMembers", Operation::SubmitMinimal, 201, R"({"ok":true,"id":"FB-2"})",
        "/api/feedback/submit",
        R"({"token":"tok-1","name":"Ada","email":"ada@example.com","category":"idea","message_html":"",)"
        R"("message_plain":"More colours"})",
        u"FB-2"_s, {}, {} },
    { "ServerSentence", Operation::VerifyOTP, 401, R"({"ok":false,"error":"bad_code","detail":"That code is wrong."})",
        "/api/feedback/verify-otp", R"({"email":"ada@example.com","code":"AbC123"})", std::nullopt,
        { 401, u"bad_code"_s, u"That code is wrong."_s }, u"That code is wrong."_s },
    { "EmptyDetailFallsBackToTheCode", Operation::VerifyOTP, 401, R"({"ok":false,"error":"bad_code","detail":""})",
        "/api/feedback/verify-otp", R"({"email":"ada@example.com","code":"AbC123"})", std::nullopt,
        { 401, u"bad_code"_s, u""_s }, u"bad_code (HTTP 401)"_s },
    { "EmptyErrorBody", Operation::Submit, 500, "", "/api/feedback/submit", {}, std::nullopt,
        { 500, u"http_error"_s, std::nullopt }, u"http_error (HTTP 500)"_s },
    { "DetailWithoutCode", Operation::RequestOTP, 404, R"({"ok":false,"detail":"Feedback is closed."})",
        "/api/feedback/request-otp", R"({"email":"ada@example.com"})", std::nullopt,
        { 404, u"http_error"_s, u"Feedback is closed."_s }, u"Feedback is closed."_s },
    { "ErrorBodyWithoutOk", Operation::RequestOTP, 429, R"({"error":"slow_down","detail":"Wait."})",
        "/api/feedback/request-otp", R"({"email":"ada@example.com"})", std::nullopt,
        { 429, u"http_error"_s, std::nullopt }, u"http_error (HTTP 429)"_s },
    { "ErrorBodyWithDetailOfWrongType", Operation::RequestOTP, 400, R"({"ok":false,"error":"x","detail":5})",
        "/api/feedback/request-otp", R"({"email":"ada@example.com"})", std::nullopt,
        { 400, u"http_error"_s, std::nullopt }, u"http_error (HTTP 400)"_s },
    { "SuccessThatIsNotJson", Operation::Submit, 200, "<html>thanks</html>", "/api/feedback/submit", {}, std::nullopt,
        { 200, u"decode_failed"_s, u"The reply is not valid JSON."_s }, u"The reply is not valid JSON."_s },
    { "SuccessThatIsAnArray", Operation::Submit, 200, R"([{"ok":true,"id":"FB-1"}])", "/api/feedback/submit", {},
        std::nullopt, { 200, u"decode_failed"_s, u"The reply is not a JSON object."_s },
        u"The reply is not a JSON object."_s },
};

class FeedbackClientCase : public DiagnosticsFixture, public testing::WithParamInterface<Case>
{
};

// T cannot be deduced from a lambda passed as std::function, so callers have to name it.
template<typename T>
Outcome outcomeOf(const QFuture<Result<T, FeedbackAPIError>> &future, const std::function<QString(const T &)> &show)
{
    // The ASSERT macros return without a value and cannot be used in a function that returns an
    // Outcome, hence EXPECT and the explicit check below.
    EXPECT_TRUE(waitForFuture(future));
    // Calling result() on an unfinished future would block, so a timeout ends here with a default
    // Outcome, which reads as a failure with an empty error.
    if (!future.isFinished() || future.resultCount() != 1)
        return {};
    const Result<T, FeedbackAPIError> result = future.result();
    if (!result)
        return { false, {}, result.error() };
    return { true, show(result.value()), {} };
}

Outcome run(FeedbackClient &client, Operation operation)
{
    switch (operation) {
    case Operation::RequestOTP:
        return outcomeOf<qint64>(client.requestOTP(u"Ada@Example.COM"_s), [](const qint64 &v) { return QString::number(v); });
    case Operation::VerifyOTP:
        // The three fields are joined with spaces, giving "tok-9 900 2026-12-17T10:00:00Z", so one
        // string comparison covers them all.
        return outcomeOf<FeedbackVerifyToken>(client.verifyOTP(u"ADA@example.com"_s, u"AbC123"_s), [](const FeedbackVerifyToken &t) {
            return t.token + u' ' + QString::number(t.expiresIn) + u' ' + t.issuedAt.toUTC().toString(Qt::ISODate);
        });
    case Operation::Submit:
        return outcomeOf<QString>(client.submit(kToken, kFull), [](const QString &id) { return id; });
    case Operation::SubmitMinimal:
        return outcomeOf<QString>(client.submit(kToken, kMinimal), [](const QString &id) { return id; });
    }
    return {};
}

TEST_P(FeedbackClientCase, EachReplyGivesItsResultOrError)
{
    const Case &c = GetParam();
    // The reply must be queued before run(), which does not return until the call has ended or
    // timed out.
    m_server.enqueue({ .status = c.status, .body = c.reply });
    FeedbackClient client([] { return kNow; });
    const Outcome outcome = run(client, c.operation);

    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(m_server.requestCount(), 1);
    const LocalHttpServer::Request request = m_server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, c.path);
    if (!c.body.isEmpty()) {
        EXPECT_EQ(request.body, c.body);
    }
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "Velmora/3.1.0 (Linux)");
    EXPECT_EQ(request.header("X-VL-Version"), "3.1.0");
    EXPECT_EQ(request.header("X-VL-Fingerprint"), MachineIdentity::machineFingerprint().toUtf8());

    if (c.value) {
        ASSERT_TRUE(outcome.ok) << outcome.error.description().toStdString();
        EXPECT_EQ(outcome.value, *c.value);
    } else {
        ASSERT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, c.error);
        // Checked apart from the error because the two can differ: an empty detail stays empty in
        // the error but is replaced by the code and status in the description.
        EXPECT_EQ(outcome.error.description(), c.description);
    }
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, so a new
// row's name must follow that.
INSTANTIATE_TEST_SUITE_P(Replies, FeedbackClientCase, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

class FeedbackClientTest : public DiagnosticsFixture
{
};

TEST_F(FeedbackClientTest, AnUnreachableServiceIsANetworkError)
{
    m_server.stop();
    FeedbackClient client;
    const Outcome outcome = run(client, Operation::RequestOTP);
    ASSERT_FALSE(outcome.ok);
    // Zero stands for a call that never got an HTTP status.
    EXPECT_EQ(outcome.error.status, 0);
    EXPECT_EQ(outcome.error.code, u"network_error"_s);
    // The wording is left open; it only has to exist and not be empty. The fatal check guards the
    // dereferences that follow.
    ASSERT_TRUE(outcome.error.message);
    EXPECT_FALSE(outcome.error.message->isEmpty());
    EXPECT_EQ(outcome.error.description(), *outcome.error.message);
}

TEST_F(FeedbackClientTest, CallsRunOneAtATimeInOrder)
{
    // The first answer is slow: the second request may only leave once it has arrived.
    m_server.enqueue({ .status = 200, .body = R"({"ok":true,"expires_in":600})", .delay = std::chrono::seconds(2) });
    // Queued up front along with the slow one, so nothing but the client itself holds the second
    // request back.
    m_server.enqueue({ .status = 200, .body = R"({"ok":true,"id":"FB-3"})" });
    FeedbackClient client;
    const auto first = client.requestOTP(u"ada@example.com"_s);
    const auto second = client.submit(kToken, kMinimal);
    // Returns once the second request has reached the server. The next line then looks at the
    // first future without waiting, which is what proves the order.
    ASSERT_TRUE(m_server.waitForRequests(2, 60000));
    EXPECT_TRUE(first.isFinished());
    ASSERT_TRUE(waitForFuture(second));
    EXPECT_EQ(m_server.requests().at(0).path, "/api/feedback/request-otp");
    EXPECT_EQ(m_server.requests().at(1).path, "/api/feedback/submit");
    ASSERT_TRUE(first.result().ok());
    EXPECT_EQ(first.result().value(), 600);
    ASSERT_TRUE(second.result().ok());
    EXPECT_EQ(second.result().value(), u"FB-3"_s);
}

TEST(FeedbackVerifyTokenTest, UsableUpToButNotAtItsEnd)
{
    // 900 seconds from 10:00:00 end at 10:15:00. The end is exclusive: 10:14:59.999 is still
    // usable, 10:15:00 no longer is.
    const FeedbackVerifyToken token { u"t"_s, 900, QDateTime(QDate(2026, 12, 17), QTime(10, 0, 0), Qt::LocalTime) };
    EXPECT_TRUE(token.isUsableAt(token.issuedAt));
    EXPECT_TRUE(token.isUsableAt(QDateTime(QDate(2026, 12, 17), QTime(10, 14, 59, 999), Qt::LocalTime)));
    EXPECT_FALSE(token.isUsableAt(QDateTime(QDate(2026, 12, 17), QTime(10, 15, 0), Qt::LocalTime)));
    EXPECT_FALSE(token.isUsableAt(QDateTime(QDate(2026, 12, 17), QTime(11, 0, 0), Qt::LocalTime)));
}

} // namespace
