#include "AppsWindow/Views/QueueStatusBadge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "AppRelocation/AppRelocatorEngine.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"

using namespace Qt::StringLiterals;

namespace
{

using Kind = MoveQueueRules::QueueStatus::Kind;

QColor badgeColour(Kind kind)
{
    switch (kind) {
    case Kind::Waiting:
        return InspectorPalette::blue();
    case Kind::Running:
        return InspectorPalette::orange();
    case Kind::Failed:
        return InspectorPalette::red();
    case Kind::None:
        break;
    }
    return Qt::transparent;
}

} // namespace

QueueStatusBadge::QueueStatusBadge(
    AppRelocatorEngine &engine, QString appID, std::function<void()> openJobInsights, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_appID(std::move(appID))
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_failed(new QPushButton(this))
    , m_pill(new QWidget(m_failed))
    , m_symbol(new QLabel(m_pill))
    , m_spinner(new Spinner(12, m_pill))
    , m_label(new QLabel(m_pill))
    , m_tick(new QTimer(this))
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_failed);
    m_pill->setObjectName(u"queueBadge"_s);
    m_pill->setAttribute(Qt::WA_StyledBackground);
    m_pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(m_pill);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    row->addWidget(m_symbol);
    // The spinner at 60 % of a caption spinner's size.
    m_spinner->setFixedSize(10, 10);
    row->addWidget(m_spinner);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(InspectorPalette::font(this, -2.5));
    row->addWidget(m_label);
    auto *face = new QHBoxLayout(m_failed);
    face->setContentsMargins(0, 0, 0, 0);
    face->addWidget(m_pill);
    // The pill stands in a plain button, which answers clicks only on the failed badge.
    m_failed->setObjectName(u"queueFailedButton"_s);
    m_failed->setFlat(true);
    m_failed->setAutoDefault(false);
    m_failed->setStyleSheet(u"QPushButton { border: none; padding: 0; background: transparent; }"_s);
    connect(m_failed, &QPushButton::clicked, this, [this, openJobInsights = std::move(openJobInsights)] {
        if (m_status.kind == Kind::Failed && openJobInsights)
            openJobInsights();
    });

    m_tick->setInterval(kRedrawMs);
    connect(m_tick, &QTimer::timeout, this, &QueueStatusBadge::refresh);
    for (auto signal : { &AppRelocatorEngine::currentJobChanged, &AppRelocatorEngine::queueChanged,
             &AppRelocatorEngine::lastFailuresChanged, &AppRelocatorEngine::currentJobStartedAtChanged })
        connect(&m_engine, signal, this, &QueueStatusBadge::refresh);
    refresh();
}

void QueueStatusBadge::setClock(Clock clock)
{
    m_clock = std::move(clock);
    refresh();
}

QString QueueStatusBadge::text() const
{
    return m_status.kind == Kind::None ? QString() : m_label->text();
}

bool QueueStatusBadge::isTicking() const
{
    return m_tick->isActive();
}

void QueueStatusBadge::refresh()
{
    m_status = MoveQueueRules::queueStatus(m_engine, m_appID);
    const QColor colour = badgeColour(m_status.kind);
    switch (m_status.kind) {
    case Kind::Waiting:
        m_label->setText(MoveQueueRules::waitingBadgeLabel(m_status.ahead));
        break;
    case Kind::Running:
        m_label->setText(MoveQueueRules::runningPhaseText(MoveQueueRules::elapsedSeconds(m_engine, m_clock())));
        break;
    case Kind::Failed:
        m_label->setText(QString::fromUtf16(MoveQueueRules::kFailedBadge));
        break;
    case Kind::None:
        m_label->clear();
        break;
    }
    const QString symbol = m_status.kind == Kind::Waiting ? u"clock"_s : u"exclamationmark.triangle.fill"_s;
    m_symbol->setPixmap(SymbolImage::pixmap(symbol, QSize(9, 9), colour, devicePixelRatioF()));
    m_symbol->setVisible(m_status.kind == Kind::Waiting || m_status.kind == Kind::Failed);
    m_spinner->setColour(colour);
    m_spinner->setVisible(m_status.kind == Kind::Running);
    QPalette tinted = m_label->palette();
    tinted.setColor(QPalette::WindowText, colour);
    m_label->setPalette(tinted);
    m_pill->setStyleSheet(u"#queueBadge { background: %1; border-radius: 4px; }"_s.arg(
        InspectorPalette::css(InspectorPalette::faded(colour, 0.15))));
    const bool failed = m_status.kind == Kind::Failed;
    m_failed->setToolTip(failed ? QString::fromUtf16(MoveQueueRules::kFailedBadgeTooltip) : QString());
    m_failed->setCursor(failed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_failed->setFocusPolicy(failed ? Qt::StrongFocus : Qt::NoFocus);
    // A button sizes itself by its own (empty) text, not by the pill inside it: it takes the
    // pill's size, or the pill's text is cut to its first letters.
    m_pill->layout()->invalidate();
    m_failed->setFixedSize(m_pill->layout()->sizeHint());
    setVisible(m_status.kind != Kind::None);
    updateTicking();
}

void QueueStatusBadge::updateTicking()
{
    const bool tick = m_status.kind == Kind::Running && isVisible();
    if (tick && !m_tick->isActive())
        m_tick->start();
    else if (!tick)
        m_tick->stop();
}

void QueueStatusBadge::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void QueueStatusBadge::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_tick->stop();
}

QColor queueRowTint(const AppRelocatorEngine &engine, const QString &appID)
{
    const Kind kind = MoveQueueRules::queueStatus(engine, appID).kind;
    if (kind == Kind::None)
        return Qt::transparent;
    return InspectorPalette::faded(badgeColour(kind), 0.06);
}
