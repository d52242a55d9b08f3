#pragma once

#include <QAbstractButton>
#include <QString>

// The small round preview and delete buttons a hovered chip shows: a symbol on a light disc.
class CurtainChipButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kSide = 22;

    CurtainChipButton(const QString &symbol, const QColor &tint, const QString &tooltip, QWidget *parent);

    QString symbol() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_tint;
};
