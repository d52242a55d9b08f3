/*
 * Draws a row on a translucent orange ground with two click targets: a wide label area that emits
 * manageRequested() and a button that emits switchOffRequested(). The label area is an invisible
 * button with ordinary labels laid out inside it, which draw everything the user sees there.
 * Neither click changes the banner itself; the owner calls setDisabling() to show that a
 * switch-off runs, and again when it ends.
 */
#include "Popover/Views/LogPushBanner.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Popover/LogPushMode.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSymbolSide = 14;
// Applied to the row's background alone; the symbol and the button use the same orange at full
// strength.
constexpr double kFillOpacity = 0.22;

// A plain button over its whole label: the labels inside let the clicks through to it.
class LabelButton final : public QAbstractButton
{
public:
    explicit LabelButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves this pure virtual, so it must exist. It draws nothing because the
    // child labels paint themselves.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

LogPushBanner::LogPushBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"logPushBanner"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);

    m_label = new LabelButton(this);
    m_label->setObjectName(u"logPushManage"_s);
    // Never drawn, as the button paints nothing; it names the button for accessibility and for
    // callers of text().
    m_label->setText(QString::fromUtf16(LogPushMode::kBannerTitle));
    m_label->setAccessibleName(m_label->text());
    m_label->setToolTip(QString::fromUtf16(LogPushMode::kBannerTooltip));
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *label = new QHBoxLayout(m_label);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(10);
    const QColor orange = PopoverPalette::colour(PopoverColour::Orange, palette());
    auto *symbol = new QLabel(m_label);
    symbol->setPixmap(SymbolImage::pixmap(u"record.circle.fill"_s, QSize(kSymbolSide, kSymbolSide), orange,
        devicePixelRatioF()));
    symbol->setFixedSize(kSymbolSide, kSymbolSide);
    label->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel *title = PopoverPalette::plainLabel(QString::fromUtf16(LogPushMode::kBannerTitle),
        PopoverPalette::systemFont(12, QFont::DemiBold), PopoverColour::Primary, m_label);
    QLabel *subtitle = PopoverPalette::plainLabel(QString::fromUtf16(LogPushMode::kBannerSubtitle),
        PopoverPalette::systemFont(10), PopoverColour::Secondary, m_label);
    subtitle->setObjectName(u"logPushSubtitle"_s);
    subtitle->setWordWrap(true);
    // At most two lines.
    subtitle->setMaximumHeight(subtitle->fontMetrics().lineSpacing() * 2);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    label->addLayout(texts, 1);
    // Without this the labels would get the mouse events themselves, and the button under them
    // would react only in the gaps.
    for (QLabel *l : { symbol, title, subtitle })
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_label, &QAbstractButton::clicked, this, &LogPushBanner::manageRequested);
    row->addWidget(m_label, 1);

    m_switchOff = new PopoverButton(PopoverButton::Kind::Label, QString(), QString::fromUtf16(LogPushMode::kSwitchOff), this);
    m_switchOff->setObjectName(u"logPushSwitchOff"_s);
    m_switchOff->setBackground(orange);
    m_switchOff->setForeground(Qt::white);
    m_switchOff->setCornerRadius(5);
    m_switchOff->setSymbolSize(12);
    connect(m_switchOff, &QAbstractButton::clicked, this, &LogPushBanner::switchOffRequested);
    row->addWidget(m_switchOff, 0, Qt::AlignVCenter);
    // Gives the button its title font, which is set nowhere else, so this call must stay after the
    // button is made.
    setDisabling(false);
}

// Blocks a second request while one runs. The label area stays enabled, so the mode's pane can
// still be opened meanwhile.
void LogPushBanner::setDisabling(bool disabling)
{
    m_switchOff->setEnabled(!disabling);
    m_switchOff->setBusy(disabling);
    m_switchOff->setTitleFont(PopoverPalette::systemFont(11, disabling ? QFont::Normal : QFont::DemiBold));
    m_switchOff->setText(QString::fromUtf16(disabling ? LogPushMode::kSwitchingOff : LogPushMode::kSwitchOff));
    // The two titles differ in length and weight, so the layout has to ask for the button's size
    // again.
    m_switchOff->updateGeometry();
}

QAbstractButton *LogPushBanner::labelButton() const
{
    return m_label;
}

PopoverButton *LogPushBanner::switchOffButton() const
{
    return m_switchOff;
}

// Runs before the children are painted, so the fill lies behind them. The orange is looked up at
// each paint.
void LogPushBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor fill = PopoverPalette::colour(PopoverColour::Orange, palette());
    fill.setAlphaF(kFillOpacity);
    painter.fillRect(rect(), fill);
}
