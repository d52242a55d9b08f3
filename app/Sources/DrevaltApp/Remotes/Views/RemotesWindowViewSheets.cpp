// The account sheets of the remotes window.
#include <algorithm>
#include <functional>
#include <memory>

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "Remotes/Views/FTPAddForm.h"
#include "Remotes/Views/S3AddForm.h"
#include "Remotes/Views/SFTPAddForm.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSheetWidth = 560;

// The rclone types that have a credential form here, as the type picker lists them.
const QList<std::pair<QString, QString>> &formTypes()
{
    static const QList<std::pair<QString, QString>> types { { u"s3"_s, u"S3"_s }, { u"sftp"_s, u"SFTP"_s },
        { u"ftp"_s, u"FTP"_s } };
    return types;
}

template<typename Form>
Form *makeForm(QLineEdit *name, const std::optional<Remote> &existing, const std::function<void(bool)> &done,
    QWidget *parent, const std::function<void()> &fit)
{
    auto *form = new Form([name] { return name->text(); }, existing, done, parent);
    QObject::connect(name, &QLineEdit::textChanged, form, &Form::accountNameChanged);
    QObject::connect(form, &Form::stateChanged, form, fit, Qt::QueuedConnection);
    return form;
}

} // namespace

void RemotesWindowView::presentAccountSheet(const std::optional<Remote> &existing)
{
    // One sheet at a time; only the credential types have their form here.
    const auto typed = [](const QString &type) {
        return std::any_of(formTypes().cbegin(), formTypes().cend(), [&type](const auto &t) { return t.first == type; });
    };
    if (m_accountSheet || (existing && !typed(existing->type)))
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

    QComboBox *typePicker = nullptr;
    if (!existing) {
        auto *typeRow = new QHBoxLayout;
        auto *typeLabel = new QLabel(u"Type"_s, content);
        typeLabel->setFont(InspectorPalette::font(content, -1));
        typeLabel->setFixedWidth(S3AddForm::kLabelWidth);
        typeRow->addWidget(typeLabel);
        typePicker = new QComboBox(content);
        typePicker->setObjectName(u"accountTypePicker"_s);
        for (const auto &type : formTypes())
            typePicker->addItem(type.second, type.first);
        typeRow->addWidget(typePicker, 1);
        column->insertLayout(0, typeRow);
    }

    // Saved or cancelled, the form closes the sheet; closed any way, the sheet tells the window.
    auto saved = std::make_shared<bool>(false);
    const bool editing = existing.has_value();
    QPointer<RemotesWindowView> window(this);
    const std::function<void(bool)> done = [window, saved](bool finished) {
        *saved = finished;
        if (window && window->m_accountSheet)
            window->m_accountSheet->close();
    };
    m_accountSheet = presentSheet(content);
    m_accountSheet->setWindowTitle(editing ? u"Edit Account"_s : u"Add Account"_s);
    // The sheet follows the form's height: wrapped notes, the error notice, the advanced part.
    QPointer<QDialog> sheet = m_accountSheet;
    const std::function<void()> fit = [sheet] {
        if (!sheet)
            return;
        const int wanted = std::max(sheet->heightForWidth(sheet->width()), sheet->minimumSizeHint().height());
        if (wanted > 0 && wanted != sheet->height())
            sheet->resize(sheet->width(), wanted);
    };
    auto current = std::make_shared<QPointer<QWidget>>();
    const auto showForm = [content, column, name, existing, done, fit, current](const QString &type) {
        if (*current)
            delete current->data();
        QWidget *form = nullptr;
        if (type == u"sftp"_s)
            form = makeForm<SFTPAddForm>(name, existing, done, content, fit);
        else if (type == u"ftp"_s)
            form = makeForm<FTPAddForm>(name, existing, done, content, fit);
        else
            form = makeForm<S3AddForm>(name, existing, done, content, fit);
        column->addWidget(form);
        *current = form;
        form->show();
        fit();
    };
    showForm(existing ? existing->type : formTypes().constFirst().first);
    if (typePicker)
        connect(typePicker, &QComboBox::currentIndexChanged, content,
            [typePicker, showForm](int) { showForm(typePicker->currentData().toString()); });
    QTimer::singleShot(0, m_accountSheet, fit);
    connect(m_accountSheet, &QDialog::finished, this, [this, editing, saved] {
        if (editing)
            editSheetFinished(*saved);
        else
            addSheetClosed();
    });
}
