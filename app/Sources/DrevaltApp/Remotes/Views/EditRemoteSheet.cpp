#include "Remotes/Views/EditRemoteSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Cloud/RemoteType.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Remotes/Views/AccountSheetParts.h"
#include "Remotes/Views/FTPAddForm.h"
#include "Remotes/Views/S3AddForm.h"
#include "Remotes/Views/SFTPAddForm.h"

using namespace Qt::StringLiterals;
namespace Parts = AccountSheetParts;

namespace
{

constexpr int kEditNicknameWidth = 80;

template<typename Form>
QWidget *makeEditForm(const EditRemoteSheet *sheet, const std::function<void(bool)> &done, QWidget *parent)
{
    return new Form([sheet] { return sheet->nickname(); }, sheet->remote(), done, parent);
}

} // namespace

QString EditRemoteSheet::title(const QString &type)
{
    return u"Edit "_s + RemoteType::displayName(type) + u" account"_s;
}

QString EditRemoteSheet::subtitle(const QString &name)
{
    return name + u" — credentials and config are editable; the nickname is fixed."_s;
}

EditRemoteSheet::EditRemoteSheet(Remote remote, std::function<void(bool saved)> onComplete, QWidget *parent)
    : QWidget(parent)
    , m_remote(std::move(remote))
    , m_onComplete(std::move(onComplete))
    , m_nickname(m_remote.name)
{
    setObjectName(u"editAccountSheet"_s);
    setMinimumSize(kMinimumSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto finish = [this](bool saved) {
        if (m_onComplete)
            m_onComplete(saved);
    };
    column->addWidget(Parts::header([finish] { finish(false); }, u"pencil.circle.fill"_s, title(m_remote.type),
        subtitle(m_remote.name), 10, this));
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"editScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(scroll);
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(14);
    inner->setAlignment(Qt::AlignTop);

    auto *nicknameRow = new QHBoxLayout;
    auto *label = Parts::text(u"nicknameLabel"_s, u"Nickname"_s, Parts::callout(this),
        palette().color(QPalette::WindowText), content, false);
    label->setFixedWidth(kEditNicknameWidth);
    nicknameRow->addWidget(label);
    auto *field = new QLineEdit(m_nickname, content);
    field->setObjectName(u"accountNameField"_s);
    field->setEnabled(false);
    field->setToolTip(u"Renaming requires `rclone config rename` — not supported from this dialog yet."_s);
    nicknameRow->addWidget(field, 1);
    inner->addLayout(nicknameRow);

    // The type as rclone wrote it, compared exactly.
    const QString &type = m_remote.type;
    if (type == u"s3"_s)
        m_form = makeEditForm<S3AddForm>(this, finish, content);
    else if (type == u"ftp"_s)
        m_form = makeEditForm<FTPAddForm>(this, finish, content);
    else if (type == u"sftp"_s)
        m_form = makeEditForm<SFTPAddForm>(this, finish, content);
    if (m_form)
        inner->addWidget(m_form);
    else
        inner->addWidget(Parts::markdown(u"notEditableText"_s,
            u"This remote type can't be edited from here. Use `rclone config` in Terminal, or Remove + Add Account "
            u"if the credentials need to change."_s,
            Parts::caption(this), InspectorPalette::secondary(this), content));
    inner->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
}
