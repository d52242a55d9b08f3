/*
 * Fetches the manifest at start-up, checks it and caches the accepted bytes. start() calls
 * attempt(), the reply's finished handler stops both timers and lets accept() judge the reply, and
 * attemptEnded() either moves on to the fallback or calls finish(). The timers and cancel() only
 * abort the reply, so those endings pass through the same handler. The progress flags are not
 * reset after a fetch, so one object serves a single fetch.
 */
#include "AppShell/SplashManifestFetch.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "Foundation/AppVersion.h"
#include "Platform/AtomicFile.h"
#include "Foundation/ServiceRequests.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Updates/ManifestSignature.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// The request timeout counts time without data, while the other two run from the start of an
// attempt. With unscaled values, a server sending a few bytes every 4 s never trips the 5 s limit,
// but the 7 s cut-off still ends the attempt; two such attempts take about 14 s.
constexpr auto kRequestTimeout = 5s;
constexpr auto kResourceTimeout = 8s;
constexpr auto kAttemptCutOff = 7s;

// One process-wide session without a cache: every start-up download goes to the network.
QNetworkAccessManager &session()
{
    // The application object becomes the parent, so the first call must come after it is
    // constructed.
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setCache(nullptr);
        m->setCookieJar(nullptr);
        return m;
    }();
    return *manager;
}

QString hostOf(const QUrl &url)
{
    return url.host().isEmpty() ? u"?"_s : url.host();
}

} // namespace

SplashManifestFetch::SplashManifestFetch(QObject *parent)
    : QObject(parent)
    , m_check(standardCheck())
    , m_hardTimeout(new QTimer(this))
    , m_resourceTimeout(new QTimer(this))
{
    m_hardTimeout->setSingleShot(true);
    m_resourceTimeout->setSingleShot(true);
    connect(m_hardTimeout, &QTimer::timeout, this, [this] {
        // Set before abort(), which can emit finished() at once; the handler reads this flag to
        // log a timeout instead of calling accept().
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    connect(m_resourceTimeout, &QTimer::timeout, this, [this] {
        if (m_reply)
            m_reply->abort();
    });
}

SplashManifestFetch::~SplashManifestFetch()
{
    if (m_reply) {
        // Without this, abort() would emit finished() and the handler could start the fallback
        // from an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

SplashManifestFetch::SignatureCheck SplashManifestFetch::standardCheck()
{
    return [](const QByteArray &body, const QString &signature) {
        return ManifestSignature::verifyManifestSignature(body, signature, ManifestSignature::manifestSigningKey());
    };
}

void SplashManifestFetch::setSignatureCheck(SignatureCheck check)
{
    // The check must not be empty, since calling an empty std::function throws.
    m_check = std::move(check);
}

QString SplashManifestFetch::cachePath()
{
    return QDir::homePath() + u"/.velmora/state/manifest-v2-cache.json"_s;
}

void SplashManifestFetch::start()
{
    // A fetch cancelled beforehand emits finished() from inside start(), so connect to the signal
    // first.
    if (m_cancelled) {
        finish(false);
        return;
    }
    attempt(ServiceRequests::serviceURL(ServiceRequests::serviceBaseURL(), u"/manifest.json"_s), u"primary"_s);
}

void SplashManifestFetch::cancel()
{
    // Set before abort() so that attemptEnded() sees the cancellation and does not try the
    // fallback. With no request in flight, only the flag records it.
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

bool SplashManifestFetch::isFinished() const
{
    return m_finished;
}

bool SplashManifestFetch::result() const
{
    return m_result;
}

void SplashManifestFetch::attempt(const QUrl &url, const QString &label)
{
    m_label = label;
    m_timedOut = false;
    if (url.isEmpty()) {
        // No address for this service in this build: nothing is asked, and it counts as failed.
        SystemLog::write(u"Splash: no %1 service address in this build — not asked"_s.arg(m_label));
        // Reported from the event loop, like a real reply, so this failure does not emit
        // finished() inside start(). Using this as the context drops the call if the object is
        // destroyed first.
        QTimer::singleShot(0, this, [this] { attemptEnded(false); });
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(TestHooks::scaled(kRequestTimeout).count()));
    const QString version = AppVersion::currentAppVersion();
    request.setHeader(QNetworkRequest::UserAgentHeader, u"Velmora/"_s + version);
    request.setRawHeader("X-VL-Version", version.toUtf8());
    TestHooks::applyTrustedCa(request);
    m_reply = session().get(request);
    m_hardTimeout->start(TestHooks::scaled(kAttemptCutOff));
    m_resourceTimeout->start(TestHooks::scaled(kResourceTimeout));
    // The handler keeps its own reply pointer because attemptEnded() may put the fallback's reply
    // into m_reply.
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply.data()] {
        reply->deleteLater();
        m_hardTimeout->stop();
        m_resourceTimeout->stop();
        bool ok = false;
        if (m_timedOut)
            SystemLog::write(u"Splash: %1 manifest fetch hit per-call hard timeout (7.0s)"_s.arg(m_label));
        else
            ok = accept(reply);
        attemptEnded(ok);
    });
}

bool SplashManifestFetch::accept(QNetworkReply *reply)
{
    const QString host = hostOf(reply->url());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before error() so that a 404, for example, is logged with its code. Without an HTTP
    // response the status is invalid, and error() decides.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        SystemLog::write(u"Splash: manifest fetch %1 returned HTTP %2"_s.arg(host).arg(status.toInt()));
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        SystemLog::write(u"Splash: manifest fetch/parse failed for %1: %2"_s.arg(host, reply->errorString()));
        return false;
    }
    const QByteArray body = reply->readAll();
    // The final false turns parse exceptions off, so an empty or cut-off body yields a discarded
    // value instead.
    const nlohmann::json json = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded()) {
        SystemLog::write(
            u"Splash: manifest fetch/parse failed for %1: The data couldn't be read because it isn't in the correct format."_s
                .arg(host));
        return false;
    }
    if (!json.is_object()) {
        SystemLog::write(u"Splash: manifest from %1 parsed but wasn't a JSON object"_s.arg(host));
        return false;
    }
    const auto signature = json.find("signature");
    // A missing or non-string signature stops here without calling m_check. The check receives the
    // body as it arrived, because re-serialised JSON could differ in its bytes.
    if (signature == json.end() || !signature->is_string()
        || !m_check(body, QString::fromStdString(signature->get<std::string>()))) {
        SystemLog::write(u"Splash: manifest from %1 failed the signature check — not cached"_s.arg(host));
        return false;
    }
    const QString path = cachePath();
    const auto folder = AtomicFile::createFolders(QFileInfo(path).absolutePath());
    if (!folder) {
        SystemLog::write(u"Splash: couldn't write cache (%1) — continuing"_s.arg(folder.error().description()));
        // The result reports an accepted body, not a written file, so a cache failure neither
        // triggers the fallback nor fails the fetch.
        return true;
    }
    const auto written = AtomicFile::write(path, body);
    if (!written) {
        SystemLog::write(u"Splash: couldn't write cache (%1) — continuing"_s.arg(written.error().description()));
        return true;
    }
    SystemLog::write(u"Splash: manifest cached to "_s + path);
    return true;
}

void SplashManifestFetch::attemptEnded(bool ok)
{
    // A failed primary skips this block and starts the fallback; if that fails too, m_onFallback
    // is set and the fetch finishes with false.
    if (ok || m_cancelled || m_onFallback) {
        if (!ok && m_onFallback && !m_cancelled)
            SystemLog::write(u"Splash: both primary and fallback failed; offline state will be shown."_s);
        finish(ok);
        return;
    }
    SystemLog::write(u"Splash: primary manifest fetch failed; trying fallback…"_s);
    m_onFallback = true;
    attempt(ServiceRequests::serviceURL(ServiceRequests::serviceFallbackBaseURL(), u"/manifest.json"_s), u"fallback"_s);
}

void SplashManifestFetch::finish(bool fetched)
{
    if (m_finished)
        return;
    // Both fields are stored before the signal, so a slot calling isFinished() or result() reads
    // the final values.
    m_finished = true;
    m_result = fetched;
    Q_EMIT finished(fetched);
}
