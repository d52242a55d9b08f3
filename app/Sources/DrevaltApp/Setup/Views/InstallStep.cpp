/*
 * Shows the wizard page that installs the background service and follows the installer through its
 * phases. startInstallation() marks the model as installing and starts the installer, whose phase
 * and progress signals lead to refresh(). That method shows the controls for the current phase:
 * the install button, the progress, the confirmation, or the error box with a retry button. When
 * the installer reports back, the callback notes the prepared drive in the service configuration
 * if the phase is Done, then clears the mark. Separately, a check on a pool thread decides whether
 * the rclone hint is visible.
 */
#include "Setup/Views/InstallStep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include "Cloud/RcloneClient.h"
#include "Foundation/CallingThreadReply.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"
#include "Service/Installer.h"
#include "Setup/DriveRecord.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using Kind = Installer::Phase::Kind;
using SetupStyle::TextStyle;

namespace
{

// The children may come without a parent: each one is moved into the new box, which owns it from
// then on. The stretch at the end keeps them together at the leading edge.
QWidget *row(QWidget *parent, int spacing, Qt::Alignment alignment, std::initializer_list<QWidget *> children)
{
    auto *box = new QWidget(parent);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    for (QWidget *child : children) {
        child->setParent(box);
        line->addWidget(child, 0, alignment);
    }
    line->addStretch(1);
    return box;
}

// Changes only the text colour and keeps the rest of the label's palette. It returns the same
// label, so it can be wrapped around the call that creates one.
QLabel *tinted(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A filled symbol on a prominent button: the disc white, its glyph cut out in the button's
// colour (one tint would paint both white).
QIcon onProminentButton(const QString &name, const QSize &size, qreal devicePixelRatio)
{
    return QIcon(PaintedPixmap::draw(size, devicePixelRatio, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolImage::paint(painter, name, QRectF(QPointF(0, 0), QSizeF(size)), SetupStyle::accent(), Qt::white);
    }));
}

} // namespace

// Either pointer may be null, and its signals are then not connected. The connections come after
// the widgets are built, because refresh() uses them without checking. The last refresh() applies
// the phase the installer is in already, which need not be Idle.
InstallStep::InstallStep(WizardModel *model, Installer *installer, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_installer(installer)
{
    setObjectName(u"InstallStep"_s);
    QVBoxLayout *column = SetupStyle::pageColumn(this);
    column->setSpacing(14);
    column->setAlignment(Qt::Alignment());

    QLabel *title = SetupStyle::label(u"Install the background service"_s, TextStyle::Title2, QFont::Medium, this);
    title->setObjectName(u"heading"_s);
    column->addWidget(title);
    QLabel *explanation = SetupStyle::secondaryLabel(
        u"Velmora runs a small helper in the background to monitor your drive and post notifications. It auto-starts "
        "each time you log in. You can stop it any time from the menu bar."_s,
        TextStyle::Callout,
        this,
        true);
    explanation->setObjectName(u"explanation"_s);
    column->addWidget(explanation);
    m_hint = makeRcloneHint();
    // Shown once a check has found no rclone.
    m_hint->hide();
    column->addWidget(m_hint);
    column->addStretch(1);
    column->addWidget(makeControls());
    column->addStretch(1);

    m_errorBox = new QWidget(this);
    m_errorBox->setObjectName(u"errorBox"_s);
    m_errorBox->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box, so the tinted background does not spread to the labels inside.
    // It must match the object name set above.
    m_errorBox->setStyleSheet(u"#errorBox { background: rgba(255, 59, 48, 0.08); border-radius: 8px; }"_s);
    auto *errorLine = new QHBoxLayout(m_errorBox);
    errorLine->setContentsMargins(10, 10, 10, 10);
    QLabel *errorSymbol = SetupStyle::symbol(u"xmark.octagon.fill"_s, 14, SetupStyle::red(), m_errorBox);
    errorLine->addWidget(errorSymbol, 0, Qt::AlignTop);
    m_errorText = tinted(SetupStyle::label(QString(), TextStyle::Callout, m_errorBox, true), SetupStyle::red());
    m_errorText->setObjectName(u"errorText"_s);
    // Lets the user select the error text and copy it.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLine->addWidget(m_errorText, 1);
    column->addWidget(m_errorBox);

    if (m_installer) {
        // Each phase change also looks for rclone again, so the hint goes away if rclone has been
        // installed in the meantime. Progress changes, connected below, only refresh the page.
        connect(m_installer, &Installer::phaseChanged, this, [this] {
            refresh();
            checkRclone();
        });
        connect(m_installer, &Installer::fractionCompleteChanged, this, &InstallStep::refresh);
    }
    if (m_model)
        connect(m_model, &WizardModel::changed, this, &InstallStep::refresh);
    refresh();
}

void InstallStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first show starts the check; later shows rely on the last answer and on the checks made
    // at phase changes.
    if (!m_shownOnce) {
        m_shownOnce = true;
        checkRclone();
    }
}

// Splits the work between two threads: a pool thread looks for rclone, and the reply comes back to
// the thread that called this method. The reply changes m_hint, and Qt allows widgets to be used
// only on the main thread, so this has to be called there.
void InstallStep::checkRclone()
{
    // Finding rclone may start `which`: never on the main thread.
    std::function<void(bool)> reply = replyOnCallingThread<bool>(this, [this](bool available) {
        m_hint->setVisible(!available);
        // Sent after the hint has been shown or hidden, so a listener sees its final state.
        Q_EMIT rcloneChecked(available);
    });
    QThreadPool::globalInstance()->start(
        [reply = std::move(reply)] { reply(RcloneClient::locateRclone().has_value()); });
}

void InstallStep::startInstallation()
{
    // The model's mark guards the install and the retry button alike: a second press while an
    // installation runs returns here.
    if (!m_model || !m_installer || m_model->installing())
        return;
    // The callback may find the page or the model gone. Without the model it does nothing; without
    // the page it still saves the drive and clears the mark, and only the message is left out.
    QPointer<WizardModel> model = m_model;
    QPointer<InstallStep> page = this;
    // Set before install() is called. If the callback ran at once and the mark were set
    // afterwards, it would stay set and block each later press.
    model->setInstalling(true);
    // A problem reported by an earlier run does not belong to this one.
    m_recordProblem->hide();
    // The callback leaves its bool unused and reads the outcome from the installer's phase, the
    // same source that refresh() uses.
    m_installer->install([model, page](bool) {
        if (!model)
            return;
        // The starting configuration exists now: the prepared drive goes into it.
        if (model->installer().phase().kind() == Kind::Done) {
            const std::optional<QString> problem
                = DriveRecord::saveIfConfigured(*model, model->installer().homeVelmora());
            if (page && problem) {
                page->m_recordProblem->setText(
                    u"The service configuration could not be updated with your drive: "_s + *problem);
                page->m_recordProblem->show();
            }
        }
        // Cleared after a failed run as well, so that "Try again" gets past the check at the top.
        // After a successful run this comes last, once the drive has been saved.
        model->setInstalling(false);
    });
}

// Builds the hint hidden or shown as its caller decides; the wording of the install advice and the
// command come from PlatformTexts, so they can differ between platforms.
QWidget *InstallStep::makeRcloneHint()
{
    auto *hint = new QWidget(this);
    hint->setObjectName(u"rcloneHint"_s);
    hint->setAttribute(Qt::WA_StyledBackground);
    hint->setStyleSheet(u"#rcloneHint { background: rgba(255, 149, 0, 0.08); border-radius: 10px; }"_s);
    auto *line = new QHBoxLayout(hint);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(10);
    line->addWidget(SetupStyle::symbol(u"info.circle"_s, 16, SetupStyle::orange(), hint), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel *heading
        = SetupStyle::label(u"Optional: install rclone for the Sync feature"_s, TextStyle::Callout, QFont::Medium, hint);
    heading->setObjectName(u"hintTitle"_s);
    texts->addWidget(heading);
    QLabel *why = SetupStyle::secondaryLabel(
        u"Velmora's cloud sync (Google Drive, Google Photos) needs rclone. "_s + PlatformTexts::installWithText(),
        TextStyle::Caption,
        hint,
        true);
    why->setObjectName(u"hintWhy"_s);
    texts->addWidget(why);
    QLabel *command = new QLabel(PlatformTexts::installCommand(u"rclone"_s), hint);
    command->setObjectName(u"hintCommand"_s);
    command->setTextFormat(Qt::PlainText);
    // Lets the user copy the command into a terminal.
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = SetupStyle::font(TextStyle::Caption);
    // A system may have no family called "monospace"; the style hint and the fixed pitch then
    // still steer Qt to a fixed-width font.
    mono.setFamilies({ u"monospace"_s });
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    command->setFont(mono);
    command->setStyleSheet(u"QLabel { background: palette(base); border-radius: 4px; padding: 3px 6px; }"_s);
    texts->addWidget(command, 0, Qt::AlignLeft);
    QLabel *later = SetupStyle::secondaryLabel(
        u"It's fine to skip this — you can install rclone anytime later and the Sync feature will activate."_s,
        TextStyle::Caption,
        hint,
        true);
    texts->addWidget(later);
    line->addLayout(texts, 1);
    return hint;
}

// Creates the controls of the different phases together in one column, and refresh() shows those
// that fit. m_recordProblem stands apart from this: startInstallation() alone shows and hides it
// after it has been built.
QWidget *InstallStep::makeControls()
{
    auto *controls = new QWidget(this);
    controls->setObjectName(u"controls"_s);
    auto *column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_idle = new QWidget(controls);
    m_idle->setObjectName(u"idleControls"_s);
    auto *idleColumn = new QVBoxLayout(m_idle);
    idleColumn->setContentsMargins(0, 0, 0, 0);
    idleColumn->setSpacing(10);
    idleColumn->addWidget(SetupStyle::label(u"Click below when you're ready."_s, TextStyle::Callout, m_idle));
    QPushButton *install = SetupStyle::prominentButton(u"Install service"_s, m_idle);
    install->setObjectName(u"install"_s);
    install->setDefault(false);
    install->setFont(SetupStyle::font(TextStyle::Headline));
    install->setIcon(onProminentButton(u"play.circle.fill"_s, QSize(16, 16), devicePixelRatioF()));
    // Appended to the sheet already there, because setStyleSheet() replaces the whole text and the
    // button would lose its prominent look.
    install->setStyleSheet(install->styleSheet() + u" QPushButton { padding: 8px 18px; }"_s);
    connect(install, &QPushButton::clicked, this, &InstallStep::startInstallation);
    idleColumn->addWidget(install, 0, Qt::AlignLeft);
    column->addWidget(m_idle);

    m_progress = new QWidget(controls);
    m_progress->setObjectName(u"progressControls"_s);
    auto *progressColumn = new QVBoxLayout(m_progress);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(10);
    // Created without a parent, like the label after it; row() takes both over.
    auto *spinner = new QProgressBar();
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 6);
    m_progressText = SetupStyle::label(QString(), TextStyle::Callout, nullptr);
    m_progressText->setObjectName(u"progressText"_s);
    progressColumn->addWidget(row(m_progress, 10, Qt::AlignVCenter, { spinner, m_progressText }));
    m_bar = new QProgressBar(m_progress);
    m_bar->setObjectName(u"progressBar"_s);
    // The bar counts in thousandths, which gives finer steps than whole percent. refresh()
    // multiplies by the same 1000, so the two have to change together.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    progressColumn->addWidget(m_bar);
    column->addWidget(m_progress);

    QLabel *doneText = tinted(
        SetupStyle::label(u"Service installed."_s, TextStyle::Headline, nullptr), SetupStyle::green());
    doneText->setObjectName(u"doneText"_s);
    m_done = row(controls,
        6,
        Qt::AlignVCenter,
        { SetupStyle::symbol(u"checkmark.circle.fill"_s, 20, SetupStyle::green(), nullptr), doneText });
    m_done->setObjectName(u"doneControls"_s);
    column->addWidget(m_done);
    m_recordProblem = tinted(SetupStyle::label(QString(), TextStyle::Caption, controls, true), SetupStyle::orange());
    m_recordProblem->setObjectName(u"recordProblem"_s);
    m_recordProblem->hide();
    column->addWidget(m_recordProblem);

    m_retry = new QPushButton(u"Try again"_s, controls);
    m_retry->setObjectName(u"retry"_s);
    m_retry->setIcon(QIcon(SymbolImage::pixmap(u"arrow.clockwise"_s, QSize(14, 14), palette().color(QPalette::ButtonText), devicePixelRatioF())));
    connect(m_retry, &QPushButton::clicked, this, &InstallStep::startInstallation);
    column->addWidget(m_retry, 0, Qt::AlignLeft);
    return controls;
}

void InstallStep::refresh()
{
    if (!m_installer)
        return;
    const Installer::Phase &phase = m_installer->phase();
    const Kind kind = phase.kind();
    // Any phase other than these three counts as running, so a new intermediate phase shows the
    // progress controls without a change here.
    const bool busy = kind != Kind::Idle && kind != Kind::Done && kind != Kind::Failed;
    m_idle->setVisible(kind == Kind::Idle);
    m_done->setVisible(kind == Kind::Done);
    m_retry->setVisible(kind == Kind::Failed);
    m_progress->setVisible(busy);
    if (busy)
        m_progressText->setText(phase.wizardText());
    // The fraction is held between 0 and 1 before it is scaled: 0.4567 becomes 457, and 1.2
    // becomes 1000.
    m_bar->setValue(qRound(qBound(0.0, m_installer->fractionComplete(), 1.0) * 1000));
    m_errorBox->setVisible(kind == Kind::Failed);
    // The text is replaced only on failure. In other phases the box is hidden, so what it held
    // before does not show.
    if (kind == Kind::Failed)
        m_errorText->setText(phase.text());
}
