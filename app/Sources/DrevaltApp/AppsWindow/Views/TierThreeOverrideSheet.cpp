/*
 * Turns a classification result into a sheet of risk paragraphs above a Cancel and a confirm
 * button. The constructor asks addParagraph() for an empty row per risk that applies and fills the
 * label it gets back; the same call records symbol and label, which is what paragraph() later
 * searches. The content is fixed once built, and the sheet's height is measured last. Every exit
 * goes through a callback, and the sheet does not close itself.
 */
#include "AppsWindow/Views/TierThreeOverrideSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppCatalogue/UpdateFramework.h"
#include "AppsWindow/Views/BreakableText.h"
#include "AppsWindow/Views/SheetHeight.h"
#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"

using namespace Qt::StringLiterals;

// Both callbacks must hold a function, as they are called unchecked. onCancel is a member because
// the Cancel button and reject() share it, while onMoveAnyway lives only in its click handler.
TierThreeOverrideSheet::TierThreeOverrideSheet(AppEntry app,
    AppClassificationResult classification,
    std::function<void()> onCancel,
    std::function<void()> onMoveAnyway,
    QWidget *parent)
    : QDialog(parent)
    , m_onCancel(std::move(onCancel))
{
    setObjectName(u"tierThreeOverrideSheet"_s);
    setWindowTitle(u"Override"_s);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = InspectorPalette::secondary(this);
    QFont caption = monospacedFont();
    caption.setPointSizeF(InspectorPalette::font(this, -1.5).pointSizeF());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.triangle.fill"_s, 26, InspectorPalette::orange(), this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = DrivesStyle::text(
        breakableText(u"Override → Move "_s + app.name), InspectorPalette::font(this, 0, QFont::DemiBold), text, this);
    title->setObjectName(u"overrideTitle"_s);
    title->setWordWrap(true);
    titles->addWidget(title);
    // An app without a bundle identifier is identified by its path instead.
    QLabel *identity = DrivesStyle::text(breakableText(app.bundleID.value_or(app.path)), caption, secondary, this);
    identity->setObjectName(u"overrideIdentity"_s);
    identity->setWordWrap(true);
    titles->addWidget(identity);
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *risks = new QVBoxLayout;
    risks->setSpacing(10);
    // The classifier's reason is the one paragraph added without a condition, so the list is not
    // empty even when no other risk applies.
    addParagraph(risks, u"info.circle"_s, InspectorPalette::orange(), this)->setText(classification.reason);

    const UpdateFramework updater = classification.updateFramework.framework;
    // Two conditions must hold: an update framework was found, and it has a warning about
    // relocation. A framework without a warning adds no paragraph.
    if (updater != UpdateFramework::None) {
        if (const std::optional<QString> warning = UpdateFrameworks::relocationWarning(updater)) {
            QLabel *label = addParagraph(risks, u"arrow.triangle.2.circlepath"_s, InspectorPalette::accent(this), this);
            // Rich text is needed for the bold name. Name and warning are therefore both escaped,
            // so that a "&" or "<" in them shows as typed instead of being parsed.
            label->setTextFormat(Qt::RichText);
            label->setText(u"<b>"_s + UpdateFrameworks::displayName(updater).toHtmlEscaped() + u".</b> "_s
                + warning->toHtmlEscaped());
        }
    }
    if (!classification.tccEntitlements.entitlements.empty()) {
        addParagraph(risks, u"hand.raised"_s, secondary, this)
            ->setText(u"After relocation, macOS may re-prompt for: "_s
                + classification.tccEntitlements.joinedDisplayNames()
                + u". Click Allow when prompted — this is normal."_s);
    }
    const BundleDependencyReport &report = classification.dependencyReport;
    if (report.hasHardcodedAppPath()) {
        QLabel *label = addParagraph(risks, u"link"_s, InspectorPalette::red(), this);
        label->setText(u"Hardcoded path references found in:"_s);
        // Climbs from the label to its row and takes the second item of the row's layout, the text
        // column, so the paths line up under the heading. This relies on addParagraph() adding the
        // symbol first and the texts second; with another order the cast gives null and the loop
        // below would use it.
        auto *lines = qobject_cast<QVBoxLayout *>(label->parentWidget()->layout()->itemAt(1)->layout());
        const std::vector<BundleLoadCommand> problems = report.problematicLoadCommands();
        // With five problems and a limit of three, i runs over 0, 1 and 2, so the first three are
        // listed.
        for (std::size_t i = 0; i < problems.size() && int(i) < kPathsShown; ++i) {
            QLabel *path = DrivesStyle::text(u"  • "_s + problems[i].binaryRelativePath, caption, secondary, this);
            path->setObjectName(u"overridePath"_s);
            path->setWordWrap(true);
            // The label was created with the sheet as parent; adding it to this layout moves it
            // into the paragraph's row.
            lines->addWidget(path);
        }
    }
    column->addLayout(risks);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    // Keeps Return on the default button even while Cancel has the focus.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_onCancel(); });
    buttons->addWidget(m_cancel);
    m_move = new QPushButton(u"Move anyway"_s, this);
    m_move->setObjectName(u"overrideMoveAnyway"_s);
    m_move->setDefault(true);
    m_move->setStyleSheet(u"QPushButton#overrideMoveAnyway { background: %1; color: white; border-radius: 5px; padding: 4px 12px; }"_s
            .arg(InspectorPalette::css(InspectorPalette::orange())));
    connect(m_move, &QPushButton::clicked, this, [onMoveAnyway = std::move(onMoveAnyway)] { onMoveAnyway(); });
    buttons->addWidget(m_move);
    column->addLayout(buttons);
    // Runs after every paragraph has its text, since the wrapped labels decide the height.
    fitSheetHeight(this);
}

// Adds one row, a symbol beside a text column, and returns its label empty for the caller to fill.
// The row is created under body, which makes it the row's owner until a layout moves it.
QLabel *TierThreeOverrideSheet::addParagraph(QVBoxLayout *list, const QString &symbol, const QColor &tint, QWidget *body)
{
    auto *row = new QWidget(body);
    row->setObjectName(u"overrideParagraph"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Top alignment keeps the symbol beside the first line when the text wraps over several.
    line->addWidget(InspectorPalette::symbolLabel(symbol, 14, tint, row), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *label = DrivesStyle::text({}, InspectorPalette::font(this, -0.5), palette().color(QPalette::WindowText), row);
    label->setWordWrap(true);
    texts->addWidget(label);
    line->addLayout(texts, 1);
    list->addWidget(row);
    // The two lists must grow together: paragraph() finds a position in one and reads the label at
    // the same position in the other.
    m_symbols << symbol;
    m_paragraphs << label;
    return label;
}

// Gives null when no paragraph with that symbol was added, which is how a caller learns that a
// risk did not apply. If a symbol were used twice, the first row would be found.
QLabel *TierThreeOverrideSheet::paragraph(const QString &symbol) const
{
    const qsizetype at = m_symbols.indexOf(symbol);
    return at < 0 ? nullptr : m_paragraphs.at(at);
}

// Escape and the window's close button take the same path as Cancel. The base method is not
// called, so hiding the sheet is up to the callback.
void TierThreeOverrideSheet::reject()
{
    m_onCancel();
}
