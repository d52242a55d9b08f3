#include "Inspector/Views/ScanResultsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Inspector/ScanStatusText.h"
#include "Inspector/SizeTexts.h"
#include "Inspector/StorageScan.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// A name with a line feed or tab stays on its one row: control characters show as escapes.
QString oneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        if (ch == u'\n')
            out += u"\\n"_s;
        else if (ch == u'\t')
            out += u"\\t"_s;
        else if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            out += u"\\x"_s + QString::number(ch.unicode(), 16).rightJustified(2, u'0');
        else
            out += ch;
    }
    return out;
}

} // namespace

ScanResultsView::ScanResultsView(StorageScan &scan, QWidget *parent)
    : QWidget(parent)
    , m_scan(scan)
{
    const QString secondary = u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(this));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_area = new QStackedWidget(this);
    m_rows = new QListWidget(m_area);
    m_rows->setFrameShape(QFrame::NoFrame);
    m_rows->setUniformItemSizes(true);
    m_rows->setTextElideMode(Qt::ElideMiddle);
    m_area->addWidget(m_rows);

    auto *empty = new QWidget(m_area);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setPixmap(SymbolImage::pixmap(
        u"externaldrive.badge.checkmark"_s, QSize(36, 36), InspectorPalette::grey(), devicePixelRatioF()));
    m_emptyTitle = new QLabel(empty);
    m_emptyDetail = new QLabel(empty);
    m_emptyDetail->setStyleSheet(secondary);
    m_emptyDetail->setWordWrap(true);
    for (QLabel *label : { m_emptyIcon, m_emptyTitle, m_emptyDetail }) {
        label->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(label);
    }
    emptyColumn->addStretch(1);
    m_area->addWidget(empty);
    column->addWidget(m_area, 1);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(16, 8, 16, 8);
    m_status = new QLabel(this);
    auto *hint = new QLabel(u"Rows marked ACTIONABLE can be moved or cleaned via the popover's Free Up Space."_s, this);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    for (QLabel *label : { m_status, hint }) {
        label->setFont(caption);
        label->setStyleSheet(secondary);
    }
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    statusRow->addWidget(hint);
    column->addLayout(statusRow);

    connect(&m_scan, &StorageScan::changed, this, &ScanResultsView::refresh);
    refresh();
}

QListWidget *ScanResultsView::rowsList() const
{
    return m_rows;
}

bool ScanResultsView::showsEmptyState() const
{
    return m_area->currentIndex() == 1;
}

QString ScanResultsView::emptyStateText() const
{
    return (m_emptyTitle->text() + u'\n' + m_emptyDetail->text()).trimmed();
}

QString ScanResultsView::statusText() const
{
    return m_status->text();
}

void ScanResultsView::refresh()
{
    const QList<StorageScan::Row> &rows = m_scan.rows();
    const bool empty = rows.isEmpty() && !m_scan.isRunning();
    m_area->setCurrentIndex(empty ? 1 : 0);
    if (empty) {
        const bool scanned = m_scan.hasScannedOnce();
        m_emptyIcon->setVisible(scanned);
        m_emptyTitle->setText(scanned ? u"Nothing relocated yet"_s : u"Starting scan…"_s);
        m_emptyDetail->setText(
            scanned ? u"Move a folder or app to your fast drive and it'll show up here."_s : QString());
    }
    // Rows only ever grow while a scan runs, and are replaced when it ends (sorted).
    if (m_rows->count() > rows.size() || !m_scan.isRunning())
        m_rows->clear();
    for (qsizetype i = m_rows->count(); i < rows.size(); ++i) {
        const StorageScan::Row &row = rows.at(i);
        auto *item = new QListWidgetItem(
            formatBytes(row.sizeBytes) + u"    "_s + oneLine(row.label) + u"    "_s + oneLine(row.path));
        item->setData(Qt::UserRole, row.path);
        item->setToolTip(row.path);
        m_rows->addItem(item);
    }
    m_status->setText(scanStatusText(m_scan));
}
