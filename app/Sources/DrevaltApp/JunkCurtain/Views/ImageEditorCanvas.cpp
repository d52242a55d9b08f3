/*
 * Draws the preview inside a frame fitted to the picture's size, dims the canvas while cropping
 * and keeps the crop box laid over all of it. The frame is worked out on demand from the widget's
 * current size, so a resize has only the crop box to adjust before `resized` is emitted.
 */
#include "JunkCurtain/Views/ImageEditorCanvas.h"

#include <cstring>

#include <QPainter>

#include "JunkCurtain/CropBoxGeometry.h"
#include "JunkCurtain/Views/CropBox.h"

ImageEditorCanvas::ImageEditorCanvas(QWidget *parent)
    : QWidget(parent)
    , m_cropBox(new CropBox(this))
{
    setObjectName(QStringLiteral("canvas"));
    m_cropBox->hide();
}

ImageEditorCanvas::~ImageEditorCanvas() = default;

void ImageEditorCanvas::setPreview(const QImage &preview, QSizeF pictureSize)
{
    m_preview = preview;
    m_pictureSize = pictureSize;
    update();
}

QImage ImageEditorCanvas::preview() const
{
    return m_preview;
}

void ImageEditorCanvas::setCropping(bool cropping)
{
    m_cropping = cropping;
    m_cropBox->setVisible(cropping);
    update();
}

QRectF ImageEditorCanvas::imageFrame() const
{
    return CropBoxGeometry::fittedFrame(QSizeF(size()), m_pictureSize);
}

CropBox *ImageEditorCanvas::cropBox() const
{
    return m_cropBox;
}

QImage ImageEditorCanvas::imageOf(const Picture &picture)
{
    const std::vector<quint32> pixels = picture.pixels();
    // Without pixels the result is a null image, which paintEvent skips if it is set as the
    // preview.
    if (pixels.empty())
        return QImage();
    QImage image(picture.width(), picture.height(), QImage::Format_ARGB32);
    // The source rows lie end to end, so row 2 of a picture 100 wide starts at pixel 200; the
    // target's row start is asked from scanLine.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), pixels.data() + std::size_t(y) * image.width(), std::size_t(image.width()) * 4);
    return image;
}

void ImageEditorCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_preview.isNull())
        painter.drawImage(imageFrame(), m_preview);
    if (m_cropping)
        painter.fillRect(QWidget::rect(), QColor(0, 0, 0, 77));
}

void ImageEditorCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Done before the signal, so that listeners find the crop box at its new size.
    m_cropBox->setGeometry(QWidget::rect());
    emit resized();
}
