/*
 * Offers two ways to fill one side of a transfer form: a folder dialog, and a menu of accounts and
 * devices. The picker keeps no chosen location itself. Each choice goes to the form together with
 * m_field, and the form's changed signal brings the picker up to date through render(). The menu
 * is filled anew each time it opens.
 */
#include "Transfers/Views/LocationPicker.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"

using namespace Qt::StringLiterals;

// The form is held by reference and must outlive the picker.
LocationPicker::LocationPicker(NewTransferForm &form, NewTransferForm::BrowseField field, QWidget *parent)
    : QWidget(parent)
    , m_form(form)
    , m_field(field)
{
    // Starts the object names, so that two pickers in one window can be told apart, as in
    // "sourceMenu" and "destinationMenu".
    const QString side = field == NewTransferForm::BrowseField::Source ? u"source"_s : u"destination"_s;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QColor tint = palette().color(QPalette::ButtonText);
    m_folder = new QToolButton(this);
    m_folder->setObjectName(side + u"Folder"_s);
    m_folder->setIcon(SymbolImage::icon(u"folder"_s, tint));
    m_folder->setToolTip(u"Browse local folder"_s);
    connect(m_folder, &QToolButton::clicked, this, &LocationPicker::chooseLocalFolder);
    row->addWidget(m_folder);
    m_menu = new QMenu(this);
    m_menu->setObjectName(side + u"LocationMenu"_s);
    // Until it is first opened the menu has no entries. Filling it at that moment shows the form's
    // locations as they are then.
    connect(m_menu, &QMenu::aboutToShow, this, &LocationPicker::rebuildMenu);
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(side + u"Menu"_s);
    m_menuButton->setIcon(SymbolImage::icon(u"cloud"_s, tint));
    m_menuButton->setToolTip(u"Browse a cloud account or paired device, or use its root"_s);
    m_menuButton->setMenu(m_menu);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setFixedWidth(32);
    m_menuButton->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
    row->addWidget(m_menuButton);
    // The spinner stands in the menu button's 32-point place.
    m_spinnerSlot = new QWidget(this);
    // The same width as the menu button, so the row does not shift when render() swaps the two.
    m_spinnerSlot->setFixedWidth(32);
    auto *slot = new QHBoxLayout(m_spinnerSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(14, m_spinnerSlot);
    m_spinner->setFixedSize(14, 14);
    slot->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinnerSlot->hide();
    row->addWidget(m_spinnerSlot);
    connect(&m_form, &NewTransferForm::changed, this, &LocationPicker::render);
    render();
}

QToolButton *LocationPicker::folderButton() const
{
    return m_folder;
}

QToolButton *LocationPicker::menuButton() const
{
    return m_menuButton;
}

QMenu *LocationPicker::menu() const
{
    return m_menu;
}

// Blocks until the dialog closes. Cancelling leaves the form's field as it was.
void LocationPicker::chooseLocalFolder()
{
    QFileDialog panel(window());
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setOption(QFileDialog::DontUseNativeDialog);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return;
    QString path = QDir::cleanPath(panel.selectedFiles().constFirst());
    // Drops a trailing slash but stops at one character, so the root "/" does not become an empty
    // path: "/data/in/" ends as "/data/in".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    m_form.setField(m_field, path);
}

void LocationPicker::rebuildMenu()
{
    using Kind = NewTransferForm::LocationItem::Kind;
    // Clearing deletes the actions the menu owns and their connections with them, so reopening
    // does not pile up handlers.
    m_menu->clear();
    const QColor tint = palette().color(QPalette::WindowText);
    for (const NewTransferForm::LocationItem &item : m_form.locationItems()) {
        if (item.kind == Kind::Divider) {
            m_menu->addSeparator();
            continue;
        }
        // An "&" in a device or account name is text, not a shortcut mark.
        QAction *action = m_menu->addAction(QString(item.label).replace(u'&', u"&&"_s));
        if (!item.symbol.isEmpty())
            action->setIcon(SymbolImage::icon(item.symbol, tint));
        action->setIconVisibleInMenu(true);
        // The symbol's name cannot be read back from the icon, so the action carries it as a
        // property.
        action->setProperty("symbol", item.symbol);
        switch (item.kind) {
        case Kind::Nothing:
            action->setEnabled(false);
            break;
        case Kind::BrowseAccount:
            // The handlers capture copies, because the list of items is gone by the time an entry
            // is chosen.
            connect(action, &QAction::triggered, this, [this, remote = item.remote] { m_form.browseAccount(remote, m_field); });
            break;
        case Kind::BrowseDevice:
            connect(action, &QAction::triggered, this, [this, device = item.device] { m_form.browseDevice(device, m_field); });
            break;
        case Kind::AccountRoot:
            // An account's root needs no browsing: its name and a colon are the path, so "photos"
            // gives "photos:".
            connect(action, &QAction::triggered, this, [this, name = item.remote.name] { m_form.setField(m_field, name + u':'); });
            break;
        case Kind::DeviceRoot:
            connect(action, &QAction::triggered, this, [this, device = item.device] { m_form.useDeviceRoot(device, m_field); });
            break;
        case Kind::Divider:
            break;
        }
    }
}

// While the form is linking, the spinner takes the menu button's place. The folder button is left
// alone, so a local folder can still be picked.
void LocationPicker::render()
{
    const bool linking = m_form.linking();
    m_menuButton->setVisible(!linking);
    m_menuButton->setEnabled(!linking);
    m_spinnerSlot->setVisible(linking);
}
