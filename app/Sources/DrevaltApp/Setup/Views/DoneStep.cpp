/*
 * Builds the closing page of the setup: a seal, a heading, four rows of advice and the Finish
 * button. The constructor assembles everything once; makeRow lays out a row and inlineMarkup turns
 * its light markup into rich text for the label. The service row depends on the installer's phase
 * at the moment of construction and is not updated later. Button and keys share one path, since
 * the shortcuts click the button, which calls onFinish.
 */
#include "Setup/Views/DoneStep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Service/Installer.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

constexpr int kRowsMaxWidth = 480;
constexpr int kFinishMinimumWidth = 120;

} // namespace

DoneStep::DoneStep(WizardModel *model, std::function<void()> onFinish, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"DoneStep"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    column->addStretch(1);
    column->addWidget(SetupStyle::symbol(u"checkmark.seal.fill"_s, 64, SetupStyle::green(), this), 0, Qt::AlignHCenter);
    QLabel *heading = new QLabel(u"You're all set!"_s, this);
    heading->setObjectName(u"heading"_s);
    QFont headingFont = SetupStyle::font(TextStyle::LargeTitle, QFont::DemiBold);
    headingFont.setPixelSize(28);
    heading->setFont(headingFont);
    column->addWidget(heading, 0, Qt::AlignHCenter);

    auto *rows = new QWidget(this);
    rows->setObjectName(u"rows"_s);
    // The fixed width gives the wrapping labels a definite line length. Of the 480 pixels, 22 go
    // to the symbol and 10 to the spacing, which leaves 448 for the text.
    rows->setFixedWidth(kRowsMaxWidth);
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(10);
    rowsColumn->addWidget(makeRow(
        u"menubar.rectangle"_s, u"Look for the Velmora icon at the top of your screen, next to the clock."_s));
    rowsColumn->addWidget(makeRow(u"play.circle"_s, serviceText(model)));
    rowsColumn->addWidget(
        makeRow(u"questionmark.circle"_s, u"Click **Help** in the popover any time to read the manual."_s));
    rowsColumn->addWidget(makeRow(u"terminal"_s,
        u"Power users: a CLI tool called `vmra` is installed at `~/.local/bin/vmra`. Add that to your PATH if it "
        "isn't already."_s));
    column->addWidget(rows, 0, Qt::AlignHCenter);
    column->addStretch(1);

    QPushButton *finish = SetupStyle::prominentButton(u"Finish"_s, this);
    finish->setObjectName(u"finish"_s);
    finish->setMinimumWidth(kFinishMinimumWidth);
    // The callback is owned by the connection. It is tested first because calling an empty
    // std::function throws.
    connect(finish, &QPushButton::clicked, this, [onFinish = std::move(onFinish)] {
        if (onFinish)
            onFinish();
    });
    column->addWidget(finish, 0, Qt::AlignHCenter);
    // The page's default action: Return (and the keypad's Enter) press Finish.
    for (const int key : { int(Qt::Key_Return), int(Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        // The window context makes the keys work wherever the focus is in the window, not just on
        // the button.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, finish, &QPushButton::click);
    }
}

// Without a model, or in a phase other than Done, the text tells the user to start the service.
QString DoneStep::serviceText(const WizardModel *model)
{
    // The installation ends by starting the service, and the tray menu offers no "Start Service"
    // for a running one.
    if (model && model->installer().phase().kind() == Installer::Phase::Kind::Done)
        return u"The service is already running and watching your drive."_s;
    return u"Click it and choose **Start Service** to begin watching your drive."_s;
}

// Understands two marks, ** for bold and ` for code, and escapes the rest: "Click **Help**"
// becomes "Click <b>Help</b>". The escaping matters because the label shows rich text, where a
// plain < or & would be read as markup.
QString DoneStep::inlineMarkup(const QString &text)
{
    QString html;
    bool bold = false;
    bool code = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside code the asterisks are literal. A single asterisk, or one at the very end, falls
        // through to the last branch and is shown as it is.
        if (!code && c == u'*' && i + 1 < text.size() && text[i + 1] == u'*') {
            html += bold ? u"</b>"_s : u"<b>"_s;
            bold = !bold;
            // Steps over the second asterisk of the pair, which would otherwise be read again.
            ++i;
        } else if (c == u'`') {
            html += code ? u"</code>"_s : u"<code>"_s;
            code = !code;
        } else {
            html += QString(c).toHtmlEscaped();
        }
    }
    // Marks left open are closed at the end, code before bold, as code opened within bold is the
    // inner element.
    if (code)
        html += u"</code>"_s;
    if (bold)
        html += u"</b>"_s;
    return html;
}

// The row is created as a child of the page; adding it to the rows' layout then moves it under
// that widget, which owns it from there on.
QWidget *DoneStep::makeRow(const QString &symbolName, const QString &text)
{
    auto *row = new QWidget(this);
    row->setObjectName(u"row."_s + symbolName);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto *symbolBox = new QWidget(row);
    symbolBox->setFixedWidth(22);
    auto *symbolLayout = new QVBoxLayout(symbolBox);
    // The two pixels on top lower the symbol towards the first line of text. With the alignment to
    // the top it stays there when the text wraps.
    symbolLayout->setContentsMargins(0, 2, 0, 0);
    symbolLayout->addWidget(
        SetupStyle::symbol(symbolName, 14, SetupStyle::accent(), symbolBox), 0, Qt::AlignTop | Qt::AlignHCenter);
    line->addWidget(symbolBox, 0, Qt::AlignTop);
    auto *label = new QLabel(inlineMarkup(text), row);
    label->setObjectName(u"text"_s);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(SetupStyle::font(TextStyle::Callout));
    line->addWidget(label, 1);
    return row;
}
