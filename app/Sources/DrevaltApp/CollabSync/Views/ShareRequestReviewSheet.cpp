#include "CollabSync/Views/ShareRequestReviewSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "CollabSync/GrantBroker.h"
#include "CollabSync/SyncDirectionLabel.h"
#include "CollabSync/Views/CollabSyncTexts.h"
#include "CollabSync/Views/SyncFolderPanel.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/Formatters.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kReviewSheetWidth = 520;
constexpr int kReviewFolderColumn = 110;
constexpr int kReviewPathWidth = 260;

void paintReviewText(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

} // namespace

ShareRequestReviewSheet::ShareRequestReviewSheet(ShareRequest request, GrantBroker &broker, QWidget *parent)
    : QDialog(parent)
    , m_request(std::move(request))
    , m_broker(broker)
{
    setObjectName(u"ShareRequestReviewSheet"_s);
    setWindowTitle(u"Share request"_s);
    setFixedWidth(kReviewSheetWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    const QString titleText = CollabSyncTexts::requestTitle(m_request);
    QLabel *title = SetupStyle::label(QString(), SetupStyle::TextStyle::Title2, QFont::Bold, this);
    title->setObjectName(u"title"_s);
    title->setText(title->fontMetrics().elidedText(titleText, Qt::ElideMiddle, kReviewSheetWidth - 40));
    title->setToolTip(titleText);
    column->addWidget(title);
    const QString detailText = CollabSyncTexts::requestSummary(m_request);
    QLabel *detail = SetupStyle::secondaryLabel(QString(), SetupStyle::TextStyle::Body, this);
    detail->setObjectName(u"detail"_s);
    detail->setText(detail->fontMetrics().elidedText(detailText, Qt::ElideMiddle, kReviewSheetWidth - 40));
    detail->setToolTip(detailText);
    column->addWidget(detail);

    auto *folderRow = new QHBoxLayout;
    QLabel *keep = SetupStyle::label(u"Keep it in"_s, SetupStyle::TextStyle::Body, this);
    keep->setFixedWidth(kReviewFolderColumn);
    folderRow->addWidget(keep);
    m_path = SetupStyle::label(QString(), SetupStyle::TextStyle::Body, this);
    m_path->setObjectName(u"localPath"_s);
    folderRow->addWidget(m_path);
    folderRow->addStretch(1);
    auto *choose = new QPushButton(u"Choose…"_s, this);
    choose->setObjectName(u"chooseButton"_s);
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &ShareRequestReviewSheet::chooseFolder);
    folderRow->addWidget(choose);
    column->addLayout(folderRow);

    auto *directionRow = new QHBoxLayout;
    QLabel *directionTitle = SetupStyle::label(u"Direction"_s, SetupStyle::TextStyle::Body, this);
    directionTitle->setFixedWidth(kReviewFolderColumn);
    directionRow->addWidget(directionTitle, 0, Qt::AlignTop);
    auto *choices = new QVBoxLayout;
    m_directions = new QButtonGroup(this);
    const QList<SyncDirection> allowed = allowedDirections(m_request.direction);
    for (const SyncDirection value : allowed) {
        auto *radio = new QRadioButton(directionLabel(value, false), this);
        radio->setObjectName(u"direction-"_s + rawValue(value));
        radio->setEnabled(allowed.size() > 1);
        m_directions->addButton(radio, int(value));
        radio->setChecked(value == m_request.direction);
        choices->addWidget(radio);
    }
    directionRow->addLayout(choices, 1);
    column->addLayout(directionRow);

    m_checkingRow = new QWidget(this);
    m_checkingRow->setObjectName(u"checking"_s);
    auto *checkingLine = new QHBoxLayout(m_checkingRow);
    checkingLine->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(m_checkingRow);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    checkingLine->addWidget(spinner);
    checkingLine->addWidget(SetupStyle::label(u"Checking the folder…"_s, SetupStyle::TextStyle::Body, m_checkingRow));
    checkingLine->addStretch(1);
    column->addWidget(m_checkingRow);

    m_blockedRow = new QWidget(this);
    m_blockedRow->setObjectName(u"blocked"_s);
    auto *blockedLine = new QHBoxLayout(m_blockedRow);
    blockedLine->setContentsMargins(0, 0, 0, 0);
    blockedLine->addWidget(SetupStyle::symbol(u"xmark.octagon.fill"_s, 14, SetupStyle::red(), m_blockedRow), 0, Qt::AlignTop);
    m_blockReason = SetupStyle::label(QString(), SetupStyle::TextStyle::Body, m_blockedRow, true);
    m_blockReason->setObjectName(u"blockReason"_s);
    paintReviewText(m_blockReason, SetupStyle::red());
    blockedLine->addWidget(m_blockReason, 1);
    column->addWidget(m_blockedRow);

    m_confirmLarge = new QCheckBox(this);
    m_confirmLarge->setObjectName(u"confirmLarge"_s);
    m_confirmLarge->setIcon(SymbolImage::icon(u"exclamationmark.triangle.fill"_s, SetupStyle::orange()));
    paintReviewText(m_confirmLarge, SetupStyle::orange());
    connect(m_confirmLarge, &QCheckBox::toggled, this, &ShareRequestReviewSheet::render);
    column->addWidget(m_confirmLarge);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *decline = new QPushButton(u"Decline"_s, this);
    decline->setObjectName(u"declineButton"_s);
    decline->setAutoDefault(false);
    connect(decline, &QPushButton::clicked, this, &ShareRequestReviewSheet::declineRequest);
    buttons->addWidget(decline);
    m_grant = SetupStyle::prominentButton(u"Grant"_s, this);
    m_grant->setObjectName(u"grantButton"_s);
    m_grant->setDefault(true);
    connect(m_grant, &QPushButton::clicked, this, &ShareRequestReviewSheet::grantRequest);
    buttons->addWidget(m_grant);
    column->addLayout(buttons);
    render();
}

QList<SyncDirection> ShareRequestReviewSheet::allowedDirections(SyncDirection requested)
{
    if (requested == SyncDirection::TwoWay)
        return { SyncDirection::TwoWay, SyncDirection::BToA, SyncDirection::AToB };
    return { requested };
}

bool ShareRequestReviewSheet::canGrant() const
{
    return !m_localPath.isEmpty() && !m_checking && m_audit && !m_audit->blockReason
        && (!m_audit->isLarge || m_confirmLarge->isChecked());
}

SyncDirection ShareRequestReviewSheet::direction() const
{
    return SyncDirection(m_directions->checkedId());
}

QString ShareRequestReviewSheet::localPath() const
{
    return m_localPath;
}

void ShareRequestReviewSheet::folderChosen(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    m_localPath = path;
    m_confirmLarge->setChecked(false);
    m_checking = true;
    m_audit.reset();
    render();
    auto *watcher = new QFutureWatcher<SyncAuditResult>(this);
    connect(watcher, &QFutureWatcher<SyncAuditResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const SyncAuditResult result = watcher->result();
        // A check of an earlier choice says nothing about the folder chosen now, whose own
        // check is still running.
        if (result.path != standardizedPath(m_localPath))
            return;
        m_audit = result;
        m_checking = false;
        render();
    });
    watcher->setFuture(SyncAuditResult::audit(path, m_request.excludes));
}

void ShareRequestReviewSheet::chooseFolder()
{
    openSyncFolderPanel(this, [this](const QString &path) { folderChosen(path); });
}

void ShareRequestReviewSheet::grantRequest()
{
    if (!canGrant())
        return;
    m_broker.grant(m_request, m_localPath, direction());
    accept();
}

void ShareRequestReviewSheet::declineRequest()
{
    m_broker.decline(m_request);
    accept();
}

void ShareRequestReviewSheet::render()
{
    const QString shown = m_localPath.isEmpty() ? u"Choose a folder on this Mac…"_s : CollabSyncTexts::oneLine(m_localPath);
    m_path->setText(m_path->fontMetrics().elidedText(shown, Qt::ElideMiddle, kReviewPathWidth));
    m_path->setToolTip(m_localPath);
    paintReviewText(m_path, m_localPath.isEmpty() ? SetupStyle::secondaryText() : palette().color(QPalette::WindowText));

    m_checkingRow->setVisible(m_checking);
    const bool settled = !m_checking && m_audit;
    m_blockedRow->setVisible(settled && m_audit->blockReason);
    m_confirmLarge->setVisible(settled && !m_audit->blockReason && m_audit->isLarge);
    if (settled && m_audit->blockReason)
        m_blockReason->setText(*m_audit->blockReason);
    if (settled && m_audit->isLarge) {
        m_confirmLarge->setText(u"Large folder ("_s + Formatters::sharedByteCountFormatter().string(m_audit->sizeBytes)
            + u", "_s + QString::number(m_audit->fileCount) + u" files). Sync it anyway."_s);
    }
    m_grant->setEnabled(canGrant());
    adjustSize();
}
