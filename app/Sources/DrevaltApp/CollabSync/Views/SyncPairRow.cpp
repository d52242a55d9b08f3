#include "CollabSync/Views/SyncPairRow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "CollabSync/LockManager.h"
#include "CollabSync/SyncDirectionLabel.h"
#include "CollabSync/Views/CollabSyncTexts.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPairRowTextWidth = 360;

QLabel *pairRowLine(const QString &text, SetupStyle::TextStyle style, bool secondary, const QString &name, QWidget *parent)
{
    QLabel *label = secondary ? SetupStyle::secondaryLabel(QString(), style, parent) : SetupStyle::label(QString(), style, parent);
    label->setObjectName(name);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, kPairRowTextWidth));
    label->setToolTip(text);
    return label;
}

} // namespace

SyncPairRow::SyncPairRow(SyncPair pair,
    std::optional<CollabSyncEngine::PairState> state,
    LockManager &locks,
    CollabSyncEngine &engine,
    QWidget *parent)
    : QWidget(parent)
    , m_pair(std::move(pair))
    , m_state(std::move(state))
    , m_locks(locks)
{
    setObjectName(u"pairRow"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);

    const bool attention = m_state && m_state->needsAttention;
    const QString iconName = m_pair.paused ? u"pause.circle"_s : u"arrow.triangle.2.circlepath.circle"_s;
    QLabel *icon = SetupStyle::symbol(iconName, 22, attention ? SetupStyle::orange() : SetupStyle::secondaryText(), this);
    icon->setObjectName(u"pairIcon"_s);
    icon->setProperty("attention", attention);
    row->addWidget(icon);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(pairRowLine(
        CollabSyncTexts::oneLine(CollabSyncTexts::folderName(m_pair.localRoot)), SetupStyle::TextStyle::Headline, false, u"folder"_s, this));
    lines->addWidget(pairRowLine(directionLabel(m_pair.direction, m_pair.localIsSideA) + u" · "_s
            + CollabSyncTexts::oneLine(m_pair.partnerName),
        SetupStyle::TextStyle::Caption, true, u"direction"_s, this));
    lines->addWidget(pairRowLine(CollabSyncTexts::statusLine(m_pair, m_state, QDateTime::currentDateTimeUtc()),
        SetupStyle::TextStyle::Caption2, true, u"status"_s, this));

    m_lockNote = new QWidget(this);
    m_lockNote->setObjectName(u"lockNote"_s);
    auto *note = new QHBoxLayout(m_lockNote);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(4);
    note->addWidget(SetupStyle::symbol(u"lock.fill"_s, 10, SetupStyle::orange(), m_lockNote));
    m_lockText = SetupStyle::label(QString(), SetupStyle::TextStyle::Caption2, m_lockNote);
    m_lockText->setObjectName(u"lockText"_s);
    QPalette orange = m_lockText->palette();
    orange.setColor(QPalette::WindowText, SetupStyle::orange());
    m_lockText->setPalette(orange);
    note->addWidget(m_lockText);
    note->addStretch(1);
    lines->addWidget(m_lockNote);
    row->addLayout(lines, 1);

    const QString pairID = m_pair.id;
    auto *pause = new QPushButton(m_pair.paused ? u"Resume"_s : u"Pause"_s, this);
    pause->setObjectName(u"pauseButton"_s);
    connect(pause, &QPushButton::clicked, this, [&engine, pairID, paused = m_pair.paused] {
        if (paused)
            engine.resume(pairID);
        else
            engine.pause(pairID);
    });
    row->addWidget(pause);

    auto *trash = new QPushButton(this);
    trash->setObjectName(u"removeButton"_s);
    trash->setIcon(SymbolImage::icon(u"trash"_s, SetupStyle::red()));
    trash->setToolTip(u"Remove this sync. Already-synced files are left in place on both Macs."_s);
    trash->setAccessibleName(u"Remove"_s);
    // Removing acts at once: the synced copies stay on both Macs, so nothing needs confirming.
    connect(trash, &QPushButton::clicked, this, [&engine, pairID] { engine.remove(pairID); });
    row->addWidget(trash);

    connect(&m_locks, &LockManager::partnerLocksChanged, this, &SyncPairRow::showLocks);
    showLocks();
}

const SyncPair &SyncPairRow::pair() const
{
    return m_pair;
}

void SyncPairRow::showLocks()
{
    const std::optional<CollabSyncTexts::LockNote> note = CollabSyncTexts::lockNote(m_locks.locks(m_pair.peerID));
    m_lockNote->setVisible(note.has_value());
    m_lockText->setText(note ? m_lockText->fontMetrics().elidedText(note->text, Qt::ElideMiddle, kPairRowTextWidth) : QString());
    m_lockNote->setToolTip(note ? note->toolTip : QString());
}
