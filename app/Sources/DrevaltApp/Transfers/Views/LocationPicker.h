#pragma once

#include <QWidget>

#include "Transfers/NewTransferForm.h"

class QMenu;
class QToolButton;
class Spinner;

// The two controls beside a location field: a folder button that asks for a local folder,
// and a menu of the accounts and online paired devices, built afresh each time it opens.
class LocationPicker final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocationPicker)

public:
    LocationPicker(NewTransferForm &form, NewTransferForm::BrowseField field, QWidget *parent = nullptr);

    QToolButton *folderButton() const;
    QToolButton *menuButton() const;
    QMenu *menu() const;
    // Asks for a folder with the non-native panel; a confirmed choice replaces the field.
    void chooseLocalFolder();

private:
    void rebuildMenu();
    void render();

    NewTransferForm &m_form;
    NewTransferForm::BrowseField m_field;
    QToolButton *m_folder;
    QToolButton *m_menuButton;
    QMenu *m_menu;
    QWidget *m_spinnerSlot;
    Spinner *m_spinner;
};
