/*
 * Joins the wizard's frame to its model. A footer button only asks the model to move; the model's
 * stepChanged signal then makes showPage replace the page, and its changed signal makes refresh
 * update the caption, dots, buttons and shortcuts. The shortcuts click the footer buttons, so keys
 * and mouse pass the same checks.
 */
#include "Setup/Views/SetupWizardView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Foundation/Views/SetupStyle.h"
#include "Setup/Views/WelcomeStep.h"
#include "Setup/Views/DriveStep.h"
#include "Setup/Views/DoneStep.h"
#include "Setup/Views/InstallStep.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;
using Step = WizardModel::Step;

namespace
{

constexpr int kContinueMinimumWidth = 80;

} // namespace

SetupWizardView::SetupWizardView(WizardModel *model, std::function<void()> finish, QWidget *parent)
    : QWidget(parent)
    , m_model(model ? model : new WizardModel(this))
    , m_finish(std::move(finish))
{
    setObjectName(u"SetupWizardView"_s);
    setWindowTitle(u"Velmora Setup"_s);
    QWidget *header = makeHeader();
    QWidget *footer = makeFooter();
    m_pageArea = SetupStyle::wizardFrame(this, kWidth, kHeight, header, footer);

    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(m_escape, &QShortcut::activated, this, [this] {
        if (m_back->isVisible() && m_back->isEnabled())
            m_back->click();
    });
    // Qt treats Return and the keypad's Enter as different keys, so each needs its own shortcut.
    m_return = new QShortcut(QKeySequence(Qt::Key_Return), this);
    m_enter = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (QShortcut *shortcut : { m_return, m_enter }) {
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_continue->isVisible() && m_continue->isEnabled())
                m_continue->click();
        });
    }

    connect(m_model, &WizardModel::changed, this, &SetupWizardView::refresh);
    connect(m_model, &WizardModel::stepChanged, this, &SetupWizardView::showPage);
    // No signal announces the starting step, so the first page is made here, after the header and
    // footer that refresh writes to.
    showPage();
}

WizardModel *SetupWizardView::model() const
{
    return m_model;
}

QString SetupWizardView::caption(Step step)
{
    // Raw values count from zero: 1 becomes "2 of 4". The header name goes in last, so a percent
    // sign in it cannot be taken for a placeholder.
    return u"%1 of %2 — %3"_s.arg(WizardModel::rawValue(step) + 1)
        .arg(qsizetype(WizardModel::kAllSteps.size()))
        .arg(WizardModel::headerName(step));
}

QWidget *SetupWizardView::makeHeader()
{
    SetupStyle::WizardHeader header = SetupStyle::wizardHeader(u"tray.full.fill"_s, 28, SetupStyle::accent(),
        u"Velmora Setup"_s, int(WizardModel::kAllSteps.size()), this);
    m_caption = header.caption;
    m_dots = header.dots;
    return header.widget;
}

QWidget *SetupWizardView::makeFooter()
{
    auto *footer = new QWidget(this);
    footer->setObjectName(u"footer"_s);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 12, 20, 12);
    m_back = new QPushButton(u"Back"_s, footer);
    m_back->setObjectName(u"back"_s);
    // Inside a dialog, an auto-default button could be pressed by Return, which here belongs to
    // Continue.
    m_back->setAutoDefault(false);
    // The state is checked again at the click, and the model may be gone by then, as QPointer
    // turns null when it is destroyed.
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_model && !m_model->preparing() && !m_model->installing())
            m_model->back();
    });
    row->addWidget(m_back);
    row->addStretch(1);
    m_continue = SetupStyle::prominentButton(u"Continue"_s, footer);
    m_continue->setObjectName(u"continue"_s);
    m_continue->setMinimumWidth(kContinueMinimumWidth);
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (m_model && !m_model->preparing() && !m_model->installing() && m_model->canContinue(m_model->step()))
            m_model->advance();
    });
    row->addWidget(m_continue);
    return footer;
}

QWidget *SetupWizardView::makePage(Step step)
{
    switch (step) {
    case Step::Welcome:
        return new WelcomeStep(m_model, this);
    case Step::Drive:
        return new DriveStep(m_model, this);
    case Step::Install:
        return new InstallStep(m_model, &m_model->installer(), this);
    case Step::Done:
        return new DoneStep(m_model,
            [this] {
                if (m_finish)
                    m_finish();
            },
            this);
    }
    // Reached only by a value outside the cases above; showPage needs a widget in any case.
    return new QWidget(this);
}

void SetupWizardView::showPage()
{
    // Each page is made anew when it is shown, as a page starts from the model alone.
    if (m_page) {
        // The step may change from a signal raised inside the old page, so deleting it at once
        // could destroy an object still on the call stack. It is hidden because deleteLater waits
        // for the event loop.
        m_pageArea->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = makePage(m_model->step());
    m_page->setProperty("wizardStep", WizardModel::rawValue(m_model->step()));
    m_pageArea->addWidget(m_page);
    m_page->show();
    refresh();
}

void SetupWizardView::refresh()
{
    if (!m_model)
        return;
    const Step step = m_model->step();
    m_caption->setText(caption(step));
    SetupStyle::markDots(m_dots, WizardModel::rawValue(step), SetupStyle::accent(), palette().color(QPalette::Base));
    const bool busy = m_model->preparing() || m_model->installing();
    m_back->setVisible(step == Step::Drive || step == Step::Install);
    m_back->setEnabled(!busy);
    m_continue->setVisible(step != Step::Done);
    m_continue->setEnabled(!busy && m_model->canContinue(step));
    // isVisibleTo ignores whether the window itself is shown. With isVisible, the call from the
    // constructor would turn the shortcuts off, since nothing is on screen yet.
    m_escape->setEnabled(m_back->isVisibleTo(this));
    m_return->setEnabled(m_continue->isVisibleTo(this));
    m_enter->setEnabled(m_continue->isVisibleTo(this));
}
