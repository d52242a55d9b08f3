#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "Junk/JunkItem.h"
#include "Platform/Picture.h"

class ImageEditorCanvas;
class JunkClipboardWatcher;
class JunkStore;
class QLabel;
class QPushButton;
class QSlider;

// Edits the picture of one image scrap: quarter turns, mirroring, a crop box and brightness,
// contrast and colour. Save stores the result as a new image scrap (the opened one stays as
// it was), puts it on the clipboard without the watcher capturing it and closes; when the
// picture cannot be stored the editor stays open with its edits and says so.
class JunkImageEditorView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkImageEditorView)

public:
    static constexpr int kWidth = 660;
    static constexpr int kHeight = 640;
    // A crop narrower or lower than this share of the picture is ignored.
    static constexpr double kMinCropFraction = 0.02;
    static inline const QRectF kDefaultCropRect { 0.1, 0.1, 0.8, 0.8 };
    // Of the card the editor paints under its controls, as the floating editor's shadow.
    static constexpr qreal kCornerRadius = 16;

    JunkImageEditorView(const JunkItem &item, std::function<void(bool saved)> onClose, JunkStore &store,
        JunkClipboardWatcher &watcher, QWidget *parent = nullptr);
    // On the shared store and watcher.
    JunkImageEditorView(const JunkItem &item, std::function<void(bool saved)> onClose, QWidget *parent = nullptr);
    ~JunkImageEditorView() override;

    Picture image() const;
    double brightness() const;
    double contrast() const;
    double saturation() const;
    void setAdjustments(double brightness, double contrast, double saturation);
    bool hasAdjustments() const;
    bool isCropping() const;
    void setCropping(bool on);
    std::optional<QRectF> cropRect() const;
    // The picture is still being read.
    bool isLoading() const;
    bool isSaving() const;
    ImageEditorCanvas *canvas() const;

    void rotate(bool clockwise);
    void flip(bool horizontal);
    void applyCrop();
    void resetAdjustments();
    void save();
    // Stores the crop of a box drawn at `viewRect` over a picture framed at `imageFrame`.
    void setCropRect(const QRectF &viewRect, const QRectF &imageFrame);

    static bool isUsableCrop(const std::optional<QRectF> &crop);

protected:
    // Its own card: the layers it floats on are clear, so nothing else paints behind it.
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    QWidget *buildToolRow();
    QWidget *buildFooter();
    QSlider *addSliderRow(QWidget *panel, const QString &label, double low, double high, double *value);
    void cropModeChanged(bool on);
    void workingImageChanged();
    void refreshPreview();
    void refreshCropBox();
    void refreshControls();
    void finishSave(bool added, const Picture &result);

    JunkItem m_item;
    std::function<void(bool)> m_onClose;
    QPointer<JunkStore> m_store;
    QPointer<JunkClipboardWatcher> m_watcher;
    Picture m_image;
    // The working picture scaled to the canvas, which the sliders filter.
    Picture m_previewSource;
    double m_brightness = 0;
    double m_contrast = 1;
    double m_saturation = 1;
    bool m_isCropping = false;
    std::optional<QRectF> m_cropRect;
    bool m_saving = false;
    bool m_loading = true;

    ImageEditorCanvas *m_canvas = nullptr;
    QPushButton *m_cropToggle = nullptr;
    QPushButton *m_applyCrop = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_close = nullptr;
    QList<QPushButton *> m_tools;
    QSlider *m_brightnessSlider = nullptr;
    QSlider *m_contrastSlider = nullptr;
    QSlider *m_saturationSlider = nullptr;
    QLabel *m_error = nullptr;
};
