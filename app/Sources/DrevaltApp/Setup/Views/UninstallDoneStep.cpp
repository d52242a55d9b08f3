/*
 * Builds the closing page once, in the constructor, from the options the model holds at that
 * moment; nothing here listens to the model, so later changes do not show. notes() turns the
 * options into sentences, and the constructor sets each beside an icon in a fixed-width column.
 * The Quit button and both key shortcuts end in one click handler, which runs the callback passed
 * in.
 */
#include "Setup/Views/UninstallDoneStep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Setup/UninstallWizardModel.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

// Sets the column's width and is also the base for measuring each note's height, so the two stay
// in step.
constexpr int kUninstallNotesMaxWidth = 480;
constexpr int kQuitMinimumWidth = 120;

} // namespace

UninstallDoneStep::UninstallDoneStep(UninstallWizardModel *model, std::function<void()> onQuit, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"UninstallDoneStep"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(
        SetupStyle::symbol(u"trash.slash.circle.fill"_s, 64, SetupStyle::secondaryText(), this), 0, Qt::AlignHCenter);
    QLabel *heading = new QLabel(u"Velmora has been uninstalled."_s, this);
    heading->setObjectName(u"heading"_s);
    QFont headingFont = SetupStyle::font(TextStyle::Title2, QFont::DemiBold);
    headingFont.setPixelSize(22);
    heading->setFont(headingFont);
    column->addWidget(heading, 0, Qt::AlignHCenter);

    auto *rows = new QWidget(this);
    rows->setObjectName(u"notes"_s);
    rows->setFixedWidth(kUninstallNotesMaxWidth);
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(8);
    for (const QString &note : notes(*model)) {
        auto *row = new QWidget(rows);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // Read back below when the text is measured: 480 less 20 kept for the icon and this 10
        // leaves 450 pixels.
        line->setSpacing(10);
        QLabel *icon = SetupStyle::symbol(u"info.circle"_s, 13, SetupStyle::accent(), row);
        line->addWidget(icon, 0, Qt::AlignTop);
        QLabel *text = SetupStyle::label(note, TextStyle::Callout, row, true);
        text->setObjectName(u"note"_s);
        // A wrapped label in a fixed column gets its height only from its width.
        text->setMinimumHeight(text->heightForWidth(kUninstallNotesMaxWidth - 20 - line->spacing()));
        line->addWidget(text, 1);
        rowsColumn->addWidget(row);
    }
    column->addWidget(rows, 0, Qt::AlignHCenter);
    column->addStretch(1);

    QPushButton *quit = SetupStyle::prominentButton(u"Quit"_s, this);
    quit->setObjectName(u"quit"_s);
    quit->setMinimumWidth(kQuitMinimumWidth);
    quit->setStyleSheet(u"QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 12px; }"_s.arg(
        SetupStyle::red().name()));
    // The callback moves into the handler, so `onQuit` must not be used after this. With an empty
    // callback Quit does nothing.
    connect(quit, &QPushButton::clicked, this, [onQuit = std::move(onQuit)] {
        if (onQuit)
            onQuit();
    });
    column->addWidget(quit, 0, Qt::AlignHCenter);
    // Qt treats Return and the keypad's Enter as different keys, so each needs its own shortcut.
    // Both work wherever the focus is in the window.
    for (const int key : { int(Qt::Key_Return), int(Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, quit, &QPushButton::click);
    }
}

// Gives two to four notes, judged by the chosen options and not by what the run achieved. With
// moveAppToTrash off and removeConfigAndLogs on, only the drive note and the thanks remain.
QStringList UninstallDoneStep::notes(const UninstallWizardModel &model)
{
    QStringList notes;
    if (model.uninstaller().moveAppToTrash)
        notes << u"Velmora.app is now in the Trash. Empty the Trash when you're ready to fully remove it."_s;
    notes << u"Your files on the external drive (under "_s + model.driveFolder()
            + u"/) are untouched. Delete that folder manually if you no longer need it."_s;
    if (!model.uninstaller().removeConfigAndLogs)
        notes << u"Your config and logs are kept at ~/.velmora/ — useful if you reinstall later."_s;
    notes << u"Thanks for trying Velmora."_s;
    return notes;
}
