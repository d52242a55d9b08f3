/*
 * Builds the detail column for the drive selected in the model. refresh() retires the old content
 * widget and builds a new one from the model's present state, so no label is updated in place and
 * what is shown stays as it is until the next refresh(). The section builders create their widgets
 * under m_content, which must therefore be the new widget before any of them runs. Tones, symbols
 * and titles come from DriveSelectorModel, colours and cards from the style helpers. The benchmark
 * button is the one control that calls back into the model.
 */
#include "Drives/Views/DriveDetailPane.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Drives/DriveSelectorModel.h"
#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;
using DrivesStyle::text;
using Tone = DriveSelectorModel::Tone;

namespace
{

// The fixed test size the explanation and the progress line name; the result names its own.
constexpr int kBenchSizeMb = 128;

QFont monospaced(const QWidget *widget, qreal points)
{
    QFont mono = monospacedFont();
    mono.setPointSizeF(points);
    Q_UNUSED(widget);
    return mono;
}

// A value the user can select, on one line, shortened in the middle.
QLabel *valueLabel(const QString &value, const QFont &valueFont, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text keeps a volume name or path that contains something like "<b>" from being
    // rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(valueFont);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Shortened once, to 300 pixels measured in the label's own font, and not again when the pane
    // is resized. The tooltip carries the whole value.
    label->setText(QFontMetrics(valueFont).elidedText(value, Qt::ElideMiddle, 300));
    label->setToolTip(value);
    return label;
}

QWidget *iconLabel(const QString &symbol, int side, const QColor &tint, QWidget *parent)
{
    return InspectorPalette::symbolLabel(symbol, side, tint, parent);
}

} // namespace

DriveDetailPane::DriveDetailPane(DriveSelectorModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"detailPane"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The first build happens here, so the pane is never empty; m_layout is already set by the
    // initialiser list.
    refresh();
}

void DriveDetailPane::refresh()
{
    // There is nothing to retire on the first call. Later the old content goes before m_content is
    // pointed at the new widget, or the pointer to it would be lost.
    if (m_content)
        DrivesStyle::retire(m_content);
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    // A copy of the drive, held for the whole build, so the references handed to the builders stay
    // valid until refresh() returns.
    const std::optional<Drive> drive = m_model->selectedDrive();
    if (!drive) {
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(placeholder());
    } else {
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(14);
        column->addWidget(informationCard(*drive));
        // A finished assessment wins over the progress line. The progress line needs the inspected
        // path to be the selected drive's, so an inspection still running for another drive shows
        // nothing here.
        if (m_model->assessment())
            column->addWidget(compatibilityCard());
        else if (m_model->assessingPath() == drive->path)
            column->addWidget(progressLine(u"Inspecting drive\u2026"_s, u"inspecting"_s));
        column->addWidget(speedTestSection(*drive));
        // The condition tests whether there is a message, not whether it has text: an empty string
        // would still draw the box.
        if (const std::optional<QString> &message = m_model->statusMessage()) {
            QFrame *box = DrivesStyle::card(
                u"statusMessage"_s, InspectorPalette::faded(InspectorPalette::orange(), 0.1), 6, m_content);
            auto *inside = new QVBoxLayout(box);
            inside->setContentsMargins(8, 8, 8, 8);
            QLabel *line = text(*message, InspectorPalette::font(this, -2), InspectorPalette::orange(), box);
            line->setObjectName(u"statusText"_s);
            line->setWordWrap(true);
            inside->addWidget(line);
            column->addWidget(box);
        }
        // Takes up the spare height, so the cards keep their natural size at the top.
        column->addStretch(1);
    }
    m_layout->addWidget(m_content);
}

QWidget *DriveDetailPane::placeholder()
{
    auto *box = new QWidget(m_content);
    box->setObjectName(u"placeholder"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(10);
    // This stretch and its twin at the end share the spare height, which centres the icon and the
    // hint vertically.
    column->addStretch(1);
    column->addWidget(iconLabel(u"hand.point.left"_s, 28, InspectorPalette::secondary(this), box), 0, Qt::AlignHCenter);
    column->addWidget(text(u"Select a drive from the list to inspect it."_s,
                          InspectorPalette::font(this, -1),
                          InspectorPalette::secondary(this),
                          box),
        0,
        Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

QWidget *DriveDetailPane::informationCard(const Drive &drive)
{
    QFrame *card = DrivesStyle::card(u"infoCard"_s, DrivesStyle::controlBackground(this), 8, m_content);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(iconLabel(DriveSelectorModel::iconName(drive), 24, DrivesStyle::driveTint(drive, this), card));
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    QLabel *name =
        text(drive.name, InspectorPalette::font(this, 2, QFont::Medium), palette().color(QPalette::WindowText), card);
    name->setObjectName(u"driveName"_s);
    names->addWidget(name);
    QLabel *size = text(
        DriveSelectorModel::sizeLine(drive), InspectorPalette::font(this, -2), InspectorPalette::secondary(this), card);
    size->setObjectName(u"sizeLine"_s);
    names->addWidget(size);
    heading->addLayout(names);
    // Pushes the icon and the names to the left edge, whatever the card's width.
    heading->addStretch(1);
    column->addLayout(heading);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    // The captions get at least 90 pixels and the values take all the remaining width, so the
    // values start at one common edge.
    grid->setColumnMinimumWidth(0, 90);
    grid->setColumnStretch(1, 1);
    const QFont mono = monospaced(this, 9);
    // One entry for each row, in display order: caption, value, whether it is set in the
    // fixed-width font, and the suffix of the value label's object name. Only an empty location is
    // replaced by a dash; other empty values stay blank.
    const struct {
        QString label;
        QString value;
        bool monospace;
        QString name;
    } lines[] = {
        { u"Mount path"_s, drive.path, true, u"mountPath"_s },
        { u"Filesystem"_s, drive.filesystem, false, u"filesystem"_s },
        { u"Protocol"_s, drive.protocol, false, u"protocol"_s },
        { u"Location"_s, drive.location.isEmpty() ? u"\u2014"_s : drive.location, false, u"location"_s },
        { u"Device"_s, drive.device, true, u"device"_s },
    };
    int row = 0;
    for (const auto &line : lines) {
        grid->addWidget(text(line.label, InspectorPalette::font(this, -2), InspectorPalette::secondary(this), card),
            row,
            0,
            Qt::AlignBaseline);
        QLabel *value = valueLabel(line.value, line.monospace ? mono : InspectorPalette::font(this, -1), card);
        // Gives names such as "value.mountPath", by which a single value can be found among the
        // pane's children.
        value->setObjectName(u"value."_s + line.name);
        grid->addWidget(value, row, 1, Qt::AlignBaseline);
        ++row;
    }
    column->addLayout(grid);
    return card;
}

QWidget *DriveDetailPane::compatibilityCard()
{
    // Dereferenced without a test: refresh() calls this only when the model holds an assessment,
    // and any new caller must check the same.
    const Assessment &assessment = *m_model->assessment();
    const Tone tone = DriveSelectorModel::verdictTone(assessment.verdict);
    const QColor colour = DrivesStyle::toneColour(tone, this);
    QFrame *card = DrivesStyle::card(
        u"compatibilityCard"_s, DrivesStyle::verdictBackground(assessment.verdict, this), 8, m_content);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(iconLabel(DriveSelectorModel::verdictSymbol(assessment.verdict), 18, colour, card));
    QLabel *title = text(DriveSelectorModel::verdictTitle(u"Compatibility"_s, assessment.verdict),
        InspectorPalette::font(this, 0, QFont::DemiBold),
        colour,
        card);
    title->setObjectName(u"compatibilityTitle"_s);
    heading->addWidget(title);
    heading->addStretch(1);
    column->addLayout(heading);
    // Captures by reference, which is sound because it is called only before this method returns.
    // Lines of one kind share an object name, so two reasons give two labels named "reason".
    const auto addLine =
        [&](const QString &symbol, const QString &line, const QColor &lineColour, const QString &name) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            // Aligned to the top, so the icon stays beside the first line when the text wraps.
            row->addWidget(iconLabel(symbol, 12, lineColour, card), 0, Qt::AlignTop);
            QLabel *label = text(line, InspectorPalette::font(this, -2), lineColour, card);
            label->setObjectName(name);
            label->setWordWrap(true);
            row->addWidget(label, 1);
            column->addLayout(row);
        };
    for (const QString &reason : assessment.reasons)
        addLine(u"xmark.octagon"_s, reason, InspectorPalette::red(), u"reason"_s);
    for (const QString &warning : assessment.warnings)
        addLine(u"exclamationmark.triangle"_s, warning, InspectorPalette::orange(), u"warning"_s);
    // Decided by the verdict's tone and not by the lists being empty, so a green verdict that
    // carries warnings shows those and this line too.
    if (tone == Tone::Green)
        addLine(
            u"checkmark.circle"_s, u"Filesystem and protocol look good."_s, InspectorPalette::green(), u"looksGood"_s);
    return card;
}

// A header with the run button, and below it exactly one of three things: the result, the progress
// line or the explanation.
QWidget *DriveDetailPane::speedTestSection(const Drive &drive)
{
    auto *section = new QWidget(m_content);
    section->setObjectName(u"speedTest"_s);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(
        text(u"Speed test"_s, InspectorPalette::font(this, -2), InspectorPalette::secondary(this), section));
    header->addStretch(1);
    auto *run = new QPushButton(section);
    run->setObjectName(u"runBenchmark"_s);
    run->setFont(InspectorPalette::font(this, -2));
    // While a run is on, the busy indicator sits inside the button in place of the icon and text.
    // A button's size hint comes from its text and icon, not from a layout inside it, hence the
    // minimum width.
    if (m_model->isBenchmarking()) {
        auto *inside = new QHBoxLayout(run);
        inside->setContentsMargins(8, 0, 8, 0);
        inside->addWidget(DrivesStyle::busy(run), 0, Qt::AlignCenter);
        run->setMinimumWidth(110);
    } else {
        run->setIcon(SymbolImage::icon(u"speedometer"_s, palette().color(QPalette::ButtonText)));
        run->setText(u"Run benchmark"_s);
    }
    // Read once for this build; the button changes state only when refresh() builds a new one.
    run->setEnabled(m_model->canRunBenchmark());
    // The drive is captured by value: the parameter refers to a local of refresh() that is gone by
    // the time of a click. The benchmark therefore runs on the drive this button was built for.
    connect(run, &QPushButton::clicked, this, [this, drive] { m_model->runBenchmark(drive); });
    header->addWidget(run);
    column->addLayout(header);

    // A result is tested first: as long as the model holds one, its card stays up even during a
    // new run, and only the button shows that the run is on.
    if (const std::optional<Benchmark> &benchmark = m_model->benchmark()) {
        column->addWidget(resultCard(*benchmark));
    } else if (m_model->isBenchmarking()) {
        column->addWidget(progressLine(u"Benchmarking %1 MB read/write\u2026"_s.arg(kBenchSizeMb), u"benchmarking"_s));
    } else {
        // The size is filled in from kBenchSizeMb, so the text reads "128 MB"; changing the
        // constant changes the wording here and in the progress line, not the test itself.
        QLabel *explanation = text(
            u"Speed test takes about 5\u201310 seconds. It writes %1 MB of zeros to the drive root and reads it back."_s
                .arg(kBenchSizeMb),
            InspectorPalette::font(this, -2),
            InspectorPalette::secondary(this),
            section);
        explanation->setObjectName(u"benchmarkExplanation"_s);
        explanation->setWordWrap(true);
        column->addWidget(explanation);
    }
    return section;
}

QWidget *DriveDetailPane::resultCard(const Benchmark &benchmark)
{
    // The verdict sets the colour of the symbol and title and the card's background; the two
    // metric lines are coloured by their own figures, so they can differ from it.
    const Tone tone = DriveSelectorModel::verdictTone(benchmark.verdict);
    const QColor colour = DrivesStyle::toneColour(tone, this);
    QFrame *card =
        DrivesStyle::card(u"benchmarkCard"_s, DrivesStyle::verdictBackground(benchmark.verdict, this), 8, m_content);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    // The limits go in as minimum, then warning. All three numbers have the same type, so the
    // compiler would not notice a swap.
    column->addWidget(
        metricLine(u"Read"_s, benchmark.read_mbps, benchmark.min_read_mbps, benchmark.warn_read_mbps, u"read"_s));
    column->addWidget(
        metricLine(u"Write"_s, benchmark.write_mbps, benchmark.min_write_mbps, benchmark.warn_write_mbps, u"write"_s));
    column->addSpacing(4);
    column->addWidget(InspectorPalette::separatorLine(card));
    column->addSpacing(4);
    auto *verdict = new QHBoxLayout;
    verdict->setSpacing(8);
    verdict->addWidget(iconLabel(DriveSelectorModel::verdictSymbol(benchmark.verdict), 14, colour, card));
    QLabel *title = text(DriveSelectorModel::verdictTitle(u"Speed"_s, benchmark.verdict),
        InspectorPalette::font(this, -1, QFont::Medium),
        colour,
        card);
    title->setObjectName(u"speedTitle"_s);
    verdict->addWidget(title);
    verdict->addStretch(1);
    column->addLayout(verdict);
    // Notes are shown in orange whatever the verdict is; with no notes the footnote follows
    // directly.
    for (const QString &note : benchmark.notes) {
        QLabel *line = text(note, InspectorPalette::font(this, -2), InspectorPalette::orange(), card);
        line->setObjectName(u"note"_s);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    // Takes the size from the result and not from kBenchSizeMb, so it states what this run
    // reports.
    QLabel *footnote = text(u"Test wrote and read %1 MB at the drive root, then deleted it."_s.arg(benchmark.size_mb),
        InspectorPalette::font(this, -3),
        InspectorPalette::secondary(this),
        card);
    footnote->setObjectName(u"footnote"_s);
    column->addWidget(footnote);
    return card;
}

// Draws one speed as caption, figure and bar. The tone and the bar's length are both derived from
// the same speed and limits, so the figure and the bar always share a colour.
QWidget *DriveDetailPane::metricLine(
    const QString &label, qint64 speed, qint64 minimum, qint64 warning, const QString &name)
{
    const QColor colour = DrivesStyle::toneColour(DriveSelectorModel::metricTone(speed, minimum, warning), this);
    // Created under m_content, then moved under the card when resultCard() adds it to the card's
    // layout.
    auto *line = new QWidget(m_content);
    line->setObjectName(u"metric."_s + name);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QLabel *caption = text(label, InspectorPalette::font(this, -1), palette().color(QPalette::WindowText), line);
    // Fixed widths here and on the figure make the Read and Write bars start at the same place.
    caption->setFixedWidth(60);
    row->addWidget(caption);
    // Fixed-width digits in the point size of the caption, so the two figures line up without
    // looking larger or smaller than their captions.
    QLabel *value = text(QString::number(speed) + u" MB/s"_s,
        monospaced(this, InspectorPalette::font(this, -1).pointSizeF()),
        colour,
        line);
    value->setObjectName(u"speed"_s);
    value->setFixedWidth(100);
    row->addWidget(value);
    auto *bar = new QProgressBar(line);
    bar->setObjectName(u"bar"_s);
    bar->setTextVisible(false);
    // The bar takes whole numbers only, so thousandths are used for a smoother length than percent
    // would give.
    bar->setRange(0, 1000);
    // Adding 0.5 before the cut to int rounds to the nearest step: 0.4567 gives 457.2 and so 457.
    // The fraction has to lie between 0 and 1, because QProgressBar ignores a value outside its
    // range.
    bar->setValue(int(DriveSelectorModel::barValue(speed, minimum, warning) * 1000 + 0.5));
    bar->setFixedHeight(6);
    // palette() gives a read-only reference, so a copy is changed and set back; only this bar is
    // tinted.
    QPalette tinted = bar->palette();
    tinted.setColor(QPalette::Highlight, colour);
    bar->setPalette(tinted);
    row->addWidget(bar, 1);
    row->addStretch(0);
    return line;
}

// The name serves twice: "inspecting" names the box and "inspectingText" the label inside it. Both
// the inspection and the benchmark use this line.
QWidget *DriveDetailPane::progressLine(const QString &lineText, const QString &name)
{
    QFrame *box = DrivesStyle::card(name, DrivesStyle::controlBackground(this), 6, m_content);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(DrivesStyle::busy(box));
    QLabel *label = text(lineText, InspectorPalette::font(this, -2), InspectorPalette::secondary(this), box);
    label->setObjectName(name + u"Text"_s);
    // The stretch gives the text the remaining width, which keeps the busy indicator at the left.
    row->addWidget(label, 1);
    return box;
}
