// The add-account sheet's screens, one per sign-in step, and the parts of its form screen.
#include "Remotes/Views/AddRemoteSheet.h"

#include <algorithm>

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Cloud/RemoteManager.h"
#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Symbols.h"
#include "Platform/Views/SymbolImage.h"
#include "Remotes/Views/AccountSheetParts.h"
#include "Remotes/Views/FTPAddForm.h"
#include "Remotes/Views/S3AddForm.h"
#include "Remotes/Views/SFTPAddForm.h"

using namespace Qt::StringLiterals;
namespace Parts = AccountSheetParts;

namespace
{

constexpr int kNicknameLabelWidth = 80;
// Shared by both client rows, so their fields start at the same x position.
constexpr int kClientLabelWidth = 100;
constexpr int kTypeSymbolSide = 16;
constexpr int kLogMaxHeight = 120;
constexpr int kFailureMaxHeight = 180;

// Installs the column as the screen's layout, so `screen` must not have one yet. Top alignment
// keeps short content from spreading over the height.
QVBoxLayout *screenColumn(QWidget *screen, int spacing)
{
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    return column;
}

QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *pushButton = new QPushButton(text, parent);
    pushButton->setObjectName(name);
    // Inside a dialog, push buttons are otherwise auto-default, and Enter would press whichever
    // has the focus. With this off, Enter goes to the button marked with setDefault().
    pushButton->setAutoDefault(false);
    return pushButton;
}

// A row of a flexible space and the buttons.
QHBoxLayout *buttonRow(const QList<QPushButton *> &buttons)
{
    // Returned without an owner: the caller installs it on a widget or adds it to another layout.
    // The buttons should already have their parent.
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    for (QPushButton *each : buttons)
        row->addWidget(each);
    return row;
}

// Creates one of the credential forms and ties it to the sheet. `Form` needs a constructor taking
// these four arguments and an accountNameChanged member to connect to. The form reads the nickname
// through the callback when it needs it, and the signal tells it that the value changed. The raw
// `sheet` pointer holds because the form is placed inside the sheet and goes with it.
template<typename Form>
QWidget *makeForm(AddRemoteSheet *sheet, QWidget *parent)
{
    auto *form = new Form([sheet] { return sheet->nickname(); },
        std::nullopt,
        [sheet](bool saved) { sheet->formCompleted(saved); },
        parent);
    QObject::connect(sheet, &AddRemoteSheet::nicknameChanged, form, &Form::accountNameChanged);
    return form;
}

} // namespace

// Replaces the area below the header with a new screen for m_step. Widgets of the old screen are
// not reused: what has to survive, such as the nickname, client values and output, lives in
// members and is read back while building.
void AddRemoteSheet::rebuildScreen()
{
    // The click that led here may come from a button on this very screen, so the screen is retired
    // rather than deleted on the spot.
    if (m_screen)
        DrivesStyle::retire(m_screen);
    // What belonged to the screen that goes is not reached again, even before it is deleted.
    m_typeList = nullptr;
    m_typesLoading = nullptr;
    m_nicknameField = nullptr;
    m_nicknameNote = nullptr;
    m_browserNote = nullptr;
    m_advanced = nullptr;
    m_actionRow = nullptr;
    m_signInButton = nullptr;
    m_form = nullptr;
    // A raw pointer, unlike the guarded ones around it: it would not become null by itself when
    // the old screen is deleted.
    m_formSlot = nullptr;
    m_logBox = nullptr;
    m_logText = nullptr;
    // Three steps share the progress screen and differ in their texts alone.
    switch (m_step.kind) {
    case Step::Kind::Idle:
        m_screen = formScreen();
        break;
    case Step::Kind::Starting:
    case Step::Kind::OpeningBrowser:
    case Step::Kind::Saving:
        m_screen = progressScreen();
        break;
    case Step::Kind::WaitingForSignIn:
        m_screen = browserScreen();
        break;
    case Step::Kind::Succeeded:
        m_screen = addedScreen();
        break;
    case Step::Kind::Failed:
        m_screen = failureScreen();
        break;
    case Step::Kind::Cancelled:
        m_screen = cancelledScreen();
        break;
    }
    // Stretch 1 gives the screen the height left over by the header and the separator.
    m_column->addWidget(m_screen, 1);
    // A child added to a window that is already visible stays hidden until it is shown.
    m_screen->show();
}

// --- The form screen ---

QWidget *AddRemoteSheet::formScreen()
{
    // The form screen scrolls as a whole, since the type list and the credential forms can be
    // taller than the sheet.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"formScreen"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *screen = new QWidget(scroll);
    QVBoxLayout *column = screenColumn(screen, 14);
    const QColor secondary = InspectorPalette::secondary(this);

    column->addWidget(Parts::text(u"typePrompt"_s, u"Choose the type of account to add:"_s, Parts::callout(this),
        palette().color(QPalette::WindowText), screen));
    // Starts as an empty holder; rebuildTypeList() below fills it and later updates it in place.
    m_typeList = new QWidget(screen);
    m_typeList->setObjectName(u"typeList"_s);
    auto *rows = new QVBoxLayout(m_typeList);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    column->addWidget(m_typeList);

    auto *nicknameRow = new QHBoxLayout;
    auto *label = Parts::text(u"nicknameLabel"_s, u"Nickname"_s, Parts::callout(this),
        palette().color(QPalette::WindowText), screen, false);
    label->setFixedWidth(kNicknameLabelWidth);
    nicknameRow->addWidget(label);
    // The stored nickname goes in through the constructor, before textChanged is connected, so
    // building the screen does not report a change.
    m_nicknameField = new QLineEdit(m_nickname, screen);
    m_nicknameField->setObjectName(u"accountNameField"_s);
    m_nicknameField->setPlaceholderText(u"e.g. work-drive, personal-photos"_s);
    connect(m_nicknameField, &QLineEdit::textChanged, this, &AddRemoteSheet::setNickname);
    nicknameRow->addWidget(m_nicknameField, 1);
    column->addLayout(nicknameRow);
    // Created empty; showNicknameProblem() sets its text and decides whether it is seen.
    m_nicknameNote = Parts::text(u"nicknameNote"_s, {}, Parts::caption(this), InspectorPalette::red(), screen);
    column->addWidget(m_nicknameNote);

    column->addWidget(Parts::markdown(u"nicknameHelp"_s,
        u"The nickname is used inside the app and in transfer paths. Use a different nickname per account you want "
        u"to add — e.g. `personal-drive`, `work-drive`, `client-drive`. All accounts stay signed in independently."_s,
        Parts::caption(this), secondary, screen));

    // Without a known default browser there is no note and m_browserNote stays null, which
    // showTypeParts() allows for.
    if (!m_browserName.isEmpty()) {
        QFrame *note = DrivesStyle::card(u"browserNote"_s, DrivesStyle::controlBackground(this), 6, screen);
        auto *noteRow = new QHBoxLayout(note);
        noteRow->setContentsMargins(8, 8, 8, 8);
        noteRow->addWidget(InspectorPalette::symbolLabel(u"info.circle"_s, 12, secondary, note), 0, Qt::AlignTop);
        noteRow->addWidget(Parts::text(u"browserNoteText"_s,
                               u"Will open in your default browser: "_s + m_browserName
                                   + u".  Google's account chooser will appear so you can pick which account to add."_s,
                               Parts::caption(this), secondary, note),
            1);
        m_browserNote = note;
        column->addWidget(note);
    }

    auto *formHolder = new QWidget(screen);
    formHolder->setObjectName(u"formSlot"_s);
    // The slot for S3, FTP and SFTP forms stays empty while a browser type is chosen.
    // showTypeParts() also takes this pointer as the sign that the form screen exists.
    m_formSlot = new QVBoxLayout(formHolder);
    m_formSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(formHolder);

    m_advanced = advancedSection(screen);
    column->addWidget(m_advanced);

    auto *actions = new QWidget(screen);
    actions->setObjectName(u"actionRow"_s);
    auto *cancel = button(u"sheetCancelButton"_s, u"Cancel"_s, actions);
    connect(cancel, &QPushButton::clicked, this, &AddRemoteSheet::close);
    m_signInButton = button(u"signInButton"_s, u"Open browser to sign in"_s, actions);
    m_signInButton->setIcon(SymbolImage::icon(u"safari"_s, palette().color(QPalette::ButtonText)));
    // Enter in the nickname field presses this button when the sheet is in a dialog; while
    // showNicknameProblem() keeps it disabled, nothing happens.
    m_signInButton->setDefault(true);
    connect(m_signInButton, &QPushButton::clicked, this, &AddRemoteSheet::startSignIn);
    QHBoxLayout *actionLayout = buttonRow({ cancel, m_signInButton });
    actionLayout->setContentsMargins(0, 8, 0, 0);
    actions->setLayout(actionLayout);
    m_actionRow = actions;
    column->addWidget(actions);
    column->addStretch();

    scroll->setWidget(screen);
    // The script's types come first: rows shown before them would move down under the pointer.
    m_awaitingTypes = m_manager.loading() && m_manager.availableTypes().isEmpty();
    // These three calls read the members assigned above, so they come after the whole screen is
    // built. They bring the rows, the type's parts and the nickname note in line with the current
    // state.
    rebuildTypeList();
    showTypeParts();
    showNicknameProblem();
    return scroll;
}

// Builds the toggle and the block it folds. Whether the block is visible is not settled here but
// in showTypeParts(), which formScreen() calls afterwards.
QWidget *AddRemoteSheet::advancedSection(QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(u"advancedSection"_s);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *toggle = new QToolButton(section);
    toggle->setObjectName(u"advancedToggle"_s);
    toggle->setText(u"Advanced — custom OAuth credentials"_s);
    toggle->setIcon(SymbolImage::icon(u"key"_s, palette().color(QPalette::WindowText)));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    // Restored before the signal is connected, so rebuilding the screen does not call
    // setShowAdvanced().
    toggle->setChecked(m_showAdvanced);
    toggle->setFont(Parts::caption(this));
    connect(toggle, &QToolButton::toggled, this, &AddRemoteSheet::setShowAdvanced);
    column->addWidget(toggle, 0, Qt::AlignLeading);

    auto *content = new QWidget(section);
    content->setObjectName(u"advancedContent"_s);
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 6, 0, 0);
    inner->setSpacing(10);
    inner->addWidget(Parts::text(u"advancedHelp"_s,
        u"If you see Google's \"This app is blocked\" page after signing in, your account requires custom OAuth "
        u"credentials. Paste them below."_s,
        Parts::caption(this), InspectorPalette::secondary(this), content));
    // Adds one labelled field and connects it to the given setter. The value is put in by the
    // constructor, ahead of the connection, so the setter runs for later edits only. The label's
    // object name derives from the field's, as in "clientIDFieldLabel".
    const auto clientRow = [&](const QString &title, const QString &name, const QString &placeholder,
                               const QString &value, bool secret, void (AddRemoteSheet::*set)(const QString &)) {
        auto *row = new QHBoxLayout;
        auto *label = Parts::text(name + u"Label"_s, title, Parts::caption(this),
            palette().color(QPalette::WindowText), content, false);
        label->setFixedWidth(kClientLabelWidth);
        row->addWidget(label, 0, Qt::AlignBaseline);
        auto *field = new QLineEdit(value, content);
        field->setObjectName(name);
        field->setPlaceholderText(placeholder);
        field->setFont(Parts::mono(11));
        if (secret)
            field->setEchoMode(QLineEdit::Password);
        connect(field, &QLineEdit::textChanged, this, set);
        row->addWidget(field, 1, Qt::AlignBaseline);
        inner->addLayout(row);
    };
    clientRow(u"Client ID"_s, u"clientIDField"_s, u"123456789012-abc…apps.googleusercontent.com"_s, m_clientID, false,
        &AddRemoteSheet::setClientID);
    clientRow(u"Client Secret"_s, u"clientSecretField"_s, u"GOCSPX-…"_s, m_clientSecret, true,
        &AddRemoteSheet::setClientSecret);
    auto *links = new QHBoxLayout;
    links->setSpacing(8);
    auto *guide = button(u"guideButton"_s, u"Show me how (in-app guide)"_s, content);
    guide->setIcon(SymbolImage::icon(u"questionmark.circle.fill"_s, InspectorPalette::accent(this)));
    guide->setFont(Parts::caption(this));
    connect(guide, &QPushButton::clicked, this, [this] { setShowGuide(true); });
    links->addWidget(guide);
    auto *docs = button(u"docsButton"_s, u"Open rclone docs"_s, content);
    docs->setFlat(true);
    docs->setIcon(SymbolImage::icon(u"arrow.up.right.square"_s, InspectorPalette::accent(this)));
    docs->setFont(Parts::caption(this));
    connect(docs, &QPushButton::clicked, this, &AddRemoteSheet::openRcloneDocs);
    links->addWidget(docs);
    links->addStretch();
    inner->addLayout(links);
    column->addWidget(content);
    return section;
}

// Brings the rows in line with the offered types. It empties the layout, matches existing rows by
// type id, updates or creates one per type, retires the leftovers, and then lays out either the
// rows or the loading box. It runs when the screen is built and again when the manager's types or
// remotes change.
void AddRemoteSheet::rebuildTypeList()
{
    // The manager's signals also arrive while another step's screen is up, where there is no list.
    if (!m_typeList)
        return;
    // The wait ends when loading stops or the first types arrive, whichever is first. Nothing here
    // sets it again, so a later reload leaves the rows in sight.
    if (m_awaitingTypes && (!m_manager.loading() || !m_manager.availableTypes().isEmpty()))
        m_awaitingTypes = false;
    // Rows are kept by type and updated in place: a row rebuilt under the pointer would swallow
    // a click pressed on the one before it.
    auto *rows = static_cast<QVBoxLayout *>(m_typeList->layout());
    // takeAt() hands back the layout item; deleting it leaves the row widget alive as a child of
    // the list, ready to be found below.
    while (QLayoutItem *item = rows->takeAt(0))
        delete item;
    QHash<QString, QPushButton *> kept;
    for (QPushButton *row : m_typeList->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
        if (row->property("typeId").isValid())
            kept.insert(row->property("typeId").toString(), row);
    }
    QList<QPushButton *> shown;
    // While waiting, just the form rows are made, so that showTypesLoading() can measure them.
    for (const RemoteType &type : m_awaitingTypes ? builtInFormTypes() : offeredTypes()) {
        // take() removes the match, so what is left in `kept` after the loop are rows whose type
        // is no longer offered. With rows drive and box and an offer of drive alone, box remains
        // and is retired.
        QPushButton *row = kept.take(type.id);
        // showUsage() refreshes the badge but not the name or symbol, so a row whose name or
        // symbol changed is built anew.
        if (row
            && (row->property("typeName").toString() != type.name
                || row->property("typeIcon").toString() != type.icon)) {
            DrivesStyle::retire(row);
            row = nullptr;
        }
        if (row)
            showUsage(row, type);
        else
            row = typeRow(type, m_typeList);
        shown.append(row);
    }
    for (QPushButton *gone : std::as_const(kept))
        DrivesStyle::retire(gone);
    // Styled first: the style sheet is part of a row's size.
    showSelection();
    if (m_awaitingTypes) {
        showTypesLoading(shown);
    } else {
        if (m_typesLoading)
            DrivesStyle::retire(m_typesLoading);
        // Shown here and now, not when the layout would get to it, so the list is whole at once.
        for (QPushButton *row : std::as_const(shown)) {
            // The layout was emptied above, so adding the rows in this sequence also gives them
            // the order of the offered types.
            rows->addWidget(row);
            row->show();
        }
    }
}

// Hides the form rows and puts in a box exactly as high as they will be. Three rows of 34 px with
// a spacing of 6 give 3 × 34 + 2 × 6 = 114 px.
void AddRemoteSheet::showTypesLoading(const QList<QPushButton *> &formRows)
{
    auto *rows = static_cast<QVBoxLayout *>(m_typeList->layout());
    // With no rows the count of gaps would be -1; max() keeps the height from going negative.
    int height = rows->spacing() * int(std::max<qsizetype>(formRows.size() - 1, 0));
    for (QPushButton *row : formRows) {
        row->hide();
        // The larger value counts, because typeRow() sets the minimum height from the row's inner
        // layout, which the button's own size hint does not include.
        height += std::max(row->sizeHint().height(), row->minimumHeight());
    }
    // Later calls during the same wait reuse the box and just update its height.
    if (!m_typesLoading) {
        QFrame *box = DrivesStyle::card(u"typesLoading"_s, DrivesStyle::controlBackground(this), 6, m_typeList);
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(10);
        line->addStretch();
        line->addWidget(DrivesStyle::busy(box));
        line->addWidget(Parts::text(u"typesLoadingText"_s, u"Loading account types…"_s, Parts::callout(this),
            InspectorPalette::secondary(this), box, false));
        line->addStretch();
        m_typesLoading = box;
    }
    m_typesLoading->setFixedHeight(height);
    rows->addWidget(m_typesLoading);
    m_typesLoading->show();
}

void AddRemoteSheet::showSelection()
{
    if (!m_typeList)
        return;
    for (QPushButton *row : m_typeList->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
        // Buttons without a type id are not account rows and keep their look.
        if (!row->property("typeId").isValid())
            continue;
        const bool selected = row->property("typeId").toString() == m_selectedType;
        row->setProperty("selected", selected);
        // The colours go into the style sheet as fixed values, so a row shows a new selection or
        // palette only after this function runs again.
        const QColor fill = selected ? InspectorPalette::faded(InspectorPalette::accent(this), 0.1)
                                     : DrivesStyle::controlBackground(this);
        row->setStyleSheet(u"QPushButton { background: %1; border: none; border-radius: 6px; text-align: left; }"_s.arg(
            InspectorPalette::css(fill)));
        // Drawn for the screen's pixel ratio, so the symbol stays sharp on high-density displays.
        if (auto *radio = row->findChild<QLabel *>(u"typeRadio"_s))
            radio->setPixmap(SymbolImage::pixmap(selected ? u"largecircle.fill.circle"_s : u"circle"_s,
                QSize(kTypeSymbolSide, kTypeSymbolSide),
                selected ? InspectorPalette::accent(this) : InspectorPalette::secondary(this),
                devicePixelRatioF()));
    }
}

// Builds a row as a button with a layout inside: radio symbol, type symbol, name, space and usage
// badge. The id, name and symbol are kept as properties, which rebuildTypeList() compares to
// decide whether the row can stay.
QPushButton *AddRemoteSheet::typeRow(const RemoteType &type, QWidget *parent)
{
    auto *row = new QPushButton(parent);
    row->setObjectName(u"typeRow."_s + type.id);
    row->setProperty("typeId", type.id);
    row->setProperty("typeName", type.name);
    row->setProperty("typeIcon", type.icon);
    row->setAutoDefault(false);
    row->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    const QColor accent = InspectorPalette::accent(this);
    const auto symbol = [&](const QString &name, const QColor &tint) {
        // A symbol this build does not draw shows as blank space of the same size.
        QLabel *label = Symbols::has(name) ? InspectorPalette::symbolLabel(name, kTypeSymbolSide, tint, row)
                                           : new QLabel(row);
        label->setFixedSize(kTypeSymbolSide, kTypeSymbolSide);
        // Mouse events pass through to the button, so a press on the symbol counts as a press on
        // the row.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
    // Drawn by showSelection().
    QLabel *radio = symbol(u"circle"_s, InspectorPalette::secondary(this));
    // showSelection() finds the symbol by this name and swaps its picture.
    radio->setObjectName(u"typeRadio"_s);
    layout->addWidget(radio);
    QLabel *icon = symbol(type.icon, accent);
    icon->setObjectName(u"typeIcon"_s);
    layout->addWidget(icon);
    QLabel *name = Parts::text(u"typeName"_s, type.name, InspectorPalette::font(this, 0),
        palette().color(QPalette::WindowText), row, false);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(name);
    layout->addStretch();
    auto *badge = new QLabel(row);
    badge->setObjectName(u"usageBadge"_s);
    badge->setFont(Parts::mono(10, QFont::Medium));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(badge);
    // Called before the height is measured, since the badge's text and padding are part of it.
    showUsage(row, type);
    // A push button sizes itself by its own text and icon, which are empty here; without this
    // minimum the contents would be cut off.
    row->setMinimumHeight(layout->sizeHint().height());
    // Copied, because `type` is a reference that need not outlive this call, while the click comes
    // later.
    const QString id = type.id;
    connect(row, &QPushButton::clicked, this, [this, id] { selectType(id); });
    return row;
}

// Works on new and kept rows alike, so it has to undo as well as set. At 2 of 3 the badge reads "2
// / 3" in the secondary colour and the row can be chosen; at 3 of 3 the badge is red and the row
// is disabled, dimmed and explained by a tooltip. Once an account is removed, the next call
// reverses all of that.
void AddRemoteSheet::showUsage(QPushButton *row, const RemoteType &type)
{
    const auto [count, limit] = accountUsage(type.id);
    const bool full = count >= limit;
    if (auto *badge = row->findChild<QLabel *>(u"usageBadge"_s)) {
        const QColor colour = full ? InspectorPalette::red() : InspectorPalette::secondary(this);
        badge->setText(u"%1 / %2"_s.arg(count).arg(limit));
        badge->setProperty("atLimit", full);
        badge->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 6px; }"_s.arg(
            InspectorPalette::css(colour), InspectorPalette::css(InspectorPalette::faded(colour, 0.1))));
    }
    row->setEnabled(!full);
    row->setToolTip(full ? u"Account limit reached for "_s + type.name + u". Remove one to add another."_s : QString());
    // An effect already in place is kept instead of being replaced on each refresh. Passing null
    // removes it, and the widget deletes the old one.
    if (full && !row->graphicsEffect()) {
        auto *dim = new QGraphicsOpacityEffect(row);
        dim->setOpacity(kAtLimitOpacity);
        row->setGraphicsEffect(dim);
    } else if (!full) {
        row->setGraphicsEffect(nullptr);
    }
}

// Shows either the credential form of the chosen type or the parts for a browser sign-in, which
// are the browser note, the advanced section and the action row. It can be called at any time and
// changes just what no longer fits the selection.
void AddRemoteSheet::showTypeParts()
{
    if (!m_formSlot)
        return;
    const bool form = isFormType();
    if (m_browserNote)
        m_browserNote->setVisible(!form);
    if (m_advanced) {
        m_advanced->setVisible(!form);
        // Set even while the section is hidden, so the fold is right when a browser type is chosen
        // next.
        if (auto *content = m_advanced->findChild<QWidget *>(u"advancedContent"_s))
            content->setVisible(m_showAdvanced);
    }
    if (m_actionRow)
        m_actionRow->setVisible(!form);
    // An empty id stands for no form. From s3 to s3 the ids match and the typed values stay; from
    // s3 to drive "s3" differs from the empty id, so the form goes; from drive to another browser
    // type both are empty and nothing is rebuilt.
    const QString shown = m_form ? m_form->property("typeId").toString() : QString();
    if (shown == (form ? m_selectedType : QString()))
        return;
    if (m_form)
        DrivesStyle::retire(m_form);
    QWidget *holder = m_formSlot->parentWidget();
    // Each type in builtInFormTypes() needs a branch here. For one without it the browser parts
    // would be hidden with no form in their place.
    if (m_selectedType == u"s3"_s)
        m_form = makeForm<S3AddForm>(this, holder);
    else if (m_selectedType == u"ftp"_s)
        m_form = makeForm<FTPAddForm>(this, holder);
    else if (m_selectedType == u"sftp"_s)
        m_form = makeForm<SFTPAddForm>(this, holder);
    else
        m_form = nullptr;
    if (m_form) {
        // Records which type the form is for; the comparison above reads it on the next call.
        m_form->setProperty("typeId", m_selectedType);
        m_formSlot->addWidget(m_form);
        m_form->show();
    }
}

void AddRemoteSheet::showNicknameProblem()
{
    const std::optional<QString> problem = nicknameProblem();
    if (m_nicknameNote) {
        m_nicknameNote->setText(problem.value_or(QString()));
        // Without a problem the note is hidden, so it takes no room under the field.
        m_nicknameNote->setVisible(problem.has_value());
    }
    // An empty nickname disables the button without a message, since nicknameProblem() reports
    // nothing for it.
    if (m_signInButton)
        m_signInButton->setEnabled(!m_nickname.trimmed().isEmpty() && !problem);
}

// --- The step screens ---

void AddRemoteSheet::addLogBox(QBoxLayout *column, QWidget *parent)
{
    // Each step change builds a new screen, so the box starts with the output collected so far
    // rather than empty.
    QScrollArea *box = Parts::textBox(u"logBox"_s, m_output, 10, kLogMaxHeight, 8, parent);
    m_logBox = box;
    // Found by the name textBox() derives from the box's own; showOutput() writes to this label.
    m_logText = box->findChild<QLabel *>(u"logBoxText"_s);
    // An empty box would show as a blank strip, so it stays hidden until the first output.
    box->setVisible(!m_output.isEmpty());
    column->addWidget(box);
}

void AddRemoteSheet::showOutput()
{
    // Output can arrive while a screen without a log is up. It is already stored in m_output and
    // appears when the next log box is built.
    if (!m_logBox || !m_logText)
        return;
    m_logText->setText(m_output);
    m_logBox->setVisible(!m_output.isEmpty());
}

// The foot of the screens shown while rclone signs in: its output, and Cancel.
void AddRemoteSheet::addLogAndCancel(QBoxLayout *column, QWidget *screen)
{
    addLogBox(column, screen);
    column->addStretch();
    auto *cancel = button(u"sheetCancelButton"_s, u"Cancel"_s, screen);
    // Goes to cancelSignIn() and not to close(), because close() leaves a run in the Saving step
    // going.
    connect(cancel, &QPushButton::clicked, this, &AddRemoteSheet::cancelSignIn);
    column->addLayout(buttonRow({ cancel }));
}

QWidget *AddRemoteSheet::progressScreen()
{
    auto *screen = new QWidget(this);
    screen->setObjectName(u"progressScreen"_s);
    QVBoxLayout *column = screenColumn(screen, 12);
    // setStep() stores the new step before rebuilding, so these texts match the step being
    // entered.
    const auto [title, subtitle] = progressTexts(m_step.kind);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(DrivesStyle::busy(screen));
    top->addWidget(Parts::text(u"screenTitle"_s, title, Parts::headline(this), palette().color(QPalette::WindowText),
        screen, false));
    top->addStretch();
    column->addLayout(top);
    column->addWidget(
        Parts::text(u"screenSubtitle"_s, subtitle, Parts::callout(this), InspectorPalette::secondary(this), screen));
    addLogAndCancel(column, screen);
    return screen;
}

// Shown while the user signs in outside the application. The screen does no waiting of its own:
// the next step reported by the run replaces it.
QWidget *AddRemoteSheet::browserScreen()
{
    auto *screen = new QWidget(this);
    screen->setObjectName(u"browserScreen"_s);
    QVBoxLayout *column = screenColumn(screen, 14);
    column->addLayout(Parts::titleRow(u"safari"_s, u"Sign in in your browser"_s, InspectorPalette::accent(this), screen));
    column->addWidget(Parts::text(u"browserInstructions"_s, browserInstructions(), Parts::callout(this),
        InspectorPalette::secondary(this), screen));
    // The place of a button that reopens the address; no step shown here carries one.
    auto *reopen = new QHBoxLayout;
    reopen->setSpacing(8);
    reopen->addStretch();
    column->addLayout(reopen);
    addLogAndCancel(column, screen);
    return screen;
}

QWidget *AddRemoteSheet::addedScreen()
{
    auto *screen = new QWidget(this);
    screen->setObjectName(u"addedScreen"_s);
    QVBoxLayout *column = screenColumn(screen, 12);
    column->addLayout(
        Parts::titleRow(u"checkmark.circle.fill"_s, u"Account added"_s, InspectorPalette::green(), screen));
    // Uses the name carried by the step, not the nickname field, whose text may have spaces around
    // it.
    column->addWidget(Parts::text(u"addedText"_s, addedText(m_step.remoteName), Parts::callout(this),
        InspectorPalette::secondary(this), screen));
    column->addStretch();
    auto *another = button(u"addAnotherButton"_s, u"Add Another"_s, screen);
    connect(another, &QPushButton::clicked, this, &AddRemoteSheet::addAnother);
    auto *done = button(u"doneButton"_s, u"Done"_s, screen);
    done->setDefault(true);
    // The step is Succeeded here, so close() finds no run to cancel and just calls the owner back.
    connect(done, &QPushButton::clicked, this, &AddRemoteSheet::close);
    column->addLayout(buttonRow({ another, done }));
    return screen;
}

// Common frame of the failure and cancelled screens. The callers create `body` under the sheet, as
// this screen does not exist yet at that point; it is then moved here and is deleted with the
// screen.
QWidget *AddRemoteSheet::endScreen(const QString &name, const QString &symbol, const QString &title,
    const QColor &colour, QWidget *body, bool closeIsDefault)
{
    auto *screen = new QWidget(this);
    screen->setObjectName(name);
    QVBoxLayout *column = screenColumn(screen, 12);
    column->addLayout(Parts::titleRow(symbol, title, colour, screen));
    body->setParent(screen);
    column->addWidget(body);
    column->addStretch();
    auto *again = button(u"tryAgainButton"_s, u"Try Again"_s, screen);
    // retry() leads back to the form with the entries kept, so a refused nickname can be corrected
    // instead of typed again.
    connect(again, &QPushButton::clicked, this, &AddRemoteSheet::retry);
    auto *closeButton = button(u"sheetCloseButton"_s, u"Close"_s, screen);
    // When false, neither button is the default one, and Enter does not dismiss the message by
    // accident.
    closeButton->setDefault(closeIsDefault);
    connect(closeButton, &QPushButton::clicked, this, &AddRemoteSheet::close);
    column->addLayout(buttonRow({ again, closeButton }));
    return screen;
}

// The message comes either from the run or from the sheet's own nickname check. It sits in a
// selectable box that scrolls beyond 180 px, so a long text can be read and copied.
QWidget *AddRemoteSheet::failureScreen()
{
    return endScreen(u"failureScreen"_s, u"xmark.octagon.fill"_s, u"Could not add account"_s, InspectorPalette::red(),
        Parts::textBox(u"failureBox"_s, m_step.message, 11, kFailureMaxHeight, 10, this), false);
}

// close() and cancelSignIn() set this step right before calling the owner back, so on those paths
// the screen stays in sight only if the owner keeps the sheet open.
QWidget *AddRemoteSheet::cancelledScreen()
{
    const QColor secondary = InspectorPalette::secondary(this);
    return endScreen(u"cancelledScreen"_s, u"slash.circle"_s, u"Authentication canceled"_s, secondary,
        Parts::text(u"cancelledText"_s, u"The sign-in was canceled. No account was added."_s, Parts::callout(this),
            secondary, this),
        true);
}
