/*
 * Keeps one page on screen for the model's current step and fits the header, footer and keys to
 * it. The model's stepChanged() leads to showPage(), which swaps the page and then calls
 * refresh(); changed() leads to refresh() alone, which updates the caption, dots, buttons and
 * shortcuts. Control goes the other way through the buttons: Uninstall calls the model, while
 * Cancel, Close and the last page's Quit run the callbacks given by the owner. Both shortcuts
 * click the footer's buttons, so keys and mouse share one path.
 */
#include "Setup/Views/UninstallWizardView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Foundation/Views/SetupStyle.h"
#include "Setup/Views/UninstallConfirmStep.h"
#include "Setup/Views/UninstallDoneStep.h"
#include "Setup/Views/UninstallWorkingStep.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;
using UninstallStep = UninstallWizardModel::Step;

namespace
{

constexpr int kUninstallButtonMinimumWidth = 120;

} // namespace

UninstallWizardView::UninstallWizardView(
    UninstallWizardModel &model, std::function<void()> onClose, std::function<void()> onQuit, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
    , m_onClose(std::move(onClose))
    , m_onQuit(std::move(onQuit))
{
    setObjectName(u"UninstallWizardView"_s);
    setWindowTitle(u"Uninstall Velmora"_s);
    // The order matters: the shortcuts connect to the footer's buttons, and showPage() ends in
    // refresh(), which uses the labels, buttons and shortcuts without null checks. The first
    // showPage() therefore comes last.
    QWidget *header = makeHeader();
    QWidget *footer = makeFooter();
    m_pageArea = SetupStyle::wizardFrame(this, kWidth, kHeight, header, footer);

    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(m_escape, &QShortcut::activated, m_cancel, &QPushButton::click);
    m_return = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connect(m_return, &QShortcut::activated, m_uninstall, &QPushButton::click);
    connect(m_model, &UninstallWizardModel::changed, this, &UninstallWizardView::refresh);
    connect(m_model, &UninstallWizardModel::stepChanged, this, &UninstallWizardView::showPage);
    showPage();
}

UninstallWizardModel &UninstallWizardView::model()
{
    return *m_model;
}

QString UninstallWizardView::caption(UninstallStep step)
{
    // Raw values count from 0, so 0 reads "1 of 3". The title goes in last, so a percent sign
    // followed by a digit in it would not be taken for a place marker.
    return u"%1 of %2 — %3"_s.arg(UninstallWizardModel::rawValue(step) + 1)
        .arg(qsizetype(UninstallWizardModel::kAllSteps.size()))
        .arg(UninstallWizardModel::title(step));
}

void UninstallWizardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The list is read when the wizard comes on screen, not at every showing nor by a view made
    // anew.
    if (!m_model->hasLoaded())
        m_model->loadRelocations();
}

QWidget *UninstallWizardView::makeHeader()
{
    SetupStyle::WizardHeader header = SetupStyle::wizardHeader(u"trash.circle.fill"_s, 24, SetupStyle::red(),
        u"Uninstall Velmora"_s, int(UninstallWizardModel::kAllSteps.size()), this);
    m_caption = header.caption;
    m_dots = header.dots;
    return header.widget;
}

QWidget *UninstallWizardView::makeFooter()
{
    auto *footer = new QWidget(this);
    footer->setObjectName(u"footer"_s);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 12, 20, 12);
    m_cancel = new QPushButton(u"Cancel"_s, footer);
    m_cancel->setObjectName(u"cancel"_s);
    // In a dialog, a focused auto-default button answers Return; turning that off leaves Return to
    // the Uninstall shortcut.
    m_cancel->setAutoDefault(false);
    // The step is checked again here because click() also works on a hidden button, and Cancel
    // must not close the wizard once the run has begun.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_model->step() == UninstallStep::Choose)
            close();
    });
    row->addWidget(m_cancel);
    row->addStretch(1);
    m_uninstall = SetupStyle::prominentButton(u"Uninstall…"_s, footer);
    m_uninstall->setObjectName(u"uninstall"_s);
    m_uninstall->setMinimumWidth(kUninstallButtonMinimumWidth);
    m_uninstall->setStyleSheet(u"QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 12px; }"_s
            .arg(SetupStyle::red().name()));
    connect(m_uninstall, &QPushButton::clicked, m_model, &UninstallWizardModel::startUninstall);
    row->addWidget(m_uninstall);
    m_wait = SetupStyle::secondaryLabel(u"Please wait…"_s, TextStyle::Caption, footer);
    m_wait->setObjectName(u"wait"_s);
    row->addWidget(m_wait);
    m_close = new QPushButton(u"Close"_s, footer);
    m_close->setObjectName(u"close"_s);
    connect(m_close, &QPushButton::clicked, this, &UninstallWizardView::close);
    row->addWidget(m_close);
    return footer;
}

void UninstallWizardView::showPage()
{
    // The old page may still have code on the call stack when the step changes, so it is taken out
    // and hidden now but deleted only from the event loop.
    if (m_page) {
        m_pageArea->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    switch (m_model->step()) {
    case UninstallStep::Choose:
        m_page = new UninstallConfirmStep(m_model, this);
        break;
    case UninstallStep::Uninstalling:
        m_page = new UninstallWorkingStep(m_model, this);
        break;
    case UninstallStep::Done:
        m_page = new UninstallDoneStep(
            m_model,
            [this] {
                // close() may lead the owner to destroy this view, and m_onQuit with it. The local
                // copy lives on the stack, so quitting still works afterwards without touching a
                // member.
                std::function<void()> quit = m_onQuit;
                close();
                if (quit)
                    quit();
            },
            this);
        break;
    }
    m_page->setProperty("wizardStep", UninstallWizardModel::rawValue(m_model->step()));
    m_pageArea->addWidget(m_page);
    m_page->show();
    refresh();
}

void UninstallWizardView::refresh()
{
    const UninstallStep step = m_model->step();
    m_caption->setText(caption(step));
    SetupStyle::markDots(m_dots, UninstallWizardModel::rawValue(step), SetupStyle::red(), palette().color(QPalette::Mid));
    // A failed run stays on the Uninstalling step, so the phase decides between "Please wait…" and
    // Close. On Done all four footer items are hidden and the page's own Quit takes over.
    const bool failed = m_model->uninstaller().phase().kind == Uninstaller::Phase::Kind::Failed;
    m_cancel->setVisible(step == UninstallStep::Choose);
    m_uninstall->setVisible(step == UninstallStep::Choose);
    m_wait->setVisible(step == UninstallStep::Uninstalling && !failed);
    m_close->setVisible(step == UninstallStep::Uninstalling && failed);
    // Hiding the buttons is not enough, since a shortcut can still click a hidden one: Return
    // during the run would call startUninstall() again. On Done, a second enabled Return shortcut
    // would also make the key ambiguous, and Qt would then activate neither.
    m_escape->setEnabled(step == UninstallStep::Choose);
    m_return->setEnabled(step == UninstallStep::Choose);
}

// Hides QWidget::close() within this class: it only runs the owner's callback and does not close
// the widget itself. With no callback, nothing happens.
void UninstallWizardView::close()
{
    if (m_onClose)
        m_onClose();
}
