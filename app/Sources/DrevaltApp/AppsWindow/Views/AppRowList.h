#pragma once

#include <functional>
#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QListView>

// A list of widget rows made only as they scroll into view, each keyed by the identity of
// what it shows and followed by a divider. The model holds keys, names (the display text)
// and the measured height of every row made so far.
class AppRowList final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppRowList)

public:
    struct Row {
        QString key;
        QString name;
    };
    using Factory = std::function<QWidget *(int index, QWidget *parent)>;

    AppRowList(int estimatedHeight, QWidget *parent = nullptr);

    // Replaces every row; the rows on screen are made again at once.
    void setRows(std::vector<Row> rows, Factory factory);
    int rowCount() const;
    // The row's widget; none until it has scrolled into view.
    QWidget *rowWidget(const QString &key) const;
    // Every row made so far that still stands.
    QList<QWidget *> madeRows() const;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Model;
    void materialise();

    Model *m_model;
    Factory m_factory;
    QHash<QString, QWidget *> m_made;
    bool m_materialising = false;
};
