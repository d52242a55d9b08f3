#include "Inspector/Views/RelocatedPanelView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

RelocatedPanelView::RelocatedPanelView(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    const QColor secondary = InspectorPalette::secondary(this);
    const QString secondaryCss = u"color: "_s + InspectorPalette::css(secondary);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    header->setSpacing(8);
    header->addWidget(
        InspectorPalette::symbolLabel(u"arrow.uturn.left.circle.fill"_s, 20, InspectorPalette::accent(this), this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto *title = new QLabel(u"Relocated to NVMe"_s, this);
    title->setFont(InspectorPalette::font(this, 0, QFont::DemiBold));
    m_count = new QLabel(this);
    const QFont small = InspectorPalette::font(this, -2);
    m_count->setFont(small);
    m_count->setStyleSheet(secondaryCss);
    titles->addWidget(title);
    titles->addWidget(m_count);
    header->addLayout(titles);
    header->addStretch(1);
    m_close = new QPushButton(SymbolImage::icon(u"xmark"_s, secondary), QString(), this);
    m_close->setFlat(true);
    m_close->setToolTip(u"Close panel"_s);
    m_close->setAccessibleName(u"Close"_s);
    connect(m_close, &QPushButton::clicked, this, &RelocatedPanelView::closeClicked);
    header->addWidget(m_close);
    column->addLayout(header);

    column->addWidget(InspectorPalette::separatorLine(this));

    auto *empty = new QVBoxLayout;
    empty->setContentsMargins(14, 14, 14, 14);
    empty->setSpacing(8);
    auto *emptyTitleRow = new QHBoxLayout;
    emptyTitleRow->setSpacing(10);
    QLabel *check = InspectorPalette::symbolLabel(u"checkmark.circle"_s, 20, secondary, this);
    auto *emptyTitle = new QLabel(u"Nothing relocated yet"_s, this);
    emptyTitle->setFont(InspectorPalette::font(this, 0, QFont::Medium));
    emptyTitleRow->addWidget(check);
    emptyTitleRow->addWidget(emptyTitle);
    emptyTitleRow->addStretch(1);
    empty->addLayout(emptyTitleRow);
    auto *emptyText =
        new QLabel(u"Click <b>Move to NVMe</b> on any actionable row in the main list. Once a folder is "
                   u"relocated, it appears here with a one-click <b>Move back</b> button to bring it home."_s,
            this);
    emptyText->setWordWrap(true);
    emptyText->setFont(small);
    emptyText->setStyleSheet(secondaryCss);
    empty->addWidget(emptyText);
    column->addLayout(empty);
    column->addStretch(1);
    setItemCount(0);
}

void RelocatedPanelView::setItemCount(int count)
{
    m_count->setText(QString::number(count) + (count == 1 ? u" item"_s : u" items"_s));
}

QString RelocatedPanelView::countText() const
{
    return m_count->text();
}

QPushButton *RelocatedPanelView::closeButton() const
{
    return m_close;
}
