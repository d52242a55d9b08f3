#pragma once

#include <QString>
#include <QWidget>

class FractionBar;
class QLabel;

// One monitored folder: its key, a bar against the card's largest folder and its size.
class DirectoryRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectoryRow)

public:
    static constexpr int kNameWidth = 200;
    static constexpr int kSizeWidth = 70;
    // Every listed folder shows at least this sliver.
    static constexpr double kMinimumFraction = 0.01;

    DirectoryRow(const QString &name, qint64 megabytes, double scale, QWidget *parent = nullptr);
    ~DirectoryRow() override;

    QString name() const;
    QString sizeText() const;
    FractionBar *bar() const;

private:
    QString m_name;
    QLabel *m_size = nullptr;
    FractionBar *m_bar = nullptr;
};
