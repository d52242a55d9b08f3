#include "Drives/Views/InspectWindowView.h"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "Drives/DriveSelectorModel.h"
#include "Drives/InspectModel.h"
#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;
using DrivesStyle::text;
using Tone = InspectModel::Tone;

namespace
{

constexpr int kCardRadius = 10;
constexpr int kLabelColumn = 100;
// Monospaced text sits two points under the body text, as 11 points does under 13.
constexpr qreal kMonospacedDelta = -2;

const QString kClaimTooltip =
    u"Writes .tandrel-managed into the working folder so Velmora recognises this drive as one "
    u"it manages. Safe to run on a drive you already used with Velmora."_s;

QColor toneColour(Tone tone, const QWidget *widget)
{
    using Shared = DriveSelectorModel::Tone;
    switch (tone) {
    case Tone::Primary:
        return widget->palette().color(QPalette::WindowText);
    case Tone::Green:
        return DrivesStyle::toneColour(Shared::Green, widget);
    case Tone::Orange:
        return DrivesStyle::toneColour(Shared::Orange, widget);
    case Tone::Red:
        return DrivesStyle::toneColour(Shared::Red, widget);
    case Tone::Secondary:
        break;
    }
    return DrivesStyle::toneColour(Shared::Secondary, widget);
}

QFont caption(const QWidget *widget)
{
    return InspectorPalette::font(widget, -2);
}

QFont callout(const QWidget *widget)
{
    return InspectorPalette::font(widget, -1);
}

QFont headline(const QWidget *widget)
{
    return InspectorPalette::font(widget, 0, QFont::DemiBold);
}

QFont monospaced(const QWidget *widget)
{
    QFont mono = monospacedFont();
    mono.setPointSizeF(std::max<qreal>(6, widget->font().pointSizeF() + kMonospacedDelta));
    return mono;
}

QLabel *sectionTitle(const QString &title, QWidget *parent)
{
    QLabel *label = text(title, caption(parent), InspectorPalette::secondary(parent), parent);
    label->setObjectName(u"section."_s + title);
    return label;
}

// A value the user can select, on one line and shortened in the middle; the whole text in
// its tooltip.
class MiddleElidedLabel final : public QLabel
{
public:
    MiddleElidedLabel(const QString &value, QWidget *parent)
        : QLabel(parent)
        , m_value(value)
    {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setToolTip(value);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QLabel::setText(value);
    }
    const QString &value() const
    {
        return m_value;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        QLabel::setText(fontMetrics().elidedText(m_value, Qt::ElideMiddle, width()));
    }

private:
    QString m_value;
};

// A button whose label is a small busy indicator, or the symbol and title.
void setButtonLabel(QPushButton *button, const QString &symbol, const QString &title, const QColor &tint, bool busy)
{
    if (busy) {
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(6);
        row->addStretch(1);
        QProgressBar *bar = DrivesStyle::busy(button);
        bar->setObjectName(u"busy"_s);
        row->addWidget(bar);
        if (!title.isEmpty()) {
            QLabel *label = new QLabel(title, button);
            label->setObjectName(u"busyTitle"_s);
            row->addWidget(label);
        }
        row->addStretch(1);
        button->setText(QString());
        return;
    }
    button->setIcon(SymbolImage::icon(symbol, tint));
    button->setText(title);
}

// A green check or a red cross beside a text in the same colour; the symbol's name is kept
// on its label for readers of the window.
QHBoxLayout *resultLine(
    bool good, int side, const QString &text, const QFont &font, const QString &name, QWidget *parent)
{
    const QColor tint = good ? InspectorPalette::green() : InspectorPalette::red();
    const QString symbolName = good ? u"checkmark.circle.fill"_s : u"xmark.circle.fill"_s;
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    QLabel *symbol = InspectorPalette::symbolLabel(symbolName, side, tint, parent);
    symbol->setObjectName(name + u"Symbol"_s);
    symbol->setProperty("symbol", symbolName);
    line->addWidget(symbol, 0, Qt::AlignTop);
    QLabel *label = DrivesStyle::text(text, font, tint, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    line->addWidget(label, 1);
    return line;
}

} // namespace

InspectWindowView::InspectWindowView(QWidget *parent)
    : InspectWindowView(new InspectModel, parent)
{
}

InspectWindowView::InspectWindowView(InspectModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    m_model->setParent(this);
    build();
    connect(m_model, &InspectModel::changed, this, &InspectWindowView::rebuild);
}

void InspectWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_model->refresh();
}

void InspectWindowView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 12, 12);
    header->setSpacing(8);
    QLabel *symbol = InspectorPalette::symbolLabel(u"externaldrive.fill"_s, 20, InspectorPalette::accent(this), this);
    symbol->setObjectName(u"headerSymbol"_s);
    header->addWidget(symbol);
    QLabel *title = text(u"Inspect NVMe"_s,
        InspectorPalette::font(this, 2, QFont::DemiBold),
        palette().color(QPalette::WindowText),
        this);
    title->setObjectName(u"title"_s);
    header->addWidget(title);
    header->addStretch(1);
    auto *refresh = new QToolButton(this);
    refresh->setObjectName(u"refresh"_s);
    refresh->setAutoRaise(true);
    refresh->setIcon(SymbolImage::icon(u"arrow.clockwise"_s, palette().color(QPalette::WindowText)));
    refresh->setToolTip(u"Refresh"_s);
    connect(refresh, &QToolButton::clicked, this, [this] { m_model->refresh(); });
    header->addWidget(refresh);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"body"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
    rebuild();
}

void InspectWindowView::rebuild()
{
    // The scroll area deletes the old body later, once its own events are done.
    const int scrolled = m_body ? m_scroll->verticalScrollBar()->value() : 0;
    m_body = new QWidget;
    m_body->setObjectName(u"content"_s);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    if (m_model->isLoading()) {
        column->addStretch(1);
        auto *loading = new QWidget(m_body);
        loading->setObjectName(u"loading"_s);
        auto *row = new QVBoxLayout(loading);
        row->setSpacing(8);
        row->addWidget(DrivesStyle::busy(loading), 0, Qt::AlignHCenter);
        row->addWidget(
            text(u"Reading NVMe info\u2026"_s, callout(this), palette().color(QPalette::WindowText), loading),
            0,
            Qt::AlignHCenter);
        column->addWidget(loading, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else if (!m_model->info()) {
        column->addStretch(1);
        QLabel *none = text(u"Could not read NVMe info."_s, callout(this), InspectorPalette::secondary(this), m_body);
        none->setObjectName(u"unreadable"_s);
        column->addWidget(none, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else {
        column->addWidget(statusCard(m_body));
        column->addWidget(sectionTitle(u"Details"_s, m_body));
        column->addWidget(details(m_body));
        column->addWidget(sectionTitle(u"Actions"_s, m_body));
        column->addWidget(actions(m_body));
        if (InspectModel::showsClaimBlock(*m_model->info()))
            column->addWidget(claimBlock(m_body));
        if (!m_model->validationOutput().isEmpty()) {
            column->addWidget(sectionTitle(u"Validation result"_s, m_body));
            column->addWidget(validationResult(m_body));
        }
        column->addStretch(1);
    }
    if (QWidget *old = m_scroll->takeWidget())
        DrivesStyle::retire(old);
    m_scroll->setWidget(m_body);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget *InspectWindowView::statusCard(QWidget *parent)
{
    const InspectModel::StatusCard card = InspectModel::statusCard(*m_model->info());
    const QColor tint = toneColour(card.tone, this);
    QFrame *frame = DrivesStyle::card(u"statusCard"_s, DrivesStyle::controlBackground(this), kCardRadius, parent);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    QLabel *symbol = InspectorPalette::symbolLabel(card.symbol, 36, tint, frame);
    symbol->setObjectName(u"statusSymbol"_s);
    symbol->setProperty("symbol", card.symbol);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = text(card.title, headline(this), tint, frame);
    title->setObjectName(u"statusTitle"_s);
    texts->addWidget(title);
    QLabel *summary = text(m_model->info()->summary(), caption(this), InspectorPalette::secondary(this), frame);
    summary->setObjectName(u"summary"_s);
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(summary);
    row->addLayout(texts, 1);
    return frame;
}

QWidget *InspectWindowView::details(QWidget *parent)
{
    QFrame *frame = DrivesStyle::card(u"details"_s, DrivesStyle::controlBackground(this), kCardRadius, parent);
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, kLabelColumn);
    grid->setColumnStretch(1, 1);
    int line = 0;
    for (const InspectModel::DetailRow &row : InspectModel::detailRows(*m_model->info())) {
        QLabel *label = text(row.label, caption(this), InspectorPalette::secondary(this), frame);
        label->setObjectName(u"label."_s + row.label);
        label->setFixedWidth(kLabelColumn);
        auto *value = new MiddleElidedLabel(row.value, frame);
        value->setObjectName(u"value."_s + row.label);
        value->setFont(row.monospaced ? monospaced(this) : callout(this));
        QPalette colours = value->palette();
        colours.setColor(QPalette::WindowText, toneColour(row.tone, this));
        value->setPalette(colours);
        grid->addWidget(label, line, 0, Qt::AlignLeft | Qt::AlignBaseline);
        grid->addWidget(value, line, 1, Qt::AlignBaseline);
        ++line;
    }
    return frame;
}

QWidget *InspectWindowView::actions(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"actions"_s);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *show = new QPushButton(box);
    show->setObjectName(u"showInFinder"_s);
    setButtonLabel(show, u"folder"_s, u"Show in Finder"_s, palette().color(QPalette::ButtonText), false);
    show->setEnabled(m_model->info()->mounted);
    connect(show, &QPushButton::clicked, this, [this] { m_model->showInFinder(); });
    row->addWidget(show, 1);
    auto *validate = new QPushButton(box);
    validate->setObjectName(u"validate"_s);
    validate->setDefault(true);
    validate->setStyleSheet(u"QPushButton#validate { background-color: %1; color: white; border-radius: 5px; "
                            u"padding: 5px 10px; }"_s.arg(InspectorPalette::css(InspectorPalette::accent(this))));
    setButtonLabel(validate, u"checkmark.shield"_s, u"Validate"_s, Qt::white, m_model->isValidating());
    validate->setMinimumHeight(show->sizeHint().height());
    connect(validate, &QPushButton::clicked, this, [this] { m_model->validate(); });
    row->addWidget(validate, 1);
    return box;
}

QWidget *InspectWindowView::claimBlock(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"claimBlock"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *claim = new QPushButton(box);
    claim->setObjectName(u"claim"_s);
    claim->setToolTip(kClaimTooltip);
    const QColor orange = InspectorPalette::orange();
    claim->setStyleSheet(
        u"QPushButton#claim { background-color: %1; color: white; border-radius: 5px; padding: 6px 10px; }"
        u"QPushButton#claim:disabled { background-color: %2; }"_s.arg(
            InspectorPalette::css(orange), InspectorPalette::css(InspectorPalette::faded(orange, 0.5))));
    claim->setEnabled(!m_model->isClaiming());
    setButtonLabel(claim,
        u"checkmark.seal.fill"_s,
        m_model->isClaiming() ? u"Claiming drive\u2026"_s : u"Claim this drive (write marker)"_s,
        Qt::white,
        m_model->isClaiming());
    connect(claim, &QPushButton::clicked, this, [this] { m_model->claimDrive(); });
    column->addWidget(claim);
    if (!m_model->claimMessage().isEmpty()) {
        column->addLayout(resultLine(m_model->claimSucceeded().value_or(false),
            14,
            m_model->claimMessage(),
            caption(this),
            u"claimMessage"_s,
            box));
    }
    return box;
}

QWidget *InspectWindowView::validationResult(QWidget *parent)
{
    const bool passed = m_model->validationPassed().value_or(false);
    QFrame *frame = DrivesStyle::card(u"validationResult"_s, DrivesStyle::controlBackground(this), kCardRadius, parent);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addLayout(resultLine(passed, 18, passed ? u"Valid"_s : u"Invalid"_s, headline(this), u"verdict"_s, frame));
    QLabel *output = text(m_model->validationOutput(), monospaced(this), palette().color(QPalette::WindowText), frame);
    output->setObjectName(u"validationOutput"_s);
    output->setWordWrap(true);
    output->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(output);
    return frame;
}
