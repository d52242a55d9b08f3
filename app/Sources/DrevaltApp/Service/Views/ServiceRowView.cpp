/*
 * Shows one service health row: a coloured light, its texts and a repair button. setRow() replaces
 * the data and render() redraws from it, while the working flag and the last outcome are kept
 * apart from the row and so survive a refresh. A press takes the button from idle to working, then
 * to done or failed, and after a delay back to idle. renderButton() derives the button's look from
 * those two fields, and stateChanged() follows each step.
 */
#include "Service/Views/ServiceRowView.h"

#include <algorithm>

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/TestHooks.h"
#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// Two concentric discs in the light's colour: the outer at 22 % opacity, the inner solid.
class LightDot final : public QWidget
{
public:
    explicit LightDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(18, 18);
    }
    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A copy, so that the inner disc still gets the colour at its own opacity.
        QColor halo = m_color;
        halo.setAlphaF(0.22);
        painter.setBrush(halo);
        painter.drawEllipse(QRectF(0, 0, 18, 18));
        painter.setBrush(m_color);
        // The inset is (18 - 9) / 2 = 4.5, which centres the inner disc; it is drawn second to lie
        // on top of the halo.
        painter.drawEllipse(QRectF(4.5, 4.5, 9, 9));
    }

private:
    QColor m_color;
};

// The button's small progress indicator: an arc that turns while the repair runs.
QIcon spinnerIcon(int step, const QColor &color, qreal ratio)
{
    return QIcon(PaintedPixmap::draw(QSize(12, 12), ratio, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Scaled to 55 % inside its 12-point frame.
        const qreal side = 12 * 0.55;
        // The side is 6.6, so the arc's box starts 2.7 points in from each edge.
        const QRectF box((12 - side) / 2, (12 - side) / 2, side, side);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negative start
        // makes the arc turn clockwise, 30 degrees a step: step 3 starts at -90 degrees, and
        // twelve steps make a full turn. The 270-degree span leaves a quarter open.
        painter.drawArc(box, -step * 30 * 16, 270 * 16);
    }));
}

} // namespace

ServiceRowView::ServiceRowView(const ServiceHealth::Row &row, QWidget *parent)
    : QWidget(parent)
    , m_row(row)
{
    setObjectName(u"row-"_s + ServiceHealth::rawValue(row.id));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);

    auto *lightColumn = new QVBoxLayout;
    lightColumn->setContentsMargins(0, 5, 0, 0);
    m_light = new LightDot(this);
    lightColumn->addWidget(m_light);
    lightColumn->addStretch();
    layout->addLayout(lightColumn);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_symbol = new QLabel(this);
    titleLine->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_title = makeLabel(ServiceHealth::title(row.id), 12, true, false, this);
    titleLine->addWidget(m_title, 0, Qt::AlignVCenter);
    titleLine->addStretch();
    texts->addLayout(titleLine);
    m_status = makeLabel(QString(), 13, false, false, this);
    m_status->setObjectName(u"status"_s);
    m_status->setWordWrap(true);
    texts->addWidget(m_status);
    m_detail = makeLabel(QString(), 11, false, true, this);
    m_detail->setObjectName(u"detail"_s);
    m_detail->setWordWrap(true);
    texts->addWidget(m_detail);
    layout->addLayout(texts, 1);
    layout->addSpacing(8);

    m_button = new QPushButton(this);
    m_button->setObjectName(u"action"_s);
    QFont small = m_button->font();
    small.setPointSizeF(11);
    m_button->setFont(small);
    connect(m_button, &QPushButton::clicked, this, &ServiceRowView::runAction);
    layout->addWidget(m_button, 0, Qt::AlignTop);

    // Must come last, as render() writes to the widgets created above.
    render();
}

QLabel *ServiceRowView::makeLabel(const QString &text, qreal points, bool semibold, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    if (secondary) {
        // Secondary text borrows the palette's placeholder colour, read once when the label is
        // made.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

QColor ServiceRowView::color(ServiceHealth::Light light)
{
    switch (light) {
    case ServiceHealth::Light::Green:
        return QColor(0x34, 0xc7, 0x59);
    case ServiceHealth::Light::Yellow:
        return QColor(0xff, 0xcc, 0x00);
    case ServiceHealth::Light::Red:
        return QColor(0xff, 0x3b, 0x30);
    }
    // Reached only by a value outside the three lights; the result is an invalid colour.
    return {};
}

const ServiceHealth::Row &ServiceRowView::row() const
{
    return m_row;
}

// Leaves a running repair or a shown outcome alone. The title and object name are set only in the
// constructor, so the new row must have the same id as the old one.
void ServiceRowView::setRow(const ServiceHealth::Row &row)
{
    m_row = row;
    render();
}

bool ServiceRowView::isWorking() const
{
    return m_isWorking;
}

ActionOutcome ServiceRowView::outcome() const
{
    return m_outcome;
}

QPushButton *ServiceRowView::actionButton() const
{
    // isHidden() reports the button's own setting, so the answer is right even while the
    // surrounding window is not yet shown.
    return m_button->isHidden() ? nullptr : m_button;
}

void ServiceRowView::render()
{
    // The cast holds because the constructor always stores a LightDot here.
    static_cast<LightDot *>(m_light)->setColor(color(m_row.light));
    // 11 times 1.3 is 14.3, which QSize rounds to a 14-point square.
    m_symbol->setPixmap(SymbolImage::pixmap(ServiceHealth::symbol(m_row.id),
        QSize(11, 11) * 1.3,
        palette().color(QPalette::PlaceholderText),
        devicePixelRatioF()));
    m_status->setText(m_row.status);
    const bool hasDetail = m_row.detail && !m_row.detail->isEmpty();
    m_detail->setText(hasDetail ? *m_row.detail : QString());
    m_detail->setVisible(hasDetail);
    // A label without an action, or an action without a label, shows no button.
    m_button->setVisible(m_row.actionLabel && m_row.action);
    renderButton();
}

void ServiceRowView::renderButton()
{
    // Also disabled while an outcome is shown, so the next press has to wait until the button is
    // idle again.
    m_button->setEnabled(!m_isWorking && m_outcome == ActionOutcome::Idle);
    if (m_isWorking) {
        // The step comes from the clock, not a counter, so extra redraws do not speed up the arc.
        // It changes every 80 ms and repeats after 960 ms; at 400 ms into a turn it is 5.
        const int step = int(QDateTime::currentMSecsSinceEpoch() / 80 % 12);
        m_button->setIcon(spinnerIcon(step, palette().color(QPalette::ButtonText), devicePixelRatioF()));
        m_button->setText(tr("Working…"));
    } else if (m_outcome == ActionOutcome::Done) {
        m_button->setIcon(SymbolImage::icon(u"checkmark.circle.fill"_s, color(ServiceHealth::Light::Green)));
        m_button->setText(tr("Done"));
    } else if (m_outcome == ActionOutcome::Failed) {
        m_button->setIcon(SymbolImage::icon(u"exclamationmark.triangle.fill"_s, QColor(0xff, 0x95, 0x00)));
        m_button->setText(tr("Failed"));
    } else {
        m_button->setIcon(QIcon());
        m_button->setText(m_row.actionLabel.value_or(QString()));
    }
    m_button->setIconSize(QSize(11, 11));
    // As wide as its widest state, so the button keeps its place while its label changes.
    const QFontMetrics metrics(m_button->font());
    int widest = 78;
    // Each text gets 11 points for the icon and 5 for the gap. A text 90 wide gives 106, and a
    // minimum width of 130 with the 24 added below; short labels end at 78 + 24 = 102.
    for (const QString &text : { tr("Working…"), tr("Done"), tr("Failed"), m_row.actionLabel.value_or(QString()) })
        widest = std::max(widest, metrics.horizontalAdvance(text) + 11 + 5);
    m_button->setMinimumWidth(widest + 24);
}

void ServiceRowView::runAction()
{
    if (m_isWorking || !m_row.action)
        return;
    // The action of the moment of the press, whatever later refreshes bring.
    const ServiceHealth::Action action = m_row.action;
    // The flag and the timer must be in place before the action is called, since it may complete
    // at once.
    m_isWorking = true;
    auto *spin = new QTimer(this);
    connect(spin, &QTimer::timeout, this, &ServiceRowView::renderButton);
    spin->start(80);
    renderButton();
    Q_EMIT stateChanged();
    QPointer<ServiceRowView> self(this);
    action([self, spin](bool succeeded) {
        // The row may be destroyed while the repair runs. Its child timer is then gone too, so
        // this test has to precede the delete. The action must call back at most once, because the
        // timer is deleted here; until it does, the button stays in its working state.
        if (!self)
            return;
        delete spin;
        self->m_isWorking = false;
        self->m_outcome = succeeded ? ActionOutcome::Done : ActionOutcome::Failed;
        self->renderButton();
        Q_EMIT self->stateChanged();
        const std::chrono::milliseconds shown(succeeded ? kDoneMs : kFailedMs);
        // With the row as context, the reset is dropped if the row is destroyed first. Going idle
        // brings back the label of the newest row.
        QTimer::singleShot(TestHooks::scaled(shown), self, [self] {
            self->m_outcome = ActionOutcome::Idle;
            self->renderButton();
            Q_EMIT self->stateChanged();
        });
    });
}
