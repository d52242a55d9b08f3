/*
 * Builds the Rules tab from four boxes and a footer and keeps them in step with three sources: the
 * rules array, the generated rules store and the preferences model. User edits go to one of those
 * sources, and their change signals lead back to the rebuild and render methods here. The boxes
 * must exist before the first rebuild, since the rebuild methods use the widgets they create.
 * Loading the rules waits until the pane is first shown. Lowering the hard floor below 7 days from
 * 7 or more takes a detour through a confirmation box before the model is written.
 */
#include "Preferences/Views/RulesPane.h"

#include <QCheckBox>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/CloudUsageProbe.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "CleanupRules/RulesArray.h"
#include "Cloud/CloudRoots.h"
#include "Platform/AppBus.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"
#include "Preferences/PreferencesModel.h"
#include "Preferences/Views/AutoRuleEditRow.h"
#include "Preferences/Views/CloudOptimisationSection.h"
#include "Preferences/Views/NumberField.h"
#include "Preferences/Views/PaneStyle.h"
#include "Preferences/Views/RuleRowView.h"
#include "Preferences/Views/SaveStatusFooter.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

// The default is also the confirmation threshold: writeHardFloor asks before the value drops from
// 7 or more to below 7. The notes in renderOverrides and the wording of the alert repeat this
// number, so they have to change with it.
constexpr qint64 kDefaultHardFloor = 7;
constexpr qint64 kLongestHardFloor = 365;

// A group box whose heading row is built by the caller.
QGroupBox *rulesGroupBox(const QString &name, QHBoxLayout *heading, QWidget *parent, QVBoxLayout **column)
{
    // Heading widgets may be created under another parent; adding their layout to the box's layout
    // moves them into the box. The column is handed back through the pointer so the caller can
    // append its content below the heading.
    auto *box = new QGroupBox(parent);
    box->setObjectName(name);
    auto *outer = new QVBoxLayout(box);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(6);
    outer->addLayout(heading);
    *column = outer;
    return box;
}

QLabel *orangeRulesLabel(const QString &text, QWidget *parent)
{
    QLabel *label = SetupStyle::label(text, TextStyle::Caption2, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SetupStyle::orange());
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// A label, a floor field and its caption on one line.
QWidget *rulesFloorLine(const QString &label, NumberField *field, const QString &caption, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(SetupStyle::label(label, TextStyle::Body, line));
    // The field arrives as a child of the group box. Moving it into the line lets the line's
    // enabled state and opacity effect cover the field together with its texts.
    field->setParent(line);
    row->addWidget(field);
    row->addWidget(SetupStyle::secondaryLabel(caption, TextStyle::Caption, line));
    row->addStretch(1);
    return line;
}

} // namespace

// Collects the shared instances as plain pointers. The pane uses them without owning them, so they
// must outlive it.
RulesPane::Stores RulesPane::Stores::shared()
{
    return {
        &GeneratedRulesStore::shared(), &CleanupCoordinator::shared(), &CloudRoots::shared(), &CloudUsageProbe::shared()
    };
}

RulesPane::RulesPane(PreferencesModel &model, Stores stores, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_stores(stores)
    , m_rules(new RulesArray(model.configPath(), QString(), this))
{
    QVBoxLayout *column = PaneStyle::scrollingColumn(this, 16);
    QWidget *content = column->parentWidget();
    column->addWidget(SetupStyle::secondaryLabel(u"Control how Velmora frees space. Per-rule ages below — global floor "
                                                 "+ delete kill-switch are at the bottom."_s,
        TextStyle::Callout,
        content,
        true));
    // The four makers fill the member pointers that the rebuild and render calls at the end of the
    // constructor dereference, so they have to run first.
    column->addWidget(makeRulesBox());
    column->addWidget(makeAutoRulesBox());
    column->addWidget(makeIncludesBox());
    column->addWidget(makeOverridesBox());
    m_footer = new SaveStatusFooter(model, SaveStatusFooter::Revert::Hidden, content);
    column->addWidget(m_footer);

    // Connected here, before showEvent starts the load, so the first set of loaded rows is not
    // missed.
    connect(m_rules, &RulesArray::rowsChanged, this, &RulesPane::rebuildRuleRows);
    connect(stores.generatedRules, &GeneratedRulesStore::rulesChanged, this, &RulesPane::rebuildAutoRows);
    connect(&model, &PreferencesModel::settingsChanged, this, [this] {
        // Rows depend on only two settings, the effective floor and the delete switch. Comparing
        // them with the values last shown avoids replacing every row, and an age field someone is
        // typing in, on unrelated changes. The overrides are refreshed on each change.
        if (effectiveFloor() != m_shownFloor || m_model.disableDelete() != m_shownDeletesDisabled)
            rebuildRuleRows();
        renderOverrides();
    });
    rebuildRuleRows();
    rebuildAutoRows();
    renderOverrides();
}

RulesPane::~RulesPane() = default;

void RulesPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // exchange returns the old flag and sets it in one step, so loading and the cloud refresh
    // happen on the first show only; later shows return here.
    if (std::exchange(m_appeared, true))
        return;
    m_rules->load();
    m_stores.cloudRoots->refresh();
}

// The box holds both the placeholder and the rows container; rebuildRuleRows shows exactly one of
// them. The raise-all button starts without text because its label depends on the count found
// there.
QWidget *RulesPane::makeRulesBox()
{
    auto *heading = new QHBoxLayout;
    heading->addWidget(SetupStyle::label(u"Default & Manual Rules"_s, TextStyle::Headline, QFont::DemiBold, this));
    heading->addStretch(1);
    m_raiseAll = new QPushButton(this);
    m_raiseAll->setObjectName(u"raiseAll"_s);
    m_raiseAll->setFont(SetupStyle::font(TextStyle::Caption));
    m_raiseAll->setIcon(SymbolImage::icon(u"arrow.up.circle.fill"_s, SetupStyle::accent()));
    connect(m_raiseAll, &QPushButton::clicked, this, &RulesPane::raiseAll);
    heading->addWidget(m_raiseAll);
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = rulesGroupBox(u"Default & Manual Rules"_s, heading, this, &inner);

    m_placeholder = new QWidget(box);
    m_placeholder->setMinimumHeight(80);
    auto *waiting = new QVBoxLayout(m_placeholder);
    waiting->setContentsMargins(8, 8, 8, 8);
    waiting->setSpacing(6);
    waiting->setAlignment(Qt::AlignCenter);
    waiting->addWidget(new Spinner(12, m_placeholder), 0, Qt::AlignHCenter);
    QLabel *loading = SetupStyle::secondaryLabel(u"Loading rules from config…"_s, TextStyle::Caption, m_placeholder);
    loading->setAlignment(Qt::AlignCenter);
    waiting->addWidget(loading);
    inner->addWidget(m_placeholder);

    m_rowsBox = new QWidget(box);
    m_rowsColumn = new QVBoxLayout(m_rowsBox);
    m_rowsColumn->setContentsMargins(0, 4, 0, 4);
    m_rowsColumn->setSpacing(0);
    inner->addWidget(m_rowsBox);
    return box;
}

QWidget *RulesPane::makeAutoRulesBox()
{
    auto *heading = new QHBoxLayout;
    heading->addWidget(SetupStyle::label(u"Auto Rules"_s, TextStyle::Headline, QFont::DemiBold, this));
    heading->addStretch(1);
    m_review = new QPushButton(u"Review…"_s, this);
    m_review->setObjectName(u"reviewAutoRules"_s);
    m_review->setFont(SetupStyle::font(TextStyle::Caption));
    m_review->setIcon(SymbolImage::icon(u"wand.and.stars"_s, SetupStyle::accent()));
    m_review->setToolTip(u"Open the Auto Rules window to approve, dismiss, or pause automatic cleanup"_s);
    // Posts a named message instead of opening a window, so this pane needs no knowledge of the
    // Auto Rules window.
    connect(m_review, &QPushButton::clicked, this, [] { AppBus::shared().post(u"velmora.openAutoRules"_s); });
    heading->addWidget(m_review);
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = rulesGroupBox(u"Auto Rules"_s, heading, this, &inner);
    // This sentence and m_autoBox are alternatives; rebuildAutoRows chooses by whether there are
    // active rules.
    m_noAutoRules = SetupStyle::secondaryLabel(u"Velmora adds rules here automatically as it learns what's safe to "
                                               "clean on your Mac. Nothing yet — open Review to scan now."_s,
        TextStyle::Caption,
        box,
        true);
    m_noAutoRules->setContentsMargins(8, 8, 8, 8);
    inner->addWidget(m_noAutoRules);
    m_autoBox = new QWidget(box);
    m_autoColumn = new QVBoxLayout(m_autoBox);
    m_autoColumn->setContentsMargins(0, 4, 0, 4);
    m_autoColumn->setSpacing(0);
    inner->addWidget(m_autoBox);
    return box;
}

QWidget *RulesPane::makeIncludesBox()
{
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Free Up Space includes"_s, QString(), 8, 10, this, &inner);
    // Draws a line with a check symbol and no switch, because these two steps cannot be turned off
    // here. Cloud optimisation, below the divider, gets its own section with access to the model.
    const auto addAlwaysOn = [&](const QString &title, const QString &description) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->setAlignment(Qt::AlignTop);
        line->addWidget(SetupStyle::symbol(u"checkmark.circle.fill"_s, 14, SetupStyle::green(), box), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(SetupStyle::label(title, TextStyle::Callout, box));
        texts->addWidget(SetupStyle::secondaryLabel(description, TextStyle::Caption, box, true));
        line->addLayout(texts, 1);
        inner->addLayout(line);
    };
    addAlwaysOn(u"Relocate rule-matched paths to NVMe"_s, u"Always on. Symlink-based — apps keep working."_s);
    addAlwaysOn(u"Clean app caches"_s, u"Always on. Surgical — only well-known regenerable cache subfolders."_s);
    inner->addWidget(SetupStyle::divider(Qt::Horizontal, box));
    m_cloud = new CloudOptimisationSection(m_model, *m_stores.cloudRoots, *m_stores.cloudProbe, box);
    inner->addWidget(m_cloud);
    return box;
}

QWidget *RulesPane::makeOverridesBox()
{
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Global overrides"_s, QString(), 12, 10, this, &inner);
    m_neverDelete = new QCheckBox(u"Never delete personal files — only move them"_s, box);
    m_neverDelete->setObjectName(u"neverDelete"_s);
    // Only user toggles should reach the model through this; renderOverrides blocks the signal
    // while it copies the model's value into the box.
    connect(m_neverDelete, &QCheckBox::toggled, this, [this](bool on) { m_model.setDisableDelete(on); });
    auto *neverDelete = new QVBoxLayout;
    neverDelete->setSpacing(2);
    neverDelete->addWidget(m_neverDelete);
    neverDelete->addWidget(SetupStyle::secondaryLabel(
        u"Skips every Delete rule above. App-cache cleanup still runs (caches regenerate, zero risk)."_s,
        TextStyle::Caption,
        box,
        true));
    inner->addLayout(neverDelete);
    inner->addWidget(SetupStyle::divider(Qt::Horizontal, box));

    m_archiveFloor = new NumberField(50, u"0"_s, box);
    m_archiveFloor->setObjectName(u"archiveFloor"_s);
    connect(m_archiveFloor, &NumberField::committed, this, [this](qint64 v) { m_model.setMinArchiveDays(v); });
    inner->addWidget(rulesFloorLine(
        u"Floor — raise all archive ages to at least"_s, m_archiveFloor, u"days  (0 = use per-rule values)"_s, box));
    m_deleteFloor = new NumberField(50, u"0"_s, box);
    m_deleteFloor->setObjectName(u"deleteFloor"_s);
    connect(m_deleteFloor, &NumberField::committed, this, [this](qint64 v) { m_model.setMinDeleteDays(v); });
    m_deleteFloorLine = rulesFloorLine(
        u"Floor — raise all delete ages to at least"_s, m_deleteFloor, u"days  (0 = use per-rule values)"_s, box);
    // Installed once, with the line owning it, so renderOverrides can fetch the effect and change
    // only its opacity. Removing it would leave that cast with a null pointer.
    m_deleteFloorLine->setGraphicsEffect(new QGraphicsOpacityEffect(m_deleteFloorLine));
    inner->addWidget(m_deleteFloorLine);
    inner->addWidget(SetupStyle::divider(Qt::Horizontal, box));

    auto *hardFloor = new QVBoxLayout;
    hardFloor->setSpacing(4);
    m_hardFloor = new NumberField(50, u"7"_s, box);
    m_hardFloor->setObjectName(u"hardFloor"_s);
    // Unlike the two floors above, this field does not write the model directly: writeHardFloor
    // limits the value and may ask first.
    connect(m_hardFloor, &NumberField::committed, this, &RulesPane::writeHardFloor);
    hardFloor->addWidget(
        rulesFloorLine(u"Hard floor — never act on anything younger than"_s, m_hardFloor, u"days"_s, box));
    m_hardFloorInfo = SetupStyle::secondaryLabel(QString(), TextStyle::Caption2, box, true);
    m_hardFloorInfo->setObjectName(u"hardFloorInfo"_s);
    hardFloor->addWidget(m_hardFloorInfo);
    // The warning and m_hardFloorInfo share this place; renderOverrides shows one or the other.
    m_hardFloorWarning = new QWidget(box);
    auto *warning = new QHBoxLayout(m_hardFloorWarning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(4);
    warning->addWidget(
        SetupStyle::symbol(u"exclamationmark.triangle.fill"_s, 10, SetupStyle::orange(), m_hardFloorWarning));
    warning->addWidget(
        orangeRulesLabel(u"Lowered below the 7-day default. Velmora may move files you edited within the last week."_s,
            m_hardFloorWarning),
        1);
    hardFloor->addWidget(m_hardFloorWarning);
    inner->addLayout(hardFloor);
    return box;
}

// A stored floor of 0 or less counts as 1 here, so a row with age 0 is still below the floor. Row
// warnings, raises and commits all use this value, while the hard floor field shows the stored
// one.
qint64 RulesPane::effectiveFloor() const
{
    return std::max<qint64>(m_model.hardFloorDays(), 1);
}

// Discards all row widgets and builds them again from the array, then updates the raise-all button
// to match. It remembers the floor and delete switch it used, which the settingsChanged handler
// compares against to decide whether another rebuild is needed.
void RulesPane::rebuildRuleRows()
{
    m_shownFloor = effectiveFloor();
    m_shownDeletesDisabled = m_model.disableDelete();
    PaneStyle::clearColumn(m_rowsColumn);
    const QList<RuleRow> &rows = m_rules->rows();
    const QString home = QDir::homePath();
    qsizetype below = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto *view = new RuleRowView(rows[i], home, m_shownFloor, m_shownDeletesDisabled, m_rowsBox);
        connect(view, &RuleRowView::ageCommitted, this, [this](const QUuid &id, qint64 days) {
            // Keeps a stored age from going below the floor: with a floor of 7, typing 3 stores 7
            // and typing 30 stores 30. The floor is read when the edit arrives, not when the row
            // was built.
            setRowAge(id, std::max(days, effectiveFloor()));
        });
        connect(view, &RuleRowView::raiseRequested, this, [this](const QUuid &id) { setRowAge(id, effectiveFloor()); });
        m_rowsColumn->addWidget(view);
        // Dividers go between rows only, so three rows get two and the last row has none after it.
        if (i + 1 < rows.size())
            m_rowsColumn->addWidget(SetupStyle::divider(Qt::Horizontal, m_rowsBox));
        // Must stay the same test as in RuleRowView, so the count matches the rows showing a
        // warning. Ages 5, 7 and 10 with a floor of 7 give one, and the button reads "Raise 1 to
        // 7d floor".
        if (rows[i].ageDays < m_shownFloor)
            ++below;
    }
    m_placeholder->setVisible(rows.isEmpty());
    m_rowsBox->setVisible(!rows.isEmpty());
    const QString floor = QString::number(m_shownFloor);
    m_raiseAll->setVisible(below > 0);
    m_raiseAll->setText(u"Raise %1 to %2d floor"_s.arg(below).arg(floor));
    m_raiseAll->setToolTip(u"Update every rule whose stored age is below the current floor (%1 days) to match the "
                           "floor. Alternative: lower the floor itself in Global overrides below."_s.arg(floor));
}

void RulesPane::rebuildAutoRows()
{
    PaneStyle::clearColumn(m_autoColumn);
    const QList<GeneratedRule> active = m_stores.generatedRules->activeRules();
    const QString home = QDir::homePath();
    for (qsizetype i = 0; i < active.size(); ++i) {
        // Copied so the callback can hold the id by value; the list it comes from ends with this
        // method.
        const QString id = active[i].id;
        auto *row = new AutoRuleEditRow(
            active[i],
            home,
            [this, id](qint64 days) {
                // The store is updated before the coordinator is asked to write, so the new age is
                // already in place when the rules file is written.
                m_stores.generatedRules->setAgeDays(days, id);
                m_stores.coordinator->writeRulesFile();
            },
            m_autoBox);
        m_autoColumn->addWidget(row);
        if (i + 1 < active.size())
            m_autoColumn->addWidget(SetupStyle::divider(Qt::Horizontal, m_autoBox));
    }
    m_noAutoRules->setVisible(active.isEmpty());
    m_autoBox->setVisible(!active.isEmpty());
}

// Copies the model into the controls of the overrides box. It runs once at construction and again
// after each settings change, so whatever a field was showing gives way to the model's value.
void RulesPane::renderOverrides()
{
    {
        // Without the blocker, setChecked would emit toggled and send the value straight back to
        // the model as if the user had clicked.
        const QSignalBlocker quiet(m_neverDelete);
        m_neverDelete->setChecked(m_model.disableDelete());
    }
    m_archiveFloor->setValue(m_model.minArchiveDays());
    m_deleteFloor->setValue(m_model.minDeleteDays());
    m_hardFloor->setValue(m_model.hardFloorDays());
    // With deleting switched off this floor has nothing to act on, so the line is disabled and
    // drawn at half opacity. The stored number is kept and still shown.
    m_deleteFloorLine->setEnabled(!m_model.disableDelete());
    static_cast<QGraphicsOpacityEffect *>(m_deleteFloorLine->graphicsEffect())
        ->setOpacity(m_model.disableDelete() ? 0.5 : 1.0);
    // A floor of 7 gives the plain note and 6 gives the warning, the same boundary at which
    // writeHardFloor asks for confirmation.
    const bool high = m_model.hardFloorDays() > 6;
    m_hardFloorInfo->setVisible(high);
    m_hardFloorInfo->setText(u"Files modified within the last %1 days will never be moved or deleted, regardless of "
                             "per-rule settings."_s.arg(m_model.hardFloorDays()));
    m_hardFloorWarning->setVisible(!high);
}

// Single route for age changes from commits, single raises and raise-all. It does not apply the
// floor itself; callers pass a value that is already high enough.
void RulesPane::setRowAge(const QUuid &id, qint64 days)
{
    m_rules->updateAgeDays(id, days);
}

void RulesPane::raiseAll()
{
    const qint64 floor = effectiveFloor();
    // Works on its own copy of the list, so changes that updateAgeDays makes to the array cannot
    // disturb the loop. Rows at or above the floor are left alone.
    const QList<RuleRow> rows = m_rules->rows();
    for (const RuleRow &row : rows) {
        if (row.ageDays < floor)
            setRowAge(row.id, floor);
    }
}

// Limits the typed value to 1 to 365, so 0 becomes 1 and 400 becomes 365. Crossing from 7 or more
// to below 7 is not written but held for confirmation: with 7 stored, typing 3 opens the alert.
// With 5 stored, typing 3 is written at once, since the floor is already below the default.
void RulesPane::writeHardFloor(qint64 typed)
{
    const qint64 clamped = std::clamp<qint64>(typed, 1, kLongestHardFloor);
    if (typed <= kDefaultHardFloor - 1 && m_model.hardFloorDays() >= kDefaultHardFloor) {
        setPendingHardFloor(clamped);
        // Nothing has been written yet, so the field goes back to the stored value while the
        // question is open.
        m_hardFloor->setValue(m_model.hardFloorDays());
        return;
    }
    m_model.setHardFloorDays(clamped);
}

QString RulesPane::hardFloorAlertMessage(qint64 days)
{
    const QString unit = days == 1 ? u"day"_s : u"days"_s;
    // The first arg fills both places marked %1, the second both marked %2. For 3 days the text
    // says "3 days" twice, and for 1 it says "1 day".
    return u"Velmora's default 7-day hard floor exists to protect files you may have edited recently. Lowering it to "
           "%1 %2 lets the daemon move or delete files modified within the last %1 %2, based on your per-rule ages."
           "\n\nOnly lower this if you understand the risk and have independent backups."_s.arg(days)
               .arg(unit);
}

// Keeps the pending value and its alert together: a number opens a new box in place of an earlier
// one, and an empty value closes the current box. It never writes the model by itself; only the
// lowering button's result does that.
void RulesPane::setPendingHardFloor(std::optional<qint64> days)
{
    m_pendingHardFloor = days;
    if (!days) {
        if (m_alert) {
            // m_alert is cleared before the box is hidden, so a finished signal arriving
            // afterwards fails the comparison in the handler and is ignored. Deletion is deferred
            // because this can run inside that box's own signal.
            QMessageBox *alert = std::exchange(m_alert, nullptr);
            alert->hide();
            alert->deleteLater();
        }
        return;
    }
    if (m_alert)
        m_alert->deleteLater();
    m_alert = new QMessageBox(
        QMessageBox::Warning, u"Lower the hard floor?"_s, u"Lower the hard floor?"_s, QMessageBox::NoButton, this);
    m_alert->setObjectName(u"hardFloorAlert"_s);
    m_alert->setInformativeText(hardFloorAlertMessage(*days));
    QPushButton *lower = m_alert->addButton(u"Lower to %1 days"_s.arg(*days), QMessageBox::DestructiveRole);
    lower->setObjectName(u"lowerHardFloor"_s);
    QPushButton *keep = m_alert->addButton(u"Keep at 7 days"_s, QMessageBox::RejectRole);
    keep->setObjectName(u"keepHardFloor"_s);
    // Keeping the floor is the default, so pressing Enter does not lower it.
    m_alert->setDefaultButton(keep);
    QMessageBox *alert = m_alert;
    // Held by value because the handler clears m_pendingHardFloor before it writes the number to
    // the model.
    const qint64 pending = *days;
    connect(alert, &QMessageBox::finished, this, [this, alert, lower, pending] {
        // A box that was replaced or dismissed from code no longer equals m_alert, so its late
        // result cannot change the floor.
        if (alert != m_alert)
            return;
        // Read before the pending state is cleared. Any way of closing the box other than the
        // lowering button leaves the model unchanged.
        const bool lowered = alert->clickedButton() == lower;
        setPendingHardFloor(std::nullopt);
        if (lowered)
            m_model.setHardFloorDays(pending);
    });
    // open() returns at once and the answer comes through finished, so callers must not expect a
    // decision when this method returns.
    m_alert->open();
}

std::optional<qint64> RulesPane::pendingHardFloor() const
{
    return m_pendingHardFloor;
}

RulesArray &RulesPane::rulesStore() const
{
    return *m_rules;
}

// The rows are direct children of m_rowsBox along with the dividers; the type filter leaves the
// dividers out.
QList<RuleRowView *> RulesPane::ruleRows() const
{
    return m_rowsBox->findChildren<RuleRowView *>(QString(), Qt::FindDirectChildrenOnly);
}

QList<AutoRuleEditRow *> RulesPane::autoRuleRows() const
{
    return m_autoBox->findChildren<AutoRuleEditRow *>(QString(), Qt::FindDirectChildrenOnly);
}

QPushButton *RulesPane::raiseAllButton() const
{
    // isVisibleTo asks whether the button would show if the pane did, so the answer holds even
    // while the pane itself is not on screen. Callers get null when no row is below the floor.
    return m_raiseAll->isVisibleTo(this) ? m_raiseAll : nullptr;
}

bool RulesPane::showsLoadingPlaceholder() const
{
    return m_placeholder->isVisibleTo(this);
}

bool RulesPane::showsNoAutoRulesSentence() const
{
    return m_noAutoRules->isVisibleTo(this);
}

QPushButton *RulesPane::reviewButton() const
{
    return m_review;
}

QCheckBox *RulesPane::neverDeleteSwitch() const
{
    return m_neverDelete;
}

NumberField *RulesPane::archiveFloorField() const
{
    return m_archiveFloor;
}

NumberField *RulesPane::deleteFloorField() const
{
    return m_deleteFloor;
}

QWidget *RulesPane::deleteFloorLine() const
{
    return m_deleteFloorLine;
}

NumberField *RulesPane::hardFloorField() const
{
    return m_hardFloor;
}

// Returns the sentence the user sees for the current floor. The warning text is repeated here
// because its label is not kept in a member, so both copies must be changed together.
QString RulesPane::hardFloorNote() const
{
    return m_hardFloorInfo->isVisibleTo(this)
        ? m_hardFloorInfo->text()
        : u"Lowered below the 7-day default. Velmora may move files you edited within the last week."_s;
}

// Null unless a confirmation is open; the box is deleted once answered, so the pointer should not
// be kept.
QMessageBox *RulesPane::hardFloorAlert() const
{
    return m_alert;
}

CloudOptimisationSection *RulesPane::cloudSection() const
{
    return m_cloud;
}

SaveStatusFooter *RulesPane::footer() const
{
    return m_footer;
}
