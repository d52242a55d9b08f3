#pragma once

#include <QWidget>

class QHBoxLayout;

// The orange frame both attention cards share: a symbol, a title over a wrapping body, and the
// one button that fixes the matter at the right.
class AttentionCard : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AttentionCard)

public:
    AttentionCard(const QString &symbol, const QString &title, const QString &body, QWidget *parent = nullptr);
    ~AttentionCard() override = default;

protected:
    // Where the button goes.
    void setButton(QWidget *button);
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row = nullptr;
};

// Shown inside the care card while Full Disk Access is missing; "Grant Access" opens the
// access window.
class FullDiskAccessCard final : public AttentionCard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FullDiskAccessCard)

public:
    explicit FullDiskAccessCard(std::function<void()> grant, QWidget *parent = nullptr);
};
