#include "Popover/Views/OutputPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/Pasteboard.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"
#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;

OutputPane::OutputPane(StatusModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"outputPane"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"QWidget#outputPane { background: %1; border-radius: 6px; }"_s.arg(
        PopoverPalette::textBackground(palette()).name(QColor::HexArgb)));
    const QColor secondary = PopoverPalette::colour(PopoverColour::Secondary, palette());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *title = new QLabel(u"Last output"_s, this);
    title->setFont(PopoverPalette::systemFont(9));
    PopoverPalette::setTextColour(title, secondary);
    header->addWidget(title);
    header->addStretch();
    m_copy = new PopoverButton(PopoverButton::Kind::Icon, u"doc.on.doc"_s, QString(), this);
    m_copy->setObjectName(u"copyOutputButton"_s);
    m_copy->setSymbolSize(11);
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        if (!m_model)
            return;
        Pasteboard::clearContents();
        Pasteboard::setString(m_model->actionOutput());
        setOutputCopied(true);
        // Each press ends the feedback on its own timer: the first to run wins.
        QTimer::singleShot(kCopiedMs, this, [this] { setOutputCopied(false); });
    });
    header->addWidget(m_copy);
    m_clear = new PopoverButton(PopoverButton::Kind::Icon, u"xmark.circle.fill"_s, QString(), this);
    m_clear->setObjectName(u"clearOutputButton"_s);
    m_clear->setSymbolSize(11);
    m_clear->setForeground(secondary);
    m_clear->setToolTip(u"Clear output"_s);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->clearActionOutput();
    });
    header->addWidget(m_clear);
    column->addLayout(header);

    m_text = new QLabel(this);
    m_text->setObjectName(u"outputText"_s);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(PopoverPalette::systemFont(10, QFont::Normal, true));
    PopoverPalette::setTextColour(m_text, secondary);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidget(m_text);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_text->setAutoFillBackground(false);
    column->addWidget(m_scroll);
    setOutputCopied(false);
    render();
}

void OutputPane::render()
{
    if (!m_model)
        return;
    const QString &output = m_model->actionOutput();
    if (m_text->text() == output && m_scroll->maximumHeight() < QWIDGETSIZE_MAX)
        return;
    m_text->setText(output);
    // As high as the text, at most 80.
    const int width = std::max(m_scroll->viewport()->width(), 200);
    const int textHeight = m_text->heightForWidth(width);
    m_scroll->setFixedHeight(std::min(std::max(textHeight, m_text->fontMetrics().height()), kMostTextHeight));
}

bool OutputPane::outputCopied() const
{
    return m_outputCopied;
}

void OutputPane::setOutputCopied(bool copied)
{
    m_outputCopied = copied;
    m_copy->setSymbol(copied ? u"checkmark.circle.fill"_s : u"doc.on.doc"_s);
    m_copy->setForeground(PopoverPalette::colour(copied ? PopoverColour::Green : PopoverColour::Secondary, palette()));
    m_copy->setToolTip(copied ? u"Copied!"_s : u"Copy full output to clipboard"_s);
}

PopoverButton *OutputPane::copyButton() const
{
    return m_copy;
}

PopoverButton *OutputPane::clearButton() const
{
    return m_clear;
}

QLabel *OutputPane::text() const
{
    return m_text;
}
