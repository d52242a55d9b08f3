/*
 * Builds the settings block of an expanded restore point once, in the constructor, from top to
 * bottom: heading, explanation, file groups, records, skipped files and the restore button. Parts
 * whose list is empty are left out. The snapshot is read only while building, so showing another
 * one takes a new section; refresh() updates nothing but the button's enabled state. Grouping,
 * size texts and shortened paths come from TimeMachineWindowState, and a click goes back to it.
 */
#include "RestorePoints/Views/ConfigSnapshotSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "RestorePoints/TimeMachineWindowState.h"
#include "RestorePoints/Views/RestorePointsStyle.h"

using namespace Qt::StringLiterals;
using RestorePointsStyle::TextStyle;

namespace
{

constexpr int kSymbolSide = 9;
// The width handed to fittedPath() for the path alone; the reason is appended after the fitting
// and can wrap.
constexpr int kSkippedPathWidth = 380;

// Always installs a QHBoxLayout, which the static_casts in the constructor rely on. The name lets
// a row be found among its siblings.
QWidget *row(const QString &name, QWidget *parent, Qt::Alignment alignment = Qt::AlignVCenter)
{
    auto *line = new QWidget(parent);
    line->setObjectName(name);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->setAlignment(alignment);
    return line;
}

} // namespace

// The state is kept by reference and must outlive this widget, as both refresh() and the click
// handler use it.
ConfigSnapshotSection::ConfigSnapshotSection(
    TimeMachineWindowState &state, const RestorePointConfig &config, const RestorePoint &point, QWidget *parent)
    : QFrame(parent)
    , m_state(state)
{
    setObjectName(u"settingsSection"_s);
    // The rule names this object because QLabel is itself a QFrame: a plain QFrame selector would
    // also tint and round each label inside.
    setStyleSheet(u"QFrame#settingsSection { background: "_s
        + InspectorPalette::css(InspectorPalette::faded(RestorePointsStyle::indigo(), 0.06))
        + u"; border-radius: 6px; }"_s);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(4);
    column->setContentsMargins(8, 8, 8, 8);
    const QColor secondary = RestorePointsStyle::secondary(this);

    QWidget *header = row(u"settingsHeader"_s, this);
    header->layout()->addWidget(RestorePointsStyle::symbol(u"gearshape"_s, 11, RestorePointsStyle::indigo(), header));
    QLabel *heading = RestorePointsStyle::label(u"Settings & configuration"_s,
        TextStyle::Caption,
        RestorePointsStyle::primary(this),
        header,
        false,
        QFont::Bold);
    heading->setObjectName(u"settingsTitle"_s);
    header->layout()->addWidget(heading);
    // layout() returns a QLayout, which has no addStretch(), hence the cast. The stretch takes up
    // the spare width and keeps symbol and text together at the left.
    static_cast<QHBoxLayout *>(header->layout())->addStretch();
    column->addWidget(header);

    QLabel *explanation = RestorePointsStyle::label(
        u"A snapshot of Velmora’s own records and settings — what it moved and your Rules. None of your files or app "
        u"settings are here."_s,
        TextStyle::Caption2,
        secondary,
        this,
        true);
    explanation->setObjectName(u"settingsExplanation"_s);
    column->addWidget(explanation);

    // Numbers the rows for their object names, as in "group.0" and "group.1". It starts again at
    // zero for the records and the skipped files, whose names have prefixes of their own.
    int index = 0;
    for (const TimeMachineWindowState::ConfigGroup &group : TimeMachineWindowState::groupedConfigFiles(config)) {
        QWidget *line = row(u"group."_s + QString::number(index++), this);
        line->layout()->addWidget(
            RestorePointsStyle::symbol(u"checkmark.circle.fill"_s, kSymbolSide, RestorePointsStyle::green(), line));
        QLabel *name =
            RestorePointsStyle::label(group.name, TextStyle::Caption2, RestorePointsStyle::primary(this), line);
        name->setObjectName(u"name"_s);
        line->layout()->addWidget(name);
        QLabel *count = RestorePointsStyle::label(
            TimeMachineWindowState::groupCountText(group), TextStyle::Caption2, secondary, line);
        count->setObjectName(u"count"_s);
        line->layout()->addWidget(count);
        static_cast<QHBoxLayout *>(line->layout())->addStretch();
        column->addWidget(line);
    }

    // The heading is made only when there are records, so it never stands above an empty list.
    if (!config.recordedLocations.empty()) {
        column->addSpacing(2);
        QLabel *records = RestorePointsStyle::label(u"Records included:"_s, TextStyle::Caption2, secondary, this);
        records->setObjectName(u"recordsHeading"_s);
        column->addWidget(records);
        index = 0;
        for (const RecordedConfigLocation &location : config.recordedLocations) {
            QWidget *line = row(u"record."_s + QString::number(index++), this);
            line->layout()->addWidget(RestorePointsStyle::symbol(u"tray.full"_s, kSymbolSide, secondary, line));
            QLabel *label = RestorePointsStyle::label(location.label, TextStyle::Caption2, secondary, line);
            label->setObjectName(u"label"_s);
            line->layout()->addWidget(label);
            QLabel *size =
                RestorePointsStyle::label(u'(' + TimeMachineWindowState::formattedBytes(location.sizeBytes) + u')',
                    TextStyle::Caption2,
                    secondary,
                    line);
            size->setObjectName(u"size"_s);
            line->layout()->addWidget(size);
            static_cast<QHBoxLayout *>(line->layout())->addStretch();
            column->addWidget(line);
        }
    }

    index = 0;
    for (const SkippedConfigFile &skipped : config.skipped) {
        QWidget *line = row(u"skipped."_s + QString::number(index++), this, Qt::AlignTop);
        line->layout()->addWidget(
            RestorePointsStyle::symbol(u"minus.circle"_s, kSymbolSide, RestorePointsStyle::orange(), line));
        const QString path = TimeMachineWindowState::abbreviatedPath(skipped.path);
        // Created empty because the path has to be measured in the label's own font, which exists
        // only once the label does.
        QLabel *text = RestorePointsStyle::label(QString(), TextStyle::Caption2, secondary, line, true);
        // The path has no blanks to wrap at: shortened in its middle, the whole of it in the tip.
        text->setText(
            RestorePointsStyle::fittedPath(path, text->font(), kSkippedPathWidth) + u" — "_s + skipped.reason);
        text->setToolTip(path);
        text->setObjectName(u"text"_s);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The text takes the stretch itself, with no spacer after it as in the other rows, so it
        // can wrap across the full remaining width.
        static_cast<QHBoxLayout *>(line->layout())->addWidget(text, 1);
        column->addWidget(line);
    }

    // The button depends on copied files alone. A snapshot with only records or skipped files gets
    // none, and m_restore stays null.
    if (!config.copiedFiles.empty()) {
        column->addSpacing(2);
        m_restore = new QPushButton(u"Restore settings"_s, this);
        m_restore->setObjectName(u"restoreSettings"_s);
        m_restore->setFont(RestorePointsStyle::font(this, TextStyle::Caption));
        m_restore->setToolTip(u"Puts Velmora’s saved records and settings back. The current ones are backed up first, "
                              u"so you can undo this. Your files are never touched."_s);
        // The point is captured by value, since the constructor's reference may no longer be valid
        // when the click comes. With this as the context object, the connection ends with the
        // section.
        connect(m_restore, &QPushButton::clicked, this, [this, point] { m_state.openRestoreSettings(point); });
        column->addWidget(m_restore, 0, Qt::AlignLeft);
        QLabel *note = RestorePointsStyle::label(
            u"This only updates Velmora’s own records and settings — never your files or app settings."_s,
            TextStyle::Caption2,
            secondary,
            this,
            true);
        note->setObjectName(u"restoreSettingsNote"_s);
        column->addWidget(note);
    }
    // Sets the button's first state; without it the button would start enabled even during a
    // roll-back or restore.
    refresh();
}

// This class doesn't listen to the state's changed() itself, so its owner has to call this when
// the state changes. Without a button the call does nothing.
void ConfigSnapshotSection::refresh()
{
    if (m_restore)
        m_restore->setEnabled(m_state.canRestoreSettings());
}
