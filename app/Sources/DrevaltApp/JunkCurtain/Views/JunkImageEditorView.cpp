/*
 * Edits a picture in a fixed-size card and stores the result as a new entry. Rotating, flipping
 * and applying a crop change the working picture at once, whereas brightness, contrast and colour
 * stay three numbers, filtered into a reduced preview until a crop or a save works them into the
 * full picture. After a change of the working picture, workingImageChanged() redoes the preview,
 * crop box and buttons. Reading and storing finish in callbacks, and m_loading and m_saving keep
 * the tools disabled until then.
 */
#include "JunkCurtain/Views/EditorDivider.h"
#include "JunkCurtain/Views/JunkImageEditorView.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QUuid>
#include <QVBoxLayout>

#include "Junk/JunkClipboardWatcher.h"
#include "Junk/JunkStore.h"
#include "Junk/JunkTTL.h"
#include "JunkCurtain/CropBoxGeometry.h"
#include "JunkCurtain/ImageOperations.h"
#include "JunkCurtain/Views/CropBox.h"
#include "JunkCurtain/Views/ImageEditorCanvas.h"
#include "Platform/Pasteboard.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// QSlider holds whole numbers only, so each range is split into 1000 steps: brightness moves by
// 0.001 a step, and colour, whose range is twice as wide, by 0.002.
constexpr int kImageSliderSteps = 1000;

// The button shows an icon without text, so the help text also serves as its accessible name.
QPushButton *imageToolButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(symbol);
    button->setIcon(SymbolImage::icon(symbol, parent->palette().color(QPalette::ButtonText)));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

} // namespace

JunkImageEditorView::JunkImageEditorView(const JunkItem &item, std::function<void(bool)> onClose, JunkStore &store,
    JunkClipboardWatcher &watcher, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_onClose(std::move(onClose))
    , m_store(&store)
    , m_watcher(&watcher)
{
    // Read once, off the interface thread: later changes to the scrap are not seen here. Until
    // it is in, the canvas shows one clear pixel and nothing can be saved.
    m_image = Picture::filled(1, 1, 0x00000000u);
    // The widgets have to exist before the first refresh, which fills the canvas and sets the
    // buttons for the loading state.
    build();
    workingImageChanged();
    store.readImage(item, this, [this](const std::optional<Picture> &picture) {
        // Cleared before workingImageChanged(), because refreshControls() reads the flag to decide
        // whether the tools come on.
        m_loading = false;
        if (picture)
            m_image = *picture;
        workingImageChanged();
    });
}

JunkImageEditorView::JunkImageEditorView(const JunkItem &item, std::function<void(bool)> onClose, QWidget *parent)
    : JunkImageEditorView(item, std::move(onClose), JunkStore::shared(), JunkClipboardWatcher::shared(), parent)
{
}

JunkImageEditorView::~JunkImageEditorView() = default;

void JunkImageEditorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(card, palette().color(QPalette::Window));
}

// Builds canvas, tools, sliders and footer from top to bottom. The shortcuts come after
// buildFooter(), since they are connected to the buttons it creates.
void JunkImageEditorView::build()
{
    setObjectName(u"imageEditor"_s);
    setFixedSize(kWidth, kHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto *title = new QLabel(tr("Edit image"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    m_close = new QPushButton(this);
    m_close->setObjectName(u"xmark.circle.fill"_s);
    m_close->setFlat(true);
    m_close->setIcon(SymbolImage::icon(u"xmark.circle.fill"_s, palette().color(QPalette::PlaceholderText)));
    m_close->setIconSize(QSize(20, 20));
    m_close->setAccessibleName(tr("Close"));
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose(false);
    });
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(editorDivider(Qt::Horizontal));

    auto *canvasBox = new QVBoxLayout;
    canvasBox->setContentsMargins(12, 12, 12, 12);
    m_canvas = new ImageEditorCanvas(this);
    m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Both depend on the canvas's size: the preview is scaled to it, and the crop box is drawn in
    // its coordinates.
    connect(m_canvas, &ImageEditorCanvas::resized, this, [this] {
        refreshPreview();
        refreshCropBox();
    });
    // The box reports its position on the canvas, so the picture's frame at that moment goes along
    // to convert it.
    m_canvas->cropBox()->setOnChange([this](const QRectF &rect) { setCropRect(rect, m_canvas->imageFrame()); });
    canvasBox->addWidget(m_canvas);
    column->addLayout(canvasBox, 1);
    column->addWidget(editorDivider(Qt::Horizontal));

    auto *controls = new QWidget(this);
    auto *rows = new QVBoxLayout(controls);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);
    rows->addWidget(buildToolRow());
    // Each row gets the address of the member it controls and writes to it directly. The rows
    // appear in the order of these calls, between the tools and the footer.
    m_brightnessSlider = addSliderRow(controls, tr("Brightness"), -0.5, 0.5, &m_brightness);
    m_contrastSlider = addSliderRow(controls, tr("Contrast"), 0.5, 1.5, &m_contrast);
    m_saturationSlider = addSliderRow(controls, tr("Color"), 0, 2, &m_saturation);
    rows->addWidget(buildFooter());
    column->addWidget(controls);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // Keys press the buttons instead of calling the actions, so a disabled button also disables
    // its key: Escape does nothing while a save is running.
    connect(escape, &QShortcut::activated, m_cancel, &QPushButton::click);
    for (const int key : { int(Qt::Key_Return), int(Qt::Key_Enter) }) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, m_save, &QPushButton::click);
    }
    // The shortcuts need the focus inside the card, so the card itself must be able to take it.
    setFocusPolicy(Qt::StrongFocus);
}

QWidget *JunkImageEditorView::buildToolRow()
{
    auto *row = new QWidget(this);
    auto *tools = new QHBoxLayout(row);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(10);
    struct Tool {
        QString symbol;
        QString help;
        std::function<void()> action;
    };
    const Tool list[] = {
        { u"rotate.left"_s, tr("Rotate left"), [this] { rotate(false); } },
        { u"rotate.right"_s, tr("Rotate right"), [this] { rotate(true); } },
        { u"arrow.left.and.right"_s, tr("Flip horizontal"), [this] { flip(true); } },
        { u"arrow.up.and.down"_s, tr("Flip vertical"), [this] { flip(false); } },
    };
    for (const Tool &tool : list) {
        QPushButton *button = imageToolButton(tool.symbol, tool.help, row);
        // The connection keeps its own copy of the action, so the local list may go when this
        // method returns.
        connect(button, &QPushButton::clicked, this, tool.action);
        tools->addWidget(button);
        // Collected so that refreshControls() can switch them together; the crop toggle is handled
        // on its own there.
        m_tools.append(button);
    }
    tools->addWidget(editorDivider(Qt::Vertical, 20));
    m_cropToggle = imageToolButton(u"crop"_s, QString(), row);
    m_cropToggle->setText(tr("Crop"));
    m_cropToggle->setToolTip(QString());
    m_cropToggle->setCheckable(true);
    connect(m_cropToggle, &QPushButton::toggled, this, &JunkImageEditorView::setCropping);
    tools->addWidget(m_cropToggle);
    m_applyCrop = new QPushButton(tr("Apply crop"), row);
    m_applyCrop->setObjectName(u"applyCrop"_s);
    m_applyCrop->hide();
    connect(m_applyCrop, &QPushButton::clicked, this, &JunkImageEditorView::applyCrop);
    tools->addWidget(m_applyCrop);
    tools->addStretch(1);
    return row;
}

// Adds a labelled slider tied to `*value`, which must live as long as this view. The panel has to
// carry a QVBoxLayout already, since the row is appended to it.
QSlider *JunkImageEditorView::addSliderRow(QWidget *panel, const QString &label, double low, double high, double *value)
{
    auto *row = new QWidget(panel);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto *name = new QLabel(label, row);
    name->setFixedWidth(80);
    line->addWidget(name);
    auto *slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(label);
    slider->setAccessibleName(label);
    slider->setRange(0, kImageSliderSteps);
    // The neutral values all fall in the middle: brightness 0 in -0.5 to 0.5, contrast 1 in 0.5 to
    // 1.5 and colour 1 in 0 to 2 each give position 500. Set before the connection, so that
    // building the row starts no refresh.
    slider->setValue(int(std::lround((*value - low) / (high - low) * kImageSliderSteps)));
    // The way back from position to value: position 750 gives brightness 0.25, contrast 1.25 or
    // colour 1.5.
    connect(slider, &QSlider::valueChanged, this, [this, value, low, high](int position) {
        *value = low + (high - low) * double(position) / kImageSliderSteps;
        refreshPreview();
        refreshControls();
    });
    line->addWidget(slider, 1);
    qobject_cast<QVBoxLayout *>(panel->layout())->addWidget(row);
    return slider;
}

QWidget *JunkImageEditorView::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    m_reset = new QPushButton(tr("Reset adjustments"), footer);
    m_reset->setObjectName(u"resetAdjustments"_s);
    connect(m_reset, &QPushButton::clicked, this, &JunkImageEditorView::resetAdjustments);
    row->addWidget(m_reset);
    // The wording is fixed; save() hides the label and finishSave() shows it.
    m_error = new QLabel(tr("Couldn't save the picture."), footer);
    m_error->setObjectName(u"saveError"_s);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    m_error->setPalette(red);
    m_error->hide();
    row->addWidget(m_error);
    row->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), footer);
    m_cancel->setObjectName(u"cancel"_s);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose(false);
    });
    row->addWidget(m_cancel);
    m_save = new QPushButton(tr("Save"), footer);
    m_save->setObjectName(u"save"_s);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &JunkImageEditorView::save);
    row->addWidget(m_save);
    return footer;
}

Picture JunkImageEditorView::image() const
{
    return m_image;
}

double JunkImageEditorView::brightness() const
{
    return m_brightness;
}

double JunkImageEditorView::contrast() const
{
    return m_contrast;
}

double JunkImageEditorView::saturation() const
{
    return m_saturation;
}

// Sets the three values and moves the sliders to match, then refreshes once. applyCrop() and
// resetAdjustments() use it with 0, 1, 1, the values that change nothing.
void JunkImageEditorView::setAdjustments(double brightness, double contrast, double saturation)
{
    m_brightness = brightness;
    m_contrast = contrast;
    m_saturation = saturation;
    const auto place = [](QSlider *slider, double value, double low, double high) {
        // With signals on, the slider would write its rounded position back over the exact value:
        // 0.1234 for brightness lands on step 623, which reads back as 0.123. It would also filter
        // the preview again for each slider.
        const QSignalBlocker quiet(slider);
        slider->setValue(int(std::lround((value - low) / (high - low) * kImageSliderSteps)));
    };
    place(m_brightnessSlider, brightness, -0.5, 0.5);
    place(m_contrastSlider, contrast, 0.5, 1.5);
    place(m_saturationSlider, saturation, 0, 2);
    refreshPreview();
    refreshControls();
}

// Exact comparison works here because the sliders' middle position, 500 of 1000, yields exactly 0,
// 1 and 1.
bool JunkImageEditorView::hasAdjustments() const
{
    return m_brightness != 0 || m_contrast != 1 || m_saturation != 1;
}

bool JunkImageEditorView::isCropping() const
{
    return m_isCropping;
}

// Serves both the toggle's signal and calls from code. When called from code the toggle is set
// with its signals blocked, so it does not call back in here.
void JunkImageEditorView::setCropping(bool on)
{
    if (m_isCropping == on)
        return;
    m_isCropping = on;
    {
        const QSignalBlocker quiet(m_cropToggle);
        m_cropToggle->setChecked(on);
    }
    cropModeChanged(on);
}

void JunkImageEditorView::cropModeChanged(bool on)
{
    // The default applies only when no box is stored. Leaving crop mode keeps the rectangle, so
    // turning it on again brings back the same box.
    if (on && !m_cropRect)
        m_cropRect = kDefaultCropRect;
    m_canvas->setCropping(on);
    refreshCropBox();
    refreshControls();
}

std::optional<QRectF> JunkImageEditorView::cropRect() const
{
    return m_cropRect;
}

bool JunkImageEditorView::isLoading() const
{
    return m_loading;
}

bool JunkImageEditorView::isSaving() const
{
    return m_saving;
}

ImageEditorCanvas *JunkImageEditorView::canvas() const
{
    return m_canvas;
}

// Both sides must exceed the minimum; a box exactly at the limit, or no box at all, does not
// count.
bool JunkImageEditorView::isUsableCrop(const std::optional<QRectF> &crop)
{
    return crop && crop->width() > kMinCropFraction && crop->height() > kMinCropFraction;
}

// Dropping the rectangle also turns "Apply crop" off until the next drag, because
// refreshControls() asks for a stored one, and a save in that state keeps the whole turned
// picture.
void JunkImageEditorView::rotate(bool clockwise)
{
    m_image = rotatedImage(m_image, clockwise);
    // The old box means nothing on the turned picture: the default one shows until a drag.
    m_cropRect.reset();
    workingImageChanged();
}

// Mirroring keeps width and height, so a stored crop box stays where it is and now frames the
// mirrored content.
void JunkImageEditorView::flip(bool horizontal)
{
    m_image = flippedImage(m_image, horizontal);
    workingImageChanged();
}

void JunkImageEditorView::applyCrop()
{
    if (!isUsableCrop(m_cropRect))
        return;
    // The colours are worked into the pixels here, so the adjustments must return to neutral below
    // or they would be applied a second time by the preview and by save().
    m_image = croppedImage(applyColorControls(m_image, m_brightness, m_contrast, m_saturation), *m_cropRect);
    m_cropRect.reset();
    setAdjustments(0, 1, 1);
    setCropping(false);
    // Has to follow the steps above: their refresh may still have used the preview copy of the
    // uncropped picture, and this call discards that copy.
    workingImageChanged();
}

void JunkImageEditorView::resetAdjustments()
{
    setAdjustments(0, 1, 1);
}

void JunkImageEditorView::setCropRect(const QRectF &viewRect, const QRectF &imageFrame)
{
    // Stored relative to the picture and not in canvas coordinates, so refreshCropBox() can place
    // the box again after the canvas changes size.
    m_cropRect = CropBoxGeometry::unitRect(viewRect, imageFrame);
    refreshCropBox();
    refreshControls();
}

void JunkImageEditorView::save()
{
    if (m_saving || m_loading || !m_store)
        return;
    // The full picture is filtered once, here.
    Picture result = applyColorControls(m_image, m_brightness, m_contrast, m_saturation);
    // An open crop box counts even if it was not applied, provided it is large enough. Outside
    // crop mode a remembered box is ignored. Filtering comes before cropping, as in applyCrop().
    if (m_isCropping && isUsableCrop(m_cropRect))
        result = croppedImage(result, *m_cropRect);
    m_saving = true;
    m_error->hide();
    refreshControls();
    // addImage() is given no context object, so its callback has to find out for itself whether
    // the view still exists.
    QPointer<JunkImageEditorView> self(this);
    const QUuid id = QUuid::createUuid();
    // The result goes in under a new id and takes over the opened item's text, pin and colour,
    // with its lifetime mapped to the nearest choice.
    m_store->addImage(m_store->mediaDir(),
        id,
        result,
        m_item.plainText,
        JunkStore::kThumbMax,
        JunkSource::Manual,
        JunkTTL::nearest(m_item.ttlSeconds),
        m_item.pinned,
        m_item.color,
        std::nullopt,
        [self, result, id](bool added) {
            if (!self)
                return;
            if (!added || !self->m_store) {
                self->finishSave(false, result);
                return;
            }
            // The picture is written; the scrap is stored once the list reaches the disk too.
            self->m_store->whenSaved(self, [self, result, id](const std::optional<QString> &error) {
                // The entry is already in the store's list at this point, so when the list fails
                // to reach the disk it is taken out again by its id.
                if (error && self->m_store)
                    self->m_store->remove(id);
                self->finishSave(!error, result);
            });
        });
}

// Both outcomes of a save end here. The flag drops first, since refreshControls() reads it to turn
// the buttons back on.
void JunkImageEditorView::finishSave(bool added, const Picture &result)
{
    m_saving = false;
    if (!added) {
        // Nothing was stored: the edits stay for another try and the clipboard is left alone.
        m_error->show();
        refreshControls();
        return;
    }
    // The clipboard gets the same filtered and cropped picture that was stored, not the working
    // one.
    Pasteboard::setPicture(result);
    refreshControls();
    // The last step, because the owner may remove the view in response.
    if (m_onClose)
        m_onClose(true);
}

void JunkImageEditorView::workingImageChanged()
{
    // Emptying the copy forces refreshPreview() to make a new one. Its own size check would miss a
    // flip, which changes the pixels but not the dimensions.
    m_previewSource = Picture();
    refreshPreview();
    refreshCropBox();
    refreshControls();
}

void JunkImageEditorView::refreshPreview()
{
    if (!m_canvas)
        return;
    // The sliders filter a copy no larger than the canvas shows, so they stay smooth on a
    // large photo; it is made again when the picture or the canvas's size changes.
    const double canvasLongest = std::max(m_canvas->width(), m_canvas->height()) * devicePixelRatioF();
    // For a canvas 800 by 500 at pixel ratio 2 the longest side is 1600: a 4000 by 3000 photo
    // wants a copy of 1600, a 300 by 200 picture one of 300.
    const double wanted = std::min<double>(canvasLongest, std::max(m_image.width(), m_image.height()));
    const int have = std::max(m_previewSource.width(), m_previewSource.height());
    // The tolerance of one pixel absorbs rounding in the scaling, so that moving a slider does not
    // rebuild the copy each time. A canvas without a size yet gets the unscaled picture.
    if (m_previewSource.isNull() || std::abs(have - wanted) > 1)
        m_previewSource = canvasLongest > 0 ? m_image.scaledToFit(canvasLongest) : m_image;
    const Picture preview = applyColorControls(m_previewSource, m_brightness, m_contrast, m_saturation);
    // The full picture's size goes along with the reduced preview, as the preview's own dimensions
    // depend on the canvas.
    m_canvas->setPreview(ImageEditorCanvas::imageOf(preview), QSizeF(m_image.width(), m_image.height()));
}

void JunkImageEditorView::refreshCropBox()
{
    if (!m_canvas)
        return;
    const QRectF frame = m_canvas->imageFrame();
    // The default box is only shown, not stored: m_cropRect stays empty until a drag or until crop
    // mode is turned on.
    m_canvas->cropBox()->setGeometryOfBox(CropBoxGeometry::viewRect(m_cropRect.value_or(kDefaultCropRect), frame), frame);
}

void JunkImageEditorView::refreshControls()
{
    // m_save is the last button buildFooter() creates, so once it exists the others used below do
    // too.
    if (!m_save)
        return;
    // Until the picture is in there is nothing to edit yet; the editor can still be closed.
    const bool editable = !m_saving && !m_loading;
    m_applyCrop->setVisible(m_isCropping);
    // Needs a stored rectangle but not its size; applyCrop() does nothing for a box that is too
    // small.
    m_applyCrop->setEnabled(editable && m_cropRect.has_value());
    m_reset->setEnabled(editable && hasAdjustments());
    m_save->setEnabled(editable);
    // Closing stays possible while the picture loads but not during a save, so the card is still
    // there to report the outcome.
    m_cancel->setEnabled(!m_saving);
    m_close->setEnabled(!m_saving);
    m_cropToggle->setEnabled(editable);
    for (QPushButton *tool : std::as_const(m_tools))
        tool->setEnabled(editable);
}
