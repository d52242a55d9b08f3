/*
 * Lays out a fixed-width dialog in one column and answers its button. The helpers at the top build
 * labels and rows that have a Qt parent from the start, so the dialog's object tree frees them.
 * The constructor adds the items from top to bottom and fixes the size last, because the height
 * follows from how the finished texts wrap. A click leads to getStarted(), which uses the callback
 * stored at construction.
 */
#include "SimpleRoot/Views/SimpleWelcomeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Foundation/Views/ApplicationIcon.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace
{

// In logical pixels; the constructor multiplies it by the device pixel ratio before scaling the
// icon.
constexpr int kIconSize = 72;
// Wider than the 18-pixel symbols and the same in each row, so the titles start at one common left
// edge.
constexpr int kSymbolColumn = 22;

QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QLabel *secondaryLabel(const QString &text, int pixelSize, QWidget *parent)
{
    QLabel *label = textLabel(text, pixelSize, QFont::Normal, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // QLabel paints its text in the WindowText role, so the dimmer placeholder colour is copied
    // into that role. The copy is taken once, from the palette the label has now.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

QWidget *featureRow(const QString &symbol, const QString &title, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *icon = new QLabel(row);
    icon->setFixedWidth(kSymbolColumn);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(SymbolImage::pixmap(
        symbol, QSize(18, 18), row->palette().color(QPalette::Highlight), row->devicePixelRatioF()));
    layout->addWidget(icon);
    QLabel *text = textLabel(title, 13, QFont::Normal, row);
    // A label guesses the format by default; plain text shows a title literally even if it looks
    // like markup.
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    layout->addStretch();
    return row;
}

} // namespace

SimpleWelcomeView::SimpleWelcomeView(std::function<void()> onGetStarted, QWidget *parent)
    : QDialog(parent)
    , m_onGetStarted(std::move(onGetStarted))
{
    setObjectName(u"SimpleWelcomeView"_s);
    setWindowTitle(u"Welcome to Velmora"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);

    auto *icon = new QLabel(this);
    icon->setAlignment(Qt::AlignHCenter);
    icon->setContentsMargins(0, 8, 0, 0);
    const qreal ratio = devicePixelRatioF();
    // Scaled to device pixels: at a ratio of 2 the target is 144 x 144. Tagging the pixmap with
    // the same ratio below brings it back to 72 logical pixels; without the tag it would be laid
    // out at twice the size.
    QPixmap art = QPixmap::fromImage(bundleAppIconImage())
                      .scaled(QSize(kIconSize, kIconSize) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    art.setDevicePixelRatio(ratio);
    icon->setPixmap(art);
    column->addWidget(icon);

    QLabel *title = textLabel(u"Welcome to Velmora"_s, 17, QFont::Bold, this);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addWidget(
        secondaryLabel(u"Keep your Mac fast and free up space — in plain English, one button at a time."_s, 12, this));

    auto *features = new QWidget(this);
    auto *list = new QVBoxLayout(features);
    list->setContentsMargins(0, 6, 0, 6);
    list->setSpacing(10);
    list->addWidget(featureRow(u"sparkles"_s, u"Free up space safely"_s, features));
    list->addWidget(featureRow(u"app.badge"_s, u"Move big apps to an external drive"_s, features));
    list->addWidget(featureRow(u"internaldrive"_s, u"See what's using your storage"_s, features));
    column->addWidget(features);

    QLabel *hint = secondaryLabel(u"Power user? Switch to <b>Advanced</b> any time from the top-right."_s, 11, this);
    hint->setTextFormat(Qt::RichText);
    column->addWidget(hint);

    QPushButton *start = SetupStyle::prominentButton(u"Get Started"_s, this);
    start->setObjectName(u"Get Started"_s);
    // Lets Enter press the button while the dialog has the focus.
    start->setDefault(true);
    start->setAutoDefault(true);
    start->setMinimumHeight(32);
    start->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addSpacing(4);
    column->addWidget(start);
    // Only a click gets to getStarted(). Dismissing the dialog with Escape goes through QDialog's
    // reject() and leaves the callback uncalled.
    connect(start, &QPushButton::clicked, this, &SimpleWelcomeView::getStarted);
    // Longer texts wrap onto more lines: the sheet grows taller, never wider.
    setFixedSize(kWidth, column->hasHeightForWidth() ? column->totalHeightForWidth(kWidth) : sizeHint().height());
}

// Calling an empty std::function throws, so a missing callback is skipped and the sheet still
// closes.
void SimpleWelcomeView::getStarted()
{
    // The flag is set before the sheet starts to close.
    if (m_onGetStarted)
        m_onGetStarted();
    accept();
}
