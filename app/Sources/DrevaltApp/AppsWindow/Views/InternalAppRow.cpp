#include "AppsWindow/Views/AppTabRows.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppsWindow/AppRowRules.h"
#include "AppsWindow/AppsWindowState.h"
#include "AppsWindow/Views/AppRowParts.h"
#include "AppsWindow/Views/QueueStatusBadge.h"
#include "Foundation/Views/FileIconCache.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/ElidedLabel.h"

using namespace Qt::StringLiterals;
using namespace AppRowParts;

namespace
{

QWidget *nameLine(const AppEntry &app, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(nameLabel(app.name, box));
    row->addWidget(installLocationMark(app.path, box));
    return box;
}

void dim(QWidget *widget, qreal opacity)
{
    if (opacity >= 1)
        return;
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
}

} // namespace

InternalAppRow::InternalAppRow(AppsWindowState &state, const AppEntry &app, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(app.id);
    const auto verdict = state.classifications().find(app.id);
    if (verdict == state.classifications().end())
        buildPending(app);
    else
        buildClassified(state, app);
}

void InternalAppRow::buildPending(const AppEntry &app)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    row->addWidget(icon(FileIconCache::shared().icon(app.path), 32, this));
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(nameLine(app, this));
    column->addWidget(line(AppRowRules::identityText(app.bundleID, app.path), -3, QFont::Normal,
        InspectorPalette::secondary(this), this, Qt::ElideMiddle, true));
    column->addWidget(progressLine(u"Classifying…"_s, -3, this));
    row->addLayout(column, 1);
    row->addSpacing(8);
    auto *size = fixedText(AppRowRules::sizeText(app.sizeBytes), -2, InspectorPalette::secondary(this), this);
    row->addWidget(size);
    dim(this, 0.7);
}

void InternalAppRow::buildClassified(AppsWindowState &state, const AppEntry &app)
{
    const AppClassificationResult &verdict = state.classifications().at(app.id);
    const AppRowRules::TierPresentation tier = AppRowRules::tierPresentation(verdict.tier);
    const auto op = state.relocator().activeOps().find(app.id);
    const bool hasOp = op != state.relocator().activeOps().end();
    const AppRowRules::InternalControls controls = AppRowRules::internalControls(app, verdict,
        AppRowRules::isMoveInProgress(state.engine(), state.relocator(), app.id), hasOp,
        state.serviceStatusPathExists(), state.offloader().busyKey());
    m_tint = queueRowTint(state.engine(), app.id);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    row->addWidget(icon(FileIconCache::shared().icon(app.path), 32, this), 0, Qt::AlignTop);

    auto *leading = new QWidget(this);
    auto *column = new QVBoxLayout(leading);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QWidget *name = nameLine(app, leading);
    auto *nameRow = static_cast<QHBoxLayout *>(name->layout());
    nameRow->addWidget(tierBadge(verdict, name));
    if (verdict.updateFramework.framework != UpdateFramework::None
        && verdict.updateFramework.framework != UpdateFramework::Unknown)
        nameRow->addWidget(chip(UpdateFrameworks::displayName(verdict.updateFramework.framework), 9, QFont::Medium,
            InspectorPalette::secondary(this), 0.10, name));
    nameRow->addStretch(1);
    column->addWidget(name);
    column->addWidget(line(AppRowRules::identityText(app.bundleID, app.path), -3, QFont::Normal,
        InspectorPalette::secondary(this), leading, Qt::ElideMiddle, true));
    column->addWidget(line(verdict.reason, -3, QFont::Normal, colour(tier.reasonColour, this), leading));
    if (const QString permissions = verdict.tccEntitlements.joinedDisplayNames(); !permissions.isEmpty())
        column->addWidget(line(u"Permissions: "_s + permissions, -3, QFont::Normal, InspectorPalette::secondary(this),
            leading));
    if (hasOp)
        column->addWidget(progressLine(op->second.status, -3, leading));
    if (controls.moveControl == AppRowRules::MoveControl::OverridePill) {
        m_override = new QPushButton(leading);
        m_override->setObjectName(u"overridePill"_s);
        m_override->setFlat(true);
        m_override->setStyleSheet(u"QPushButton { border: none; padding: 0; }"_s);
        auto *pillRow = new QHBoxLayout(m_override);
        pillRow->setContentsMargins(0, 0, 0, 0);
        pillRow->addWidget(pillLabel(InspectorPalette::orange(), 7, u"hand.raised.fingers.spread.fill"_s,
            u"Override → Move"_s, m_override));
        m_override->setFixedSize(m_override->layout()->sizeHint());
        connect(m_override, &QPushButton::clicked, &state,
            [&state, app, verdict] { state.requestOverride(app, verdict); });
        column->addWidget(m_override, 0, Qt::AlignLeft);
    }
    dim(leading, tier.opacity);
    row->addWidget(leading, 1, Qt::AlignTop);
    row->addSpacing(8);

    auto *trailing = new QVBoxLayout;
    trailing->setSpacing(2);
    trailing->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto *badge = new QueueStatusBadge(state.engine(), app.id, &AppsWindowState::openJobInsights, this);
    trailing->addWidget(badge, 0, Qt::AlignRight);
    trailing->addWidget(fixedText(AppRowRules::lastUsedText(app, QDateTime::currentDateTime()), -2, InspectorPalette::secondary(this), this),
        0, Qt::AlignRight);
    trailing->addWidget(fixedText(AppRowRules::sizeText(app.sizeBytes), -2, palette().color(QPalette::WindowText), this),
        0, Qt::AlignRight);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_open = button(u"Open"_s, u"arrow.up.right.square"_s, controls.openHelp, this);
    connect(m_open, &QPushButton::clicked, &state, [&state, path = app.path] { state.openApp(path); });
    buttons->addWidget(m_open);
    if (controls.moveControl == AppRowRules::MoveControl::MoveButton) {
        m_move = button(u"Move"_s, u"arrow.down.to.line"_s, controls.moveHelp, this);
        m_move->setEnabled(controls.moveEnabled);
        connect(m_move, &QPushButton::clicked, &state, [&state, app, verdict] { state.requestMove(app, verdict); });
        buttons->addWidget(m_move);
    }
    m_offload = button(u"Offload"_s, u"tray.and.arrow.down"_s, controls.offloadHelp, this);
    if (controls.offloadBusy)
        setBusy(m_offload, u"Offloading…"_s);
    m_offload->setEnabled(controls.offloadEnabled);
    connect(m_offload, &QPushButton::clicked, &state, [&state, app] { state.requestOffload(app); });
    buttons->addWidget(m_offload);
    m_uninstall = button(u"Uninstall"_s, u"trash"_s, controls.uninstallHelp, this, true);
    connect(m_uninstall, &QPushButton::clicked, &state, [&state, app] { state.requestUninstall(app); });
    buttons->addWidget(m_uninstall);
    trailing->addLayout(buttons);
    row->addLayout(trailing);
}

void InternalAppRow::paintEvent(QPaintEvent *event)
{
    if (m_tint.alpha() > 0) {
        QPainter painter(this);
        painter.fillRect(rect(), m_tint);
    }
    QWidget::paintEvent(event);
}
