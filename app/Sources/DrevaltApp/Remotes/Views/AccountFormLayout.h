#pragma once

#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The look the credential forms share: a fixed label column, monospaced bordered fields, small
// secondary notes, the orange error notice and the Save button's two faces.
namespace AccountFormLayout
{

constexpr int kLabelWidth = 130;

QLineEdit *field(const QString &name, const QString &placeholder, QWidget *parent);
QLabel *note(const QString &name, const QString &text, QWidget *parent);
// Sets the text only when it differs, so the caret stays where the user left it.
void showText(QLineEdit *edit, const QString &text);
// The label in its column, then the control, top aligned.
QWidget *row(const QString &label, QWidget *control, QWidget *parent);
// "errorNotice" with its "errorText" label, hidden until a message is shown.
QFrame *errorNotice(QWidget *parent, QLabel **text);
void showSaveLabel(QPushButton *save, bool saving);

} // namespace AccountFormLayout
