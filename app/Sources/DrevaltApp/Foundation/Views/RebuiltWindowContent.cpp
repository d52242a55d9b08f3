#include "Foundation/Views/RebuiltWindowContent.h"

#include <utility>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "Foundation/Views/MakeWindow.h"
#include "Platform/Views/HiddenWindowRelease.h"

namespace
{

class Rebuilder final : public QObject
{
public:
    Rebuilder(QWidget *window, std::function<QWidget *()> make)
        : QObject(window)
        , m_window(window)
        , m_make(std::move(make))
    {
        build();
        window->installEventFilter(this);
        HiddenWindowRelease::whenReleased(window, [this] { drop(); });
    }

    // The view goes before what `make` holds for it (the state it was made on).
    ~Rebuilder() override
    {
        delete m_content;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Before the platform window is made, so the first frame already shows the new view.
        if (watched == m_window && event->type() == QEvent::Show && !m_content) {
            build();
            m_content->show();
            if (QLayout *layout = m_window->layout())
                layout->activate();
            restoreFocus();
            restoreScroll();
            // A view that lays itself out once more on its first turn of the event loop (a
            // reload it starts on show) gets the positions again after that.
            QTimer::singleShot(0, this, &Rebuilder::restoreScroll);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void build()
    {
        m_content = m_make();
        setWindowContent(m_window, m_content);
    }

    void drop()
    {
        if (!m_content)
            return;
        m_scroll.clear();
        for (const QAbstractScrollArea *area : m_content->findChildren<QAbstractScrollArea *>())
            m_scroll.append(QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()));
        m_cursors.clear();
        for (const QLineEdit *field : m_content->findChildren<QLineEdit *>())
            m_cursors.append(field->cursorPosition());
        m_focus = m_content->findChildren<QWidget *>().indexOf(m_window->focusWidget());
        setWindowContent(m_window, nullptr);
        m_content = nullptr;
    }

    // The view is made the same way each time, so its widgets come in the same order. The texts
    // come from the state the view is made on; where the text cursor stood and which widget had
    // the keyboard come from here.
    void restoreFocus()
    {
        const QList<QLineEdit *> fields = m_content->findChildren<QLineEdit *>();
        for (qsizetype i = 0; i < fields.size() && i < m_cursors.size(); ++i)
            fields.at(i)->setCursorPosition(m_cursors.at(i));
        if (QWidget *focus = m_content->findChildren<QWidget *>().value(m_focus))
            focus->setFocus();
    }

    void restoreScroll()
    {
        if (!m_content || m_scroll.isEmpty())
            return;
        const QList<QAbstractScrollArea *> areas = m_content->findChildren<QAbstractScrollArea *>();
        for (qsizetype i = 0; i < areas.size() && i < m_scroll.size(); ++i) {
            areas.at(i)->horizontalScrollBar()->setValue(m_scroll.at(i).x());
            areas.at(i)->verticalScrollBar()->setValue(m_scroll.at(i).y());
        }
    }

    QWidget *m_window;
    std::function<QWidget *()> m_make;
    QPointer<QWidget> m_content;
    QList<QPoint> m_scroll;
    QList<int> m_cursors;
    qsizetype m_focus = -1;
};

} // namespace

namespace RebuiltWindowContent
{

void install(QWidget *window, std::function<QWidget *()> make)
{
    if (window && make)
        new Rebuilder(window, std::move(make));
}

} // namespace RebuiltWindowContent
