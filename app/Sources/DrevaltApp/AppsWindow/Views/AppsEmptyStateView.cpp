/*
 * Stacks the three labels between two equal stretches, which keeps them in the middle at any
 * height. The labels stay empty until setContent() fills them, and it can be called again to
 * change them.
 */
#include "AppsWindow/Views/AppsEmptyStateView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Foundation/Views/WrappedLabel.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

AppsEmptyStateView::AppsEmptyStateView(QWidget *parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(this))
    , m_message(new WrappedLabel({}, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(10);
    column->addStretch();
    m_symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(m_symbol);
    m_title->setFont(InspectorPalette::font(this, 1, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setMaximumWidth(360);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_message->setTextFormat(Qt::PlainText);
    column->addWidget(m_message, 0, Qt::AlignHCenter);
    column->addStretch();
}

void AppsEmptyStateView::setContent(const QString &systemImage, const QString &title, const QString &message)
{
    m_symbolName = systemImage;
    // The symbol is rendered here for the current colour and pixel ratio, so a later change of
    // palette or screen shows only after another call.
    m_symbol->setPixmap(
        SymbolImage::pixmap(systemImage, QSize(34, 34), InspectorPalette::secondary(this), devicePixelRatioF()));
    m_title->setText(title);
    m_message->setText(message);
}
