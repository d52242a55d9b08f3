#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The relocated-items side panel: its header (title, item count, Close) and, while the store
// lists nothing, its empty state. The rows, the Re-scan row and the diagnostic line come with
// the relocated-items store.
class RelocatedPanelView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelocatedPanelView)

public:
    explicit RelocatedPanelView(QWidget *parent = nullptr);

    void setItemCount(int count);
    QString countText() const;
    QPushButton *closeButton() const;

Q_SIGNALS:
    void closeClicked();

private:
    QLabel *m_count = nullptr;
    QPushButton *m_close = nullptr;
};
