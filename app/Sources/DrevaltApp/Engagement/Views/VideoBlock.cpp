/*
 * Shows one video in a box whose height follows its width. The first show event replaces the
 * spinner with a player, a video surface and a button, or with nothing when the address is
 * refused. After that the button drives the player, and the player's state changes drive the
 * button's look. Hiding the widget pauses playback, and resizing places the children again through
 * layOut.
 */
#include "Engagement/Views/VideoBlock.h"

#include <algorithm>

#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVideoWidget>

#include "Foundation/WebAddress.h"
#include "Platform/SystemLog.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kVideoCornerRadius = 9;
constexpr int kVideoSpinnerDiameter = 16;
constexpr int kPlayButtonSize = 30;

} // namespace

VideoBlock::VideoBlock(const QUrl &url, double aspectRatio, double maxHeight, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_aspectRatio(aspectRatio)
    , m_maxHeight(maxHeight)
    , m_spinner(new Spinner(kVideoSpinnerDiameter, this))
{
    // Layouts ask heightForWidth only when the size policy carries this flag.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

VideoBlock::~VideoBlock()
{
    // Runs before the child objects are deleted, so playback ends while the video widget it draws
    // to still exists.
    if (m_player)
        m_player->stop();
}

const QUrl &VideoBlock::url() const
{
    return m_url;
}

double VideoBlock::aspectRatio() const
{
    return m_aspectRatio;
}

QMediaPlayer *VideoBlock::player() const
{
    return m_player;
}

QToolButton *VideoBlock::playButton() const
{
    return m_play;
}

bool VideoBlock::hasHeightForWidth() const
{
    return true;
}

int VideoBlock::heightForWidth(int width) const
{
    // Rounds to the nearest pixel. With a ratio of 16:9 and a limit of 300, a width of 396 gives
    // 222.75 and so 223, while a width of 1000 gives 562.5 and is held to 300.
    return int(std::min(m_maxHeight, width / m_aspectRatio) + 0.5);
}

QSize VideoBlock::sizeHint() const
{
    const int width = 396;
    return { width, heightForWidth(width) };
}

void VideoBlock::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The spinner stands until the first showing; once hidden the player was made or refused.
    if (!m_player && !m_spinner->isHidden())
        createPlayer();
}

void VideoBlock::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Pausing keeps the position; showEvent does not resume, so the user has to press play again.
    if (m_player)
        m_player->pause();
}

void VideoBlock::createPlayer()
{
    // Hiding the spinner also marks the attempt as made, so a refused address is not logged again
    // at the next showing.
    m_spinner->hide();
    if (!isWebAddress(m_url)) {
        SystemLog::write(u"Learning Center: not playing a video whose address is not http or https: "_s
            + m_url.toString(QUrl::RemoveUserInfo));
        return;
    }
    m_player = new QMediaPlayer(this);
    m_video = new QVideoWidget(this);
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_player->setVideoOutput(m_video);
    m_player->setSource(m_url);
    m_play = new QToolButton(this);
    m_play->setAutoRaise(true);
    m_play->setToolTip(u"Play"_s);
    m_play->setFixedSize(kPlayButtonSize, kPlayButtonSize);
    m_play->setIcon(SymbolImage::icon(u"play.fill"_s, Qt::white));
    connect(m_play, &QToolButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    // The button follows the player's state rather than its own clicks, so it is also right after
    // hideEvent pauses or the video ends.
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        const bool playing = state == QMediaPlayer::PlayingState;
        m_play->setIcon(SymbolImage::icon(playing ? u"pause.fill"_s : u"play.fill"_s, Qt::white));
        m_play->setToolTip(playing ? u"Pause"_s : u"Play"_s);
    });
    // Children added to a widget that is already visible stay hidden until they are shown.
    m_video->show();
    m_play->show();
    m_play->raise();
    // No resize need follow the first showing, so the new children are placed here.
    layOut();
}

void VideoBlock::layOut()
{
    // The largest box of the wanted ratio that fits, centred: a ratio of 2 in 400 by 300 gives 400
    // by 200, placed 50 down.
    const QSize box = QSizeF(m_aspectRatio, 1).scaled(QSizeF(size()), Qt::KeepAspectRatio).toSize();
    const QRect video(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    if (m_video)
        m_video->setGeometry(video);
    if (m_play)
        m_play->move(video.left() + 8, video.bottom() - kPlayButtonSize - 8);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void VideoBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void VideoBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kVideoCornerRadius, kVideoCornerRadius);
    QColor grey(Qt::gray);
    grey.setAlphaF(0.08);
    painter.fillPath(clip, grey);
}
