/*
 * Builds a scrolling page with a warning, a summary and three tick options, and keeps it in step
 * with the uninstall model. The widgets are made once, in the constructor. A tick goes straight to
 * a model setter, and the model's changed signal makes refresh write the whole state back into the
 * labels and boxes. The choices therefore live in the model, and the widgets only mirror them.
 */
#include "Setup/Views/UninstallConfirmStep.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Setup/UninstallWizardModel.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

// One fixed width for the titles makes the values line up in a column.
constexpr int kSummaryLabelWidth = 130;

// The selector matches a single object name, so the box's fill and corners do not spread to the
// widgets inside it. `name` must equal the widget's object name, with characters special to style
// sheets already escaped. For "warning" and 10 the rule starts with "QWidget#warning" and ends
// with "border-radius: 10px; }".
QString uninstallBoxStyle(const QString &name, const QString &fill, int radius)
{
    return u"QWidget#%1 { background: %2; border-radius: %3px; }"_s.arg(name, fill).arg(radius);
}

// The normal colour is read from the parent, not from the label, whose own palette may still hold
// the dimmed colour of an earlier call.
void setDimmed(QLabel *value, bool dimmed)
{
    QPalette palette = value->palette();
    palette.setColor(QPalette::WindowText,
        dimmed ? SetupStyle::secondaryText() : value->parentWidget()->palette().color(QPalette::WindowText));
    value->setPalette(palette);
    value->setProperty("dimmed", dimmed);
}

} // namespace

// `model` must not be null: it is connected to and then read by refresh before the constructor
// ends.
UninstallConfirmStep::UninstallConfirmStep(UninstallWizardModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"UninstallConfirmStep"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content grows to fill the viewport, which lets the stretch at the end of the column keep
    // the options at the top.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *warning = new QWidget(content);
    warning->setObjectName(u"warning"_s);
    warning->setAttribute(Qt::WA_StyledBackground);
    // An alpha of 26 out of 255 is about a tenth, so the orange is only a light tint over the
    // window.
    warning->setStyleSheet(uninstallBoxStyle(u"warning"_s, u"rgba(255, 149, 0, 26)"_s, 10));
    auto *warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(12, 12, 12, 12);
    warningRow->setSpacing(10);
    warningRow->addWidget(
        SetupStyle::symbol(u"exclamationmark.triangle.fill"_s, 18, SetupStyle::orange(), warning), 0, Qt::AlignTop);
    auto *warningText = new QVBoxLayout();
    warningText->setSpacing(2);
    warningText->addWidget(
        SetupStyle::label(u"This will remove Velmora from your Mac."_s, TextStyle::Callout, QFont::Medium, warning));
    warningText->addWidget(SetupStyle::secondaryLabel(
        u"Your files on the external drive are not touched. You can copy them back manually any time."_s,
        TextStyle::Caption,
        warning,
        true));
    warningRow->addLayout(warningText, 1);
    column->addWidget(warning);

    auto *summary = new QWidget(content);
    summary->setObjectName(u"summary"_s);
    summary->setAttribute(Qt::WA_StyledBackground);
    summary->setStyleSheet(uninstallBoxStyle(u"summary"_s, palette().color(QPalette::Button).name(), 10));
    auto *summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(12, 12, 12, 12);
    summaryColumn->setSpacing(8);
    // makeSummaryRow appends to the layout of `summary`, so that layout has to be installed before
    // these calls.
    m_service = makeSummaryRow(u"Service"_s, u"service"_s, summary);
    m_relocations = makeSummaryRow(u"Relocated folders"_s, u"relocatedFolders"_s, summary);
    m_appLocation = makeSummaryRow(u"App location"_s, u"appLocation"_s, summary);
    m_configFolder = makeSummaryRow(u"Config directory"_s, u"configDirectory"_s, summary);
    column->addWidget(summary);

    column->addWidget(SetupStyle::label(u"Choose what to remove:"_s, TextStyle::Callout, QFont::Medium, content));
    // This row gets no text here, as its title and explanation depend on the relocations and are
    // filled in by refresh. The same holds for the explanation of the trash row.
    m_revert = makeOption(u"revert"_s, u"arrow.uturn.backward.circle.fill"_s, SetupStyle::accent(), content);
    m_config = makeOption(u"config"_s, u"doc.text.fill"_s, SetupStyle::orange(), content);
    m_config.box->setText(u"Remove config and logs (~/.velmora)"_s);
    m_config.explanation->setText(u"Default rules, history of moves, and the cached service status. Leave on unless "
                                  "you plan to reinstall and want to keep your settings."_s);
    m_trash = makeOption(u"trash"_s, u"trash.fill"_s, SetupStyle::red(), content);
    m_trash.box->setText(u"Move Velmora app to the Trash"_s);
    column->addWidget(m_revert.row);
    column->addWidget(m_config.row);
    column->addWidget(m_trash.row);
    column->addStretch(1);

    connect(m_revert.box, &QCheckBox::toggled, m_model, &UninstallWizardModel::setRevertRelocations);
    connect(m_config.box, &QCheckBox::toggled, m_model, &UninstallWizardModel::setRemoveConfigAndLogs);
    connect(m_trash.box, &QCheckBox::toggled, m_model, &UninstallWizardModel::setMoveAppToTrash);
    connect(m_model, &UninstallWizardModel::changed, this, &UninstallConfirmStep::refresh);
    refresh();
}

// One relocation gives "Revert 1 relocated folder", three give "Revert 3 relocated folders"; zero
// has its own wording.
QString UninstallConfirmStep::revertTitle(const UninstallWizardModel &model)
{
    const size_t count = model.relocations().size();
    if (count == 0)
        return u"Revert relocated folders (none to revert)"_s;
    return u"Revert %1 relocated folder%2"_s.arg(count).arg(count == 1 ? QString() : u"s"_s);
}

// The empty list is tested first, so the two later texts can assume there is something to revert.
// The promise that no data is copied is made only when the model reports no relocation without a
// backup.
QString UninstallConfirmStep::revertExplanation(const UninstallWizardModel &model)
{
    if (model.relocations().empty())
        return u"Nothing to revert. If you'd previously relocated folders, they were already moved back or removed."_s;
    if (model.hasRelocationWithoutBackup())
        return u"Restores the original folder locations from the original folder backups. Some relocations don't "
               "have backups — those stay on the external drive (you can copy them back manually any time)."_s;
    return u"Restores the original folder locations from the backups Velmora kept alongside each relocated folder. "
           "Fast — just renames; no data is copied."_s;
}

UninstallConfirmStep::OptionRow UninstallConfirmStep::makeOption(
    const QString &name, const QString &symbolName, const QColor &tint, QWidget *parent)
{
    OptionRow option;
    option.row = new QWidget(parent);
    option.row->setObjectName(u"option."_s + name);
    option.row->setAttribute(Qt::WA_StyledBackground);
    QColor fill = palette().color(QPalette::Button);
    fill.setAlphaF(0.5);
    // A dot in a selector would start a class name, so "option.revert" is written as
    // "option\.revert". objectName() returns a copy, so the widget's real name keeps its plain
    // dot. HexArgb is needed to carry the half transparency; the default colour name leaves alpha
    // out.
    option.row->setStyleSheet(uninstallBoxStyle(option.row->objectName().replace(u'.', u"\\."_s), fill.name(QColor::HexArgb), 8));
    auto *row = new QHBoxLayout(option.row);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    QLabel *icon = SetupStyle::symbol(symbolName, 18, tint, option.row);
    icon->setObjectName(u"symbol"_s);
    icon->setFixedWidth(24);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    option.box = new QCheckBox(option.row);
    option.box->setObjectName(u"box"_s);
    option.box->setFont(SetupStyle::font(TextStyle::Callout));
    texts->addWidget(option.box);
    option.explanation = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, option.row, true);
    option.explanation->setObjectName(u"explanation"_s);
    texts->addWidget(option.explanation);
    row->addLayout(texts, 1);
    // refresh casts this effect without a check, so a row must have it from the start. The row
    // takes ownership of it, and an effect can serve only one widget, hence a new one per row.
    option.row->setGraphicsEffect(new QGraphicsOpacityEffect(option.row));
    return option;
}

// `parent` must already have a QVBoxLayout, because the cast below is unchecked. The returned
// label is empty until refresh fills it.
QLabel *UninstallConfirmStep::makeSummaryRow(const QString &label, const QString &name, QWidget *parent)
{
    auto *row = new QHBoxLayout();
    QLabel *title = SetupStyle::secondaryLabel(label, TextStyle::Caption, parent);
    title->setFixedWidth(kSummaryLabelWidth);
    row->addWidget(title, 0, Qt::AlignBaseline);
    QLabel *value = SetupStyle::label(QString(), TextStyle::Callout, parent);
    value->setObjectName(name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(value, 0, Qt::AlignBaseline);
    row->addStretch(1);
    static_cast<QVBoxLayout *>(parent->layout())->addLayout(row);
    return value;
}

void UninstallConfirmStep::refresh()
{
    const UninstallWizardModel &model = *m_model;
    m_service->setText(model.serviceLoaded() ? u"Running"_s : u"Stopped"_s);
    setDimmed(m_service, !model.serviceLoaded());
    m_relocations->setText(QString::number(model.relocations().size()));
    setDimmed(m_relocations, model.relocations().empty());
    m_appLocation->setText(model.appInApplications() ? u"/Applications/Velmora.app"_s : u"(not in /Applications)"_s);
    // The location keeps the normal colour in both cases, unlike the other three values.
    setDimmed(m_appLocation, false);
    m_configFolder->setText(model.stateFolderPresent() ? u"~/.velmora"_s : u"(none)"_s);
    setDimmed(m_configFolder, !model.stateFolderPresent());

    m_revert.box->setText(revertTitle(model));
    m_revert.explanation->setText(revertExplanation(model));
    // Without a candidate the usual path is shown, so the sentence still reads whole while the
    // option is unavailable.
    m_trash.explanation->setText(model.trashCandidate().value_or(u"/Applications/Velmora.app"_s)
        + u" — you can recover from the Trash if you change your mind."_s);
    const Uninstaller &uninstaller = model.uninstaller();
    // In the inner pair the first flag says whether the option can be used, the second whether it
    // is chosen. With false and true the box is ticked but disabled, and its row is drawn at 0.6
    // opacity.
    const std::pair<OptionRow *, std::pair<bool, bool>> rows[] = {
        { &m_revert, { model.revertAvailable(), uninstaller.revertRelocations } },
        { &m_config, { model.configAvailable(), uninstaller.removeConfigAndLogs } },
        { &m_trash, { model.trashAvailable(), uninstaller.moveAppToTrash } },
    };
    for (const auto &[option, state] : rows) {
        // Without the blocker, setChecked could emit toggled and call the model's setter in the
        // middle of this update, and a changed signal from there would enter refresh again. It
        // lasts for one pass of the loop, so the user's later ticks get through.
        const QSignalBlocker blocker(option->box);
        option->box->setEnabled(state.first);
        option->box->setChecked(state.second);
        static_cast<QGraphicsOpacityEffect *>(option->row->graphicsEffect())->setOpacity(state.first ? 1.0 : 0.6);
    }
}
