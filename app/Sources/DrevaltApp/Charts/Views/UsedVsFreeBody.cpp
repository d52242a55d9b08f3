#include "Charts/Views/UsedVsFreeBody.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Charts/StorageChartTexts.h"
#include "Charts/Views/ChartLegend.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/FractionBar.h"

using namespace Qt::StringLiterals;

UsedVsFreeBody::UsedVsFreeBody(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"UsedVsFreeBody"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new ChartLegend(
        { { u"Used"_s, ChartsPalette::blue() }, { u"Free"_s, ChartsPalette::green() } }, 14, 8, this));
    for (const QString &name : { u"Internal"_s, u"NVMe"_s }) {
        auto *block = new QWidget(this);
        auto *blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(4);
        auto *row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        auto *title = new QLabel(name, block);
        title->setFont(ChartsPalette::font(*this, 12, QFont::DemiBold));
        row->addWidget(title, 0, Qt::AlignBottom);
        row->addStretch(1);
        auto *text = new QLabel(block);
        text->setObjectName(name + u"Text"_s);
        QFont digits = ChartsPalette::font(*this, 11);
        digits.setStyleHint(QFont::Monospace, QFont::PreferDefault);
        text->setFont(digits);
        QPalette secondary = text->palette();
        secondary.setColor(QPalette::WindowText, ChartsPalette::secondary(*this));
        text->setPalette(secondary);
        row->addWidget(text, 0, Qt::AlignBottom);
        blockColumn->addLayout(row);
        auto *bar = new FractionBar(
            14, 4, ChartsPalette::withOpacity(ChartsPalette::green(), 0.85), ChartsPalette::blue(), block);
        bar->setObjectName(name + u"Bar"_s);
        blockColumn->addWidget(bar);
        column->addWidget(block);
        m_texts.append(text);
        m_bars.append(bar);
    }
}

UsedVsFreeBody::~UsedVsFreeBody() = default;

void UsedVsFreeBody::setSnapshot(const HistorySnapshot &snapshot)
{
    const StorageChartTexts::UsedFree blocks[] = {
        StorageChartTexts::usedFree(snapshot.internalTotalGB, snapshot.internalFreeGB),
        StorageChartTexts::usedFree(snapshot.nvmeTotalGB, snapshot.nvmeFreeGB),
    };
    for (int i = 0; i < 2; ++i) {
        m_texts[i]->setText(blocks[i].text);
        m_bars[i]->setFraction(blocks[i].fraction);
    }
}

QStringList UsedVsFreeBody::texts() const
{
    QStringList texts;
    for (const QLabel *label : m_texts)
        texts.append(label->text());
    return texts;
}

QList<FractionBar *> UsedVsFreeBody::bars() const
{
    return m_bars;
}
