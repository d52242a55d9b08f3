// The feedback form's widgets and how they follow the state.

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Diagnostics/Views/FormRow.h"
#include "Diagnostics/Views/ShareExperienceView.h"
#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "JunkCurtain/Views/RichTextDocument.h"
#include "JunkCurtain/Views/RichTextEditor.h"
#include "JunkCurtain/Views/RichTextToolbar.h"
#include "Platform/Views/MonospacedFont.h"

using namespace Qt::StringLiterals;

namespace
{

// The sizes below are the design's points; the widget font stands for its 13-point body text.
constexpr qreal kBodyPoints = 13;

// The design size becomes an offset from the 13-point body text, so the form follows the widget's
// own font: 22 is passed on as 9, 11 as -2 and 13 as 0.
QFont sized(const QWidget *widget, qreal points, QFont::Weight weight = QFont::Normal)
{
    return InspectorPalette::font(widget, points - kBodyPoints, weight);
}

// Only the point size comes from sized(), so fixed-width text keeps in step with the text around
// it while the family stays that of monospacedFont().
QFont monospaced(const QWidget *widget, qreal points)
{
    QFont font = monospacedFont();
    font.setPointSizeF(sized(widget, points).pointSizeF());
    return font;
}

void tint(QWidget *widget, const QColor &colour)
{
    // palette() gives a read-only reference, so a copy is changed and set back. Both roles are set
    // because labels draw with WindowText and input widgets with Text.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// Server texts and the user's own go through here: shown as typed, never read as markup.
QLabel *plainText(const QString &text, const QFont &font, QWidget *parent, const QString &objectName = {})
{
    auto *label = new QLabel(text, parent);
    // A QLabel starts with Qt::AutoText, which guesses whether a text is markup. The format stays
    // with the label, so the texts that refresh() sets later are shown plain as well.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// A symbol followed by a text, as one label would show both.
QWidget *symbolAndText(const QString &symbol,
    const QString &text,
    const QFont &font,
    const QColor &colour,
    QWidget *parent,
    QLabel **textLabel = nullptr)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The symbol is as tall as one line of the font, and the top alignment below keeps it beside
    // the first line when the text wraps, as the footer's error does.
    const int side = QFontMetrics(font).height();
    layout->addWidget(InspectorPalette::symbolLabel(symbol, side, colour, row), 0, Qt::AlignTop);
    QLabel *label = plainText(text, font, row);
    tint(label, colour);
    layout->addWidget(label, 1);
    // The row is what a caller shows or hides; this pointer is for a caller that must also change
    // the text later, as the footer does with its error.
    if (textLabel)
        *textLabel = label;
    return row;
}

// A busy row (small indicator and "Sending…") laid over a button, shown instead of its text.
QWidget *busyRow(QPushButton *button, qreal scale)
{
    // As a child of the button the row moves, hides and is destroyed with it.
    auto *row = new QWidget(button);
    // Without this the row would take the mouse events meant for the button it covers.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    // The two scales in use give 4 between the parts and an indicator 24 wide at 0.6 (28 * 0.6 /
    // 0.7), and 6 and 28 at 0.7.
    layout->setSpacing(scale < 0.65 ? 4 : 6);
    QProgressBar *indicator = DrivesStyle::busy(row);
    indicator->setFixedSize(qRound(28 * scale / 0.7), 8);
    layout->addWidget(indicator);
    layout->addWidget(plainText(u"Sending…"_s, button->font(), row));
    // Hidden explicitly, because a child would otherwise appear together with its button the first
    // time the form is shown.
    row->hide();
    return row;
}

// Called on every refresh(), busy or not, so it has to give the same result when repeated. The
// caller passes the idle text each time; it is not remembered here while the busy row covers the
// button.
void showBusy(QPushButton *button, QWidget *busy, bool on, const QString &text)
{
    if (on) {
        // The text is emptied so that it does not show through behind the row.
        button->setText(QString());
        // A button without text would shrink to almost nothing, so the row's width becomes its
        // minimum; the other branch sets this back to 0 and the text decides again.
        button->setMinimumWidth(busy->sizeHint().width());
        // The row is not in a layout of the button, so it is placed by hand.
        busy->setGeometry(button->rect());
        busy->show();
    } else {
        busy->hide();
        button->setMinimumWidth(0);
        button->setText(text);
    }
}

// The field comes back without a handler: each caller connects textChanged to the string it fills.
// The placeholder is only an example and never counts as text.
QLineEdit *field(const QString &objectName, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    // No completion or correction: what is typed is what is sent.
    edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    return edit;
}

// Puts the widgets side by side in the order given and makes the new container their parent,
// whatever parent they were built with. With the default stretchIndex of -1 no index matches, so
// none gets a stretch factor.
QWidget *row(int spacing, QWidget *parent, std::initializer_list<QWidget *> widgets, int stretchIndex = -1)
{
    auto *container = new QWidget(parent);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    int index = 0;
    for (QWidget *widget : widgets) {
        widget->setParent(container);
        // The index is compared before it is raised, so a stretchIndex of 0 means the first
        // widget.
        layout->addWidget(widget, index++ == stretchIndex ? 1 : 0, Qt::AlignVCenter);
    }
    return container;
}

} // namespace

// Callers cast frame->layout() to QVBoxLayout, so the layout made here must stay of that type. An
// empty title leaves the heading out, as the thank-you card does. The frame starts as a child of
// the view, and buildLayout() moves it to its final parent.
QFrame *ShareExperienceView::card(const QString &objectName, int spacing, int inset, const QString &title)
{
    auto *frame = new QFrame(this);
    frame->setObjectName(objectName);
    const QColor outline = InspectorPalette::faded(InspectorPalette::secondary(this), 0.18);
    // The rule names the frame by its object name because QLabel derives from QFrame: a bare
    // QFrame rule would draw the border and background around each label in the card too. The
    // object name must therefore be set and unique among nested frames.
    frame->setStyleSheet(u"QFrame#%1 { background: %2; border: 0.5px solid %3; border-radius: 10px; }"_s.arg(
        objectName, InspectorPalette::css(palette().color(QPalette::Base)), InspectorPalette::css(outline)));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(spacing);
    if (!title.isEmpty()) {
        QLabel *heading = plainText(title, sized(this, 13, QFont::DemiBold), frame);
        tint(heading, InspectorPalette::secondary(this));
        column->addWidget(heading);
        column->addSpacing(2);
    }
    return frame;
}

// The box keeps a reference to value, not a copy, so value must live as long as the box. The
// callers pass members of the view, which is also the box's owner.
QComboBox *ShareExperienceView::picker(const QString &objectName, const QList<PickerOption> &options, QString &value)
{
    auto *box = new QComboBox(this);
    box->setObjectName(objectName);
    for (const PickerOption &option : options)
        box->addItem(option.label, option.rawValue);
    // findData() gives -1 for a value that is not among the options; max() turns that into 0, so
    // the box shows its first option.
    box->setCurrentIndex(std::max(0, box->findData(value)));
    // Connected only after the box is filled and its index set, since both can emit
    // currentIndexChanged. An earlier connection would run refresh() while widgets it uses are
    // still unbuilt.
    connect(box, &QComboBox::currentIndexChanged, this, [this, box, &value] {
        value = box->currentData().toString();
        refresh();
    });
    return box;
}

// Creates the widgets that refresh() uses without checking, so it must run before the first
// refresh(). It decides only the arrangement; what is visible or enabled is left to refresh(). The
// footer lies outside the scroll area and so stays in view while the cards scroll.
void ShareExperienceView::buildLayout()
{
    setMinimumSize(620, 540);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"scroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized to the width of the viewport, so long texts wrap instead of needing
    // to be scrolled sideways.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(24);
    column->addWidget(buildHeader());

    // The three cards share this parent so that refresh() can exchange them all for the thank-you
    // card with one setVisible().
    m_sections = new QWidget(content);
    m_sections->setObjectName(u"sections"_s);
    auto *sections = new QVBoxLayout(m_sections);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(24);
    for (QFrame *section : { buildDetailsCard(), buildAboutCard(), buildMessageCard() }) {
        section->setParent(m_sections);
        sections->addWidget(section);
    }
    column->addWidget(m_sections);
    m_thankYouCard = buildThankYouCard();
    m_thankYouCard->setParent(content);
    column->addWidget(m_thankYouCard);
    // Takes up the spare height, so the cards stay at the top when they are shorter than the
    // window, above all the thank-you card alone.
    column->addStretch(1);
    // Set only now that content has its layout: QScrollArea would not show a widget whose layout
    // is added afterwards. The scroll area takes ownership of it.
    m_scroll->setWidget(content);

    root->addWidget(m_scroll, 1);
    root->addWidget(InspectorPalette::separatorLine(this));
    root->addWidget(buildFooter());
}

QWidget *ShareExperienceView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The stretch index of 1 gives the title the remaining width and leaves the symbol at its own
    // size.
    QWidget *title = row(12,
        header,
        { InspectorPalette::symbolLabel(
              u"bubble.left.and.text.bubble.right"_s, 22, InspectorPalette::accent(this), header),
            plainText(u"Share your experience"_s, sized(this, 22, QFont::DemiBold), header, u"title"_s) },
        1);
    column->addWidget(title);
    QLabel *intro = plainText(u"Tell us what's working, what isn't, or what you'd love to see next. Every submission "
                              u"lands in the team inbox and gets read."_s,
        sized(this, 13),
        header);
    intro->setWordWrap(true);
    tint(intro, InspectorPalette::secondary(this));
    column->addWidget(intro);
    return header;
}

// Builds the rows for name, email, code and mobile number. The members they fill hold the text
// exactly as typed; whether it is good enough is asked in refresh(), through isEmailValid() and
// isCodeComplete().
QFrame *ShareExperienceView::buildDetailsCard()
{
    QFrame *frame = card(u"detailsCard"_s, 14, 16, u"Your details"_s);
    auto *column = static_cast<QVBoxLayout *>(frame->layout());

    m_nameField = field(u"nameField"_s, u"Alex Morgan"_s, frame);
    // Text flows one way, from the field to the member. refresh() never writes into an input
    // field, so this handler cannot set itself off again.
    connect(m_nameField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_name = text;
        refresh();
    });
    column->addWidget(new FormRow(u"Your name"_s, m_nameField, frame));

    m_emailField = field(u"emailField"_s, u"alex@example.com"_s, frame);
    connect(m_emailField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_email = text;
        refresh();
    });
    m_verifiedLabel =
        symbolAndText(u"checkmark.seal.fill"_s, u"Verified"_s, sized(this, 11), InspectorPalette::green(), frame);
    m_verifiedLabel->setObjectName(u"verifiedLabel"_s);
    m_sendCodeButton = new QPushButton(u"Send verification code"_s, frame);
    m_sendCodeButton->setObjectName(u"sendCodeButton"_s);
    m_sendCodeBusy = busyRow(m_sendCodeButton, 0.6);
    connect(m_sendCodeButton, &QPushButton::clicked, this, &ShareExperienceView::sendCode);
    // The label and the button are never shown together, and a hidden widget takes no room in the
    // layout. The label therefore appears where the button was, and the email field takes the
    // width that is left.
    column->addWidget(
        new FormRow(u"Email"_s, row(8, frame, { m_emailField, m_verifiedLabel, m_sendCodeButton }, 0), frame));

    m_codeField = field(u"codeField"_s, u"Paste the 16-character code from your inbox"_s, frame);
    m_codeField->setFont(monospaced(this, 13));
    connect(m_codeField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_code = text;
        refresh();
    });
    m_verifyButton = new QPushButton(u"Verify"_s, frame);
    m_verifyButton->setObjectName(u"verifyButton"_s);
    connect(m_verifyButton, &QPushButton::clicked, this, &ShareExperienceView::verifyCode);
    m_resendLink = new QPushButton(u"Resend"_s, frame);
    m_resendLink->setObjectName(u"resendLink"_s);
    m_resendLink->setFlat(true);
    m_resendLink->setCursor(Qt::PointingHandCursor);
    tint(m_resendLink, palette().color(QPalette::Link));
    m_resendLink->setStyleSheet(
        u"QPushButton { border: none; color: %1; }"_s.arg(InspectorPalette::css(palette().color(QPalette::Link))));
    // The link runs the same sendCode() as the button beside the email, and refresh() enables both
    // by the same condition.
    connect(m_resendLink, &QPushButton::clicked, this, &ShareExperienceView::sendCode);
    auto *codeContent = new QWidget(frame);
    auto *codeColumn = new QVBoxLayout(codeContent);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(4);
    codeColumn->addWidget(row(8, codeContent, { m_codeField, m_verifyButton, m_resendLink }, 0));
    // Starts empty; refresh() sets its text and colour from the phase of the verification.
    m_caption = plainText(QString(), sized(this, 11), codeContent, u"verificationCaption"_s);
    m_caption->setWordWrap(true);
    codeColumn->addWidget(m_caption);
    // The caption lies inside this row, so it can be seen only while the row is visible, whatever
    // its own visibility says.
    m_codeRow = new FormRow(u"Verification code"_s, codeContent, frame);
    m_codeRow->setObjectName(u"codeRow"_s);
    column->addWidget(m_codeRow);

    m_mobileField = field(u"mobileField"_s, u"+1 555 010 0199"_s, frame);
    connect(m_mobileField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_mobile = text;
        refresh();
    });
    column->addWidget(new FormRow(u"Mobile (optional)"_s, m_mobileField, frame));
    return frame;
}

// The pickers write straight into the members given by reference and then call refresh(), which
// shows the severity and frequency rows for bugs only. Hiding a row does not clear its member: a
// severity chosen earlier is still there when the user switches back to a bug.
QFrame *ShareExperienceView::buildAboutCard()
{
    QFrame *frame = card(u"aboutCard"_s, 14, 16, u"What's this about?"_s);
    auto *column = static_cast<QVBoxLayout *>(frame->layout());

    auto *type = new FormRow(u"Type"_s, picker(u"categoryPicker"_s, categoryOptions(), m_category), frame);
    m_severityRow = new FormRow(u"Severity"_s, picker(u"severityPicker"_s, severityOptions(), m_severity), frame);
    m_severityRow->setObjectName(u"severityRow"_s);
    // Each of the rows that come and go shares a line with one that stays, so the neighbour can
    // use its room while it is hidden.
    column->addWidget(row(12, frame, { type, m_severityRow }));
    auto *feature = new FormRow(u"Feature"_s, picker(u"featurePicker"_s, featureOptions(), m_affectedFeature), frame);
    m_frequencyRow = new FormRow(u"How often?"_s, picker(u"frequencyPicker"_s, frequencyOptions(), m_frequency), frame);
    m_frequencyRow->setObjectName(u"frequencyRow"_s);
    column->addWidget(row(12, frame, { feature, m_frequencyRow }));
    return frame;
}

QFrame *ShareExperienceView::buildMessageCard()
{
    QFrame *frame = card(u"messageCard"_s, 10, 16, u"Your message"_s);
    auto *column = static_cast<QVBoxLayout *>(frame->layout());

    using Coordinator = RichTextEditorCoordinator;
    // The toolbar is built before the editor, whose coordinator arrives later through
    // coordinatorReady. Each action is therefore wrapped so that withCoordinator() looks for the
    // coordinator at the click, not while the toolbar is built.
    const auto through = [this](std::function<void(Coordinator &)> action) {
        return [this, action = std::move(action)] {
            withCoordinator(action);
        };
    };
    RichTextToolbar::Actions actions;
    actions.onBold = through([](Coordinator &c) { c.toggleTrait(Coordinator::FontTrait::Bold); });
    actions.onItalic = through([](Coordinator &c) { c.toggleTrait(Coordinator::FontTrait::Italic); });
    actions.onUnderline = through([](Coordinator &c) { c.toggleUnderline(); });
    actions.onMonospace = through([](Coordinator &c) { c.applyMonospace(); });
    actions.onResetFont = through([](Coordinator &c) { c.resetFont(); });
    // The one action that does not go through the wrapper: it calls insertLink() on the view
    // itself.
    actions.onLink = [this] {
        insertLink();
    };
    actions.onBulletList = through([](Coordinator &c) { c.prefixSelectedLines(u"• "_s); });
    actions.onNumberedList = through([](Coordinator &c) { c.numberSelectedLines(); });
    m_toolbar = new RichTextToolbar(m_document, std::move(actions), frame);
    m_toolbar->setObjectName(u"toolbar"_s);
    column->addWidget(m_toolbar);

    // The editor and the toolbar are given the same m_document, which is what joins the buttons to
    // the text being edited.
    m_editor = new RichTextEditor(m_document,
        u"Tell us what happened — what you were trying to do, what you expected, and what actually happened."_s,
        false,
        frame);
    m_editor->setObjectName(u"editor"_s);
    m_editor->setMinimumHeight(200);
    connect(m_editor, &RichTextEditor::coordinatorReady, this, [this](RichTextEditorCoordinator *coordinator) {
        m_editorCoordinator = coordinator;
    });
    column->addWidget(m_editor);
    return frame;
}

// Built along with the form but shown only once the submission is Sent. The reference ID is not
// known yet, so its label stays empty until refresh() fills it.
QFrame *ShareExperienceView::buildThankYouCard()
{
    QFrame *frame = card(u"thankYouCard"_s, 12, 20);
    auto *column = static_cast<QVBoxLayout *>(frame->layout());
    column->addWidget(row(10,
        frame,
        { InspectorPalette::symbolLabel(u"checkmark.seal.fill"_s, 22, InspectorPalette::green(), frame),
            plainText(u"Thank you — we received your message."_s, sized(this, 15, QFont::DemiBold), frame) },
        1));
    QLabel *note = plainText(u"Your reference ID is below. Reply to your verification email if you'd like to add "
                             u"anything; the team will see it on the same record."_s,
        sized(this, 13),
        frame);
    note->setWordWrap(true);
    tint(note, InspectorPalette::secondary(this));
    column->addWidget(note);

    m_referenceID = plainText(QString(), monospaced(this, 12), frame, u"referenceID"_s);
    m_referenceID->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // darker(104) divides the brightness by 1.04, which sets the ID off slightly from the card's
    // own Base background.
    m_referenceID->setStyleSheet(u"QLabel { background: %1; border-radius: 6px; padding: 6px 10px; }"_s.arg(
        InspectorPalette::css(palette().color(QPalette::Base).darker(104))));
    auto *copy = new QPushButton(u"Copy"_s, frame);
    copy->setObjectName(u"copyButton"_s);
    // The ID is read from m_submitPhase at the click, so the button copies the current one and not
    // the empty one from the time of building.
    connect(copy, &QPushButton::clicked, this, [this] { copyToPasteboard(m_submitPhase.referenceID); });
    auto *idRow = row(6, frame, { m_referenceID, copy });
    // The cast holds because row() always makes a QHBoxLayout. The stretch at the end keeps the ID
    // and its button together on the left.
    static_cast<QHBoxLayout *>(idRow->layout())->addStretch(1);
    column->addWidget(idRow);
    column->addSpacing(6);

    m_closeButton = new QPushButton(u"Close window"_s, frame);
    m_closeButton->setObjectName(u"closeButton"_s);
    m_closeButton->setMinimumHeight(32);
    connect(m_closeButton, &QPushButton::clicked, this, &ShareExperienceView::requestClose);
    column->addWidget(m_closeButton, 0, Qt::AlignLeft);
    return frame;
}

QWidget *ShareExperienceView::buildFooter()
{
    auto *footer = new QWidget(this);
    footer->setObjectName(u"footer"_s);
    footer->setAutoFillBackground(true);
    QPalette palette = footer->palette();
    // Automatic filling paints with the Window role, so that role is given the Base colour to
    // match the cards. The local palette hides the view's palette() here, hence the call through
    // footer.
    palette.setColor(QPalette::Window, footer->palette().color(QPalette::Base));
    footer->setPalette(palette);
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(24, 14, 24, 14);
    layout->setSpacing(10);

    const QFont caption = sized(this, 11);
    m_footerError = symbolAndText(
        u"exclamationmark.triangle.fill"_s, QString(), caption, InspectorPalette::orange(), footer, &m_footerErrorText);
    m_footerError->setObjectName(u"submitError"_s);
    m_footerErrorText->setObjectName(u"submitErrorText"_s);
    m_footerErrorText->setWordWrap(true);
    // Limits the error to the height of two lines, so a long server text cannot make the footer
    // grow over the form.
    m_footerErrorText->setMaximumHeight(2 * QFontMetrics(caption).lineSpacing());
    layout->addWidget(m_footerError, 1);
    // Matters only while the error is hidden: this spacer then takes the free width and keeps the
    // buttons on the right. When the error is visible, its stretch factor of 1 wins over the 0
    // here.
    layout->addStretch(0);

    m_cancelButton = new QPushButton(u"Cancel"_s, footer);
    m_cancelButton->setObjectName(u"cancelButton"_s);
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &ShareExperienceView::requestClose);
    m_sendButton = new QPushButton(u"Send feedback"_s, footer);
    m_sendButton->setObjectName(u"sendButton"_s);
    m_sendButton->setMinimumHeight(32);
    const QColor accent = InspectorPalette::accent(this);
    // The two literals are joined before arg() runs, so %1 to %3 count across both rules: the
    // accent, the accent faded to 0.35 and white faded to 0.8.
    m_sendButton->setStyleSheet(
        u"QPushButton { background: %1; color: white; border-radius: 6px; padding: 6px 14px; }"
        u"QPushButton:disabled { background: %2; color: %3; }"_s.arg(InspectorPalette::css(accent),
            InspectorPalette::css(InspectorPalette::faded(accent, 0.35)),
            InspectorPalette::css(InspectorPalette::faded(Qt::white, 0.8))));
    m_sendBusy = busyRow(m_sendButton, 0.7);
    // canSubmit() is asked again at the click because the button's enabled state is only as recent
    // as the last refresh().
    connect(m_sendButton, &QPushButton::clicked, this, [this] {
        if (canSubmit())
            submit();
    });
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_sendButton);
    return footer;
}

// Derives the state of the whole form from the members, so code that changes one of them calls
// this afterwards instead of touching widgets itself. It may be called any number of times, but
// only after buildLayout().
void ShareExperienceView::refresh()
{
    using Kind = OTPPhase::Kind;
    const Kind otp = m_otpPhase.kind;
    const bool verified = otp == Kind::Verified;
    const bool sent = m_submitPhase.kind == SubmitPhase::Kind::Sent;

    m_nameField->setEnabled(!verified);
    // The address can be edited only before a code is requested or after a failure. In between it
    // is locked, so it cannot change while a code for it is on its way or being checked.
    m_emailField->setEnabled(otp == Kind::Idle || otp == Kind::Failed);
    m_verifiedLabel->setVisible(verified);
    m_sendCodeButton->setVisible(!verified);
    const bool canSendCode = isEmailValid() && !isOTPBusy();
    m_sendCodeButton->setEnabled(canSendCode);
    // The text passed along matters only when the phase is not Sending. Idle and Failed offer a
    // first code, the other phases a new one.
    showBusy(m_sendCodeButton,
        m_sendCodeBusy,
        otp == Kind::Sending,
        otp == Kind::Idle || otp == Kind::Failed ? u"Send verification code"_s : u"Resend code"_s);

    // Hidden only before a code is requested and while it is being sent. After a failure the row
    // stays, and the caption inside it with it.
    m_codeRow->setVisible(otp != Kind::Idle && otp != Kind::Sending);
    m_codeField->setEnabled(otp != Kind::Verifying && !verified);
    m_verifyButton->setEnabled(isCodeComplete(m_code) && otp != Kind::Verifying && !verified);
    m_resendLink->setVisible(otp == Kind::CodeSent);
    m_resendLink->setEnabled(canSendCode);
    const QString caption = verificationCaption();
    m_caption->setText(caption);
    // An empty caption is hidden so that it leaves no blank line under the code field.
    m_caption->setVisible(!caption.isEmpty());
    tint(m_caption, verificationCaptionColor());

    // Compared with the option's raw value, which is what picker() stores, and not with the label
    // the user sees. The raw value in categoryOptions() and this literal must stay the same.
    const bool isBug = m_category == u"bug"_s;
    m_severityRow->setVisible(isBug);
    m_frequencyRow->setVisible(isBug);

    // The form and the thank-you card exclude each other. Cancel and Send are hidden below by the
    // same flag, so a sent form leaves the card's own button for closing.
    m_sections->setVisible(!sent);
    m_thankYouCard->setVisible(sent);
    m_referenceID->setText(m_submitPhase.referenceID);

    m_footerError->setVisible(m_submitError.has_value());
    m_footerErrorText->setText(m_submitError.value_or(QString()));
    m_cancelButton->setVisible(!sent);
    m_sendButton->setVisible(!sent);
    m_sendButton->setEnabled(canSubmit());
    // Comes last for this button and uses the same idle text that buildFooter() gave it, so a
    // finished or failed submission brings the text back.
    showBusy(m_sendButton, m_sendBusy, m_submitPhase.kind == SubmitPhase::Kind::Sending, u"Send feedback"_s);
}
