/*
 * Stacks a title over its help text in one new widget, which owns both labels through its layout
 * and itself belongs to the given parent.
 */
#include "Preferences/Views/HelpLabel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Foundation/Views/SetupStyle.h"

QWidget *helpLabel(const QString &title, const QString &help, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(SetupStyle::label(title, SetupStyle::TextStyle::Body, block));
    column->addWidget(SetupStyle::secondaryLabel(help, SetupStyle::TextStyle::Caption, block, true));
    return block;
}
