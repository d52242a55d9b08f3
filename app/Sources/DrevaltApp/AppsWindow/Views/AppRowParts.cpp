/*
 * Builds the labels, badges, pills and buttons of an app row, each as a new widget under the given
 * parent, which owns it. Fonts mostly come from the parent through InspectorPalette with a
 * point-size delta, and symbols are drawn at the parent's device pixel ratio, so the parent should
 * already be the widget the piece will sit in. Colours go in as style sheets, with the faint fills
 * made by fading the same tint as the text or symbol. setBusy changes an existing button instead
 * and leaves a spinner and an event filter on it.
 */
#include "AppsWindow/Views/AppRowParts.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "AppsWindow/InstallLocation.h"
#include "AppsWindow/Views/AppsWindowColours.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/ElidedLabel.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"

using namespace Qt::StringLiterals;

namespace AppRowParts
{

namespace
{

QString rgba(const QColor &colour)
{
    return InspectorPalette::css(colour);
}

} // namespace

QColor colour(AppRowRules::ColourRole role, const QWidget *widget)
{
    switch (role) {
    case AppRowRules::ColourRole::Green:
        return InspectorPalette::green();
    case AppRowRules::ColourRole::Orange:
        return InspectorPalette::orange();
    case AppRowRules::ColourRole::Red:
        return InspectorPalette::red();
    case AppRowRules::ColourRole::Secondary:
        // Secondary is the one role whose colour depends on the widget, so it leaves the switch
        // for the return below. Without a default case, the compiler can warn when a new role is
        // not handled.
        break;
    }
    return InspectorPalette::secondary(widget);
}

ElidedLabel *line(const QString &text, qreal delta, QFont::Weight weight, const QColor &colour, QWidget *parent,
    Qt::TextElideMode mode, bool monospaced)
{
    auto *label = new ElidedLabel(mode, parent);
    QFont font = InspectorPalette::font(parent, delta, weight);
    if (monospaced) {
        // The system's fixed font replaces the whole font, weight included, so the size worked out
        // from delta is saved and put back.
        const qreal size = font.pointSizeF();
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(size);
    }
    label->setFont(font);
    // A style sheet, not the palette: the list's rows take the view's palette.
    label->setStyleSheet(u"color: %1;"_s.arg(rgba(colour)));
    label->setFullText(text);
    return label;
}

QLabel *nameLabel(const QString &text, QWidget *parent, int widest)
{
    auto *label = new QLabel(parent);
    // Without this, QLabel guesses the format, and a name that looks like markup would be shown as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(InspectorPalette::font(parent, 0, QFont::Medium));
    QString oneLine = text;
    oneLine.replace(u'\n', u' ');
    // The text is cut once, to at most widest pixels, and is not cut anew when the row changes
    // width. The metrics are the label's own, so the font has to be set before this line.
    label->setText(label->fontMetrics().elidedText(oneLine, Qt::ElideRight, widest));
    // The accessible name keeps the full text, also when the label shows it cut.
    label->setAccessibleName(text);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

QLabel *fixedText(const QString &text, qreal delta, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(InspectorPalette::font(parent, delta));
    label->setStyleSheet(u"color: %1;"_s.arg(rgba(colour)));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

QWidget *chip(const QString &text, int pointSize, QFont::Weight weight, const QColor &colour, qreal fillOpacity,
    QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    // Text and fill share one colour; only the fill is faded, by fillOpacity.
    label->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 3px; padding: 1px 5px; }"_s.arg(
        rgba(colour), rgba(InspectorPalette::faded(colour, fillOpacity))));
    return label;
}

QWidget *installLocationMark(const QString &path, QWidget *parent)
{
    const InstallLocation location = installLocation(path);
    const QColor tint = AppsWindowColours::tint(location.tint, parent->palette());
    auto *mark = new QLabel(parent);
    mark->setObjectName(u"installLocationMark"_s);
    mark->setPixmap(SymbolImage::pixmap(location.symbolName, QSize(10, 10), tint, parent->devicePixelRatioF()));
    mark->setFixedSize(16, 16);
    mark->setAlignment(Qt::AlignCenter);
    // A radius of 8 on the fixed side of 16 makes the background a full circle, so the two numbers
    // must change together.
    mark->setStyleSheet(u"QLabel { background: %1; border-radius: 8px; }"_s.arg(rgba(InspectorPalette::faded(tint, 0.14))));
    mark->setToolTip(location.description);
    return mark;
}

QWidget *tierBadge(const AppClassificationResult &classification, QWidget *parent)
{
    const AppRowRules::TierPresentation tier = AppRowRules::tierPresentation(classification.tier);
    const QColor tint = colour(tier.colour, parent);
    auto *badge = new QWidget(parent);
    badge->setObjectName(u"tierBadge"_s);
    badge->setAttribute(Qt::WA_StyledBackground);
    // The selector names the badge itself. A rule without one would also apply to the symbol and
    // the label inside, which would paint the fill a second time over the badge.
    badge->setStyleSheet(u"#tierBadge { background: %1; border-radius: 3px; }"_s.arg(rgba(InspectorPalette::faded(tint, 0.18))));
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(5, 1, 5, 1);
    row->setSpacing(3);
    auto *symbol = new QLabel(badge);
    symbol->setPixmap(SymbolImage::pixmap(tier.symbol, QSize(10, 10), tint, parent->devicePixelRatioF()));
    row->addWidget(symbol);
    auto *label = new QLabel(tier.label, badge);
    // Starts from the label's own font and sets a fixed 9 points, so this text does not follow the
    // parent's size as the delta-based pieces do.
    QFont font = label->font();
    font.setPointSize(9);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setStyleSheet(u"color: %1;"_s.arg(rgba(tint)));
    row->addWidget(label);
    badge->setToolTip(AppRowRules::tierHelp(classification));
    badge->setAccessibleName(tier.label);
    return badge;
}

QWidget *pillLabel(
    const QColor &tint, int horizontalPadding, const QString &symbol, const QString &text, QWidget *parent)
{
    auto *pill = new QWidget(parent);
    pill->setObjectName(u"pillLabel"_s);
    pill->setAttribute(Qt::WA_StyledBackground);
    // Clicks and hovering pass through the pill to the widget beneath it, so a tooltip or click
    // handler belongs on that widget and not on the pill.
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    pill->setStyleSheet(u"#pillLabel { background: %1; border-radius: 4px; }"_s.arg(rgba(InspectorPalette::faded(tint, 0.15))));
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(horizontalPadding, 2, horizontalPadding, 2);
    row->setSpacing(4);
    auto *icon = new QLabel(pill);
    icon->setPixmap(SymbolImage::pixmap(symbol, QSize(10, 10), tint, parent->devicePixelRatioF()));
    row->addWidget(icon);
    auto *label = new QLabel(text, pill);
    label->setFont(InspectorPalette::font(parent, -3));
    label->setStyleSheet(u"color: %1;"_s.arg(rgba(tint)));
    row->addWidget(label);
    return pill;
}

QPushButton *button(const QString &title, const QString &symbol, const QString &help, QWidget *parent, bool destructive)
{
    auto *button = new QPushButton(title, parent);
    const QColor tint = destructive ? InspectorPalette::red() : parent->palette().color(QPalette::ButtonText);
    button->setIcon(SymbolImage::icon(symbol, tint));
    button->setIconSize(QSize(12, 12));
    button->setFont(InspectorPalette::font(parent, -2));
    // A style sheet colour would also hold while the button is disabled, so the disabled state
    // gets its own rule with the red at 40 %.
    if (destructive)
        button->setStyleSheet(u"QPushButton { color: %1; } QPushButton:disabled { color: %2; }"_s.arg(
            rgba(InspectorPalette::red()), rgba(InspectorPalette::faded(InspectorPalette::red(), 0.4))));
    button->setToolTip(help);
    // In a dialog, an auto-default button can be pressed by the Enter key; this button reacts only
    // when it is used itself.
    button->setAutoDefault(false);
    return button;
}

namespace
{

// Keeps a spinner where the button draws its (blank) icon.
class SpinnerInIconPlace final : public QObject
{
public:
    // The button is the parent, so the filter lives as long as the button whose pointer it keeps.
    SpinnerInIconPlace(QPushButton *button, Spinner *spinner)
        : QObject(button)
        , m_button(button)
        , m_spinner(spinner)
    {
        button->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            // Rebuilds the width of the centred group of icon, gap and text to find where the icon
            // starts. With an icon of 12, a gap of 4 and a text of 60 the group is 76 wide, so in
            // a button of 100 the spinner goes to x = 12.
            const int content = m_button->iconSize().width() + 4
                + m_button->fontMetrics().horizontalAdvance(m_button->text());
            const int x = (m_button->width() - content) / 2;
            // When the text is wider than the button, x turns negative; the spinner then stays 2
            // pixels from the left edge.
            m_spinner->move(qMax(2, x), (m_button->height() - m_spinner->height()) / 2);
        }
        // The event is only watched: returning true would keep the button from handling its own
        // resize and show.
        return false;
    }

private:
    QPushButton *m_button;
    Spinner *m_spinner;
};

} // namespace

// Call it once per button, as each call adds another spinner and filter, and there is no
// counterpart here that restores the title and icon.
void setBusy(QPushButton *button, const QString &busyTitle)
{
    button->setText(busyTitle);
    // The transparent icon keeps the icon's room in the button's layout, so the text does not
    // slide under the spinner.
    QPixmap blank(button->iconSize());
    blank.fill(Qt::transparent);
    button->setIcon(QIcon(blank));
    auto *spinner = new Spinner(10, button);
    new SpinnerInIconPlace(button, spinner);
}

QLabel *icon(const QIcon &icon, int side, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(side, side);
    label->setPixmap(icon.pixmap(QSize(side, side), parent->devicePixelRatioF()));
    // QIcon may return a pixmap smaller than asked for; scaling stretches it to the full side.
    label->setScaledContents(true);
    return label;
}

QLabel *symbolIcon(const QString &symbol, int side, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(u"placeholderIcon"_s);
    label->setFixedSize(side, side);
    label->setAlignment(Qt::AlignCenter);
    // The symbol takes two thirds of the side and the rest is margin. Multiplying first loses less
    // to whole-number division: a side of 32 gives 21, while dividing first would give 20.
    label->setPixmap(SymbolImage::pixmap(
        symbol, QSize(side * 2 / 3, side * 2 / 3), InspectorPalette::secondary(parent), parent->devicePixelRatioF()));
    return label;
}

QWidget *progressLine(const QString &text, qreal delta, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new Spinner(10, box));
    // The stretch of 1 gives the text all the width the spinner leaves, and the line elides within
    // it.
    row->addWidget(line(text, delta, QFont::Normal, InspectorPalette::secondary(parent), box), 1);
    return box;
}

} // namespace AppRowParts
