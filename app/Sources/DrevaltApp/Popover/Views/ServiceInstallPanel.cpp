#include "Popover/Views/ServiceInstallPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Popover/Views/PopoverPalette.h"
#include "Foundation/Views/Spinner.h"
#include "Service/Installer.h"
#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;
using PopoverPalette::TextStyle;

namespace
{

QLabel *wrappingCaption(const QString &text, QWidget *parent)
{
    QLabel *label = PopoverPalette::plainLabel(text, PopoverPalette::font(TextStyle::Caption), PopoverColour::Secondary, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

ServiceInstallPanel::ServiceInstallPanel(StatusModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_installer(new Installer(this))
{
    setObjectName(u"serviceInstallPanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    m_working = new QWidget(this);
    auto *working = new QVBoxLayout(m_working);
    working->setContentsMargins(0, 0, 0, 0);
    working->setSpacing(10);
    auto *spinRow = new QHBoxLayout;
    spinRow->setSpacing(8);
    spinRow->addWidget(new Spinner(14, m_working), 0, Qt::AlignVCenter);
    auto *setting = new QLabel(u"Setting up the background service\u2026"_s, m_working);
    setting->setFont(PopoverPalette::font(TextStyle::Callout));
    spinRow->addWidget(setting, 1, Qt::AlignVCenter);
    working->addLayout(spinRow);
    working->addWidget(wrappingCaption(u"This runs automatically \u2014 no Terminal needed. It keeps your relocations "
                                       u"and symlinks healthy in the background."_s,
        m_working));
    column->addWidget(m_working);

    m_failed = new QWidget(this);
    auto *failed = new QVBoxLayout(m_failed);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(10);
    auto *headRow = new QHBoxLayout;
    headRow->setSpacing(6);
    const QColor orange = PopoverPalette::colour(PopoverColour::Orange, palette());
    auto *icon = new QLabel(m_failed);
    icon->setPixmap(
        SymbolImage::pixmap(u"exclamationmark.triangle.fill"_s, QSize(14, 14), orange, devicePixelRatioF()));
    headRow->addWidget(icon, 0, Qt::AlignTop);
    auto *head = new QLabel(u"Couldn't finish setting up the background service."_s, m_failed);
    head->setObjectName(u"installFailedTitle"_s);
    head->setWordWrap(true);
    head->setFont(PopoverPalette::font(TextStyle::Callout));
    PopoverPalette::setTextColour(head, orange);
    headRow->addWidget(head, 1);
    failed->addLayout(headRow);
    m_errorText = wrappingCaption(QString(), m_failed);
    m_errorText->setObjectName(u"installError"_s);
    failed->addWidget(m_errorText);
    m_tryAgain = new QPushButton(u"Try again"_s, m_failed);
    m_tryAgain->setDefault(true);
    connect(m_tryAgain, &QPushButton::clicked, this, &ServiceInstallPanel::retryInstall);
    failed->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    column->addWidget(m_failed);
    setErrorMessage(std::nullopt);
}

Installer *ServiceInstallPanel::installer() const
{
    return m_installer;
}

const std::optional<QString> &ServiceInstallPanel::errorMessage() const
{
    return m_errorMessage;
}

bool ServiceInstallPanel::didStart() const
{
    return m_didStart;
}

bool ServiceInstallPanel::isInstalling() const
{
    return m_installing;
}

QPushButton *ServiceInstallPanel::tryAgainButton() const
{
    return m_tryAgain;
}

void ServiceInstallPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, &ServiceInstallPanel::startIfNeeded);
}

void ServiceInstallPanel::startIfNeeded()
{
    if (m_didStart)
        return;
    m_didStart = true;
    setErrorMessage(std::nullopt);
    QTimer::singleShot(0, this, &ServiceInstallPanel::runInstall);
}

void ServiceInstallPanel::retryInstall()
{
    // The button only shows once a run has ended; a second press in the same moment waits.
    if (m_installing)
        return;
    setErrorMessage(std::nullopt);
    QTimer::singleShot(0, this, &ServiceInstallPanel::runInstall);
}

void ServiceInstallPanel::runInstall()
{
    if (m_installing)
        return;
    m_installing = true;
    const QPointer self(this);
    m_installer->install([self](bool succeeded) {
        if (!self)
            return;
        self->m_installing = false;
        if (succeeded) {
            if (self->m_model) {
                // Ask launchctl now, not after the model's 30 s reuse of its last answer.
                self->m_model->setLastServiceLoadedCheck(QDateTime());
                self->m_model->refresh();
            }
        } else {
            const Installer::Phase &phase = self->m_installer->phase();
            self->setErrorMessage(phase.kind() == Installer::Phase::Kind::Failed
                    ? phase.text()
                    : u"Setup didn't complete. Please try again."_s);
        }
        emit self->installFinished(succeeded);
    });
}

void ServiceInstallPanel::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    m_errorText->setText(m_errorMessage.value_or(QString()));
    m_working->setVisible(!m_errorMessage);
    m_failed->setVisible(m_errorMessage.has_value());
}
