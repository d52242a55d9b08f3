#pragma once

#include <QWidget>

class QLabel;

// The window's empty state: a large symbol, a title and a message of at most 360 wide, centred.
class AppsEmptyStateView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsEmptyStateView)

public:
    explicit AppsEmptyStateView(QWidget *parent = nullptr);

    void setContent(const QString &systemImage, const QString &title, const QString &message);
    QString symbolName() const { return m_symbolName; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }

private:
    QString m_symbolName;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_message;
};
