/*
 * Builds one fixed row in the constructor: a symbol in a square box, and beside it a heading above
 * its explanation. The accessors return the constructor's arguments; there is no setter, so
 * different content needs a new row.
 */
#include "Service/Views/BulletRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSymbolBox = 32;
// Centred in the 32-point box, a 22-point symbol leaves 5 points on each side; the fixed box makes
// headings of stacked rows start at the same distance from the left.
constexpr int kSymbolSide = 22;

} // namespace

BulletRow::BulletRow(const QString &icon, const QColor &tint, const QString &title, const QString &detail,
    QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_tint(tint)
    , m_title(title)
    , m_detail(detail)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->setAlignment(Qt::AlignTop);

    auto *symbolBox = new QWidget(this);
    symbolBox->setFixedSize(kSymbolBox, kSymbolBox);
    auto *centred = new QHBoxLayout(symbolBox);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(SetupStyle::symbol(icon, kSymbolSide, tint, symbolBox), 0, Qt::AlignCenter);
    row->addWidget(symbolBox, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *heading = SetupStyle::label(title, SetupStyle::TextStyle::Callout, QFont::DemiBold, this);
    heading->setObjectName(u"bulletTitle"_s);
    texts->addWidget(heading);
    QLabel *explanation = SetupStyle::secondaryLabel(detail, SetupStyle::TextStyle::Caption, this, true);
    explanation->setObjectName(u"bulletDetail"_s);
    texts->addWidget(explanation);
    // The stretch gives the texts all the width the symbol box leaves, which is the width the
    // explanation wraps to.
    row->addLayout(texts, 1);
}

const QString &BulletRow::icon() const
{
    return m_icon;
}

const QColor &BulletRow::tint() const
{
    return m_tint;
}

const QString &BulletRow::title() const
{
    return m_title;
}

const QString &BulletRow::detail() const
{
    return m_detail;
}
