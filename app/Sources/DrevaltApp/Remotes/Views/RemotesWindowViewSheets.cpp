// The account sheets of the remotes window.
#include <algorithm>
#include <memory>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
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

    // Saved or cancelled, the form closes the sheet; closed any way, the sheet tells the window.
    auto saved = std::make_shared<bool>(false);
    const bool editing = existing.has_value();
    QPointer<RemotesWindowView> window(this);
    auto *form = new S3AddForm([name] { return name->text(); },
        existing,
        [window, saved](bool done) {
            *saved = done;
            if (window && window->m_accountSheet)
                window->m_accountSheet->close();
        },
        content);
    connect(name, &QLineEdit::textChanged, form, &S3AddForm::accountNameChanged);
    column->addWidget(form);
    m_accountSheet = presentSheet(content);
    m_accountSheet->setWindowTitle(editing ? u"Edit Account"_s : u"Add Account"_s);
    // The sheet follows the form's height: wrapped notes, the error notice, the advanced part.
    QPointer<QDialog> sheet = m_accountSheet;
    const auto fit = [sheet] {
        if (!sheet)
            return;
        const int wanted = std::max(sheet->heightForWidth(sheet->width()), sheet->minimumSizeHint().height());
        if (wanted > 0 && wanted != sheet->height())
            sheet->resize(sheet->width(), wanted);
    };
    connect(form, &S3AddForm::stateChanged, m_accountSheet, fit, Qt::QueuedConnection);
    QTimer::singleShot(0, m_accountSheet, fit);
    connect(m_accountSheet, &QDialog::finished, this, [this, editing, saved] {
        if (editing)
            editSheetFinished(*saved);
        else
            addSheetClosed();
    });
}
