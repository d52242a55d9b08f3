/*
 * Shows the state of an AppsInUseSection as one of two notice boxes, or as nothing. The
 * constructor builds the fixed widgets once; refresh() then derives what is visible from the
 * section, at construction, on its changed signal and when suppression changes. The buttons only
 * call the section, and the view follows when that reports a change. App rows are thrown away and
 * rebuilt on each refresh, so pointers from quitButtons() hold only until the next one.
 */
#include "Inspector/Views/AppsInUseSectionView.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Inspector/AppsInUseSection.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

QWidget *noticeBox(const QColor &tint, QWidget *parent)
{
    auto *box = new QWidget(parent);
    // The style sheet selects by this name, so the tint and rounding stay off the labels and
    // buttons inside; the attribute below has a plain QWidget paint that background.
    box->setObjectName(u"notice"_s);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(u"#notice { background: "_s + InspectorPalette::css(InspectorPalette::faded(tint, 0.06))
        + u"; border-radius: 6px; }"_s);
    return box;
}

} // namespace

AppsInUseSectionView::AppsInUseSectionView(AppsInUseSection &section, QWidget *parent, const QString &hint)
    : QWidget(parent)
    , m_section(section)
    , m_hint(hint)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_box = noticeBox(InspectorPalette::red(), this);
    auto *boxRow = new QHBoxLayout(m_box);
    boxRow->setContentsMargins(10, 10, 10, 10);
    boxRow->setSpacing(8);
    auto *mark = InspectorPalette::symbolLabel(u"app.badge.checkmark"_s, 14, InspectorPalette::red(), m_box);
    boxRow->addWidget(mark, 0, Qt::AlignTop);
    auto *inner = new QVBoxLayout;
    inner->setSpacing(4);
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    m_header = new QLabel(m_box);
    m_header->setFont(InspectorPalette::font(this, 0, QFont::Medium));
    m_quitAll = new QPushButton(u"Quit all"_s, m_box);
    // Push buttons in a dialog are auto-default unless told otherwise, which could let Enter
    // trigger this one.
    m_quitAll->setAutoDefault(false);
    m_quitAll->setToolTip(u"Send a graceful Quit signal to every app in this list (terminate via Apple Event for UI "
                          "apps, SIGTERM for background processes)."_s);
    m_reprobe = new QPushButton(m_box);
    m_reprobe->setAutoDefault(false);
    m_reprobe->setIcon(SymbolImage::icon(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText)));
    m_reprobe->setToolTip(u"Re-probe the folder with lsof and refresh the list."_s);
    headerRow->addWidget(m_header);
    headerRow->addStretch(1);
    headerRow->addWidget(m_quitAll);
    headerRow->addWidget(m_reprobe);
    inner->addLayout(headerRow);
    m_status = new QLabel(m_box);
    m_status->setWordWrap(true);
    m_status->setFont(InspectorPalette::font(this, -1));
    inner->addWidget(m_status);
    // Holds nothing but the per-app rows, so refresh() can empty it without touching the header or
    // the status line.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    inner->addLayout(m_rows);
    boxRow->addLayout(inner, 1);
    column->addWidget(m_box);

    m_released = noticeBox(InspectorPalette::green(), this);
    auto *releasedRow = new QHBoxLayout(m_released);
    releasedRow->setContentsMargins(10, 10, 10, 10);
    releasedRow->setSpacing(8);
    releasedRow->addWidget(
        InspectorPalette::symbolLabel(u"checkmark.circle.fill"_s, 14, InspectorPalette::green(), m_released));
    auto *releasedText = new QLabel(u"All apps released the folder — safe to continue."_s, m_released);
    releasedText->setFont(InspectorPalette::font(this, 0, QFont::Medium));
    releasedRow->addWidget(releasedText);
    releasedRow->addStretch(1);
    auto *again = new QPushButton(m_released);
    again->setAutoDefault(false);
    again->setObjectName(u"releasedReprobe"_s);
    again->setIcon(SymbolImage::icon(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText)));
    again->setToolTip(u"Re-probe just to be sure."_s);
    releasedRow->addWidget(again);
    column->addWidget(m_released);
    // The gap below is part of this widget, so it disappears together with the block.
    column->addSpacing(14);

    // The section is the context object, so these connections end with it; the buttons are
    // children of this view, so they also end when the view goes.
    connect(m_quitAll, &QPushButton::clicked, &m_section, [this] { m_section.quitAll(); });
    connect(m_reprobe, &QPushButton::clicked, &m_section, [this] { m_section.reprobe(); });
    connect(again, &QPushButton::clicked, &m_section, [this] { m_section.reprobe(); });
    connect(&m_section, &AppsInUseSection::changed, this, &AppsInUseSectionView::refresh);
    refresh();
}

bool AppsInUseSectionView::showsSection() const
{
    // isHidden() reads the widget's own flag, unlike isVisible(), so the answer does not depend on
    // the parent window being on screen.
    return !isHidden() && !m_box->isHidden();
}

bool AppsInUseSectionView::showsReleasedNotice() const
{
    return !isHidden() && !m_released->isHidden();
}

void AppsInUseSectionView::setSuppressed(bool suppressed)
{
    // Kept as a flag and not done as a single hide, since the next section change would show the
    // block again.
    m_suppressed = suppressed;
    refresh();
}

QString AppsInUseSectionView::headerText() const
{
    return m_header->text();
}

QString AppsInUseSectionView::statusLine() const
{
    return m_status->text();
}

QStringList AppsInUseSectionView::rowTexts() const
{
    return m_rowTexts;
}

QPushButton *AppsInUseSectionView::quitAllButton() const
{
    return m_quitAll;
}

QPushButton *AppsInUseSectionView::reprobeButton() const
{
    return m_reprobe;
}

QList<QPushButton *> AppsInUseSectionView::quitButtons() const
{
    return m_quitButtons;
}

void AppsInUseSectionView::refresh()
{
    const AppsInUseSection::Shown shown = m_section.shown();
    // The two boxes follow the section even while suppressed; only the outer widget is hidden
    // then, which is why showsSection() tests both.
    m_box->setVisible(shown == AppsInUseSection::Shown::Section);
    m_released->setVisible(shown == AppsInUseSection::Shown::Released);
    setVisible(!m_suppressed && shown != AppsInUseSection::Shown::Nothing);
    // Quitting and probing disable the same buttons, the per-row Quit included, so no second
    // action starts from here meanwhile.
    const bool busy = m_section.isQuitting() || m_section.isProbing();
    m_quitAll->setEnabled(!busy);
    m_reprobe->setEnabled(!busy);
    m_quitAll->setText(m_section.isQuitting() ? u"Quitting…"_s : u"Quit all"_s);
    m_header->setText(m_section.headerText());
    const std::optional<QString> status = m_section.statusText();
    // The section's own status wins over a failed probe, and that over the hint; the text below is
    // chosen in the same order, so colour and words match.
    const QColor tone = status        ? InspectorPalette::accent(this)
        : m_section.lastProbeFailed() ? InspectorPalette::amber(this)
                                      : InspectorPalette::secondary(this);
    m_status->setStyleSheet(u"color: "_s + InspectorPalette::css(tone));
    m_status->setText(status ? *status
            : m_section.lastProbeFailed()
            ? AppsInUseSection::kProbeFailedText
            : m_hint);

    // Deleting a layout item does not delete its widget, so the row widget is deleted first; its
    // labels and button are its children and go with it.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_quitButtons.clear();
    m_rowTexts.clear();
    QFont mono = monospacedFont();
    mono.setPointSizeF(font().pointSizeF() - 3);
    for (const FolderInUseEntry &entry : m_section.appsInUse()) {
        auto *row = new QWidget(m_box);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(8);
        if (entry.iconName) {
            // A name starting with a slash is loaded as an image file, any other is looked up in
            // the icon theme; a null icon adds no label and the row begins with the name.
            const QIcon icon =
                entry.iconName->startsWith(u'/') ? QIcon(*entry.iconName) : QIcon::fromTheme(*entry.iconName);
            if (!icon.isNull()) {
                auto *image = new QLabel(row);
                image->setPixmap(icon.pixmap(14, 14));
                line->addWidget(image);
            }
        }
        auto *name = new QLabel(entry.name, row);
        // Shown literally; by default a label guesses the format and could render a name as
        // markup.
        name->setTextFormat(Qt::PlainText);
        name->setFont(InspectorPalette::font(this, -1));
        line->addWidget(name);
        line->addStretch(1);
        const QString pid = AppsInUseSection::pidText(entry);
        // An entry without PID text gets no label, but its row text keeps the separator, as in
        // "Name|".
        if (!pid.isEmpty()) {
            auto *pidLabel = new QLabel(pid, row);
            pidLabel->setFont(mono);
            pidLabel->setStyleSheet(u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(this)));
            line->addWidget(pidLabel);
        }
        auto *quit = new QPushButton(u"Quit"_s, row);
        quit->setAutoDefault(false);
        quit->setEnabled(!busy);
        // The entry is captured by copy, because the loop's reference may no longer be valid when
        // the button is clicked.
        connect(quit, &QPushButton::clicked, &m_section, [this, entry] { m_section.quit(entry); });
        line->addWidget(quit);
        m_rows->addWidget(row);
        m_quitButtons << quit;
        m_rowTexts << entry.name + u'|' + pid;
    }
}
