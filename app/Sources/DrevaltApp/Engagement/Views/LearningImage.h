#pragma once

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QNetworkReply;
class Spinner;

// A learning item's picture, fetched through the shared client each time the view is shown:
// a grey box with a spinner while it loads, the picture scaled to fit the width and at most
// `height` high, or "Image unavailable" when it cannot be had. Only http and https addresses
// are fetched; any other shows the placeholder at once.
class LearningImage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LearningImage)

public:
    enum class Phase { Loading, Loaded, Failed };

    static constexpr int kPlaceholderHeight = 90;

    LearningImage(const QUrl &url, double height, QWidget *parent = nullptr);
    ~LearningImage() override;

    const QUrl &url() const;
    Phase phase() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void phaseChanged(LearningImage::Phase phase);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void load();
    void finish(QNetworkReply *reply);
    void setPhase(Phase phase);

    QUrl m_url;
    double m_height;
    Phase m_phase = Phase::Loading;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
    Spinner *m_spinner;
};
