#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

// The rating of a typed password under its field: four segments, a shield, a one-word label
// and, below the top level, whether the form will take it. Rated again at every change.
class PasswordStrengthMeterView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasswordStrengthMeterView)

public:
    explicit PasswordStrengthMeterView(const QString &password = QString(), QWidget *parent = nullptr);
    ~PasswordStrengthMeterView() override;

    QString password() const
    {
        return m_password;
    }
    void setPassword(const QString &password);
    int level() const
    {
        return m_level;
    }

    static QColor colour(int level);

private:
    void redraw();

    QString m_password;
    int m_level = 0;
    QList<QWidget *> m_segments;
    QLabel *m_icon = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_hint = nullptr;
};
