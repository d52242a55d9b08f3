#pragma once

#include <QStringList>
#include <QWidget>

class QVBoxLayout;

// The note the last care run left: the sparkles, then its lines, the first one bold; every line
// wraps and none is cut. Taller notes scroll within 120 points.
class CareNoteView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CareNoteView)

public:
    explicit CareNoteView(QWidget *parent = nullptr);

    void setLines(const QStringList &lines);
    const QStringList &lines() const;

private:
    QStringList m_lines;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
};
