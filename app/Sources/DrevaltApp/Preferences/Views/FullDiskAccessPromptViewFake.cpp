/*
 * Builds a small widget with a heading and two buttons, each running the callback given to the
 * constructor; the press methods click the real buttons, so they take the same path as a user.
 */
#include "Preferences/Views/FullDiskAccessPromptViewFake.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

FullDiskAccessPromptViewFake::FullDiskAccessPromptViewFake(
    std::function<void()> skip, std::function<void()> granted, QWidget *parent)
    : QWidget(parent)
    , m_skip(new QPushButton(u"Skip"_s, this))
    , m_granted(new QPushButton(u"Granted"_s, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Full Disk Access"_s, this));
    layout->addStretch();
    layout->addWidget(m_granted);
    layout->addWidget(m_skip);
    // Calling an empty std::function throws, so a missing callback leaves the button without
    // effect.
    connect(m_skip, &QPushButton::clicked, this, [skip = std::move(skip)] {
        if (skip)
            skip();
    });
    connect(m_granted, &QPushButton::clicked, this, [granted = std::move(granted)] {
        if (granted)
            granted();
    });
}

void FullDiskAccessPromptViewFake::pressSkip()
{
    m_skip->click();
}

void FullDiskAccessPromptViewFake::pressGranted()
{
    m_granted->click();
}
