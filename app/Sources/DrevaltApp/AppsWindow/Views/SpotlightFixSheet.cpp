/*
 * Builds a warning sheet in one pass and hands every way out of it to its owner through callbacks.
 * The constructor stacks a header, two icon-and-text sections made by section() and a row of
 * buttons, then sizes the sheet once its text is in place. Neither the buttons nor reject() close
 * the sheet themselves, so it stays up until the owner closes it.
 */
#include "AppsWindow/Views/SpotlightFixSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppsWindow/Views/BreakableText.h"
#include "AppsWindow/Views/SheetHeight.h"
#include "Drives/Views/DrivesStyle.h"
#include "Engagement/Views/InlineMarkdown.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// Takes a label created without a parent and moves it into the returned box, which then owns it.
// Wrapping and font are set here, so a caller prepares only the label's text and format. Fonts and
// the heading colour are read from parent, not from the new box.
QWidget *section(const QString &symbol, const QColor &tint, const QString &title, QLabel *body, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(InspectorPalette::symbolLabel(symbol, 13, tint, box));
    heading->addWidget(DrivesStyle::text(
        title, InspectorPalette::font(parent, -0.5, QFont::DemiBold), parent->palette().color(QPalette::WindowText), box));
    heading->addStretch(1);
    column->addLayout(heading);
    body->setParent(box);
    body->setWordWrap(true);
    body->setFont(InspectorPalette::font(parent, -0.5));
    column->addWidget(body);
    return box;
}

} // namespace

// The three callbacks must each hold a function, since they are called without a check. onDismiss
// is kept as a member because reject() needs it; the other two move into the click handlers that
// use them.
SpotlightFixSheet::SpotlightFixSheet(const QString &volumePath,
    std::function<void()> onMoveAnyway,
    std::function<void()> onDisableAndMove,
    std::function<void()> onDismiss,
    QWidget *parent)
    : QDialog(parent)
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(u"spotlightFixSheet"_s);
    setWindowTitle(u"Spotlight"_s);
    setWindowModality(Qt::WindowModal);
    // fitSheetHeight() reads width() at the end of the constructor, and the height of wrapped
    // labels depends on it, so the width has to be fixed by then.
    setFixedWidth(kWidth);
    const QColor secondary = InspectorPalette::secondary(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(
        InspectorPalette::symbolLabel(u"magnifyingglass.circle.fill"_s, 26, InspectorPalette::orange(), this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = DrivesStyle::text(u"Spotlight is slowing down moves to your NVMe"_s,
        InspectorPalette::font(this, 0, QFont::DemiBold), palette().color(QPalette::WindowText), this);
    titles->addWidget(title);
    QFont mono = monospacedFont();
    // The monospaced font borrows the point size of the sheet's small text, as its own default
    // need not match it.
    mono.setPointSizeF(InspectorPalette::font(this, -1.5).pointSizeF());
    m_volume = DrivesStyle::text(breakableText(volumePath), mono, secondary, this);
    m_volume->setObjectName(u"spotlightVolume"_s);
    m_volume->setWordWrap(true);
    titles->addWidget(m_volume);
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *why = new QLabel(
        u"Spotlight scans every file written to a volume it's indexing. For app bundles with thousands of small files, that scanning competes with the copy itself — a move that should take 30 seconds can stretch into 10–15 minutes."_s);
    // A QLabel guesses its format by default; this keeps the wording from being read as markup.
    why->setTextFormat(Qt::PlainText);
    column->addWidget(
        section(u"exclamationmark.triangle"_s, InspectorPalette::orange(), u"Why this matters"_s, why, this));
    // The command shows in code style, without its back quotes.
    m_what = new QLabel;
    m_what->setObjectName(u"spotlightWhat"_s);
    // The text set next is HTML, so the format is stated rather than left to the label's guess.
    m_what->setTextFormat(Qt::RichText);
    m_what->setText(inlineTextHtml(inlineMarkdownText(
        u"Velmora will run `mdutil -i off` on your NVMe drive, which disables Spotlight indexing for that drive only. The rest of your Mac stays fully searchable. macOS will ask for your administrator password — this is the standard system prompt."_s)));
    column->addWidget(section(u"checkmark.seal"_s, InspectorPalette::green(), u"What this will do"_s, m_what, this));

    auto *buttons = new QHBoxLayout;
    m_moveAnyway = new QPushButton(u"Move anyway (slow)"_s, this);
    // Push buttons in a dialog are auto-default: with the focus, this one would take Return away
    // from the default button below.
    m_moveAnyway->setAutoDefault(false);
    m_moveAnyway->setToolTip(u"Proceed without disabling Spotlight. The move may take 5–15 minutes."_s);
    connect(m_moveAnyway, &QPushButton::clicked, this, [onMoveAnyway = std::move(onMoveAnyway)] { onMoveAnyway(); });
    buttons->addWidget(m_moveAnyway);
    buttons->addStretch(1);
    // "&&": a lone "&" would mark a keyboard mnemonic.
    m_disable = new QPushButton(u"Disable Spotlight on NVMe && Move"_s, this);
    m_disable->setObjectName(u"spotlightDisable"_s);
    m_disable->setIcon(QIcon(SymbolImage::pixmap(u"bolt.fill"_s, QSize(12, 12), Qt::white, devicePixelRatioF())));
    m_disable->setDefault(true);
    // The selector matches the object name set above; if only one of the two is renamed, the
    // button loses this look.
    m_disable->setStyleSheet(u"QPushButton#spotlightDisable { background: %1; color: white; border-radius: 5px; padding: 4px 12px; }"_s
            .arg(InspectorPalette::css(InspectorPalette::accent(this))));
    connect(m_disable, &QPushButton::clicked, this,
        [onDisableAndMove = std::move(onDisableAndMove)] { onDisableAndMove(); });
    buttons->addWidget(m_disable);
    column->addLayout(buttons);
    // Must stay last: it measures the finished layout, so a label added or filled after it would
    // not be counted.
    fitSheetHeight(this);
}

// Escape and the window's close button both arrive here. QDialog::reject() is not called, so the
// dialog does not hide by itself; closing is left to the callback.
void SpotlightFixSheet::reject()
{
    m_onDismiss();
}
