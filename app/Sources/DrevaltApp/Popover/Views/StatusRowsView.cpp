#include "Popover/Views/StatusRowsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Popover/Views/PopoverPalette.h"

using namespace Qt::StringLiterals;
using PopoverPalette::TextStyle;

namespace
{

// NVMe, Auto-actions, Quiet hours, Power, Idle, Last run.
constexpr int kMostRows = 6;

// A value on one line, cut in the middle when it is too wide.
class MiddleElidedLabel final : public QLabel
{
public:
    explicit MiddleElidedLabel(QWidget *parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString &text)
    {
        m_full = text;
        setToolTip(text);
        elide();
    }
    QString fullText() const
    {
        return m_full;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(width(), 1));
        if (shown != text())
            setText(shown);
    }
    QString m_full;
};

} // namespace

StatusRowsView::StatusRowsView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"statusRows"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(3);
    for (int i = 0; i < kMostRows; ++i) {
        Row r;
        r.row = new QWidget(this);
        auto *line = new QHBoxLayout(r.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        r.label = new QLabel(r.row);
        r.label->setTextFormat(Qt::PlainText);
        r.label->setFont(PopoverPalette::font(TextStyle::Caption));
        r.label->setFixedWidth(92);
        PopoverPalette::setTextColour(r.label, PopoverPalette::colour(PopoverColour::Secondary, palette()));
        r.value = new MiddleElidedLabel(r.row);
        r.value->setFont(PopoverPalette::font(TextStyle::Callout));
        line->addWidget(r.label, 0, Qt::AlignBaseline);
        line->addWidget(r.value, 1, Qt::AlignBaseline);
        r.row->hide();
        column->addWidget(r.row);
        m_rows.append(r);
    }
}

void StatusRowsView::setRows(const QList<ServiceRows::StatusRow> &rows)
{
    if (rows == m_shown)
        return;
    m_shown = rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        Row &r = m_rows[i];
        if (i >= rows.size()) {
            r.row->hide();
            continue;
        }
        r.label->setText(rows[i].label);
        auto *value = static_cast<MiddleElidedLabel *>(r.value);
        value->setFullText(rows[i].value);
        PopoverPalette::setTextColour(value, PopoverPalette::colour(rows[i].colour, palette()));
        r.row->show();
    }
}

QList<ServiceRows::StatusRow> StatusRowsView::rows() const
{
    return m_shown;
}
