/*
 * Lays out a small form once and afterwards changes it in one place, refresh. Two inputs lead
 * there: a newly chosen path, and the updater's phaseChanged signal. The install button hands the
 * stored path to the updater and changes nothing itself; progress comes back as phases. Code that
 * changes m_chosen has to call refresh, or the buttons and the name shown go stale.
 */
#include "Updates/Views/UpdateFromDMGView.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;
using Kind = AutoUpdater::Phase::Kind;

namespace
{

const QColor kGreen(0x28, 0xcd, 0x41);
const QColor kRed(0xff, 0x3b, 0x30);

// QLabel draws its text in the WindowText role, so changing that entry in a copy of the palette
// recolours this label alone.
void tint(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

UpdateFromDMGView::UpdateFromDMGView(AutoUpdater &updater, QWidget *parent)
    : QWidget(parent)
    , m_updater(&updater)
{
    setWindowTitle(u"Update Velmora"_s);
    setFixedWidth(470);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *icon = new QLabel(this);
    // Rendered for the screen's pixel ratio, so that the symbol stays sharp on a scaled display.
    icon->setPixmap(SymbolImage::pixmap(
        u"arrow.down.app.fill"_s, QSize(28, 28), palette().color(QPalette::Highlight), devicePixelRatioF()));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(u"Update from a DMG"_s, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    auto *caption = new QLabel(u"Point at a Velmora .dmg — it extracts and installs it, then relaunches, even while "
                               "the app is running in the background."_s,
        this);
    caption->setWordWrap(true);
    tint(caption, palette().color(QPalette::PlaceholderText));
    texts->addWidget(caption);
    header->addLayout(texts, 1);
    column->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_choose = new QPushButton(u"Choose DMG…"_s, this);
    m_chosenName = new QLabel(this);
    tint(m_chosenName, palette().color(QPalette::PlaceholderText));
    // The doubled ampersand shows as one; a single one would be taken as a keyboard mnemonic.
    m_install = new QPushButton(u"Install && Relaunch"_s, this);
    m_install->setDefault(true);
    row->addWidget(m_choose);
    row->addWidget(m_chosenName);
    row->addStretch();
    row->addWidget(m_install);
    column->addLayout(row);

    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    m_statusIcon = new QLabel(this);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_spinner = new QProgressBar(this);
    // A minimum and maximum of 0 turn the bar into a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(16, 12);
    status->addWidget(m_spinner, 0, Qt::AlignTop);
    status->addWidget(m_statusIcon, 0, Qt::AlignTop);
    status->addWidget(m_status, 1);
    column->addLayout(status);

    connect(m_choose, &QPushButton::clicked, this, &UpdateFromDMGView::chooseDMG);
    connect(m_install, &QPushButton::clicked, this, &UpdateFromDMGView::installChosenDMG);
    // The signal reports changes only, so the refresh that follows is needed to show a phase that
    // was already under way when the view opened.
    connect(&updater, &AutoUpdater::phaseChanged, this, &UpdateFromDMGView::refresh);
    refresh();
}

bool UpdateFromDMGView::isUpdateBusy(const AutoUpdater::Phase &phase)
{
    return phase.isBusy();
}

// Cancelling leaves the earlier choice as it was. The test for an empty list guards the call to
// first().
void UpdateFromDMGView::chooseDMG()
{
    QFileDialog dialog(this, {}, {}, u"Disk images (*.dmg)"_s);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, u"Choose"_s);
    dialog.setWindowTitle(u"Choose a Velmora .dmg to install"_s);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        setChosenDMG(dialog.selectedFiles().first());
}

// The refresh is what enables the install button and shows the file's name.
void UpdateFromDMGView::setChosenDMG(const QString &path)
{
    m_chosen = path;
    refresh();
}

std::optional<QString> UpdateFromDMGView::chosenDMG() const
{
    return m_chosen;
}

// Both tests matter because this can be called without the button: there may be no choice yet, and
// the QPointer turns null once the updater is destroyed.
void UpdateFromDMGView::installChosenDMG()
{
    if (m_chosen && m_updater)
        m_updater->installFromDMG(*m_chosen);
}

QPushButton *UpdateFromDMGView::chooseButton() const
{
    return m_choose;
}

QPushButton *UpdateFromDMGView::installButton() const
{
    return m_install;
}

QString UpdateFromDMGView::statusText() const
{
    return m_status->text();
}

// Derives the whole visible state from the phase and the choice, so it can be called at any time
// after the constructor has made the widgets.
void UpdateFromDMGView::refresh()
{
    // With the updater gone, a default-constructed phase takes its place and the view can still be
    // drawn.
    const AutoUpdater::Phase phase = m_updater ? m_updater->phase() : AutoUpdater::Phase {};
    const bool busy = isUpdateBusy(phase);
    m_choose->setEnabled(!busy);
    // Needs a choice and an idle updater; a path picked earlier stays stored while the button is
    // disabled.
    m_install->setEnabled(m_chosen.has_value() && !busy);
    const QString name = m_chosen ? QFileInfo(*m_chosen).fileName() : QString();
    // The name is cut in the middle to at most 200 pixels, which keeps its beginning and its
    // extension in sight. The tooltip has the full name.
    m_chosenName->setText(m_chosenName->fontMetrics().elidedText(name, Qt::ElideMiddle, 200));
    m_chosenName->setToolTip(name);

    const QColor secondary = palette().color(QPalette::PlaceholderText);
    QString text;
    QString symbol;
    QColor colour = secondary;
    m_spinner->setVisible(busy);
    // Only Done and Failed set a symbol. For the other phases it stays empty, which hides the icon
    // further down, and the text keeps the secondary colour.
    switch (phase.kind) {
    case Kind::Idle:
        text = u"Nothing in progress."_s;
        break;
    case Kind::Downloading:
        text = u"Downloading…"_s;
        break;
    case Kind::Verifying:
        text = u"Checking the DMG…"_s;
        break;
    case Kind::Installing:
        text = u"Extracting and installing the new version…"_s;
        break;
    case Kind::Relaunching:
        text = u"Almost done — Velmora will quit and relaunch…"_s;
        break;
    case Kind::Done:
        text = u"Installed. Relaunching now."_s;
        symbol = u"checkmark.circle.fill"_s;
        colour = kGreen;
        break;
    case Kind::Failed:
        // A failure shows the updater's own message in place of a fixed text.
        text = phase.message;
        symbol = u"exclamationmark.triangle.fill"_s;
        colour = kRed;
        break;
    }
    m_status->setText(text);
    tint(m_status, colour);
    QFont font = m_status->font();
    font.setPointSizeF(phase.kind == Kind::Idle ? font.pointSizeF() * 0.85 : QWidget::font().pointSizeF());
    m_status->setFont(font);
    m_statusIcon->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty())
        m_statusIcon->setPixmap(SymbolImage::pixmap(symbol, QSize(14, 14), colour, devicePixelRatioF()));
}
