#include "Preferences/Views/PaneStyle.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kWheelGuardedProperty = "velmoraWheelGuarded";

bool isValueControl(const QWidget *widget)
{
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QAbstractSlider *>(widget);
}

// A wheel turned over a picker, slider or stepper the user has not clicked scrolls the pane:
// a setting changes only when the user chooses a value. The wheel event, ignored, goes on to
// the enclosing scroll area. Such a control takes focus by click or Tab, never by wheel, so
// that the wheel does not focus it on its way past.
class PaneWheelGuard final : public QObject
{
public:
    static void install()
    {
        static PaneWheelGuard *guard = [] {
            auto *created = new PaneWheelGuard(qApp);
            qApp->installEventFilter(created);
            return created;
        }();
        Q_UNUSED(guard);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Polish)
            return false;
        QWidget *control = guardedControl(watched);
        if (!control)
            return false;
        if (type == QEvent::Polish) {
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (control->hasFocus())
            return false;
        event->ignore();
        return true;
    }

private:
    using QObject::QObject;

    // The control `watched` is or belongs to (a stepper's line edit), when it sits in a
    // guarded pane.
    static QWidget *guardedControl(QObject *watched)
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        QWidget *control = nullptr;
        for (QWidget *step = widget; step && !step->isWindow(); step = step->parentWidget()) {
            if (!control && isValueControl(step))
                control = step;
            if (control && step->property(kWheelGuardedProperty).toBool())
                return control;
        }
        return nullptr;
    }
};

} // namespace

namespace PaneStyle
{

void guardWheel(QWidget *pane)
{
    PaneWheelGuard::install();
    pane->setProperty(kWheelGuardedProperty, true);
    // Controls already polished were not seen at their polish.
    for (QWidget *child : pane->findChildren<QWidget *>()) {
        if (child->focusPolicy() == Qt::WheelFocus && isValueControl(child))
            child->setFocusPolicy(Qt::StrongFocus);
    }
}

QVBoxLayout *scrollingColumn(QWidget *pane, int spacing)
{
    auto *outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(pane);
    scroll->setObjectName(u"paneScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    guardWheel(scroll);
    return column;
}

QLabel *title(const QString &text, int pointSize, QWidget *parent)
{
    QLabel *label = SetupStyle::label(text, SetupStyle::TextStyle::Body, QFont::Bold, parent);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setObjectName(u"paneTitle"_s);
    return label;
}

QGroupBox *groupBox(const QString &text, const QString &symbol, int spacing, int padding, QWidget *parent,
    QVBoxLayout **column)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(text.isEmpty() ? u"group"_s : text);
    auto *outer = new QVBoxLayout(box);
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(spacing);
    if (!text.isEmpty()) {
        auto *heading = new QHBoxLayout;
        heading->setSpacing(6);
        if (!symbol.isEmpty())
            heading->addWidget(SetupStyle::symbol(symbol, 16, SetupStyle::accent(), box));
        heading->addWidget(SetupStyle::label(text, SetupStyle::TextStyle::Headline, QFont::DemiBold, box));
        heading->addStretch(1);
        outer->addLayout(heading);
    }
    *column = outer;
    return box;
}

void clearColumn(QVBoxLayout *column)
{
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace PaneStyle
