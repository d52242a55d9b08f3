/*
 * Lays out a search field, a clear button, a sort and filter menu and a count in one of two
 * arrangements, and ties them to AppsWindowState. Typed text goes to the state, whose
 * searchTextChanged signal writes it back to the field if the two differ, while listsChanged
 * refreshes the count and the clear button. An event filter on the field reports its focus to the
 * state and, in the compact arrangement, catches Tab.
 */
#include "AppsWindow/Views/AppsSearchBar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "AppsWindow/AppsWindowState.h"
#include "AppsWindow/Views/AppsSortFilterMenu.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

// Both arrangements use the same widgets and connections; they differ in fonts, sizes and layout.
// The state is held by reference and must outlive the bar.
AppsSearchBar::AppsSearchBar(AppsWindowState &state, Arrangement arrangement, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_arrangement(arrangement)
    , m_menu(new AppsSortFilterMenu(state, this))
    , m_field(new QLineEdit(this))
    , m_clear(new QToolButton(this))
    , m_count(new QLabel(this))
{
    const bool embedded = arrangement == Arrangement::Embedded;
    setObjectName(embedded ? u"embeddedSearchBar"_s : u"compactSearchBar"_s);
    const QColor secondary = InspectorPalette::secondary(this);
    const QFont caption = InspectorPalette::font(this, -1.5);
    const int glyph = embedded ? 13 : 11;
    QFont fieldFont = embedded ? font() : caption;
    if (embedded)
        fieldFont.setPixelSize(13);

    m_field->setObjectName(u"searchField"_s);
    m_field->setPlaceholderText(u"Search apps"_s);
    m_field->setFrame(false);
    m_field->setFont(fieldFont);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    // Focus and key events go to the field, not to the bar, so the bar sees them only as a filter.
    m_field->installEventFilter(this);
    m_clear->setObjectName(u"clearSearch"_s);
    m_clear->setAutoRaise(true);
    // Clicking the button leaves the cursor in the field, ready for a new search.
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setIcon(SymbolImage::icon(u"xmark.circle.fill"_s, secondary));
    m_clear->setIconSize(QSize(glyph, glyph));
    m_clear->setStyleSheet(u"QToolButton { border: none; padding: 0; }"_s);
    m_count->setObjectName(u"gridCount"_s);
    m_count->setFont(caption);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setWordWrap(false);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        row->setSpacing(0);
        row->addWidget(m_menu);
        auto *hairline = new QFrame(this);
        hairline->setFixedSize(1, 22);
        hairline->setStyleSheet(u"background: %1;"_s.arg(
            InspectorPalette::css(InspectorPalette::faded(palette().color(QPalette::WindowText), 0.12))));
        row->addSpacing(8);
        row->addWidget(hairline);
        row->addSpacing(8);
        row->addWidget(InspectorPalette::symbolLabel(u"magnifyingglass"_s, glyph, secondary, this));
        row->addSpacing(6);
        row->addWidget(m_field, 1);
        row->addWidget(m_clear);
        row->addSpacing(8);
        row->addWidget(m_count);
    } else {
        row->setSpacing(12);
        auto *capsule = new QFrame(this);
        capsule->setObjectName(u"searchCapsule"_s);
        // The rule names the capsule by its object name; a rule without a selector would also
        // paint the widgets inside it.
        capsule->setStyleSheet(u"#searchCapsule { background: %1; border-radius: 6px; }"_s.arg(
            InspectorPalette::css(InspectorPalette::faded(secondary, 0.10))));
        auto *inner = new QHBoxLayout(capsule);
        inner->setContentsMargins(8, 3, 8, 3);
        inner->setSpacing(6);
        inner->addWidget(InspectorPalette::symbolLabel(u"magnifyingglass"_s, glyph, secondary, capsule));
        // The field and the clear button were created as children of the bar and move into the
        // capsule, whose layout places them on its background.
        m_field->setParent(capsule);
        m_field->setFixedWidth(200);
        inner->addWidget(m_field);
        m_clear->setParent(capsule);
        inner->addWidget(m_clear);
        capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(capsule);
        row->addWidget(m_menu);
        row->addStretch(1);
        row->addSpacing(8);
        row->addWidget(m_count);
    }

    // textEdited fires for the user's typing but not for setText(), so text written back from the
    // state below does not return to it as a new search.
    connect(m_field, &QLineEdit::textEdited, &state, &AppsWindowState::setSearchText);
    connect(m_field, &QLineEdit::returnPressed, &state, &AppsWindowState::openFirstSearchMatch);
    // Clears the state rather than the field; the field empties when searchTextChanged comes back.
    connect(m_clear, &QToolButton::clicked, &state, [&state] { state.setSearchText(QString()); });
    connect(&state, &AppsWindowState::searchTextChanged, this, [this] {
        // After typing, the two are already equal. Setting the text again would send the cursor to
        // the end, which would disturb an edit in the middle of a word.
        if (m_field->text() != m_state.searchText())
            m_field->setText(m_state.searchText());
    });
    connect(&state, &AppsWindowState::listsChanged, this, &AppsSearchBar::refresh);
    refresh();
}

void AppsSearchBar::refresh()
{
    const int count = int(m_state.gridApps().size());
    m_count->setText(m_arrangement == Arrangement::Embedded ? QString::number(count) : AppsGridRules::compactCount(count));
    // Follows the text in the state, not the field. It is brought up to date by listsChanged, as
    // searchTextChanged does not lead here.
    m_clear->setVisible(!m_state.searchText().isEmpty());
}

bool AppsSearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        // Noted but not consumed: the event goes on to the field, which still takes the focus.
        if (event->type() == QEvent::FocusIn)
            m_state.setFocusedTarget(AppsFocusTarget::Search);
        // Tab hands the focus to the grid; the embedded field keeps the key's usual meaning.
        if (event->type() == QEvent::KeyPress && m_arrangement == Arrangement::Compact) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Tab with a modifier is left alone. The state's answer decides what happens to the
            // key: true stops it here, false lets the field have it.
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier)
                return m_state.handleTabKey();
        }
    }
    return QWidget::eventFilter(watched, event);
}
