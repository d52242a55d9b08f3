#include "TwoPane/Views/TwoPaneTierSettingsPopover.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Relocation/MoverSettings.h"
#include "TwoPane/Views/TwoPanePopoverStyle.h"

using namespace Qt::StringLiterals;

TwoPaneTierSettingsPopover::TwoPaneTierSettingsPopover(TwoPaneWindowModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"tierSettingsPopover"_s);
    setMinimumWidth(360);
    resize(400, sizeHint().height());
    MoverSettings &settings = m_model.moverSettings();
    const QColor secondary = InspectorPalette::secondary(this);
    const QColor text = palette().color(QPalette::WindowText);
    const QFont title = InspectorPalette::font(this, -1, QFont::DemiBold);
    const auto note = [&](const QString &words) {
        QLabel *label = DrivesStyle::text(words, InspectorPalette::font(this, -3), secondary, this);
        label->setWordWrap(true);
        return label;
    };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->addWidget(InspectorPalette::symbolLabel(u"gearshape.fill"_s, 16, InspectorPalette::accent(this), this));
    header->addWidget(DrivesStyle::text(u"Tier settings"_s, InspectorPalette::font(this, 0, QFont::DemiBold), text, this));
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *parallel = new QVBoxLayout;
    parallel->setSpacing(4);
    parallel->addWidget(DrivesStyle::text(u"Parallel transfers"_s, title, text, this));
    auto *countRow = new QHBoxLayout;
    m_count = new QComboBox(this);
    m_count->setObjectName(u"tierMaxConcurrent"_s);
    m_count->setFixedWidth(80);
    for (int count = 1; count <= 16; ++count)
        m_count->addItem(QString::number(count), count);
    countRow->addWidget(m_count);
    countRow->addWidget(DrivesStyle::text(u"rsync processes at once"_s, InspectorPalette::font(this, -2), secondary, this));
    countRow->addStretch(1);
    parallel->addLayout(countRow);
    parallel->addWidget(note(
        u"Default 5. Higher values can saturate a fast NVMe + Apple Silicon; 1-2 is sensible on spinning disks or low-power systems. Already-running transfers aren't interrupted when you change this — the next dispatch picks up the new cap."_s));
    column->addLayout(parallel);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *verification = new QVBoxLayout;
    verification->setSpacing(4);
    verification->addWidget(DrivesStyle::text(u"Verification level"_s, title, text, this));
    m_levels = new QButtonGroup(this);
    for (const VerificationLevel level : kAllVerificationLevels) {
        auto *radio = new QRadioButton(::title(level), this);
        radio->setObjectName(u"tierLevel_"_s + rawValue(level));
        m_levels->addButton(radio, int(level));
        verification->addWidget(radio);
    }
    m_levelDescription = note({});
    m_levelDescription->setObjectName(u"tierLevelDescription"_s);
    m_levelDescription->setContentsMargins(0, 2, 0, 0);
    verification->addWidget(m_levelDescription);
    column->addLayout(verification);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *guard = new QVBoxLayout;
    guard->setSpacing(4);
    m_bypass = new QCheckBox(u"Bypass recent-write guard"_s, this);
    m_bypass->setObjectName(u"tierBypassGuard"_s);
    m_bypass->setFont(title);
    guard->addWidget(m_bypass);
    auto *windowRow = new QHBoxLayout;
    windowRow->setSpacing(6);
    windowRow->addWidget(DrivesStyle::text(u"Recent-write window"_s, InspectorPalette::font(this, -2), secondary, this));
    m_window = new QComboBox(this);
    m_window->setObjectName(u"tierWindowHours"_s);
    m_window->setFixedWidth(80);
    for (const int hours : kWindowChoices)
        m_window->addItem(u"%1 h"_s.arg(hours), hours);
    windowRow->addWidget(m_window);
    windowRow->addStretch(1);
    guard->addLayout(windowRow);
    guard->addWidget(note(
        u"When ON (default), the mover scans each source for files modified within the window and refuses to start if any are found. The error names the offending file. Enable the bypass for planned migrations of in-progress work; otherwise leave it OFF — rsync can't safely move a folder that's still being written to."_s));
    column->addLayout(guard);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    QPushButton *done = TwoPanePopoverStyle::smallButton(u"Done"_s, {}, u"tierDone"_s, this);
    connect(done, &QPushButton::clicked, this, [this] { m_model.setPopoverShown(&m_model.showTierSettings, false); });
    footer->addWidget(done);
    column->addLayout(footer);

    // Every write goes through the store's setters, which bound and save it.
    connect(m_count, &QComboBox::activated, this, [this, &settings](int index) {
        settings.setMaxConcurrent(m_count->itemData(index).toInt());
    });
    connect(m_levels, &QButtonGroup::idClicked, this, [&settings](int id) {
        settings.setVerificationLevel(VerificationLevel(id));
    });
    connect(m_bypass, &QCheckBox::clicked, this, [&settings](bool checked) { settings.setRecentWriteGuardEnabled(!checked); });
    connect(m_window, &QComboBox::activated, this, [this, &settings](int index) {
        settings.setRecentWriteWindowHours(m_window->itemData(index).toInt());
    });
    connect(&settings, &MoverSettings::maxConcurrentChanged, this, &TwoPaneTierSettingsPopover::reload);
    connect(&settings, &MoverSettings::verificationLevelChanged, this, &TwoPaneTierSettingsPopover::reload);
    connect(&settings, &MoverSettings::recentWriteGuardEnabledChanged, this, &TwoPaneTierSettingsPopover::reload);
    connect(&settings, &MoverSettings::recentWriteWindowHoursChanged, this, &TwoPaneTierSettingsPopover::reload);
    reload();
}

void TwoPaneTierSettingsPopover::reload()
{
    const MoverSettings &settings = m_model.moverSettings();
    const QSignalBlocker countBlock(m_count);
    m_count->setCurrentIndex(m_count->findData(settings.maxConcurrent()));
    const VerificationLevel level = settings.verificationLevel();
    if (QAbstractButton *radio = m_levels->button(int(level)))
        radio->setChecked(true);
    m_levelDescription->setText(description(level));
    m_bypass->setChecked(!settings.recentWriteGuardEnabled());
    const QSignalBlocker windowBlock(m_window);
    // A stored window that is none of the choices (168 hours, say) shows none and is kept.
    m_window->setCurrentIndex(m_window->findData(settings.recentWriteWindowHours()));
    m_window->setEnabled(settings.recentWriteGuardEnabled());
}

void TwoPaneTierSettingsPopover::keyPressEvent(QKeyEvent *event)
{
    if (TwoPanePopoverStyle::isDoneKey(event)) {
        m_model.setPopoverShown(&m_model.showTierSettings, false);
        return;
    }
    QWidget::keyPressEvent(event);
}
