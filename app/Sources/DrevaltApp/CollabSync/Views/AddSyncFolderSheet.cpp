#include "CollabSync/Views/AddSyncFolderSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUuid>
#include <QVBoxLayout>

#include "CollabSync/SyncCommands.h"
#include "CollabSync/SyncDirectionLabel.h"
#include "CollabSync/SyncNames.h"
#include "CollabSync/SyncPair.h"
#include "CollabSync/SyncPairStore.h"
#include "CollabSync/Views/CollabSyncTexts.h"
#include "CollabSync/Views/SyncFolderPanel.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/Formatters.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kAddSheetColumn = 130;

QLabel *addSheetColumnLabel(const QString &text, QWidget *parent)
{
    QLabel *label = SetupStyle::label(text, SetupStyle::TextStyle::Body, parent);
    label->setFixedWidth(kAddSheetColumn);
    return label;
}

void paintAddSheetText(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

AddSyncFolderSheet::AddSyncFolderSheet(
    QList<Ruzoda::DeviceStatus> partners, SyncPairStore &store, SyncCommands &commands, QWidget *parent)
    : QDialog(parent)
    , m_partners(std::move(partners))
    , m_store(store)
    , m_commands(commands)
{
    setObjectName(u"AddSyncFolderSheet"_s);
    setWindowTitle(u"Add a synced folder"_s);
    setFixedWidth(540);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    QLabel *title = SetupStyle::label(u"Add a synced folder"_s, SetupStyle::TextStyle::Title2, QFont::Bold, this);
    column->addWidget(title);

    auto *peerRow = new QHBoxLayout;
    peerRow->addWidget(addSheetColumnLabel(u"Sync with"_s, this));
    m_peer = new QComboBox(this);
    m_peer->setObjectName(u"peerPicker"_s);
    m_peer->addItem(u"Choose a Mac…"_s, QString());
    for (const Ruzoda::DeviceStatus &partner : m_partners)
        m_peer->addItem(CollabSyncTexts::oneLine(partner.name), partner.peer);
    connect(m_peer, &QComboBox::currentIndexChanged, this, &AddSyncFolderSheet::render);
    peerRow->addWidget(m_peer, 1);
    column->addLayout(peerRow);

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(addSheetColumnLabel(u"This Mac's folder"_s, this));
    m_path = SetupStyle::label(QString(), SetupStyle::TextStyle::Body, this);
    m_path->setObjectName(u"localPath"_s);
    folderRow->addWidget(m_path, 1);
    auto *choose = new QPushButton(u"Choose…"_s, this);
    choose->setObjectName(u"chooseButton"_s);
    connect(choose, &QPushButton::clicked, this, &AddSyncFolderSheet::chooseFolder);
    folderRow->addWidget(choose);
    column->addLayout(folderRow);

    auto *partnerRow = new QHBoxLayout;
    partnerRow->setAlignment(Qt::AlignTop);
    m_partnerLabel = addSheetColumnLabel(QString(), this);
    m_partnerLabel->setWordWrap(true);
    partnerRow->addWidget(m_partnerLabel, 0, Qt::AlignTop);
    m_partnerNote = SetupStyle::secondaryLabel(QString(), SetupStyle::TextStyle::Callout, this, true);
    m_partnerNote->setObjectName(u"partnerNote"_s);
    partnerRow->addWidget(m_partnerNote, 1);
    column->addLayout(partnerRow);

    auto *directionRow = new QHBoxLayout;
    directionRow->addWidget(addSheetColumnLabel(u"Direction"_s, this), 0, Qt::AlignTop);
    auto *choices = new QVBoxLayout;
    m_directions = new QButtonGroup(this);
    for (const SyncDirection value : kAllSyncDirections) {
        auto *radio = new QRadioButton(directionLabel(value, true), this);
        radio->setObjectName(u"direction-"_s + rawValue(value));
        m_directions->addButton(radio, int(value));
        radio->setChecked(value == SyncDirection::TwoWay);
        choices->addWidget(radio);
    }
    connect(m_directions, &QButtonGroup::idClicked, this, &AddSyncFolderSheet::render);
    directionRow->addLayout(choices, 1);
    column->addLayout(directionRow);

    m_propagate = new QCheckBox(u"Also remove files on the other Mac when I delete them here"_s, this);
    m_propagate->setObjectName(u"propagateDeletes"_s);
    m_propagate->setToolTip(u"Off by default. When on, a delete here moves the matching file to the Trash on the other "
                            u"Mac (recoverable). Only available one-way."_s);
    column->addWidget(m_propagate);
    column->addWidget(SetupStyle::divider(Qt::Horizontal, this));

    m_status = SetupStyle::label(QString(), SetupStyle::TextStyle::Callout, this, true);
    m_status->setObjectName(u"status"_s);
    column->addWidget(m_status);
    m_summaryTitle = SetupStyle::label(u"This is what will mirror"_s, SetupStyle::TextStyle::Headline, this);
    m_summaryTitle->setObjectName(u"summaryTitle"_s);
    column->addWidget(m_summaryTitle);
    m_confirmLarge = new QCheckBox(this);
    m_confirmLarge->setObjectName(u"confirmLarge"_s);
    QPalette orange = m_confirmLarge->palette();
    orange.setColor(QPalette::WindowText, SetupStyle::orange());
    orange.setColor(QPalette::ButtonText, SetupStyle::orange());
    m_confirmLarge->setPalette(orange);
    connect(m_confirmLarge, &QCheckBox::toggled, this, &AddSyncFolderSheet::render);
    column->addWidget(m_confirmLarge);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_review = new QPushButton(u"Review"_s, this);
    m_review->setObjectName(u"reviewButton"_s);
    m_review->setAutoDefault(false);
    connect(m_review, &QPushButton::clicked, this, &AddSyncFolderSheet::review);
    buttons->addWidget(m_review);
    m_send = new QPushButton(u"Send request"_s, this);
    m_send->setObjectName(u"sendButton"_s);
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, this, &AddSyncFolderSheet::send);
    buttons->addWidget(m_send);
    column->addLayout(buttons);
    render();
}

QString AddSyncFolderSheet::chosenPartnerName() const
{
    const QString peer = m_peer->currentData().toString();
    for (const Ruzoda::DeviceStatus &partner : m_partners) {
        if (!peer.isEmpty() && partner.peer == peer)
            return partner.name;
    }
    return QStringView(SyncNames::kOtherMac).toString();
}

bool AddSyncFolderSheet::canSend() const
{
    return m_audit && !m_audit->blockReason && (!m_audit->isLarge || m_confirmLarge->isChecked())
        && !m_localPath.isEmpty() && !m_peer->currentData().toString().isEmpty();
}

void AddSyncFolderSheet::folderChosen(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    m_localPath = path;
    m_audit.reset();
    m_confirmLarge->setChecked(false);
    render();
}

void AddSyncFolderSheet::chooseFolder()
{
    openSyncFolderPanel(this, [this](const QString &path) { folderChosen(path); });
}

void AddSyncFolderSheet::review()
{
    if (m_localPath.isEmpty() || m_peer->currentData().toString().isEmpty() || m_checking)
        return;
    m_checking = true;
    m_audit.reset();
    m_confirmLarge->setChecked(false);
    render();
    auto *watcher = new QFutureWatcher<SyncAuditResult>(this);
    connect(watcher, &QFutureWatcher<SyncAuditResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_checking = false;
        const SyncAuditResult result = watcher->result();
        // A check of an earlier choice says nothing about the folder chosen now.
        if (result.path == standardizedPath(m_localPath))
            m_audit = result;
        render();
    });
    watcher->setFuture(SyncAuditResult::audit(m_localPath, SyncPair::defaultExcludes()));
}

void AddSyncFolderSheet::send()
{
    if (!canSend())
        return;
    const SyncPair pair = SyncPair::proposed(m_peer->currentData().toString(), chosenPartnerName(), m_localPath,
        direction(), m_propagate->isChecked(), QDateTime::currentSecsSinceEpoch());
    m_store.upsert(pair);
    m_commands.syncShareRequest(pair.peerID, pair.id, SyncNames::thisMacName(), pair.localRoot,
        CollabSyncTexts::folderName(pair.localRoot), m_audit->sizeBytes, m_audit->fileCount, pair.direction,
        pair.excludes, pair.propagateDeletes);
    accept();
}

SyncDirection AddSyncFolderSheet::direction() const
{
    return SyncDirection(m_directions->checkedId());
}

void AddSyncFolderSheet::render()
{
    const QString partner = CollabSyncTexts::oneLine(chosenPartnerName());
    m_partnerLabel->setText(u"Folder on "_s + partner);
    m_partnerNote->setText(partner + u" chooses where to keep it when they accept your request."_s);
    const QString shownPath = m_localPath.isEmpty() ? u"Not chosen"_s : CollabSyncTexts::oneLine(m_localPath);
    m_path->setText(m_path->fontMetrics().elidedText(shownPath, Qt::ElideMiddle, 260));
    m_path->setToolTip(m_localPath);
    paintAddSheetText(m_path, m_localPath.isEmpty() ? SetupStyle::secondaryText() : palette().color(QPalette::WindowText));
    m_propagate->setHidden(direction() == SyncDirection::TwoWay);

    const bool summary = !m_checking && m_audit && !m_audit->blockReason;
    m_summaryTitle->setVisible(summary);
    m_confirmLarge->setVisible(summary && m_audit->isLarge);
    if (m_checking) {
        m_status->setText(u"Checking the folder…"_s);
        paintAddSheetText(m_status, palette().color(QPalette::WindowText));
    } else if (!m_audit) {
        m_status->setText(u"Choose folders and a direction, then Review to check what will sync."_s);
        paintAddSheetText(m_status, SetupStyle::secondaryText());
    } else if (m_audit->blockReason) {
        m_status->setText(*m_audit->blockReason);
        paintAddSheetText(m_status, SetupStyle::red());
    } else {
        const QString size = Formatters::sharedByteCountFormatter().string(m_audit->sizeBytes);
        m_status->setText(size + u" · "_s + QString::number(m_audit->fileCount) + u" files · "_s
            + QString::number(m_audit->skippedCount) + u" hidden/cache items skipped"_s);
        paintAddSheetText(m_status, SetupStyle::secondaryText());
        m_confirmLarge->setText(u"This is a large folder ("_s + size + u", "_s + QString::number(m_audit->fileCount)
            + u" files). Sync it anyway."_s);
    }
    m_review->setEnabled(!m_localPath.isEmpty() && !m_peer->currentData().toString().isEmpty() && !m_checking);
    m_send->setEnabled(canSend());
}
