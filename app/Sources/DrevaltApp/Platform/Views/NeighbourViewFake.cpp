/*
 * Builds a labelled widget that records its construction and can take buttons below the label.
 */
#include "Platform/Views/NeighbourViewFake.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/NeighbourCallLog.h"

NeighbourViewFake::NeighbourViewFake(const QString &label, const QString &call, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(label, this));
    NeighbourCallLog::record(call);
}

NeighbourViewFake::~NeighbourViewFake() = default;

QPushButton *NeighbourViewFake::addButton(const QString &text, std::function<void()> action)
{
    // A lone & would mark a mnemonic.
    auto *button = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")), this);
    // The object name keeps the plain text: `A & B` is found under that name although the button's
    // text is `A && B`.
    button->setObjectName(text);
    layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw, so a button without an action does nothing.
        if (action)
            action();
    });
    return button;
}
