/*
 * Builds a padded row with one line edit and then logs its construction; the unnamed screen
 * argument goes unread here.
 */
#include "SimpleHome/Views/AskBarFake.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

AskBarFake::AskBarFake(HomeScreen &, QWidget *parent)
    : AskBar(parent)
{
    // Both object names match those AskBar sets, so a lookup by name works the same way.
    setObjectName(u"AskBar"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"AskField"_s);
    m_field->setPlaceholderText(u"AskBar"_s);
    layout->addWidget(m_field);
    NeighbourCallLog::record(u"AskBar(screen)"_s);
}

void AskBarFake::focusField()
{
    m_field->setFocus(Qt::OtherFocusReason);
}
