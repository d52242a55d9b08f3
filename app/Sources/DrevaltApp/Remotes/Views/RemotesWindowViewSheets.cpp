// The account sheets of the remotes window.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "Remotes/Views/S3AddForm.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSheetWidth = 560;

} // namespace

void RemotesWindowView::presentAccountSheet(const std::optional<Remote> &existing)
{
    // One sheet at a time; only S3 accounts have their form here.
    if (m_accountSheet || (existing && existing->type != u"s3"_s))
        return;
    auto *content = new QWidget;
    content->setObjectName(existing ? u"editAccountSheet"_s : u"addAccountSheet"_s);
    content->setMinimumWidth(kSheetWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = new QLabel(u"Nickname"_s, content);
    nameLabel->setFont(InspectorPalette::font(content, -1));
    nameLabel->setFixedWidth(S3AddForm::kLabelWidth);
    nameRow->addWidget(nameLabel);
    auto *name = new QLineEdit(content);
    name->setObjectName(u"accountNameField"_s);
    name->setPlaceholderText(u"e.g. Work backups"_s);
    if (existing) {
        name->setText(existing->name);
        name->setReadOnly(true);
    }
    nameRow->addWidget(name, 1);
    column->addLayout(nameRow);

    QPointer<RemotesWindowView> window(this);
    const bool editing = existing.has_value();
    auto *form = new S3AddForm([name] { return name->text(); },
        existing,
        [window, editing](bool saved) {
            if (!window)
                return;
            if (window->m_accountSheet)
                window->m_accountSheet->close();
            if (editing)
                window->editSheetFinished(saved);
            else
                window->addSheetClosed();
        },
        content);
    connect(name, &QLineEdit::textChanged, form, &S3AddForm::accountNameChanged);
    column->addWidget(form);
    m_accountSheet = presentSheet(content);
    m_accountSheet->setWindowTitle(editing ? u"Edit Account"_s : u"Add Account"_s);
}
