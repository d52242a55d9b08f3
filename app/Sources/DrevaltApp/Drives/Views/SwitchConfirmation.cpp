#include "Drives/Views/SwitchConfirmation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"

using namespace Qt::StringLiterals;

SwitchConfirmation::SwitchConfirmation(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"switchConfirm"_s);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(20, 20, 20, 16);
    line->setSpacing(16);
    auto *icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(side, side));
    line->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    m_title = DrivesStyle::text(
        {}, InspectorPalette::font(this, 0, QFont::DemiBold), palette().color(QPalette::WindowText), this);
    m_title->setObjectName(u"title"_s);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_message = DrivesStyle::text({}, InspectorPalette::font(this, -1), palette().color(QPalette::WindowText), this);
    m_message->setObjectName(u"message"_s);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    column->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(u"confirm"_s);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_cancel->setObjectName(u"cancel"_s);
    for (QPushButton *button : { m_confirm, m_cancel }) {
        // Only the chosen default answers Return, whichever button has the focus.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    line->addLayout(column, 1);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(420);
}

void SwitchConfirmation::setContents(
    const QString &title, const QString &message, const QString &confirmTitle, DriveSelectorModel::ConfirmRole role)
{
    setWindowTitle(title);
    m_title->setText(title);
    m_message->setText(message);
    m_confirm->setText(confirmTitle);
    m_role = role;
    const bool destructive = role == DriveSelectorModel::ConfirmRole::Destructive;
    QPalette look = palette();
    if (destructive)
        look.setColor(QPalette::ButtonText, DrivesStyle::toneColour(DriveSelectorModel::Tone::Red, this));
    m_confirm->setPalette(look);
    m_confirm->setDefault(!destructive);
    m_cancel->setDefault(destructive);
    adjustSize();
}

QString SwitchConfirmation::title() const
{
    return m_title->text();
}

QString SwitchConfirmation::message() const
{
    return m_message->text();
}
