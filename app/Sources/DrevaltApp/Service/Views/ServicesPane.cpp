#include "Service/Views/ServicesPane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Platform/TestHooks.h"
#include "Platform/Views/SymbolImage.h"
#include "Service/Views/LegendDot.h"
#include "Service/Views/ServiceRowView.h"

using namespace Qt::StringLiterals;

namespace
{

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

ServicesPane::ServicesPane(ServiceHealth &health, QWidget *parent)
    : QWidget(parent)
    , m_health(health)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(divider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"rows"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_list->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    connect(&m_health, &ServiceHealth::rowsChanged, this, &ServicesPane::rebuildRows);
    connect(&m_health, &ServiceHealth::lastRefreshedChanged, this, &ServicesPane::renderRefreshed);
    rebuildRows();
    renderRefreshed();
}

ServicesPane::~ServicesPane() = default;

QWidget *ServicesPane::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 10);
    row->setSpacing(14);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(ServiceRowView::makeLabel(tr("Services"), 18, true, false, header));
    texts->addWidget(ServiceRowView::makeLabel(
        tr("Live status of every background service powering Velmora. Three dots:"), 11, false, true, header));
    auto *legend = new QHBoxLayout;
    legend->setContentsMargins(0, 2, 0, 0);
    legend->setSpacing(12);
    legend->addWidget(new LegendDot(ServiceRowView::color(ServiceHealth::Light::Green), u"Running"_s, header));
    legend->addWidget(
        new LegendDot(ServiceRowView::color(ServiceHealth::Light::Yellow), u"Sleeping or waiting"_s, header));
    legend->addWidget(
        new LegendDot(ServiceRowView::color(ServiceHealth::Light::Red), u"Stopped or needs attention"_s, header));
    legend->addStretch();
    texts->addLayout(legend);
    m_refreshed = ServiceRowView::makeLabel(QString(), 10, false, true, header);
    m_refreshed->setObjectName(u"refreshed"_s);
    m_refreshed->setContentsMargins(0, 4, 0, 0);
    texts->addWidget(m_refreshed);
    row->addLayout(texts);
    row->addStretch();

    m_refreshButton = new QToolButton(header);
    m_refreshButton->setObjectName(u"refresh"_s);
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setToolTip(tr("Refresh now"));
    m_refreshButton->setIconSize(QSize(16, 16));
    setSpinAngle(0);
    connect(m_refreshButton, &QToolButton::clicked, this, &ServicesPane::refreshNow);
    row->addWidget(m_refreshButton, 0, Qt::AlignTop);

    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(kSpinMs);
    m_spin->setEasingCurve(QEasingCurve::Linear);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        setSpinAngle(value.toDouble());
    });
    return header;
}

void ServicesPane::setSpinAngle(qreal degrees)
{
    const QPixmap base = SymbolImage::pixmap(
        u"arrow.clockwise"_s, QSize(16, 16), palette().color(QPalette::ButtonText), devicePixelRatioF());
    if (degrees == 0) {
        m_refreshButton->setIcon(QIcon(base));
        return;
    }
    QPixmap turned(base.size());
    turned.setDevicePixelRatio(base.devicePixelRatio());
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF logical = base.deviceIndependentSize();
    painter.translate(logical.width() / 2, logical.height() / 2);
    painter.rotate(degrees);
    painter.translate(-logical.width() / 2, -logical.height() / 2);
    painter.drawPixmap(0, 0, base);
    painter.end();
    m_refreshButton->setIcon(QIcon(turned));
}

QTimer *ServicesPane::refreshTimer() const
{
    return m_refreshTimer;
}

bool ServicesPane::isSpinning() const
{
    return m_isSpinning;
}

QToolButton *ServicesPane::refreshButton() const
{
    return m_refreshButton;
}

ServiceRowView *ServicesPane::rowView(ServiceHealth::ServiceID id) const
{
    return m_rowViews.value(static_cast<int>(id)).data();
}

QString ServicesPane::refreshedText() const
{
    return m_refreshed->isHidden() ? QString() : m_refreshed->text();
}

void ServicesPane::refreshNow()
{
    if (m_isSpinning)
        return;
    m_health.refresh();
    m_isSpinning = true;
    m_refreshButton->setEnabled(false);
    m_spin->start();
    QTimer::singleShot(TestHooks::scaled(std::chrono::milliseconds(kSpinMs)), this, [this] {
        m_isSpinning = false;
        m_refreshButton->setEnabled(true);
        m_spin->stop();
        setSpinAngle(0);
    });
}

void ServicesPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_health.refresh();
    delete m_refreshTimer;
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setObjectName(u"refreshTimer"_s);
    // A coarse timer: Qt may move each firing by a few percent of the interval, within the
    // second of slack the refresh allows.
    m_refreshTimer->setTimerType(Qt::CoarseTimer);
    m_refreshTimer->setInterval(TestHooks::scaled(std::chrono::milliseconds(kRefreshIntervalMs)));
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        // A tick just before the pane hides must not refresh once it is hidden.
        QTimer::singleShot(0, this, [this] {
            if (m_refreshTimer)
                m_health.refresh();
        });
    });
    m_refreshTimer->start();
}

void ServicesPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    delete m_refreshTimer;
    m_refreshTimer = nullptr;
}

void ServicesPane::rebuildRows()
{
    QWidget *content = m_list->parentWidget();
    QHash<int, QPointer<ServiceRowView>> kept;
    while (m_list->count() > 0)
        delete m_list->takeAt(0);
    qDeleteAll(m_dividers);
    m_dividers.clear();
    for (const ServiceHealth::Row &row : m_health.rows()) {
        const int key = static_cast<int>(row.id);
        ServiceRowView *view = m_rowViews.value(key).data();
        if (view)
            view->setRow(row);
        else
            view = new ServiceRowView(row, content);
        kept.insert(key, view);
        m_list->addWidget(view);
        auto *indent = new QWidget(content);
        auto *indentLayout = new QHBoxLayout(indent);
        indentLayout->setContentsMargins(56, 0, 0, 0);
        indentLayout->addWidget(divider(indent));
        m_list->addWidget(indent);
        m_dividers.append(indent);
    }
    for (auto it = m_rowViews.cbegin(); it != m_rowViews.cend(); ++it) {
        if (!kept.contains(it.key()) && it.value())
            it.value()->deleteLater();
    }
    m_rowViews = kept;
    m_list->addStretch();
}

void ServicesPane::renderRefreshed()
{
    const std::optional<QDateTime> &when = m_health.lastRefreshed();
    m_refreshed->setVisible(when.has_value());
    if (when)
        m_refreshed->setText(tr("Refreshed %1 · updates every 5 seconds").arg(m_health.relativeTime(*when)));
}
