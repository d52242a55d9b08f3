/*
 * Shows a row of small grey labels: two counters with symbols at the left, the daily run text and
 * the version at the right. The constructor builds the labels once and fixes the version; the
 * other three stay empty until render() puts in the texts that ServiceRows derives from a
 * ServiceStatus. The text getters read the labels themselves, so they return what is on screen.
 */
#include "Popover/Views/CountersLine.h"

#include <QHBoxLayout>
#include <QLabel>

#include "Platform/Views/SymbolImage.h"
#include "Popover/ServiceRows.h"
#include "Popover/Views/PopoverPalette.h"

using namespace Qt::StringLiterals;

namespace
{

QLabel *secondaryText(QWidget *parent)
{
    return PopoverPalette::plainLabel(QString(), PopoverPalette::systemFont(10), PopoverColour::Secondary, parent);
}

// A symbol and its text, 3 apart.
QLabel *symbolLabel(QHBoxLayout *row, const QString &symbol, QWidget *parent)
{
    // The pair has no parent until row->addLayout() takes it over. The icon needs no pointer kept,
    // as its parent widget owns it; the text label is returned so that render() can fill it.
    auto *pair = new QHBoxLayout;
    pair->setSpacing(3);
    auto *icon = new QLabel(parent);
    icon->setPixmap(SymbolImage::pixmap(symbol, QSize(10, 10),
        PopoverPalette::colour(PopoverColour::Secondary, parent->palette()), parent->devicePixelRatioF()));
    pair->addWidget(icon);
    QLabel *text = secondaryText(parent);
    pair->addWidget(text);
    row->addLayout(pair);
    return text;
}

} // namespace

CountersLine::CountersLine(const QString &version, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"countersLine"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(16);
    m_rules = symbolLabel(row, u"list.bullet"_s, this);
    m_apps = symbolLabel(row, u"app.badge"_s, this);
    // Takes up the spare width, which pushes what follows to the right edge.
    row->addStretch();
    m_dailyRun = secondaryText(this);
    row->addWidget(m_dailyRun);
    QLabel *dot = secondaryText(this);
    dot->setText(u"\u2022"_s);
    row->addWidget(dot);
    m_version = secondaryText(this);
    m_version->setText(u"v"_s + version);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_version);
}

void CountersLine::render(const ServiceStatus &status)
{
    // Touches a label just when its text differs, so rendering the same status again changes
    // nothing.
    const auto set = [](QLabel *label, const QString &text) {
        if (label->text() != text)
            label->setText(text);
    };
    set(m_rules, ServiceRows::ruleCountText(status));
    set(m_apps, ServiceRows::appCountText(status));
    set(m_dailyRun, ServiceRows::dailyRunText(status));
}

QString CountersLine::rulesText() const
{
    return m_rules->text();
}

QString CountersLine::appsText() const
{
    return m_apps->text();
}

QString CountersLine::dailyRunText() const
{
    return m_dailyRun->text();
}

QString CountersLine::versionText() const
{
    return m_version->text();
}
