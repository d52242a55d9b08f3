#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

class LearningImage;
class QToolButton;
class QVBoxLayout;

// A carousel item's pictures, one at a time, moved only by its previous and next buttons (no
// timer, no wrap-around). With two pictures or more it shows the two chevrons over the picture
// and a row of dots, the current one in the accent colour.
class CarouselBlock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CarouselBlock)

public:
    CarouselBlock(QList<QUrl> urls, double height, QWidget *parent = nullptr);

    int index() const;
    LearningImage *image() const;
    // Null for a single picture.
    QToolButton *previousButton() const;
    QToolButton *nextButton() const;
    // Dots shown: none for a single picture.
    int dotCount() const;

    void showPrevious();
    void showNext();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showIndex(int index);
    void placeButtons();

    QList<QUrl> m_urls;
    double m_height;
    int m_index = 0;
    QVBoxLayout *m_layout;
    LearningImage *m_image = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
};
