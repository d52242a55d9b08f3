#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

// A row of legend entries, each a dot of its colour and a label, leading-aligned.
class ChartLegend final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChartLegend)

public:
    struct Entry {
        QString label;
        QColor colour;
    };

    ChartLegend(const QList<Entry> &entries, int spacing, int dotSize, QWidget *parent = nullptr);
    ~ChartLegend() override;

    void setEntries(const QList<Entry> &entries);
    QStringList labels() const;

private:
    QList<Entry> m_entries;
    int m_spacing = 0;
    int m_dotSize = 8;
};
