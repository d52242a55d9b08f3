#include "Preferences/Views/NotificationsPane.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "Diagnostics/LocalDebugLogger.h"
#include "Preferences/PreferencesModel.h"
#include "Preferences/Views/DiagnosticsSection.h"
#include "Preferences/Views/PaneStyle.h"
#include "Preferences/Views/SaveStatusFooter.h"
#include "Foundation/Views/SetupStyle.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

NotificationsPane::Stores NotificationsPane::Stores::shared()
{
    return { &ManifestFetcherV2::shared(), &LocalDebugLogger::shared() };
}

DebugLogUploader::Services NotificationsPane::Stores::services() const
{
    return { *fetcher, *logger };
}

NotificationsPane::NotificationsPane(PreferencesModel &model, Stores stores, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"NotificationsPane"_s);
    QVBoxLayout *column = PaneStyle::scrollingColumn(this, 20);
    QWidget *content = column->parentWidget();
    column->addWidget(
        SetupStyle::secondaryLabel(u"Choose which events post a banner notification."_s, TextStyle::Callout, content));
    m_notify = new QCheckBox(u"Notify after every successful auto-action run"_s, content);
    m_notify->setObjectName(u"notifyOnOkRun"_s);
    m_notify->setToolTip(u"Off by default — most users only want alerts on errors or low-space warnings."_s);
    connect(m_notify, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_model.notifyOnOkRun())
            m_model.setNotifyOnOkRun(on);
    });
    column->addWidget(m_notify);
    column->addWidget(SetupStyle::divider(Qt::Horizontal, content));
    m_diagnostics = new DiagnosticsSection(stores, content);
    column->addWidget(m_diagnostics);
    column->addStretch(1);
    m_footer = new SaveStatusFooter(model, SaveStatusFooter::Revert::Hidden, content, SaveStatusFooter::Errors::Hidden);
    column->addWidget(m_footer);
    connect(&model, &PreferencesModel::settingsChanged, this, &NotificationsPane::render);
    render();
}

void NotificationsPane::render()
{
    const QSignalBlocker blocker(m_notify);
    m_notify->setChecked(m_model.notifyOnOkRun());
}

QCheckBox *NotificationsPane::notifySwitch() const
{
    return m_notify;
}

DiagnosticsSection *NotificationsPane::diagnostics() const
{
    return m_diagnostics;
}

SaveStatusFooter *NotificationsPane::footer() const
{
    return m_footer;
}
