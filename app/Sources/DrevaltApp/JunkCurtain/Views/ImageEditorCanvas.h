#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "Platform/Picture.h"

class CropBox;

// The image editor's canvas: the preview fitted and centred, and in crop mode a black layer
// at 30 % over all of it with the crop box on top.
class ImageEditorCanvas final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageEditorCanvas)

public:
    explicit ImageEditorCanvas(QWidget *parent = nullptr);
    ~ImageEditorCanvas() override;

    // `pictureSize` is the working picture's size, which the frame fits; the preview may be
    // a scaled copy of it.
    void setPreview(const QImage &preview, QSizeF pictureSize);
    QImage preview() const;
    void setCropping(bool cropping);
    // The fitted picture's frame in the canvas.
    QRectF imageFrame() const;
    CropBox *cropBox() const;

    static QImage imageOf(const Picture &picture);

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_preview;
    QSizeF m_pictureSize;
    bool m_cropping = false;
    CropBox *m_cropBox;
};
