// The search band, the filter row and the empty states of the Zozi Zore window.
#include <QAction>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Foundation/Views/WrappedLabel.h"
#include "JunkCurtain/Views/JunkColorPalette.h"
#include "JunkWindow/Views/JunkWindowParts.h"
#include "JunkWindow/Views/JunkWindowView.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// One category chip. The table's order is the order of the chips, and buildFilterRow and
// renderFilters both walk it, so each filter in it has a chip to look up. A filter may stand in it
// only once, since m_categoryChips holds one chip per filter. text and symbol are read as Latin-1,
// help as UTF-8.
struct CategoryLook {
    JunkFilter filter;
    const char *text;
    const char *symbol;
    const char *help;
};

constexpr CategoryLook kCategories[] = {
    { JunkFilter::All, "All", "square.grid.2x2", "Everything on the board" },
    { JunkFilter::Pinned, "Pinned", "pin.fill", "Scraps you pinned to the top" },
    { JunkFilter::Clipboard, "Clipboard", "doc.on.clipboard", "Caught automatically from your clipboard" },
    { JunkFilter::Notes, "Notes", "square.and.pencil", "Notes and items you added by hand" },
    { JunkFilter::Media, "Media", "play.rectangle.on.rectangle", "Images, video, and audio" },
    { JunkFilter::Files, "Files", "paperclip", "Files and folders you embedded" },
    { JunkFilter::Links, "Links", "link", "Web links" },
    { JunkFilter::Text, "Text", "text.alignleft", "Plain-text snippets" },
    { JunkFilter::Rich, "Rich", "textformat", "Formatted notes" },
};

// Upper-cases the first letter for display, so "blue" would read "Blue". The raw value must not be
// empty, since at(0) needs a character.
QString colorName(JunkColor color)
{
    QString raw = rawValueOf(color);
    raw[0] = raw.at(0).toUpper();
    return raw;
}

// Works on a copy and replaces the alpha instead of scaling it, so a colour that is already
// translucent does not get fainter still.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Runs from the top left to the bottom right corner of the box. renderSearch repeats the middle
// stop as a flat tint, so the two must change together.
QLinearGradient smartGradient(const QRectF &box)
{
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.30, 0.52, 1.00));
    gradient.setColorAt(0.5, QColor::fromRgbF(0.58, 0.40, 0.98));
    gradient.setColorAt(1, QColor::fromRgbF(0.96, 0.45, 0.78));
    return gradient;
}

QLabel *caption(const QString &text, QWidget *parent, int maxWidth)
{
    auto *label = new WrappedLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMaximumWidth(maxWidth);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *headline(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The rounded box around the search row; its border follows Smart find and the focus.
class JunkWindowView::SearchBox final : public QWidget
{
public:
    // The state is borrowed, not owned, and the box does not listen to it: renderSearch and
    // eventFilter ask for the repaint when Smart find or the focus may have changed.
    SearchBox(JunkWindowState *state, QWidget *parent)
        : QWidget(parent)
        , m_state(state)
    {
        setObjectName(u"junkSearchBox"_s);
        setAttribute(Qt::WA_StyledBackground, false);
    }

    // Set by buildSearchBand once the field exists; until then the box paints as unfocused.
    QLineEdit *field = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool focused = field && field->hasFocus();
        const bool smart = m_state->smartActive();
        const double width = smart ? 1.5 : 1.0;
        // A pen is centred on its path, so half its width would fall outside the widget. At 1.5
        // the box moves in by 0.75 on each side and the whole stroke stays visible.
        const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        QPainterPath path;
        path.addRoundedRect(box, 9, 9);
        painter.fillPath(path, palette().color(QPalette::Base));
        QPen pen;
        pen.setWidthF(width);
        if (smart) {
            // Set after the fill, so it dims only the border and not the base colour.
            painter.setOpacity(focused ? 1.0 : 0.7);
            pen.setBrush(smartGradient(box));
        } else {
            pen.setColor(focused ? withAlpha(palette().color(QPalette::Highlight), 0.6)
                                 : withAlpha(palette().color(QPalette::PlaceholderText), 0.18));
        }
        painter.setPen(pen);
        painter.drawPath(path);
    }

private:
    JunkWindowState *m_state;
};

// Creates the widgets once and leaves what depends on the state to renderSearch and renderFilters.
// User input goes to m_state and comes back into the widgets through those two.
QWidget *JunkWindowView::buildSearchBand()
{
    auto *band = new QWidget(this);
    auto *column = new QVBoxLayout(band);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(8);

    m_searchBox = new SearchBox(m_state, band);
    auto *row = new QHBoxLayout(m_searchBox);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);

    m_smartFind = new QToolButton(m_searchBox);
    m_smartFind->setObjectName(u"junkSmartFind"_s);
    m_smartFind->setAutoRaise(true);
    m_smartFind->setCursor(Qt::PointingHandCursor);
    auto *smartRow = new QHBoxLayout(m_smartFind);
    smartRow->setContentsMargins(2, 0, 2, 0);
    smartRow->setSpacing(7);
    m_smartSymbol = new QLabel(m_smartFind);
    smartRow->addWidget(m_smartSymbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_smartTitle = new QLabel(u"Smart find"_s, m_smartFind);
    QFont titleFont = m_smartTitle->font();
    titleFont.setPointSizeF(12);
    titleFont.setWeight(QFont::DemiBold);
    m_smartTitle->setFont(titleFont);
    m_smartSubtitle = new QLabel(m_smartFind);
    QFont subFont = m_smartSubtitle->font();
    subFont.setPointSizeF(8.5);
    m_smartSubtitle->setFont(subFont);
    m_smartSubtitle->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_smartTitle);
    texts->addWidget(m_smartSubtitle);
    smartRow->addLayout(texts);
    // A tool button sizes itself from its own text and icon and ignores a layout put inside it, so
    // the layout's hint has to be given as a minimum. The next line replaces the width with 130,
    // leaving only the height from the hint.
    m_smartFind->setMinimumSize(smartRow->sizeHint());
    m_smartFind->setMinimumWidth(130);
    connect(m_smartFind, &QToolButton::clicked, m_state, &JunkWindowState::toggleSmartFind);
    row->addWidget(m_smartFind);
    auto *rule = new QFrame(m_searchBox);
    rule->setFixedSize(1, 26);
    rule->setStyleSheet(u"background: rgba(128,128,128,0.3);"_s);
    m_smartDivider = rule;
    row->addWidget(rule);

    row->addWidget(JunkWindowParts::symbolLabel(
        u"magnifyingglass"_s, 12, palette().color(QPalette::PlaceholderText), m_searchBox));
    m_field = new QLineEdit(m_searchBox);
    m_field->setObjectName(u"junkSearchField"_s);
    m_field->setFrame(false);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    // The border of m_searchBox depends on this field's focus, which the box itself is not told
    // about.
    m_field->installEventFilter(this);
    m_searchBox->field = m_field;
    // textEdited fires for the user's edits but not for setText, so renderSearch can write the
    // query into the field without sending it back to the state.
    connect(m_field, &QLineEdit::textEdited, m_state, &JunkWindowState::setQuery);
    connect(m_field, &QLineEdit::returnPressed, m_state, &JunkWindowState::submitSearch);
    row->addWidget(m_field, 1);
    m_clearSearch = new QToolButton(m_searchBox);
    m_clearSearch->setObjectName(u"junkClearSearch"_s);
    m_clearSearch->setAutoRaise(true);
    // Taking no focus, the button leaves the cursor in the field when it is clicked.
    m_clearSearch->setFocusPolicy(Qt::NoFocus);
    m_clearSearch->setIcon(SymbolImage::icon(u"xmark.circle.fill"_s, palette().color(QPalette::PlaceholderText)));
    connect(m_clearSearch, &QToolButton::clicked, m_state, [this] { m_state->setQuery({}); });
    row->addWidget(m_clearSearch);

    m_dateMenu = new QToolButton(m_searchBox);
    m_dateMenu->setObjectName(u"junkDateMenu"_s);
    m_dateMenu->setAutoRaise(true);
    m_dateMenu->setPopupMode(QToolButton::InstantPopup);
    m_dateMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_dateMenu->setToolTip(u"Filter by when a scrap was added"_s);
    auto *dates = new QMenu(m_dateMenu);
    for (JunkDateFilter date : allJunkDateFilters()) {
        QAction *item = dates->addAction(labelOf(date));
        // renderSearch compares this number with the current filter to place the check mark.
        item->setData(int(date));
        connect(item, &QAction::triggered, m_state, [this, date] { m_state->setDateFilter(date); });
    }
    m_dateMenu->setMenu(dates);
    row->addWidget(m_dateMenu);
    column->addWidget(m_searchBox);

    auto *filters = new QHBoxLayout;
    filters->setSpacing(10);
    buildFilterRow(filters);
    column->addLayout(filters);
    return band;
}

// Lays out three parts: the category chips, which take the spare width, the device menu and the
// colour chips. The chips are all made here; renderFilters later changes their texts, looks and
// visibility but never adds or removes one.
void JunkWindowView::buildFilterRow(QHBoxLayout *row)
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chips widget follows the viewport but not below its minimum size, so in a narrow window
    // the chips run past the edge instead of being squeezed.
    scroll->setWidgetResizable(true);
    auto *chips = new QWidget(scroll);
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(1, 1, 1, 1);
    chipRow->setSpacing(7);
    for (const CategoryLook &look : kCategories) {
        QToolButton *chip = JunkWindowParts::chip(chips);
        chip->setObjectName(u"junkCategory_"_s + rawValueOf(look.filter));
        chip->setToolTip(QString::fromUtf8(look.help));
        chip->setProperty("symbol", QString::fromLatin1(look.symbol));
        const JunkFilter filter = look.filter;
        connect(chip, &QToolButton::clicked, m_state, [this, filter] { m_state->setFilter(filter); });
        chipRow->addWidget(chip);
        m_categoryChips.insert(filter, chip);
    }
    chipRow->addStretch(1);
    scroll->setWidget(chips);
    scroll->setFixedHeight(32);
    row->addWidget(scroll, 1);

    m_deviceMenu = JunkWindowParts::chip(this);
    m_deviceMenu->setObjectName(u"junkDeviceMenu"_s);
    m_deviceMenu->setPopupMode(QToolButton::InstantPopup);
    m_deviceMenu->setToolTip(u"Filter by the device a scrap came from"_s);
    // Starts empty. While no device is present the button is hidden, and the first list of names
    // that differs from m_deviceMenuNames makes renderFilters fill the menu.
    m_deviceMenu->setMenu(new QMenu(m_deviceMenu));
    m_deviceMenu->setMaximumWidth(220);
    row->addWidget(m_deviceMenu);

    m_colorFilters = new QWidget(this);
    auto *colorRow = new QHBoxLayout(m_colorFilters);
    colorRow->setContentsMargins(0, 1, 0, 1);
    colorRow->setSpacing(7);
    // Each colour gets a chip whether or not a scrap has it, so renderFilters can look up every
    // one without a null check.
    for (JunkColor color : allJunkColors()) {
        QToolButton *chip = JunkWindowParts::chip(m_colorFilters);
        chip->setObjectName(u"junkColor_"_s + rawValueOf(color));
        chip->setToolTip(u"Show only "_s + colorName(color) + u" scraps"_s);
        connect(chip, &QToolButton::clicked, m_state, [this, color] { m_state->toggleColorFilter(color); });
        colorRow->addWidget(chip);
        m_colorChips.insert(color, chip);
    }
    m_clearColor = JunkWindowParts::chip(m_colorFilters);
    m_clearColor->setObjectName(u"junkClearColor"_s);
    m_clearColor->setText(u"Clear"_s);
    m_clearColor->setToolTip(u"Show every colour"_s);
    connect(m_clearColor, &QToolButton::clicked, m_state, [this] { m_state->setColorFilter(std::nullopt); });
    colorRow->addWidget(m_clearColor);
    row->addWidget(m_colorFilters);
}

// Copies the state into the search widgets and can be run again after any change. buildSearchBand
// must have run first, since the widgets are used unchecked.
void JunkWindowView::renderSearch()
{
    const bool embedder = m_state->hasEmbedder();
    m_smartFind->setVisible(embedder);
    m_smartDivider->setVisible(embedder);
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const JunkWindowState::SmartFindStyle style = m_state->smartFindStyle();
    QColor tint = style == JunkWindowState::SmartFindStyle::Secondary ? secondary : accent;
    // The symbol and the title take one flat colour, so the gradient style uses the gradient's
    // middle stop. The opacity is applied last, to whichever tint was chosen.
    if (style == JunkWindowState::SmartFindStyle::Gradient)
        tint = QColor::fromRgbF(0.58, 0.40, 0.98);
    tint.setAlphaF(m_state->smartFindOpacity());
    m_smartSymbol->setPixmap(SymbolImage::pixmap(m_state->smartFindSymbol(), QSize(15, 15), tint, devicePixelRatioF()));
    m_smartSymbol->setProperty("symbol", m_state->smartFindSymbol());
    m_smartTitle->setStyleSheet(u"color: %1;"_s.arg(JunkWindowParts::cssColor(tint)));
    m_smartSubtitle->setText(m_state->smartFindSubtitle());
    m_smartFind->setToolTip(m_state->smartFindHelp());
    m_field->setPlaceholderText(m_state->searchPlaceholder());
    // setText moves the cursor to the end, so it is skipped when the texts match; otherwise a
    // letter typed in the middle of a word would throw the cursor forward.
    if (m_field->text() != m_state->query())
        m_field->setText(m_state->query());
    m_clearSearch->setVisible(!m_state->query().isEmpty());

    const JunkDateFilter date = m_state->dateFilter();
    m_dateMenu->setText(labelOf(date));
    const QColor dateTint = date == JunkDateFilter::Any ? secondary : accent;
    m_dateMenu->setIcon(SymbolImage::icon(u"calendar"_s, dateTint));
    m_dateMenu->setStyleSheet(u"QToolButton { color: %1; border: none; }"_s.arg(JunkWindowParts::cssColor(dateTint)));
    for (QAction *item : m_dateMenu->menu()->actions()) {
        const bool current = item->data().toInt() == int(date);
        item->setIcon(current ? SymbolImage::icon(u"checkmark"_s, palette().color(QPalette::WindowText)) : QIcon());
    }
    m_searchBox->QWidget::update();
}

// Copies the counts, the selection and the present devices and colours into the widgets of
// buildFilterRow, which must have run first.
void JunkWindowView::renderFilters()
{
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor quiet = withAlpha(palette().color(QPalette::PlaceholderText), 0.12);
    for (const CategoryLook &look : kCategories) {
        QToolButton *chip = m_categoryChips.value(look.filter);
        const int count = m_state->categoryCount(look.filter);
        const bool selected = m_state->filter() == look.filter;
        // All stays enabled on an empty board, while any other category needs at least one scrap.
        // A selected category whose count falls to 0 stays checked but is styled as not enabled.
        const bool enabled = look.filter == JunkFilter::All || count > 0;
        chip->setText(u"%1  %2"_s.arg(QString::fromLatin1(look.text)).arg(count));
        chip->setIcon(JunkWindowParts::chipIcon(
            QString::fromLatin1(look.symbol), selected ? QColor(Qt::white) : primary, enabled));
        chip->setChecked(selected);
        JunkWindowParts::styleChip(chip, selected ? accent : quiet, selected ? QColor(Qt::white) : primary, enabled);
    }

    const QStringList devices = m_state->presentDevices();
    m_deviceMenu->setVisible(!devices.isEmpty());
    const std::optional<QString> device = m_state->deviceFilter();
    const QColor deviceTint = device ? accent : palette().color(QPalette::PlaceholderText);
    // One line, elided: a device name may be long or hold control characters.
    QString shown = device.value_or(u"Remote"_s);
    // Only the text on the button is altered: a line feed in a name becomes a space here, while
    // the menu and the filter keep the name as it is. The text is then cut at 160 pixels, which
    // leaves room for the icon within the button's maximum of 220.
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    m_deviceMenu->setText(m_deviceMenu->fontMetrics().elidedText(shown, Qt::ElideRight, 160));
    m_deviceMenu->setIcon(SymbolImage::icon(u"antenna.radiowaves.left.and.right"_s, deviceTint));
    JunkWindowParts::styleChip(m_deviceMenu, device ? withAlpha(accent, 0.15) : quiet, deviceTint);
    // Rebuilding deletes the menu's actions, so it is done only when the names or the choice
    // differ from those last built in.
    if (devices != m_deviceMenuNames || device != m_deviceMenuChosen)
        rebuildDeviceMenu();

    const QList<JunkColor> colors = m_state->presentColors();
    m_colorFilters->setVisible(!colors.isEmpty());
    for (JunkColor color : allJunkColors()) {
        QToolButton *chip = m_colorChips.value(color);
        chip->setVisible(colors.contains(color));
        const bool selected = m_state->colorFilter() == color;
        const QColor dot = JunkColorPalette::color(color);
        // A selected chip takes the dot's own colour as its background, so a white ring keeps the
        // dot visible. The circle spans 0.5 to 8.5, and its 1 pixel pen just fits the 9 pixel
        // swatch.
        const QPixmap swatch = PaintedPixmap::draw(QSize(9, 9), devicePixelRatioF(), [&](QPainter &painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(selected ? QPen(Qt::white, 1) : Qt::NoPen);
            painter.setBrush(dot);
            painter.drawEllipse(QRectF(0.5, 0.5, 8, 8));
        });
        chip->setIcon(QIcon(swatch));
        chip->setIconSize(QSize(9, 9));
        chip->setText(u"%1  %2"_s.arg(colorName(color)).arg(m_state->colorCount(color)));
        JunkWindowParts::styleChip(chip, selected ? dot : quiet, selected ? QColor(Qt::white) : primary);
    }
    m_clearColor->setVisible(m_state->colorFilter().has_value());
    JunkWindowParts::styleChip(m_clearColor, quiet, palette().color(QPalette::PlaceholderText));
}

// Stores the names and the choice first, so that the next renderFilters finds them equal and
// leaves the menu alone. clear() deletes the actions the menu owns, and their connections go with
// them.
void JunkWindowView::rebuildDeviceMenu()
{
    m_deviceMenuNames = m_state->presentDevices();
    m_deviceMenuChosen = m_state->deviceFilter();
    QMenu *menu = m_deviceMenu->menu();
    menu->clear();
    QAction *any = menu->addAction(u"Any device"_s);
    connect(any, &QAction::triggered, m_state, [this] { m_state->setDeviceFilter(std::nullopt); });
    menu->addSeparator();
    for (const QString &name : std::as_const(m_deviceMenuNames)) {
        QAction *item = menu->addAction(name);
        // With no device chosen the comparison is false for each name, so no entry is marked.
        if (name == m_deviceMenuChosen)
            item->setIcon(SymbolImage::icon(u"checkmark"_s, palette().color(QPalette::WindowText)));
        connect(item, &QAction::triggered, m_state, [this, name] { m_state->chooseDevice(name); });
    }
}

// Holds fixed text only, so nothing here is kept in a member for later. The stretches above and
// below hold the block in the middle.
QWidget *JunkWindowView::buildEmptyBoard()
{
    auto *holder = new QWidget(this);
    holder->setObjectName(u"junkEmptyBoard"_s);
    auto *column = new QVBoxLayout(holder);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(JunkWindowParts::symbolLabel(u"tray"_s, 34, palette().color(QPalette::PlaceholderText), holder),
        0, Qt::AlignHCenter);
    column->addWidget(headline(u"Nothing on the board yet"_s, holder), 0, Qt::AlignHCenter);
    const QString text = u"Copy anything (%1) and it lands here, or add a note. Everything clears itself when its "
                         u"timer runs out."_s.arg(GlobalHotKeys::label(GlobalHotKeys::kKeyC, GlobalHotKeys::kCommand));
    column->addWidget(caption(text, holder, 360), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

// The message and the row of actions are created empty and kept in m_emptyMessage and
// m_emptyActions, so that they can be filled later.
QWidget *JunkWindowView::buildFilteredEmptyState()
{
    auto *holder = new QWidget(this);
    holder->setObjectName(u"junkFilteredEmpty"_s);
    auto *column = new QVBoxLayout(holder);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(JunkWindowParts::symbolLabel(
                          u"magnifyingglass"_s, 30, palette().color(QPalette::PlaceholderText), holder),
        0, Qt::AlignHCenter);
    column->addWidget(headline(u"No matching scraps"_s, holder), 0, Qt::AlignHCenter);
    m_emptyMessage = caption(QString(), holder, 340);
    // The search is shown as typed: no rich text, every line break kept.
    m_emptyMessage->setTextFormat(Qt::PlainText);
    column->addWidget(m_emptyMessage, 0, Qt::AlignHCenter);
    auto *actions = new QWidget(holder);
    m_emptyActions = new QHBoxLayout(actions);
    m_emptyActions->setContentsMargins(0, 2, 0, 0);
    m_emptyActions->setSpacing(8);
    column->addWidget(actions, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

// Runs before the field handles the event and only watches it: the base class's result lets the
// event go on to the field. update() merely schedules a paint, so hasFocus() is settled by the
// time the box is drawn.
bool JunkWindowView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_searchBox->QWidget::update();
    return QWidget::eventFilter(watched, event);
}

// SearchBox is defined in this source file, so callers get it as a plain QWidget. As with the
// accessors below, the view keeps ownership, and the pointer is there only once the band has been
// built.
QWidget *JunkWindowView::searchBox() const
{
    return m_searchBox;
}

QLineEdit *JunkWindowView::searchField() const
{
    return m_field;
}

QToolButton *JunkWindowView::smartFindButton() const
{
    return m_smartFind;
}

QLabel *JunkWindowView::smartFindSubtitle() const
{
    return m_smartSubtitle;
}

QToolButton *JunkWindowView::clearSearchButton() const
{
    return m_clearSearch;
}

QToolButton *JunkWindowView::dateMenuButton() const
{
    return m_dateMenu;
}

// Null for a filter that has no entry in kCategories.
QToolButton *JunkWindowView::categoryChip(JunkFilter filter) const
{
    return m_categoryChips.value(filter);
}

QToolButton *JunkWindowView::deviceMenuButton() const
{
    return m_deviceMenu;
}

// The chip exists for each colour but is hidden while presentColors() does not list it.
QToolButton *JunkWindowView::colorChip(JunkColor color) const
{
    return m_colorChips.value(color);
}

// Hidden while no colour filter is set.
QToolButton *JunkWindowView::clearColorButton() const
{
    return m_clearColor;
}
