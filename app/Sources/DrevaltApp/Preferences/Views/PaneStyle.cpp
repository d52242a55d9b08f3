#include "Preferences/Views/PaneStyle.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace PaneStyle
{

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
