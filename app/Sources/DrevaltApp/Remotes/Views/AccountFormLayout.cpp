/*
 * Builds the widgets that credential forms are put together from and switches a Save button
 * between its two looks. The functions keep no state: the caller passes a parent, which owns the
 * new widget and supplies its fonts. A form makes its controls with field(), hands them to row()
 * to get a label column, and later pushes model values back through showText().
 */
#include "Remotes/Views/AccountFormLayout.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace AccountFormLayout
{

QLineEdit *field(const QString &name, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    // The monospaced face at the size of the labels beside it.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed font comes with a size of its own; it is replaced by the size row() gives its
    // title.
    mono.setPointSizeF(InspectorPalette::font(parent, -1).pointSizeF());
    edit->setFont(mono);
    return edit;
}

QLabel *note(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    // Plain text keeps tags in the text from being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setFont(InspectorPalette::font(parent, -3));
    label->setStyleSheet(u"color: %1;"_s.arg(InspectorPalette::css(InspectorPalette::secondary(parent))));
    return label;
}

void showText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text) {
        // With signals blocked, textChanged does not fire, so a handler that stores typed text is
        // not called back for a value the program wrote.
        const QSignalBlocker quiet(edit);
        edit->setText(text);
    }
}

QWidget *row(const QString &label, QWidget *control, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *title = new QLabel(label, line);
    title->setFont(InspectorPalette::font(parent, -1));
    title->setFixedWidth(kLabelWidth);
    title->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Drops the title 4 px so it sits nearer the text inside the control, which starts at the
    // row's top edge.
    title->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(title, 0, Qt::AlignTop);
    // The row takes over the control, which is then deleted along with it.
    control->setParent(line);
    layout->addWidget(control, 1);
    return line;
}

QFrame *errorNotice(QWidget *parent, QLabel **text)
{
    QFrame *notice
        = DrivesStyle::card(u"errorNotice"_s, InspectorPalette::faded(InspectorPalette::orange(), 0.08), 8, parent);
    // QLabel is a QFrame too, so without the object name in the selector the labels inside would
    // get the border as well.
    notice->setStyleSheet(u"QFrame#errorNotice { background: %1; border: 0.5px solid %2; border-radius: 8px; }"_s.arg(
        InspectorPalette::css(InspectorPalette::faded(InspectorPalette::orange(), 0.08)),
        InspectorPalette::css(InspectorPalette::faded(InspectorPalette::orange(), 0.30))));
    auto *noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(10, 10, 10, 10);
    noticeRow->setSpacing(8);
    noticeRow->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.triangle.fill"_s, 14, InspectorPalette::orange(), notice),
        0,
        Qt::AlignTop);
    auto *label = new QLabel(notice);
    label->setObjectName(u"errorText"_s);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(InspectorPalette::font(parent, -2));
    noticeRow->addWidget(label, 1);
    *text = label;
    // Hidden explicitly, so showing the parent does not reveal it; `text` must not be null, as it
    // is written unconditionally.
    notice->hide();
    return notice;
}

void showSaveLabel(QPushButton *save, bool saving)
{
    // Changes just text and icon; whether the button can be clicked is left to the caller.
    save->setText(saving ? u"Saving…"_s : u"Save account"_s);
    save->setIcon(saving ? QIcon() : SymbolImage::icon(u"checkmark.seal.fill"_s, save->palette().color(QPalette::ButtonText)));
}

} // namespace AccountFormLayout
