/*
 * Polls the log's tail while the widget is shown and swaps it into the text area when it differs.
 * showEvent starts an immediate read and the timer; each tick calls reload, which runs
 * LogTail::read on the thread pool and hands the result to showText back on the widget's thread.
 * m_text keeps the last result, so the area can be emptied on release and refilled by the next
 * showEvent. Hiding stops the timer but not a read already under way.
 */
#include "CleanupRules/Views/LogWindowView.h"

#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "CleanupRules/LogTail.h"
#include "CleanupRules/Views/TextPane.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/HiddenWindowRelease.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kReloadIntervalMs = 2000;
constexpr int kLineChoices[] = { 100, 500, 2000 };
// An index into kLineChoices, not a line count: 1 selects 500.
constexpr int kInitialChoice = 1;

} // namespace

LogWindowView::LogWindowView(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    QHBoxLayout *line = TextPane::toolbar(bar, u"doc.text.magnifyingglass"_s, u"Log: ~/.velmora/velmora.log"_s);
    line->addStretch(1);
    const QFont caption = InspectorPalette::font(this, -2);
    m_autoScroll = new QCheckBox(u"Auto-scroll"_s, bar);
    m_autoScroll->setObjectName(u"autoScroll"_s);
    m_autoScroll->setChecked(true);
    m_autoScroll->setFont(caption);
    line->addWidget(m_autoScroll);
    auto *linesLabel = new QLabel(u"Lines"_s, bar);
    linesLabel->setFont(caption);
    line->addWidget(linesLabel);
    m_lines = new QComboBox(bar);
    m_lines->setObjectName(u"maxLines"_s);
    m_lines->setFont(caption);
    for (int lines : kLineChoices)
        m_lines->addItem(QString::number(lines), lines);
    m_lines->setCurrentIndex(kInitialChoice);
    m_lines->setFixedWidth(120);
    linesLabel->setBuddy(m_lines);
    line->addWidget(m_lines);
    column->addWidget(bar);
    column->addWidget(InspectorPalette::separatorLine(this));

    m_area = TextPane::text(this);
    m_area->setObjectName(u"log-bottom"_s);
    m_area->setPlainText(u"(log empty)"_s);
    column->addWidget(m_area, 1);

    // A change of "Lines" shows at the next tick, as any change of the file does.
    m_timer.setInterval(kReloadIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LogWindowView::reload);
    HiddenWindowRelease::whenReleased(this, [this] { releaseDocument(); });
}

QString LogWindowView::logPath()
{
    return QDir::homePath() + u"/.velmora/velmora.log"_s;
}

QString LogWindowView::text() const
{
    return m_text;
}

bool LogWindowView::autoScroll() const
{
    return m_autoScroll->isChecked();
}

int LogWindowView::maxLines() const
{
    return m_lines->currentData().toInt();
}

bool LogWindowView::isPolling() const
{
    return m_timer.isActive();
}

bool LogWindowView::isReloading() const
{
    return m_reloading;
}

int LogWindowView::readsStarted() const
{
    return m_readsStarted;
}

void LogWindowView::reload()
{
    // A slow disk must not pile up reads behind each other.
    if (m_reloading)
        return;
    m_reloading = true;
    ++m_readsStarted;
    const QString path = logPath();
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    // Connected before setFuture, so a read that ends at once is still noticed. The watcher is a
    // child of the view, so destroying the view also drops this handler.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        m_reloading = false;
        const std::optional<QString> tail = watcher->result();
        showText(tail ? *tail : u"(log not found at "_s + path + u')');
    });
    // maxLines() is evaluated here, on the calling thread, so the worker touches no widget.
    watcher->setFuture(QtConcurrent::run(&LogTail::read, path, qsizetype(maxLines())));
}

void LogWindowView::showText(const QString &text)
{
    // An unchanged tail leaves the document, selection and scroll position alone. A first read
    // that comes back empty also stops here, and the constructor's "(log empty)" stands.
    if (text == m_text)
        return;
    m_text = text;
    // Replacing the text would jump to the top; keep the user's place unless following.
    QScrollBar *bar = m_area->verticalScrollBar();
    const int position = bar->value();
    m_area->setPlainText(text.isEmpty() ? u"(log empty)"_s : text);
    // setValue clamps to the new range, so a shorter text may leave the view at its end.
    bar->setValue(position);
    if (autoScroll())
        QTimer::singleShot(0, this, &LogWindowView::scrollToBottom);
}

void LogWindowView::scrollToBottom()
{
    m_area->moveCursor(QTextCursor::End);
    m_area->verticalScrollBar()->setValue(m_area->verticalScrollBar()->maximum());
}

void LogWindowView::startPolling()
{
    // The timer first fires after a full interval, so the first read is started by hand.
    reload();
    m_timer.start();
}

void LogWindowView::stopPolling()
{
    m_timer.stop();
}

void LogWindowView::releaseDocument()
{
    // A second release before the next show would record the emptied area's position over the real
    // one.
    if (m_releasedAt)
        return;
    m_releasedAt = m_area->verticalScrollBar()->value();
    m_area->clear();
}

void LogWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // exchange takes the place and clears it, so a show with no release before it skips the new
    // layout.
    if (const std::optional<int> place = std::exchange(m_releasedAt, std::nullopt)) {
        m_area->setPlainText(m_text.isEmpty() ? u"(log empty)"_s : m_text);
        m_area->verticalScrollBar()->setValue(*place);
    }
    startPolling();
}

void LogWindowView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopPolling();
}
