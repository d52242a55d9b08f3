/*
 * Lays out a title, a toggle button and a stack that swaps the re-scan button for a busy
 * indicator. The widget holds no inspector logic: both buttons only pass their clicks on as
 * signals, and the owner answers through the setters. The panel state and the count are kept as
 * members, and either setter leads to refreshToggle, which redraws the whole toggle from the two.
 * The scanning state has no member of its own; it is the stack's current page.
 */
#include "Inspector/Views/InspectorHeaderView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

InspectorHeaderView::InspectorHeaderView(QWidget *parent)
    : QWidget(parent)
{
    const QColor accent = InspectorPalette::accent(this);
    const QColor secondary = InspectorPalette::secondary(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(InspectorPalette::symbolLabel(u"magnifyingglass.circle.fill"_s, 24, accent, this));

    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto *title = new QLabel(u"Storage Inspector"_s, this);
    title->setFont(InspectorPalette::font(this, 1, QFont::DemiBold));
    auto *subtitle = new QLabel(u"Find out where your disk space actually lives."_s, this);
    subtitle->setFont(InspectorPalette::font(this, -1));
    subtitle->setStyleSheet(u"color: "_s + InspectorPalette::css(secondary));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);

    m_toggle = new QPushButton(this);
    m_toggle->setFlat(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    // The button carries its own row of labels instead of a text, since its parts differ in weight
    // and colour: the count is semibold in the accent colour, the word beside it is not.
    auto *toggleRow = new QHBoxLayout(m_toggle);
    toggleRow->setContentsMargins(6, 2, 6, 2);
    toggleRow->setSpacing(4);
    m_toggleIcon = new QLabel(m_toggle);
    auto *toggleText = new QLabel(u"Relocated"_s, m_toggle);
    toggleText->setFont(InspectorPalette::font(this, -1));
    m_toggleCount = new QLabel(m_toggle);
    m_toggleCount->setFont(InspectorPalette::font(this, -1, QFont::DemiBold));
    m_toggleCount->setStyleSheet(u"color: "_s + InspectorPalette::css(accent));
    m_toggleChevron = new QLabel(m_toggle);
    for (QLabel *label : { m_toggleIcon, toggleText, m_toggleCount, m_toggleChevron }) {
        // Without this the labels would take the mouse events over them, and the button would miss
        // clicks on its own text and icons.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        toggleRow->addWidget(label);
    }
    connect(m_toggle, &QPushButton::clicked, this, &InspectorHeaderView::panelToggleClicked);
    row->addWidget(m_toggle);

    // A stack asks for the room of its largest page, so switching between the two leaves the rest
    // of the row in place.
    m_trailing = new QStackedWidget(this);
    m_rescan = new QPushButton(
        SymbolImage::icon(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText)), u"Re-scan"_s, m_trailing);
    m_rescan->setFont(InspectorPalette::font(this, -1));
    connect(m_rescan, &QPushButton::clicked, this, &InspectorHeaderView::rescanClicked);
    auto *scanning = new QWidget(m_trailing);
    auto *scanningRow = new QHBoxLayout(scanning);
    scanningRow->setContentsMargins(0, 0, 0, 0);
    scanningRow->setSpacing(6);
    auto *spinner = new QProgressBar(scanning);
    // An empty range turns the bar into a moving busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 8);
    auto *scanningText = new QLabel(u"Scanning…"_s, scanning);
    scanningText->setFont(InspectorPalette::font(this, -1));
    scanningText->setStyleSheet(u"color: "_s + InspectorPalette::css(secondary));
    scanningRow->addWidget(spinner);
    scanningRow->addWidget(scanningText);
    // The order of these two calls sets the page numbers that setScanning and showsScanning rely
    // on: 0 is the button, 1 the scanning row.
    m_trailing->addWidget(m_rescan);
    m_trailing->addWidget(scanning);
    row->addWidget(m_trailing);
    // Comes last because it touches the icon, count and chevron labels and the toggle's layout,
    // which must all exist by then.
    refreshToggle();
}

void InspectorHeaderView::setScanning(bool scanning)
{
    m_trailing->setCurrentIndex(scanning ? 1 : 0);
}

void InspectorHeaderView::setPanelShown(bool shown)
{
    m_panelShown = shown;
    refreshToggle();
}

void InspectorHeaderView::setRelocatedCount(int count)
{
    m_relocatedCount = count;
    refreshToggle();
}

QPushButton *InspectorHeaderView::rescanButton() const
{
    return m_rescan;
}

QPushButton *InspectorHeaderView::panelToggle() const
{
    return m_toggle;
}

QString InspectorHeaderView::panelToggleText() const
{
    // isHidden tells whether the count itself was hidden, so the answer is right even before the
    // header is on screen; isVisible would be false until then.
    return m_toggleCount->isHidden() ? u"Relocated"_s : u"Relocated "_s + m_toggleCount->text();
}

bool InspectorHeaderView::showsScanning() const
{
    return m_trailing->currentIndex() == 1;
}

void InspectorHeaderView::refreshToggle()
{
    const QColor text = palette().color(QPalette::ButtonText);
    const qreal ratio = devicePixelRatioF();
    m_toggleIcon->setPixmap(
        SymbolImage::pixmap(m_relocatedCount > 0 ? u"arrow.uturn.left.circle.fill"_s : u"arrow.uturn.left.circle"_s,
            QSize(14, 14),
            text,
            ratio));
    // At 0 the text becomes "(0)" but the label is hidden on the next line; at 3 the toggle reads
    // "Relocated (3)".
    m_toggleCount->setText(u"("_s + QString::number(m_relocatedCount) + u")"_s);
    m_toggleCount->setVisible(m_relocatedCount > 0);
    m_toggleChevron->setPixmap(
        SymbolImage::pixmap(m_panelShown ? u"chevron.right"_s : u"chevron.left"_s, QSize(9, 9), text, ratio));
    m_toggle->setToolTip(m_panelShown ? u"Hide the relocated-to-NVMe panel"_s
                                      : u"Show folders currently relocated to NVMe with one-click Move back"_s);
    // A push button sizes itself by its own text and icon, which are empty here, so the row's size
    // is handed over by hand. It runs after the count is set and shown or hidden, as both change
    // the row's width.
    m_toggle->setMinimumSize(m_toggle->layout()->sizeHint());
}
