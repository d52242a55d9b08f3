#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// One point of the start-service prompt: a tinted symbol beside a heading and its explanation,
// which wraps onto as many lines as it needs.
class BulletRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BulletRow)

public:
    BulletRow(const QString &icon, const QColor &tint, const QString &title, const QString &detail,
        QWidget *parent = nullptr);

    const QString &icon() const;
    const QColor &tint() const;
    const QString &title() const;
    const QString &detail() const;

private:
    QString m_icon;
    QColor m_tint;
    QString m_title;
    QString m_detail;
};
