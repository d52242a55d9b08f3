#pragma once

#include <QAbstractButton>

class QLabel;

// One choice of a pane's mode list: a radio mark beside its title and description, clickable
// as a whole. Its text is the title.
class ModeRow final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModeRow)

public:
    ModeRow(const QString &title, const QString &description, int markSide, QWidget *parent);

    void setSelected(bool selected);
    bool isSelected() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_mark;
    int m_markSide;
    bool m_selected = false;
};
