/*
 * Shows a title and, when given a finish action, a button that runs it.
 */
#include "Setup/Views/WizardPlaceholderStep.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Setup/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

WizardPlaceholderStep::WizardPlaceholderStep(const QString &title, std::function<void()> finish, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"WizardPlaceholderStep"_s);
    QVBoxLayout *column = SetupStyle::pageColumn(this);
    QLabel *heading = SetupStyle::label(title, SetupStyle::TextStyle::LargeTitle, QFont::DemiBold, this);
    heading->setObjectName(u"title"_s);
    column->addWidget(heading);
    // An empty action means no button at all. The check is made once, here, because calling an
    // empty std::function throws; the click handler can then call its own copy unchecked.
    if (finish) {
        auto *button = new QPushButton(u"Finish"_s, this);
        button->setObjectName(u"finish"_s);
        connect(button, &QPushButton::clicked, this, [finish = std::move(finish)] { finish(); });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
}
