#pragma once

#include <QUrl>
#include <QWidget>

class QMediaPlayer;
class QToolButton;
class QVideoWidget;
class Spinner;

// A learning item's video: a grey box with a spinner until first shown, then a player for the
// address with a play/pause control, sized to `aspectRatio` across the width and at most
// `maxHeight` high. It never starts by itself, and pauses whenever it stops being shown. Only
// http and https addresses get a player.
class VideoBlock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoBlock)

public:
    VideoBlock(const QUrl &url, double aspectRatio, double maxHeight, QWidget *parent = nullptr);
    ~VideoBlock() override;

    const QUrl &url() const;
    double aspectRatio() const;
    // Nothing until the view is first shown.
    QMediaPlayer *player() const;
    // The play/pause control.
    QToolButton *playButton() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void createPlayer();
    void layOut();

    QUrl m_url;
    double m_aspectRatio;
    double m_maxHeight;
    QMediaPlayer *m_player = nullptr;
    QVideoWidget *m_video = nullptr;
    QToolButton *m_play = nullptr;
    Spinner *m_spinner;
};
