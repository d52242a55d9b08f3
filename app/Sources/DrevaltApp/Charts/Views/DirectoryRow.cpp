/*
 * Lays out one folder as three columns: elided name, bar and size text. The name and size columns
 * have fixed widths and the bar takes the rest, so rows of equal width line up under each other.
 * The contents are computed once, in the constructor, from the arguments and the widget's palette;
 * the class has no setters, so a changed size needs a new row.
 */
#include "Charts/Views/DirectoryRow.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>

#include "Charts/StorageChartTexts.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/FractionBar.h"

using namespace Qt::StringLiterals;

DirectoryRow::DirectoryRow(const QString &name, qint64 megabytes, double scale, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
{
    setObjectName(u"DirectoryRow"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QFont mono = ChartsPalette::font(*this, 11);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(u"monospace"_s);
    mono.setFixedPitch(true);
    auto *key = new QLabel(this);
    key->setFont(mono);
    key->setFixedWidth(kNameWidth);
    // Measured in the label's own font, or the cut would not match the drawn width. The tooltip
    // and name() keep the full name.
    key->setText(QFontMetrics(mono).elidedText(name, Qt::ElideMiddle, kNameWidth));
    key->setToolTip(name);
    row->addWidget(key, 0, Qt::AlignVCenter);

    const QColor accent = ChartsPalette::accent(*this);
    QLinearGradient fill(0, 0, 0, 1);
    // Coordinates run from 0 to 1 over the painted shape, so the gradient spans the bar's height
    // at any fill width.
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, accent.lighter(115));
    fill.setColorAt(1, accent.darker(110));
    m_bar = new FractionBar(10, 3, ChartsPalette::withOpacity(ChartsPalette::secondary(*this), 0.12), fill, this);
    // 5 MB against a scale of 1000 is 0.005 and is raised to 0.01; a scale of 0 or less divides by
    // 1 instead.
    m_bar->setFraction(std::max(double(megabytes) / (scale > 0 ? scale : 1), kMinimumFraction));
    row->addWidget(m_bar, 1, Qt::AlignVCenter);

    QFont digits = ChartsPalette::font(*this, 11);
    digits.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    m_size = new QLabel(StorageChartTexts::directorySize(megabytes), this);
    m_size->setFont(digits);
    m_size->setFixedWidth(kSizeWidth);
    m_size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette secondary = m_size->palette();
    secondary.setColor(QPalette::WindowText, ChartsPalette::secondary(*this));
    m_size->setPalette(secondary);
    row->addWidget(m_size, 0, Qt::AlignVCenter);
}

DirectoryRow::~DirectoryRow() = default;

QString DirectoryRow::name() const
{
    return m_name;
}

QString DirectoryRow::sizeText() const
{
    return m_size->text();
}

FractionBar *DirectoryRow::bar() const
{
    return m_bar;
}
