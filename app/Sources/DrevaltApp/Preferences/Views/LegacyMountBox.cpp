#include "Preferences/Views/LegacyMountBox.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Foundation/FstabAuditor.h"
#include "Platform/PlatformTools.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"
#include "Foundation/Views/Spinner.h"
#include "Preferences/Views/PaneStyle.h"
#include "Preferences/Views/StatusNote.h"
#include "Service/Installer.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

LegacyMountBox::LegacyMountBox(FstabAuditor &auditor, Workspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_auditor(auditor)
    , m_workspace(workspace)
{
    setObjectName(u"LegacyMountBox"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *box = nullptr;
    QGroupBox *group = PaneStyle::groupBox(
        u"External drive auto-mount"_s, u"externaldrive.trianglebadge.exclamationmark"_s, 10, 10, this, &box);
    outer->addWidget(group);

    QLabel *heading = SetupStyle::label(QString(), TextStyle::Callout, QFont::DemiBold, group);
    heading->setTextFormat(Qt::MarkdownText);
    heading->setText(u"Legacy `/etc/fstab` entry detected"_s);
    box->addWidget(heading);
    QLabel *why = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, group, true);
    why->setTextFormat(Qt::MarkdownText);
    why->setText(u"An earlier Velmora install added a line pinning `/Volumes/NVMe` in `/etc/fstab`. For "
                 u"FileVault-encrypted external drives, this entry prevents auto-mount on reboot — macOS reads fstab "
                 u"before your login keychain is unlocked, so the passphrase isn't available, the mount fails, and "
                 u"fstab's presence suppresses the normal post-login auto-mount path. The drive ends up Unlocked but "
                 u"Not Mounted."_s);
    box->addWidget(why);
    box->addWidget(SetupStyle::secondaryLabel(
        u"The marker file inside the drive already protects against another disk named \"NVMe\" stealing the mount "
        u"point — the fstab line was redundant belt-and-braces. Removing it restores normal auto-mount behaviour."_s,
        TextStyle::Caption,
        group,
        true));

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_remove = new QPushButton(group);
    m_remove->setObjectName(u"Remove fstab entry"_s);
    m_remove->setToolTip(
        u"Backs up /etc/fstab and removes the /Volumes/NVMe line. macOS will ask for your administrator password."_s);
    connect(m_remove, &QPushButton::clicked, this, &LegacyMountBox::removeFstabEntry);
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
    m_spinner = new Spinner(12, group);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    auto *show = new QPushButton(u"Show fstab"_s, group);
    show->setObjectName(show->text());
    show->setToolTip(u"Open /etc/fstab in your default editor (read-only unless you launched the editor with sudo)."_s);
    connect(show, &QPushButton::clicked, this, [this] { m_workspace.open(PlatformTools::fstabPath()); });
    row->addWidget(show, 0, Qt::AlignVCenter);
    row->addStretch(1);
    box->addLayout(row);
    m_note = new StatusNote(group);
    m_note->setObjectName(u"fstabRemovalMessage"_s);
    box->addWidget(m_note);
    render();
}

LegacyMountBox::~LegacyMountBox() = default;

void LegacyMountBox::removeFstabEntry()
{
    if (m_removing)
        return;
    m_removing = true;
    m_message.reset();
    render();
    // The installer lives as long as its command; the box may be gone when it ends, the
    // auditor stays.
    auto *installer = new Installer(&m_auditor);
    installer->removeProblematicFstabEntry(
        [self = QPointer(this), installer, auditor = &m_auditor](const Installer::CommandReport &report) {
            installer->deleteLater();
            if (report.succeeded)
                auditor->setHasLegacyEntry(FstabAuditor::detectLegacyEntry());
            if (!self)
                return;
            self->m_removing = false;
            if (!report.succeeded)
                self->m_message = report.message.value_or(u"Removal did not complete."_s);
            self->render();
            Q_EMIT self->removalFinished();
        });
}

void LegacyMountBox::render()
{
    m_remove->setEnabled(!m_removing);
    m_remove->setText(m_removing ? u"Removing…"_s : u"Remove fstab entry"_s);
    m_remove->setIcon(m_removing ? QIcon() : SymbolImage::icon(u"trash"_s, palette().color(QPalette::ButtonText)));
    m_spinner->setVisible(m_removing);
    m_note->setNote(m_message, u"exclamationmark.triangle"_s, SetupStyle::orange());
}

QPushButton *LegacyMountBox::removeButton() const
{
    return m_remove;
}

bool LegacyMountBox::isRemoving() const
{
    return m_removing;
}

QString LegacyMountBox::message() const
{
    return m_note->text();
}
