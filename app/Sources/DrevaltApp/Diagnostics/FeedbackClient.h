#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include "Platform/Result.h"

class QNetworkReply;

// What a verified e-mail code gives: a token usable until issuedAt + expiresIn.
struct FeedbackVerifyToken {
    QString token;
    qint64 expiresIn = 0;
    QDateTime issuedAt;
    bool operator==(const FeedbackVerifyToken &) const = default;

    // Usable strictly before issuedAt + expiresIn seconds.
    bool isUsableAt(const QDateTime &now) const;
    // issuedAt + expiresIn seconds in milliseconds since the epoch, held at the ends of the
    // range instead of wrapping when a lifetime is absurdly long or negative.
    qint64 expiresAtMSecs() const;
};

// The feedback the form hands over; absent optionals are left out of the request.
struct FeedbackSubmission {
    QString name;
    QString email;
    std::optional<QString> mobile;
    QString category;
    std::optional<QString> severity;
    std::optional<QString> affectedFeature;
    std::optional<QString> frequency;
    QString messageHTML;
    QString messagePlain;
    std::optional<QString> appVersion;
    std::optional<std::map<QString, QString>> machineInfo;
};

// Every failure of the feedback client: the HTTP status (0 without a reply), a short code and
// an optional sentence for the user.
struct FeedbackAPIError {
    int status = 0;
    QString code;
    std::optional<QString> message;
    bool operator==(const FeedbackAPIError &) const = default;

    // The message when there is one, else "<code> (HTTP <status>)".
    QString description() const;
};

// Carries feedback to the product service: an e-mailed one-time code, its exchange for a
// token, and the submission. Calls run one at a time, in order; each is one JSON POST with the
// common service headers and the 15-s limit. Keeps nothing between calls. Main thread.
class FeedbackClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedbackClient)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr char kRequestOTPPath[] = "/api/feedback/request-otp";
    static constexpr char kVerifyOTPPath[] = "/api/feedback/verify-otp";
    static constexpr char kSubmitPath[] = "/api/feedback/submit";

    static FeedbackClient &shared();

    // `clock` stamps issuedAt; the system clock when empty.
    explicit FeedbackClient(Clock clock = {}, QObject *parent = nullptr);
    ~FeedbackClient() override;

    // The code's lifetime in seconds.
    QFuture<Result<qint64, FeedbackAPIError>> requestOTP(const QString &email);
    QFuture<Result<FeedbackVerifyToken, FeedbackAPIError>> verifyOTP(const QString &email, const QString &code);
    // The reference ID of the stored feedback.
    QFuture<Result<QString, FeedbackAPIError>> submit(const FeedbackVerifyToken &token, const FeedbackSubmission &submission);

    // The request bodies as sent.
    static QByteArray requestOTPBody(const QString &email);
    static QByteArray verifyOTPBody(const QString &email, const QString &code);
    static QByteArray submitBody(const FeedbackVerifyToken &token, const FeedbackSubmission &submission);

private:
    // What a 2xx reply's object gives the operation, or why it does not decode.
    using Decode = std::function<std::optional<QString>(const QByteArray &body)>;
    struct Call {
        const char *path;
        QByteArray body;
        Decode decode;
        std::function<void(const std::optional<FeedbackAPIError> &)> done;
    };

    template<typename T>
    QFuture<Result<T, FeedbackAPIError>> call(
        const char *path, QByteArray body, std::function<std::optional<QString>(const QByteArray &, T &)> read);
    void enqueue(Call call);
    void startNext();
    void finish(QNetworkReply *reply);

    Clock m_clock;
    std::deque<Call> m_queue;
    bool m_busy = false;
};
