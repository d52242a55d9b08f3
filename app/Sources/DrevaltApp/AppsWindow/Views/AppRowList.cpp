/*
 * Builds row widgets on demand over a model that starts each row at an estimated height. setRows
 * resets the model and calls materialise, which makes the rows in or near the viewport, measures
 * them and writes their heights back through the model's size hint. Scrolling, resizing and
 * showing the list run materialise again. The row key ties the parts together: it finds the
 * measured height in the model and the made widget in the view.
 */
#include "AppsWindow/Views/AppRowList.h"

#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"

namespace
{

// The rows are widgets: the list itself draws nothing under them.
class BlankDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const override { }
};

} // namespace

class AppRowList::Model final : public QAbstractListModel
{
public:
    Model(int estimate, QObject *parent)
        : QAbstractListModel(parent)
        , m_estimate(estimate)
    {
    }

    // The measured heights are kept, so a key that comes back starts at its last known height and
    // not at the estimate.
    void reset(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const Row &row = m_rows[std::size_t(index.row())];
        if (role == Qt::DisplayRole)
            return row.name;
        if (role == Qt::UserRole)
            return row.key;
        if (role == Qt::SizeHintRole)
            return QSize(0, m_heights.value(row.key, m_estimate));
        return {};
    }
    const Row &row(int index) const { return m_rows[std::size_t(index)]; }
    // True when the height changed.
    bool setHeight(int index, int height)
    {
        // A row that measures just the estimate counts as unchanged and is not stored, since the
        // lookup falls back to the same number.
        const QString &key = m_rows[std::size_t(index)].key;
        if (m_heights.value(key, m_estimate) == height)
            return false;
        m_heights.insert(key, height);
        Q_EMIT dataChanged(this->index(index), this->index(index), { Qt::SizeHintRole });
        return true;
    }

private:
    int m_estimate;
    std::vector<Row> m_rows;
    QHash<QString, int> m_heights;
};

AppRowList::AppRowList(int estimatedHeight, QWidget *parent)
    : QListView(parent)
    , m_model(new Model(estimatedHeight, this))
{
    setModel(m_model);
    setItemDelegate(new BlankDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // The control background at 40 %.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Base, InspectorPalette::faded(tinted.color(QPalette::Base), 0.4));
    setPalette(tinted);
}

void AppRowList::setRows(std::vector<Row> rows, Factory factory)
{
    m_factory = std::move(factory);
    // Cleared along with the old rows: a key left here would make materialise skip the new row and
    // rowWidget hand out a widget of the old list.
    m_made.clear();
    // The reset takes the old row widgets with it.
    m_model->reset(std::move(rows));
    materialise();
}

int AppRowList::rowCount() const
{
    return m_model->rowCount();
}

QWidget *AppRowList::rowWidget(const QString &key) const
{
    return m_made.value(key);
}

QList<QWidget *> AppRowList::madeRows() const
{
    return m_made.values();
}

void AppRowList::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    materialise();
}

void AppRowList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    materialise();
}

void AppRowList::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    materialise();
}

void AppRowList::materialise()
{
    // Placing widgets and changing heights can scroll or resize the view, which calls back into
    // this method; the flag stops that nested pass.
    if (m_materialising || !m_factory || m_model->rowCount() == 0)
        return;
    m_materialising = true;
    const QRect visible = viewport()->rect();
    bool grew = false;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const QModelIndex index = m_model->index(i);
        const QRect box = visualRect(index);
        // Rows up to one row height outside the viewport are made too. With a viewport from 0 to
        // 399 and a row 40 high, a top edge down to 439 still qualifies.
        if (box.bottom() < visible.top() - box.height() || box.top() > visible.bottom() + box.height())
            continue;
        const QString key = m_model->row(i).key;
        // Keys must be unique within a list, as a second row with the same key would pass for made
        // and stay blank.
        if (m_made.contains(key))
            continue;
        auto *frame = new QWidget;
        auto *column = new QVBoxLayout(frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QWidget *content = m_factory(i, frame);
        column->addWidget(content);
        column->addWidget(InspectorPalette::separatorLine(frame));
        // From here the view owns the frame and deletes it with the row.
        setIndexWidget(index, frame);
        // The factory's own widget is stored, not the frame with the divider, so rowWidget returns
        // what the factory made.
        m_made.insert(key, content);
        // setHeight must stand left of the ||: on the right it would be skipped once grew is true,
        // and later rows would keep the estimate.
        grew = m_model->setHeight(i, frame->sizeHint().height()) || grew;
    }
    m_materialising = false;
    // Measured rows move the ones after them: look again once the layout has settled.
    if (grew)
        QTimer::singleShot(0, this, [self = QPointer(this)] {
            // The repeats come to an end because a row already in m_made is not measured again.
            if (self)
                self->materialise();
        });
}
