/*
 * Builds the shared look of the setup windows from small pieces: fonts and colours feed the
 * labels, and labels, symbols and dividers feed the wizard's frame and header. Colours that follow
 * the desktop are read from the application palette at each call, so a widget keeps the ones it
 * was built with. A wizard makes its header and footer first, passes them to `wizardFrame`, and
 * fills the layout that returns. `markDots` then repaints the header's dots as the steps advance.
 */
#include "Foundation/Views/SetupStyle.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace SetupStyle
{

namespace
{

// The body size the other styles are scaled from.
constexpr int kBodyPixels = 13;
constexpr int kWizardDotSide = 8;

int pixels(TextStyle style)
{
    switch (style) {
    case TextStyle::LargeTitle:
        return 26;
    case TextStyle::Title2:
        return 17;
    case TextStyle::Headline:
    case TextStyle::Body:
        return kBodyPixels;
    case TextStyle::Callout:
        return 12;
    case TextStyle::Caption:
    case TextStyle::Caption2:
        return 10;
    }
    return kBodyPixels;
}

} // namespace

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixels(style));
    // A headline asked for at Normal, which is also the default argument, comes out semibold;
    // another weight passed with it is kept. The remaining styles take the weight as given.
    f.setWeight(style == TextStyle::Headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    return f;
}

QColor accent()
{
    return QApplication::palette().color(QPalette::Highlight);
}

QColor secondaryText()
{
    QColor c = QApplication::palette().color(QPalette::WindowText);
    // Sixty percent of the window's text colour, so it stays readable on light and dark palettes
    // alike.
    c.setAlphaF(0.6f);
    return c;
}

QColor orange()
{
    return QColor(255, 149, 0);
}

QColor green()
{
    return QColor(40, 167, 69);
}

QColor red()
{
    return QColor(255, 59, 48);
}

QLabel *label(const QString &text, TextStyle style, QWidget *parent, bool wraps)
{
    auto *l = new QLabel(parent);
    // Set before the text: QLabel's default format would guess, and could render a name containing
    // tags as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font(style));
    l->setWordWrap(wraps);
    return l;
}

QLabel *label(const QString &text, TextStyle style, QFont::Weight weight, QWidget *parent)
{
    // Three arguments pick the overload above, which sets the style's usual font; the next line
    // replaces it with the weighted one.
    QLabel *l = label(text, style, parent);
    l->setFont(font(style, weight));
    return l;
}

QLabel *secondaryLabel(const QString &text, TextStyle style, QWidget *parent, bool wraps)
{
    QLabel *l = label(text, style, parent, wraps);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, secondaryText());
    l->setPalette(p);
    return l;
}

QLabel *symbol(const QString &name, int side, const QColor &tint, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setFixedSize(side, side);
    // The ratio comes from the parent because the new label may not be on a screen yet; without a
    // parent the symbol is drawn for a ratio of 1.
    l->setPixmap(SymbolImage::pixmap(name, QSize(side, side), tint, parent ? parent->devicePixelRatioF() : 1.0));
    // Keeps the symbol's name readable on the widget, since the pixmap does not carry it.
    l->setProperty("symbolName", name);
    return l;
}

QPushButton *prominentButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setDefault(true);
    const QColor c = accent();
    // The stylesheet takes the accent as fixed text: `%1` is its #rrggbb name, and `%2` to `%4`
    // are the same colour's channels, needed for the translucent disabled fill.
    button->setStyleSheet(
        u"QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
        " padding: 5px 16px; }"
        " QPushButton:disabled { background: rgba(%2, %3, %4, 0.35); color: rgba(255, 255, 255, 0.8); }"_s.arg(c.name())
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue()));
    return button;
}

QVBoxLayout *pageColumn(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return column;
}

QWidget *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.15f);
    p.setColor(QPalette::WindowText, c);
    line->setPalette(p);
    return line;
}

QVBoxLayout *wizardFrame(QWidget *window, int width, int height, QWidget *header, QWidget *footer)
{
    window->setFixedSize(width, height);
    window->setAutoFillBackground(true);
    window->setBackgroundRole(QPalette::Window);
    // Installing the layout on the window makes it the parent of the header and footer added
    // below.
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(divider(Qt::Horizontal, window));
    auto *pageArea = new QVBoxLayout();
    pageArea->setContentsMargins(0, 0, 0, 0);
    // The page area alone has a stretch factor, so it takes the height that the header, footer and
    // dividers leave.
    column->addLayout(pageArea, 1);
    column->addWidget(divider(Qt::Horizontal, window));
    column->addWidget(footer);
    return pageArea;
}

WizardHeader wizardHeader(const QString &symbolName, int symbolSide, const QColor &tint, const QString &title,
    int steps, QWidget *parent)
{
    WizardHeader header;
    header.widget = new QWidget(parent);
    header.widget->setObjectName(u"header"_s);
    auto *row = new QHBoxLayout(header.widget);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(12);
    row->addWidget(symbol(symbolName, symbolSide, tint, header.widget), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(1);
    QLabel *titleLabel = label(title, TextStyle::Headline, header.widget);
    titleLabel->setObjectName(u"title"_s);
    titles->addWidget(titleLabel);
    header.caption = secondaryLabel(QString(), TextStyle::Caption, header.widget);
    header.caption->setObjectName(u"caption"_s);
    titles->addWidget(header.caption);
    row->addLayout(titles);
    // The stretch takes the spare width and pushes the dots to the right edge.
    row->addStretch(1);
    auto *dots = new QHBoxLayout();
    dots->setSpacing(6);
    for (int i = 0; i < steps; ++i) {
        auto *dot = new QWidget(header.widget);
        dot->setObjectName(u"dot.%1"_s.arg(i));
        dot->setFixedSize(kWizardDotSide, kWizardDotSide);
        dots->addWidget(dot);
        // Appended in step order, which `markDots` relies on to compare an index with the current
        // step.
        header.dots.append(dot);
    }
    row->addLayout(dots);
    return header;
}

void markDots(const QList<QWidget *> &dots, int current, const QColor &reached, const QColor &rest)
{
    for (qsizetype i = 0; i < dots.size(); ++i) {
        // Steps count from 0: with `current` 1 of four, dots 0 and 1 are reached; with -1, none
        // is.
        const bool done = i <= current;
        dots[i]->setStyleSheet(
            u"background: %1; border-radius: %2px;"_s.arg((done ? reached : rest).name()).arg(kWizardDotSide / 2));
        dots[i]->setProperty("reached", done);
    }
}

} // namespace SetupStyle
