/*
 * Builds two status rows, one for disk access and one for notifications, and repaints each when
 * its state changes. A check starts when the pane is shown or the button is clicked. The disk
 * result goes into the shared access object, whose change signal repaints the first row. The
 * notifier's answer is stored in the pane itself and repaints the second row. Both paths end in
 * the same row painter, which turns a status into symbol, colour and badge text.
 */
#include "Preferences/Views/PermissionsPane.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Foundation/FullDiskAccess.h"
#include "Platform/UserNotifier.h"
#include "Platform/Views/SymbolImage.h"
#include "Preferences/Views/PaneStyle.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

constexpr int kPermissionSymbolSide = 22;

struct PermissionLook {
    QString symbol;
    QColor colour;
    QString badge;
};

// The switch has no default, so a compiler can warn when a status is added. Unknown leaves the
// switch and shares the final return with a value outside the enum.
PermissionLook permissionLookOf(PermissionsPane::Status status)
{
    switch (status) {
    case PermissionsPane::Status::Granted:
        return { u"checkmark.circle.fill"_s, SetupStyle::green(), u"Granted"_s };
    case PermissionsPane::Status::NotGranted:
        return { u"exclamationmark.triangle.fill"_s, SetupStyle::orange(), u"Not granted"_s };
    case PermissionsPane::Status::Unknown:
        break;
    }
    return { u"questionmark.circle.fill"_s, SetupStyle::secondaryText(), u"Unknown"_s };
}

} // namespace

// Both rows must exist before the signal is connected and the first rendering runs, because
// rendering dereferences their labels. The notifications row starts from the Unknown default;
// nothing is probed until the pane is shown.
PermissionsPane::PermissionsPane(FullDiskAccess &access, UserNotifier &notifier, QWidget *parent)
    : QWidget(parent)
    , m_access(access)
    , m_notifier(notifier)
{
    QVBoxLayout *column = PaneStyle::scrollingColumn(this, 14);
    QWidget *content = column->parentWidget();
    auto *header = new QHBoxLayout;
    header->addWidget(PaneStyle::title(u"Permissions"_s, 15, content));
    header->addStretch(1);
    m_recheck = new QPushButton(u"Re-check"_s, content);
    m_recheck->setObjectName(u"recheck"_s);
    // Keeps Enter from triggering the check when the pane sits inside a dialog.
    m_recheck->setAutoDefault(false);
    connect(m_recheck, &QPushButton::clicked, this, &PermissionsPane::recheck);
    header->addWidget(m_recheck);
    column->addLayout(header);
    column->addWidget(SetupStyle::secondaryLabel(
        u"Velmora asks for only what each feature needs. Grant or revoke any of these in System Settings → Privacy & "
        u"Security; this list reflects the current state."_s,
        TextStyle::Callout, content, true));
    m_accessRow = makeRow(u"Full Disk Access"_s,
        u"Lets Velmora read protected folders to plan and run moves, and scan what's using space."_s, content);
    m_notificationsRow = makeRow(u"Notifications"_s,
        u"Lets Velmora tell you when background actions (like a scheduled clean-up) have run."_s, content);
    connect(&m_access, &FullDiskAccess::isGrantedChanged, this, &PermissionsPane::renderAccess);
    renderAccess();
    renderRow(m_notificationsRow, m_notifications);
}

// Returns just the two labels that change later; the widgets belong to the box through Qt's parent
// chain. The box is appended to the parent's column here, so the order of the calls is the order
// on screen.
PermissionsPane::Row PermissionsPane::makeRow(const QString &title, const QString &description, QWidget *parent)
{
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = PaneStyle::groupBox(QString(), QString(), 0, 6, parent, &inner);
    box->setObjectName(title);
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    line->setAlignment(Qt::AlignTop);
    Row row;
    row.symbol = new QLabel(box);
    row.symbol->setFixedSize(kPermissionSymbolSide, kPermissionSymbolSide);
    line->addWidget(row.symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(SetupStyle::label(title, TextStyle::Headline, QFont::DemiBold, box));
    row.badge = SetupStyle::label(QString(), TextStyle::Caption, QFont::DemiBold, box);
    row.badge->setObjectName(u"badge"_s);
    titleLine->addWidget(row.badge);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    texts->addWidget(SetupStyle::secondaryLabel(description, TextStyle::Caption, box, true));
    line->addLayout(texts, 1);
    // "Open Settings" leads to a settings page this system does not have: never shown.
    inner->addLayout(line);
    // The cast relies on the parent's own layout being a QVBoxLayout, as it is for the content
    // widget of the scrolling column.
    static_cast<QVBoxLayout *>(parent->layout())->addWidget(box);
    return row;
}

void PermissionsPane::renderRow(const Row &row, Status status)
{
    const PermissionLook look = permissionLookOf(status);
    row.symbol->setPixmap(SymbolImage::pixmap(
        look.symbol, QSize(kPermissionSymbolSide, kPermissionSymbolSide), look.colour, row.symbol->devicePixelRatioF()));
    row.badge->setText(look.badge);
    const QColor c = look.colour;
    // Each arg fills the lowest marker left: a colour of 255, 128, 0 gives the text #ff8000 on a
    // background of rgba(255, 128, 0, 0.18), a faint tint of the same colour.
    row.badge->setStyleSheet(u"QLabel { color: %1; background: rgba(%2, %3, %4, 0.18); border-radius: 8px;"
                             " padding: 2px 7px; }"_s.arg(c.name())
                                 .arg(c.red())
                                 .arg(c.green())
                                 .arg(c.blue()));
}

void PermissionsPane::renderAccess()
{
    renderRow(m_accessRow, m_access.isGranted() ? Status::Granted : Status::NotGranted);
}

void PermissionsPane::recheck()
{
    m_access.setGranted(FullDiskAccess::probe());
    // The answer may arrive after the pane was deleted, for instance by a tab change, so the
    // callback holds a guarded pointer and does not capture the raw one.
    m_notifier.requestAuthorization(this, [self = QPointer(this)](bool granted) {
        if (!self)
            return;
        self->m_notifications = granted ? Status::Granted : Status::NotGranted;
        renderRow(self->m_notificationsRow, self->m_notifications);
        // Emitted for each answer, even an unchanged one, after status and badge are updated, so a
        // listener reads the new state.
        Q_EMIT self->notificationStatusChanged();
    });
}

void PermissionsPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, such as a restored window, and starts no
    // new check.
    if (!event->spontaneous())
        recheck();
}

PermissionsPane::Status PermissionsPane::notificationStatus() const
{
    return m_notifications;
}

// Reads the label, so it reports what is displayed, not the access object's current value.
QString PermissionsPane::fullDiskAccessBadge() const
{
    return m_accessRow.badge->text();
}

QString PermissionsPane::notificationsBadge() const
{
    return m_notificationsRow.badge->text();
}

QPushButton *PermissionsPane::recheckButton() const
{
    return m_recheck;
}
