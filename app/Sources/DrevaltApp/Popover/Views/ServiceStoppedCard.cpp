#include "Popover/Views/ServiceStoppedCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"
#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;
using PopoverPalette::TextStyle;

namespace
{

const QString kStartTag = u"start-service"_s;

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    return PopoverPalette::plainLabel(text, font, PopoverColour::Secondary, parent);
}

} // namespace

ServiceStoppedCard::ServiceStoppedCard(StatusModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"serviceStoppedCard"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto *icon = new QLabel(this);
    const QColor secondary = PopoverPalette::colour(PopoverColour::Secondary, palette());
    icon->setPixmap(SymbolImage::pixmap(u"stop.circle.fill"_s, QSize(15, 15), secondary, devicePixelRatioF()));
    heading->addWidget(icon);
    heading->addWidget(secondaryLabel(u"Service is stopped"_s, PopoverPalette::font(TextStyle::Headline), this));
    heading->addStretch();
    column->addLayout(heading);

    auto *explain = secondaryLabel(u"The background watch loop is not loaded. Click Start to load it via launchctl "
                                   u"\u2014 it will then auto-start at every login."_s,
        PopoverPalette::font(TextStyle::Callout), this);
    explain->setWordWrap(true);
    column->addWidget(explain);

    m_start = new PopoverButton(PopoverButton::Kind::Wide, u"play.fill"_s, u"Start Service"_s, this);
    m_start->setObjectName(u"startServiceButton"_s);
    m_start->setBackground(PopoverPalette::colour(PopoverColour::Accent, palette()));
    m_start->setForeground(Qt::white);
    connect(m_start, &QAbstractButton::clicked, this, [this] {
        if (m_model && !m_model->actionsInFlight().contains(kStartTag))
            m_model->startService();
    });
    column->addWidget(m_start);

    m_output = secondaryLabel(QString(), PopoverPalette::systemFont(10, QFont::Normal, true), this);
    m_output->setObjectName(u"stoppedCardOutput"_s);
    m_output->setWordWrap(true);
    m_output->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_output->hide();
    column->addWidget(m_output);
    render();
}

void ServiceStoppedCard::render()
{
    if (!m_model)
        return;
    const bool busy = m_model->actionsInFlight().contains(kStartTag);
    m_start->setBusy(busy);
    m_start->setEnabled(!busy);
    const QString &output = m_model->actionOutput();
    if (m_output->text() != output)
        m_output->setText(output);
    m_output->setVisible(!output.isEmpty());
}

PopoverButton *ServiceStoppedCard::startButton() const
{
    return m_start;
}

QLabel *ServiceStoppedCard::outputText() const
{
    return m_output;
}
