/*
 * Fetches a picture when the widget is first shown and paints the result, a grey box or a
 * placeholder according to the phase. showEvent starts load, the reply's finished signal leads to
 * finish, and setPhase is the one place that changes the phase, updating spinner, geometry and
 * painting together. A loaded picture is kept when the widget is shown again, while a failed one
 * is tried again. At most one request is in flight, held in m_reply.
 */
#include "Engagement/Views/LearningImage.h"

#include <algorithm>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

#include "Foundation/ServiceRequests.h"
#include "Foundation/WebAddress.h"
#include "Platform/SystemLog.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kImageCornerRadius = 9;
constexpr int kImageSpinnerDiameter = 16;

} // namespace

LearningImage::LearningImage(const QUrl &url, double height, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_height(height)
    , m_spinner(new Spinner(kImageSpinnerDiameter, this))
{
    // Layouts ask heightForWidth only when the size policy says so; without the flag the height
    // would not follow the picture's proportions.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_spinner->hide();
}

LearningImage::~LearningImage()
{
    // abort emits finished at once, so the reply is disconnected first; otherwise finish would run
    // on a widget being destroyed. The reply belongs to the shared session's side, not to this
    // widget, and so must be released here.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

const QUrl &LearningImage::url() const
{
    return m_url;
}

LearningImage::Phase LearningImage::phase() const
{
    return m_phase;
}

bool LearningImage::hasHeightForWidth() const
{
    return true;
}

int LearningImage::heightForWidth(int width) const
{
    const int cap = int(m_height);
    // Scales the height with the width, rounds to the nearest pixel, then caps it. At width 396 an
    // 800 by 400 picture gives 198; an 800 by 600 one gives 297, which a cap of 200 cuts to 200.
    if (m_phase == Phase::Loaded && !m_image.isNull() && m_image.width() > 0)
        return std::min(cap, int(double(width) * m_image.height() / m_image.width() + 0.5));
    return std::min(cap, kPlaceholderHeight);
}

QSize LearningImage::sizeHint() const
{
    const int width = 396;
    return { width, heightForWidth(width) };
}

void LearningImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget hidden and shown again during a fetch keeps the running request rather than
    // starting a second one.
    if (!m_reply && m_phase != Phase::Loaded)
        load();
}

void LearningImage::load()
{
    // User names and passwords are stripped from the address before it is logged.
    if (!isWebAddress(m_url)) {
        SystemLog::write(u"Learning Center: not loading a picture whose address is not http or https: "_s
            + m_url.toString(QUrl::RemoveUserInfo));
        setPhase(Phase::Failed);
        return;
    }
    setPhase(Phase::Loading);
    QNetworkRequest request(m_url);
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(std::chrono::milliseconds(ServiceRequests::kServiceRequestTimeout).count()));
    m_reply = ServiceRequests::sharedSession().get(request);
    connect(m_reply.data(), &QNetworkReply::finished, this, [this, reply = m_reply.data()] { finish(reply); });
}

void LearningImage::finish(QNetworkReply *reply)
{
    // The reply is still emitting its signal, so it may not be deleted outright; deleteLater
    // leaves it readable until control returns to the event loop.
    reply->deleteLater();
    m_reply.clear();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QImage image;
    // A reply without an HTTP status reads as 0 and fails the range test. Data that does not
    // decode leaves the image null, which also ends as Failed.
    if (reply->error() == QNetworkReply::NoError && status.toInt() >= 200 && status.toInt() < 300)
        image = QImage::fromData(reply->readAll());
    // Set before the phase, because setPhase triggers a new height calculation and a signal whose
    // receivers may already look at the loaded picture's size.
    m_image = image;
    setPhase(image.isNull() ? Phase::Failed : Phase::Loaded);
}

void LearningImage::setPhase(Phase phase)
{
    m_spinner->setVisible(phase == Phase::Loading);
    const bool changed = phase != m_phase;
    m_phase = phase;
    updateGeometry();
    update();
    // The phase starts as Loading, so the first load emits nothing. Loaded and Failed are
    // announced even when unchanged, so a repeated failure is reported again.
    if (changed || phase != Phase::Loading)
        emit phaseChanged(phase);
}

void LearningImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The spinner is in no layout, so it has to be centred by hand on every resize.
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void LearningImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kImageCornerRadius, kImageCornerRadius);
    painter.setClipPath(clip);
    if (m_phase == Phase::Loaded) {
        // When the height was capped the picture is narrower than the widget: 800 by 600 in 396 by
        // 200 becomes about 267 by 200, centred, with the sides left unpainted. The rounded clip
        // follows the widget, not the picture.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, m_image);
        return;
    }
    QColor grey(Qt::gray);
    grey.setAlphaF(0.08);
    painter.fillRect(rect(), grey);
    if (m_phase == Phase::Loading)
        return;
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    QFont caption = font();
    caption.setPixelSize(11);
    const int symbol = 20;
    const int gap = 6;
    const int textHeight = QFontMetrics(caption).height();
    // Centres the symbol, gap and caption as one group: in a height of 90 with a 14-pixel caption,
    // the symbol starts at (90 - 20 - 6 - 14) / 2 = 25.
    const double top = (height() - symbol - gap - textHeight) / 2.0;
    SymbolImage::paint(painter, u"photo"_s, QRectF((width() - symbol) / 2.0, top, symbol, symbol), secondary, secondary);
    painter.setFont(caption);
    painter.setPen(secondary);
    painter.drawText(QRectF(0, top + symbol + gap, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop,
        u"Image unavailable"_s);
}
