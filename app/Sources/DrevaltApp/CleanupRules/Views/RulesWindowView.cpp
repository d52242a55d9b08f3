/*
 * Stacks two panes in a vertical splitter: the configuration text above, the dry run's output
 * below. The configuration is read synchronously on each show and on Reload. A preview goes from
 * runPreview through the model's service command to a callback that stores the output; showPreview
 * then sets the button, the stack page and the text from m_previewRunning and m_previewText.
 */
#include "CleanupRules/Views/RulesWindowView.h"

#include <sys/stat.h>

#include <QDir>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "CleanupRules/Views/TextPane.h"
#include "Foundation/ConfigFile.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Workspace.h"
#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;

namespace
{

QPushButton *smallButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFont(InspectorPalette::font(parent, -2));
    return button;
}

// A column of the toolbar row, a divider and the content.
QWidget *pane(QWidget *bar, QWidget *content, QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar and the content arrive with other parents; from here the column owns them and they
    // are destroyed with it.
    bar->setParent(column);
    content->setParent(column);
    layout->addWidget(bar);
    layout->addWidget(InspectorPalette::separatorLine(column));
    layout->addWidget(content, 1);
    return column;
}

} // namespace

RulesWindowView::RulesWindowView(StatusModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Vertical, this);
    // With collapsing off, dragging the divider can't shrink a pane below its minimum height, 200
    // above and 150 below.
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    auto *configBar = new QWidget(this);
    QHBoxLayout *configLine =
        TextPane::toolbar(configBar, u"slider.horizontal.3"_s, u"Configuration: ~/.velmora/velmora.conf"_s);
    configLine->addStretch(1);
    // xdg-open picks the editor the desktop associates with the file.
    QPushButton *open = smallButton(u"Open in TextEdit"_s, configBar);
    open->setObjectName(u"openConfig"_s);
    connect(open, &QPushButton::clicked, this, &RulesWindowView::openConfigFile);
    configLine->addWidget(open);
    QPushButton *reload = smallButton(u"Reload"_s, configBar);
    reload->setObjectName(u"reload"_s);
    connect(reload, &QPushButton::clicked, this, &RulesWindowView::loadConfig);
    configLine->addWidget(reload);
    m_config = TextPane::text(this);
    m_config->setObjectName(u"config"_s);
    QWidget *top = pane(configBar, m_config, split);
    top->setMinimumHeight(200);
    split->addWidget(top);

    auto *previewBar = new QWidget(this);
    QHBoxLayout *previewLine = TextPane::toolbar(previewBar, u"eye"_s, u"Dry run preview"_s);
    previewLine->addStretch(1);
    m_run = smallButton(u"Run preview"_s, previewBar);
    m_run->setObjectName(u"runPreview"_s);
    connect(m_run, &QPushButton::clicked, this, &RulesWindowView::runPreview);
    previewLine->addWidget(m_run);
    m_previewStack = new QStackedWidget(this);
    m_previewStack->setObjectName(u"previewStack"_s);
    m_preview = TextPane::text(m_previewStack);
    m_preview->setObjectName(u"preview"_s);
    // Added first, so index 0 is the text and index 1 the spinner page; showPreview relies on this
    // order.
    m_previewStack->addWidget(m_preview);
    auto *spinnerPage = new QWidget(m_previewStack);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    auto *spinner = new QProgressBar(spinnerPage);
    spinner->setObjectName(u"spinner"_s);
    // A minimum and maximum that are both 0 make the bar a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_previewStack->addWidget(spinnerPage);
    QWidget *bottom = pane(previewBar, m_previewStack, split);
    bottom->setMinimumHeight(150);
    split->addWidget(bottom);
    showPreview();
}

QString RulesWindowView::configPath()
{
    return QDir::homePath() + u"/.velmora/velmora.conf"_s;
}

QString RulesWindowView::configText() const
{
    return m_configText;
}

QString RulesWindowView::previewText() const
{
    return m_previewText;
}

bool RulesWindowView::isPreviewRunning() const
{
    return m_previewRunning;
}

void RulesWindowView::loadConfig()
{
    const QString path = configPath();
    // Read as every reader of the configuration does: a folder, link or FIFO in its place
    // is unreadable, and a file that is not UTF-8 is not shown.
    QString text;
    struct stat facts {};
    // Any outcome but Read gives the same message, which becomes m_configText and so is what
    // configText() returns too.
    m_configText = ConfigFile::readText(path, &text, &facts) == ConfigFile::ReadOutcome::Read
        ? text
        : u"(config not found at "_s + path + u')';
    m_config->setPlainText(m_configText);
}

void RulesWindowView::openConfigFile()
{
    Workspace::shared().open(configPath());
}

void RulesWindowView::runPreview()
{
    // One run at a time: a call while another is pending is dropped, as is a call once the model
    // has been destroyed, since the QPointer is then null.
    if (m_previewRunning || !m_model)
        return;
    m_previewRunning = true;
    // Done before the command is issued, so the button is disabled and the spinner up while it
    // runs, and a callback that came at once would still have the last word.
    showPreview();
    // The view may be destroyed before the output arrives, so the callback holds a QPointer and
    // checks it.
    m_model->runServiceCommand(u"dry-run"_s, [self = QPointer(this)](const QString &output) {
        if (!self)
            return;
        self->m_previewText = output.trimmed();
        self->m_previewRunning = false;
        self->showPreview();
    });
}

void RulesWindowView::showPreview()
{
    m_run->setEnabled(!m_previewRunning);
    m_previewStack->setCurrentIndex(m_previewRunning ? 1 : 0);
    // During a run this still holds the previous output, hidden behind the spinner. Output that
    // trims to nothing brings the prompt back.
    m_preview->setPlainText(
        m_previewText.isEmpty() ? u"Click 'Run preview' to see what tonight's run would do."_s : m_previewText);
}

void RulesWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Read again on every show, so edits made while the window was hidden appear.
    loadConfig();
}
