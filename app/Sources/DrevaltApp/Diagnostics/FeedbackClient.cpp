#include "Diagnostics/FeedbackClient.h"

#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

#include "Foundation/MachineIdentity.h"
#include "Foundation/ServiceRequests.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

std::string text(const QString &value)
{
    return value.toStdString();
}

std::optional<QString> parseObject(const QByteArray &body, nlohmann::json &object)
{
    object = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (object.is_discarded())
        return u"The reply is not valid JSON."_s;
    if (!object.is_object())
        return u"The reply is not a JSON object."_s;
    return std::nullopt;
}

std::optional<QString> require(const nlohmann::json &object, const char *key, nlohmann::json::value_t type)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return u"The reply lacks the member \"%1\"."_s.arg(QLatin1String(key));
    const bool fits = type == nlohmann::json::value_t::number_integer ? found->is_number_integer() : found->type() == type;
    if (!fits)
        return u"The member \"%1\" of the reply has the wrong type."_s.arg(QLatin1String(key));
    return std::nullopt;
}

using Type = nlohmann::json::value_t;

// A JSON integer as qint64; one beyond its range (an unsigned above it) is held at its top.
qint64 saturatedInteger(const nlohmann::json &value)
{
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return value.get<qint64>();
}

// The reply as an object holding each required member with its type; else why not.
std::optional<QString> readReply(
    const QByteArray &body, std::initializer_list<std::pair<const char *, Type>> required, nlohmann::json &reply)
{
    std::optional<QString> fault = parseObject(body, reply);
    for (auto member = required.begin(); !fault && member != required.end(); ++member)
        fault = require(reply, member->first, member->second);
    return fault;
}

} // namespace

bool FeedbackVerifyToken::isUsableAt(const QDateTime &now) const
{
    return now.toMSecsSinceEpoch() < expiresAtMSecs();
}

qint64 FeedbackVerifyToken::expiresAtMSecs() const
{
    constexpr qint64 kLatest = std::numeric_limits<qint64>::max();
    constexpr qint64 kEarliest = std::numeric_limits<qint64>::min();
    qint64 lifetime = 0;
    if (__builtin_mul_overflow(expiresIn, qint64(1000), &lifetime))
        return expiresIn > 0 ? kLatest : kEarliest;
    qint64 end = 0;
    if (__builtin_add_overflow(issuedAt.toMSecsSinceEpoch(), lifetime, &end))
        return lifetime > 0 ? kLatest : kEarliest;
    return end;
}

QString FeedbackAPIError::description() const
{
    if (message && !message->isEmpty())
        return *message;
    return code + u" (HTTP "_s + QString::number(status) + u')';
}

FeedbackClient &FeedbackClient::shared()
{
    static FeedbackClient *instance = new FeedbackClient({}, QCoreApplication::instance());
    return *instance;
}

FeedbackClient::FeedbackClient(Clock clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

FeedbackClient::~FeedbackClient() = default;

QByteArray FeedbackClient::requestOTPBody(const QString &email)
{
    const nlohmann::ordered_json body { { "email", text(email.toLower()) } };
    return QByteArray::fromStdString(body.dump());
}

QByteArray FeedbackClient::verifyOTPBody(const QString &email, const QString &code)
{
    const nlohmann::ordered_json body { { "email", text(email.toLower()) }, { "code", text(code) } };
    return QByteArray::fromStdString(body.dump());
}

QByteArray FeedbackClient::submitBody(const FeedbackVerifyToken &token, const FeedbackSubmission &submission)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    const auto optional = [&body](const char *key, const std::optional<QString> &value) {
        if (value)
            body[key] = text(*value);
    };
    body["token"] = text(token.token);
    body["name"] = text(submission.name);
    body["email"] = text(submission.email.toLower());
    optional("mobile", submission.mobile);
    body["category"] = text(submission.category);
    optional("severity", submission.severity);
    optional("affected_feature", submission.affectedFeature);
    optional("frequency", submission.frequency);
    body["message_html"] = text(submission.messageHTML);
    body["message_plain"] = text(submission.messagePlain);
    optional("app_version", submission.appVersion);
    if (submission.machineInfo) {
        nlohmann::ordered_json info = nlohmann::ordered_json::object();
        for (const auto &[key, value] : *submission.machineInfo)
            info[text(key)] = text(value);
        body["machine_info"] = std::move(info);
    }
    return QByteArray::fromStdString(body.dump());
}

template<typename T>
QFuture<Result<T, FeedbackAPIError>> FeedbackClient::call(
    const char *path, QByteArray body, std::function<std::optional<QString>(const QByteArray &, T &)> read)
{
    auto promise = std::make_shared<QPromise<Result<T, FeedbackAPIError>>>();
    promise->start();
    auto value = std::make_shared<T>();
    enqueue({ path, std::move(body), [read, value](const QByteArray &reply) { return read(reply, *value); },
        [promise, value](const std::optional<FeedbackAPIError> &error) {
            promise->addResult(error ? Result<T, FeedbackAPIError>::failure(*error) : Result<T, FeedbackAPIError>(*value));
            promise->finish();
        } });
    return promise->future();
}

QFuture<Result<qint64, FeedbackAPIError>> FeedbackClient::requestOTP(const QString &email)
{
    return call<qint64>(kRequestOTPPath, requestOTPBody(email), [](const QByteArray &body, qint64 &lifetime) {
        nlohmann::json reply;
        std::optional<QString> fault = readReply(body, { { "ok", Type::boolean }, { "expires_in", Type::number_integer } }, reply);
        if (!fault)
            lifetime = saturatedInteger(reply["expires_in"]);
        return fault;
    });
}

QFuture<Result<FeedbackVerifyToken, FeedbackAPIError>> FeedbackClient::verifyOTP(const QString &email, const QString &code)
{
    return call<FeedbackVerifyToken>(
        kVerifyOTPPath, verifyOTPBody(email, code), [this](const QByteArray &body, FeedbackVerifyToken &token) {
            nlohmann::json reply;
            std::optional<QString> fault = readReply(
                body, { { "ok", Type::boolean }, { "token", Type::string }, { "expires_in", Type::number_integer } }, reply);
            if (!fault)
                token = { QString::fromStdString(reply["token"].get<std::string>()), saturatedInteger(reply["expires_in"]),
                    m_clock() };
            return fault;
        });
}

QFuture<Result<QString, FeedbackAPIError>> FeedbackClient::submit(
    const FeedbackVerifyToken &token, const FeedbackSubmission &submission)
{
    return call<QString>(kSubmitPath, submitBody(token, submission), [](const QByteArray &body, QString &id) {
        nlohmann::json reply;
        std::optional<QString> fault = readReply(body, { { "ok", Type::boolean }, { "id", Type::string } }, reply);
        if (!fault)
            id = QString::fromStdString(reply["id"].get<std::string>());
        return fault;
    });
}

void FeedbackClient::enqueue(Call call)
{
    m_queue.push_back(std::move(call));
    if (!m_busy)
        startNext();
}

void FeedbackClient::startNext()
{
    if (m_queue.empty()) {
        m_busy = false;
        return;
    }
    m_busy = true;
    const Call &call = m_queue.front();
    QNetworkRequest request(
        ServiceRequests::serviceURL(ServiceRequests::serviceBaseURL(), QString::fromLatin1(call.path)));
    if (request.url().isEmpty()) {
        // No service in this build: the call fails as for a host that cannot be reached.
        QTimer::singleShot(0, this, [this] {
            Call unsent = std::move(m_queue.front());
            m_queue.pop_front();
            unsent.done(FeedbackAPIError { 0, u"network_error"_s, ServiceRequests::noAddressDescription() });
            startNext();
        });
        return;
    }
    request.setTransferTimeout(
        static_cast<int>(TestHooks::scaled(std::chrono::milliseconds(ServiceRequests::kServiceRequestTimeout)).count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    ServiceRequests::serviceRequestHeaders(request, MachineIdentity::machineFingerprint());
    TestHooks::applyTrustedCa(request);
    QNetworkReply *reply = ServiceRequests::sharedSession().post(request, call.body);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void FeedbackClient::finish(QNetworkReply *reply)
{
    reply->deleteLater();
    Call call = std::move(m_queue.front());
    m_queue.pop_front();

    std::optional<FeedbackAPIError> error;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        error = reply->error() != QNetworkReply::NoError
            ? FeedbackAPIError { 0, u"network_error"_s, reply->errorString() }
            : FeedbackAPIError { 0, u"malformed_response"_s, std::nullopt };
    } else {
        const int status = statusAttribute.toInt();
        const QByteArray body = reply->readAll();
        if (status < 200 || status > 299) {
            // The service's own account when its body is one; else only the status.
            FeedbackAPIError fault { status, u"http_error"_s, std::nullopt };
            nlohmann::json object;
            const auto optionalText = [&object](const char *key) {
                const auto found = object.find(key);
                return found == object.end() || found->is_null() || found->is_string();
            };
            if (!parseObject(body, object) && !require(object, "ok", nlohmann::json::value_t::boolean)
                && optionalText("error") && optionalText("detail")) {
                if (object.contains("error") && object["error"].is_string())
                    fault.code = QString::fromStdString(object["error"].get<std::string>());
                if (object.contains("detail") && object["detail"].is_string())
                    fault.message = QString::fromStdString(object["detail"].get<std::string>());
            }
            error = fault;
        } else if (const std::optional<QString> fault = call.decode(body)) {
            error = FeedbackAPIError { status, u"decode_failed"_s, *fault };
        }
    }
    call.done(error);
    startNext();
}
