/*
 * Mirrors a running uninstall: every changed() from the model calls refresh(), which reads the
 * uninstaller's phase, fraction and log afresh and writes them to the widgets. The constructor
 * builds those widgets empty and calls refresh() once, so the page is right before the first
 * signal. phaseTitle() and shownLog() are static and work from their arguments alone. The page
 * only displays; it never steers the run.
 */
#include "Setup/Views/UninstallWorkingStep.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Setup/UninstallWizardModel.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;
using UninstallPhaseKind = Uninstaller::Phase::Kind;

UninstallWorkingStep::UninstallWorkingStep(UninstallWizardModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"UninstallWorkingStep"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto *row = new QHBoxLayout();
    row->setSpacing(12);
    m_indicator = new QLabel(this);
    m_indicator->setObjectName(u"indicator"_s);
    m_indicator->setFixedSize(24, 24);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    m_title = SetupStyle::label(QString(), TextStyle::Title2, QFont::Medium, this);
    m_title->setObjectName(u"phaseTitle"_s);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    column->addLayout(row);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"progress"_s);
    // The bar counts in thousandths so that it moves smoothly; refresh() scales the fraction to
    // match, and the two numbers must change together.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setStyleSheet(u"QProgressBar::chunk { background: %1; }"_s.arg(SetupStyle::red().name()));
    column->addWidget(m_progress);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(u"log"_s);
    m_log->setReadOnly(true);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_log->setFont(mono);
    column->addWidget(m_log, 1);
    // Starts empty; refresh() fills it and shows it only for a failed run.
    m_failure = SetupStyle::label(QString(), TextStyle::Caption, this, true);
    m_failure->setObjectName(u"failure"_s);
    m_failure->setStyleSheet(
        u"color: %1; background: rgba(255, 59, 48, 20); border-radius: 8px; padding: 10px;"_s.arg(SetupStyle::red().name()));
    column->addWidget(m_failure);
    connect(m_model, &UninstallWizardModel::changed, this, &UninstallWorkingStep::refresh);
    refresh();
}

QString UninstallWorkingStep::phaseTitle(const Uninstaller::Phase &phase)
{
    switch (phase.kind) {
    case UninstallPhaseKind::Idle:
        return u"Preparing…"_s;
    case UninstallPhaseKind::StoppingService:
        return u"Stopping background service…"_s;
    case UninstallPhaseKind::RemovingService:
        return u"Removing background service…"_s;
    case UninstallPhaseKind::Reverting:
        // Here the phase's text is a path, and only its last part is shown: "/Users/me/Movies"
        // gives "Reverting: Movies…". A path ending in a slash would give an empty name.
        return u"Reverting: "_s + QFileInfo(phase.text).fileName() + u"…"_s;
    case UninstallPhaseKind::RemovingShims:
        return u"Removing command-line tool…"_s;
    case UninstallPhaseKind::RemovingConfig:
        return u"Removing config and logs…"_s;
    case UninstallPhaseKind::TrashingApp:
        return u"Moving app to Trash…"_s;
    case UninstallPhaseKind::Done:
        return u"Done"_s;
    case UninstallPhaseKind::Failed:
        return u"Failed"_s;
    }
    // Reached only by a value that no case names, which then shows an empty title.
    return {};
}

QString UninstallWorkingStep::shownLog(const QStringList &log)
{
    return log.mid(std::max<qsizetype>(0, log.size() - kShownLogLines)).join(u'\n');
}

void UninstallWorkingStep::refresh()
{
    const Uninstaller &uninstaller = m_model->uninstaller();
    const Uninstaller::Phase &phase = uninstaller.phase();
    m_title->setText(phaseTitle(phase));
    // The icon is redrawn only when the kind changes, as log and progress signals come here too.
    // The null check covers the first call, when an Idle phase already equals m_shownKind but
    // nothing has been drawn.
    if (phase.kind != m_shownKind || m_indicator->pixmap().isNull()) {
        m_shownKind = phase.kind;
        QLabel *icon = nullptr;
        if (phase.kind == UninstallPhaseKind::Done)
            icon = SetupStyle::symbol(u"checkmark.circle.fill"_s, 22, SetupStyle::green(), this);
        else if (phase.kind == UninstallPhaseKind::Failed)
            icon = SetupStyle::symbol(u"xmark.octagon.fill"_s, 22, SetupStyle::red(), this);
        else
            icon = SetupStyle::symbol(u"arrow.triangle.2.circlepath"_s, 22, SetupStyle::secondaryText(), this);
        // symbol() gives a whole label, of which only the picture is wanted. Deleting it at once
        // keeps stray child labels from piling up on the page.
        m_indicator->setPixmap(icon->pixmap());
        delete icon;
    }
    // The cast cuts off the rest: 0.25 gives 250, and 0.9996 gives 999, so the bar is not full
    // early.
    m_progress->setValue(int(uninstaller.fractionComplete() * 1000));
    const QString text = shownLog(uninstaller.log());
    // Setting the text resets the scroll position and any selection, so it is left alone while the
    // log has not changed.
    if (m_log->toPlainText() != text)
        m_log->setPlainText(text);
    // The text is written in every phase, but in others it may be something else, such as the path
    // being reverted, so visibility must follow the kind.
    m_failure->setVisible(phase.kind == UninstallPhaseKind::Failed);
    m_failure->setText(u"⚠ "_s + phase.text);
}
