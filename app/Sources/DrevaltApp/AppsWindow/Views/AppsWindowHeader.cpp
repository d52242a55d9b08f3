/*
 * Builds the apps window's top row, with title, tab pills, activity text and buttons, plus two
 * smaller bars. Clicks just call the window's state; its signals then lead back to refresh methods
 * that read it and update the widgets. The texts with counts come from functions over the state,
 * so the widgets keep no counts of their own. The header and both bars fill themselves once at the
 * end of construction, because the signals report later changes alone.
 */
#include "AppsWindow/Views/AppsWindowHeader.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppsWindow/AppsGridRules.h"
#include "AppsWindow/Views/AppsLegendPopover.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"

using namespace Qt::StringLiterals;

namespace
{

// Shared by sizeHint() and paintEvent(): the pill must be measured in the font it is drawn with,
// or its title could be cut off.
QFont pillFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

QLabel *captionLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(InspectorPalette::font(parent, -1.5));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

namespace AppsHeaderTexts
{

// Loading wins over classifying. With 3 of 10 classified the text reads “Classifying 3 of 10…”; at
// 10 of 10, or with a total of 0, it is empty, which refreshActivity() takes as the sign to hide
// the label and spinner.
QString activity(const AppsWindowState &state)
{
    if (state.isLoading())
        return u"Scanning…"_s;
    if (state.classifyTotal() >= 1 && state.classifiedCount() < state.classifyTotal())
        return u"Classifying "_s + QString::number(state.classifiedCount()) + u" of "_s
            + QString::number(state.classifyTotal()) + u"…"_s;
    return {};
}

QString tabTitle(const AppsWindowState &state, AppsWindowState::Tab tab)
{
    std::size_t count = 0;
    switch (tab) {
    case AppsWindowState::Tab::AllApps:
        count = state.apps().size();
        break;
    case AppsWindowState::Tab::Internal:
        // Symlinked entries are left out here but kept in the count for all apps: 12 apps, 2 of
        // them symlinks, give 12 there and 10 here.
        count = std::size_t(std::count_if(
            state.apps().begin(), state.apps().end(), [](const AppEntry &app) { return !app.isSymlink; }));
        break;
    case AppsWindowState::Tab::Moved:
        count = state.registry().entries().size();
        break;
    case AppsWindowState::Tab::Offloaded:
        count = state.offloader().records().size();
        break;
    }
    return AppsWindowState::rawValue(tab) + u" ("_s + QString::number(count) + u")"_s;
}

QString embeddedCount(const AppsWindowState &state)
{
    return AppsGridRules::compactCount(int(AppListRules::gridApps(state.snapshot()).size()));
}

} // namespace AppsHeaderTexts

AppsTabPill::AppsTabPill(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void AppsTabPill::setSelectedPill(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// Adds 12 pixels on either side of the title and 3 above and below: a title 60 wide and 14 high
// gives a pill of 84 by 20.
QSize AppsTabPill::sizeHint() const
{
    const QFontMetrics metrics(pillFont(this));
    return { metrics.horizontalAdvance(text()) + 24, metrics.height() + 6 };
}

void AppsTabPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    QColor fill = InspectorPalette::accent(this);
    QColor ink = Qt::white;
    if (!m_selected) {
        fill = InspectorPalette::secondary(this);
        fill.setAlphaF(0.10);
        ink = palette().color(QPalette::WindowText);
    }
    painter.fillPath(shape, fill);
    painter.setPen(ink);
    painter.setFont(pillFont(this));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

AppsWindowHeader::AppsWindowHeader(AppsWindowState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_spinner(new Spinner(12, this))
    , m_activity(captionLabel(this))
    , m_legendButton(new QPushButton(this))
    , m_refresh(new QPushButton(u"Refresh"_s, this))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto *symbol = InspectorPalette::symbolLabel(u"app.badge.fill"_s, 16, InspectorPalette::accent(this), this);
    titleRow->addWidget(symbol);
    m_titles = new QWidget(this);
    auto *titles = new QVBoxLayout(m_titles);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    auto *title = new QLabel(u"Apps"_s, this);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *subtitle = m_subtitle = new QLabel(this);
    QFont subtitleFont = font();
    subtitleFont.setPixelSize(10);
    subtitle->setFont(subtitleFont);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    subtitle->setTextFormat(Qt::PlainText);
    // Ignored makes the layout disregard the sentence's own width, so a long subtitle cannot force
    // the header wider; fitSubtitle() sets the room.
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    titleRow->addWidget(m_titles);
    titleRow->addStretch(1);
    titleRow->addSpacing(12);
    titleRow->addWidget(m_spinner);
    titleRow->addWidget(m_activity);
    m_legendButton->setIcon(SymbolImage::icon(u"questionmark.circle"_s, palette().color(QPalette::ButtonText)));
    m_legendButton->setToolTip(u"What do the badges and labels mean?"_s);
    m_legendButton->setAccessibleName(u"What do the badges and labels mean?"_s);
    titleRow->addWidget(m_legendButton);
    m_refresh->setIcon(SymbolImage::icon(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText)));
    titleRow->addWidget(m_refresh);
    grid->addLayout(titleRow, 0, 0);

    auto *picker = m_picker = new QWidget(this);
    auto *pills = new QHBoxLayout(picker);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(4);
    for (const AppsWindowState::Tab tab : AppsWindowState::allTabs()) {
        auto *pill = new AppsTabPill(picker);
        pills->addWidget(pill);
        m_pills[tab] = pill;
        // A click does not mark the pill itself; the highlight follows when selectedTabChanged
        // runs refresh(), so it also tracks tab changes made elsewhere.
        connect(pill, &QAbstractButton::clicked, this, [this, tab] { m_state.setSelectedTab(tab); });
    }
    picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The picker shares cell 0, 0 with the title row, which centres the pills on the whole header
    // and not on the space left between title and buttons. The overlap is why fitSubtitle() has to
    // keep the titles clear of them.
    grid->addWidget(picker, 0, 0, Qt::AlignCenter);
    // The pills sit over the title row's flexible space, drawn above it.
    picker->raise();

    connect(m_legendButton, &QPushButton::clicked, &m_state, &AppsWindowState::toggleLegend);
    connect(m_refresh, &QPushButton::clicked, &m_state, &AppsWindowState::reload);
    connect(&m_state, &AppsWindowState::showLegendChanged, this, [this] { showLegend(m_state.showLegend()); });
    for (auto signal : { &AppsWindowState::isLoadingChanged, &AppsWindowState::classifiedCountChanged,
             &AppsWindowState::classifyTotalChanged })
        connect(&m_state, signal, this, &AppsWindowHeader::refreshActivity);
    for (auto signal : { &AppsWindowState::selectedTabChanged, &AppsWindowState::listsChanged })
        connect(&m_state, signal, this, &AppsWindowHeader::refresh);
    refreshActivity();
    refresh();
}

void AppsWindowHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitSubtitle();
}

// Limits the titles to the space left of the centred pills, less a gap of 12. In a header 1000
// wide with pills of 400, the pills start at 300, and titles at x = 40 get 300 - 40 - 12 = 248. At
// 500 wide the sum is -2 and the floor of 40 applies. It must run again whenever the header's or
// the pills' width changes.
void AppsWindowHeader::fitSubtitle()
{
    static const QString kSubtitle =
        u"Relocate apps you don't use often. Symlinks keep them visible in /Applications."_s;
    const int pillsLeft = (width() - m_picker->sizeHint().width()) / 2;
    const int room = std::max(40, pillsLeft - m_titles->x() - 12);
    m_titles->setFixedWidth(room);
    m_subtitle->setText(m_subtitle->fontMetrics().elidedText(kSubtitle, Qt::ElideRight, room));
    m_subtitle->setToolTip(kSubtitle);
}

AppsLegendPopover *AppsWindowHeader::legend() const
{
    return m_legend.data();
}

// The Refresh button is disabled while loading but not while classifying, so a reload can be
// started before classification is complete.
void AppsWindowHeader::refreshActivity()
{
    const QString activity = AppsHeaderTexts::activity(m_state);
    m_activity->setText(activity);
    m_activity->setVisible(!activity.isEmpty());
    m_spinner->setVisible(!activity.isEmpty());
    m_refresh->setEnabled(!m_state.isLoading());
}

void AppsWindowHeader::refresh()
{
    for (const auto &[tab, pill] : m_pills) {
        pill->setText(AppsHeaderTexts::tabTitle(m_state, tab));
        pill->setSelectedPill(tab == m_state.selectedTab());
        pill->updateGeometry();
    }
    // New counts can widen or narrow the pills, so the subtitle is fitted again after them.
    fitSubtitle();
}

// Brings the popover in line with the state. Asked to show while one is open, it leaves that one
// alone; asked to hide with none open, it does nothing.
void AppsWindowHeader::showLegend(bool shown)
{
    if (!shown) {
        if (m_legend)
            m_legend->close();
        return;
    }
    if (m_legend)
        return;
    auto *legend = new AppsLegendPopover(this);
    legend->setAttribute(Qt::WA_DeleteOnClose);
    m_legend = legend;
    // Clicking outside closes a popup: the state follows.
    connect(legend, &AppsLegendPopover::dismissed, this, [this] { m_state.setShowLegend(false); });
    legend->openBelow(QRect(m_legendButton->mapToGlobal(QPoint(0, 0)), m_legendButton->size()));
}

AppsEmbeddedTopBar::AppsEmbeddedTopBar(AppsWindowState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_count(captionLabel(this))
    , m_refresh(new QToolButton(this))
    , m_spinner(new Spinner(11, m_refresh))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_count);
    row->addStretch();
    m_refresh->setAutoRaise(true);
    m_refresh->setFixedSize(22, 22);
    m_refresh->setIconSize(QSize(16, 16));
    // The spinner is a child of the button and outside any layout, so it is centred by hand: a
    // hint of 12 gives (22 - 12) / 2 = 5.
    m_spinner->move((22 - m_spinner->sizeHint().width()) / 2, (22 - m_spinner->sizeHint().height()) / 2);
    row->addWidget(m_refresh);
    connect(m_refresh, &QToolButton::clicked, &m_state, &AppsWindowState::reload);
    for (auto signal : { &AppsWindowState::isLoadingChanged, &AppsWindowState::listsChanged })
        connect(&m_state, signal, this, &AppsEmbeddedTopBar::refresh);
    refresh();
}

// While loading, the icon is taken away because the spinner turns in the same place, and the
// button is disabled so a second reload cannot be started from it.
void AppsEmbeddedTopBar::refresh()
{
    m_count->setText(AppsHeaderTexts::embeddedCount(m_state));
    const bool loading = m_state.isLoading();
    m_refresh->setEnabled(!loading);
    m_refresh->setToolTip(loading ? u"Refreshing…"_s : u"Refresh"_s);
    m_refresh->setIcon(loading ? QIcon() : SymbolImage::icon(u"arrow.clockwise"_s, InspectorPalette::secondary(this)));
    m_spinner->setVisible(loading);
}

AppsOffloadedSummary::AppsOffloadedSummary(AppsWindowState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_count(captionLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(InspectorPalette::symbolLabel(u"tray.and.arrow.down"_s, 14, InspectorPalette::secondary(this), this));
    QLabel *sentence = captionLabel(this);
    sentence->setText(u"Apps archived to your fast drive — restore any time"_s);
    row->addWidget(sentence);
    row->addStretch();
    row->addWidget(m_count);
    // Inside this constructor the lambda's name hides QWidget::update(), so the call at the end
    // runs the lambda. The label disappears when the count text is empty; the sentence beside it
    // stays.
    const auto update = [this] {
        const QString count = AppListRules::offloadedSummaryCount(m_state.offloader().records());
        m_count->setText(count);
        m_count->setVisible(!count.isEmpty());
    };
    connect(&m_state, &AppsWindowState::listsChanged, this, update);
    update();
}
