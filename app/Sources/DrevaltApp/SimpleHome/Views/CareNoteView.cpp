#include "SimpleHome/Views/CareNoteView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "SimpleHome/Views/HomeCardStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kNoteMaxHeight = 120;

// A scroll area as tall as its content, up to the limit.
class NoteScroll final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        QWidget *content = widget();
        const int height = content ? content->heightForWidth(viewport()->width()) : 0;
        return QSize(QScrollArea::sizeHint().width(), std::min(kNoteMaxHeight, std::max(height, 0)));
    }
};

} // namespace

CareNoteView::CareNoteView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"CareNote"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    QLabel *sparkles = HomeCardStyle::symbol(u"sparkles"_s, 12, HomeCardStyle::blue(), this);
    auto *iconColumn = new QVBoxLayout();
    iconColumn->setContentsMargins(0, 2, 0, 0);
    iconColumn->addWidget(sparkles);
    iconColumn->addStretch(1);
    row->addLayout(iconColumn);
    auto *scroll = new NoteScroll(this);
    scroll->setObjectName(u"CareNoteScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setMaximumHeight(kNoteMaxHeight);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QWidget(scroll);
    m_column->setAutoFillBackground(false);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(4);
    scroll->setWidget(m_column);
    // The scroll area fills its content by default: the note lies on the card's own background.
    m_column->setAutoFillBackground(false);
    row->addWidget(scroll, 1);
}

void CareNoteView::setLines(const QStringList &lines)
{
    if (lines == m_lines)
        return;
    // As many lines as before (the minutes of "3 min. ago" moving on): the labels take the new
    // texts in place.
    const QList<QLabel *> shown = m_column->findChildren<QLabel *>(u"CareNoteLine"_s, Qt::FindDirectChildrenOnly);
    if (!m_lines.isEmpty() && shown.size() == lines.size()) {
        m_lines = lines;
        for (qsizetype i = 0; i < lines.size(); ++i)
            shown[i]->setText(lines[i]);
        return;
    }
    m_lines = lines;
    while (QLayoutItem *item = m_columnLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor primary = palette().windowText().color();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QLabel *line = HomeCardStyle::text(lines[i], 13, i == 0 ? QFont::DemiBold : QFont::Normal,
            i == 0 ? primary : HomeCardStyle::secondary(), m_column, true);
        line->setObjectName(u"CareNoteLine"_s);
        // Long unbroken runs wrap anywhere rather than widen the card.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_columnLayout->addWidget(line);
        // Made after the column came on screen: a new child stays hidden until told.
        line->show();
    }
    // The lines keep to the top when the column is taller than they are.
    m_columnLayout->addStretch(1);
    updateGeometry();
}

const QStringList &CareNoteView::lines() const
{
    return m_lines;
}
