#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "Popover/FreeSpaceBanner.h"

class PopoverButton;
class QAbstractButton;
class QLabel;
class QVBoxLayout;

// The last free-space run's banner (state icon, headline, detail line, dismiss) and the tips
// card under it when a tip applies. It draws what it is given; the popover decides when it shows.
class FreeSpaceResultBlock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreeSpaceResultBlock)

public:
    explicit FreeSpaceResultBlock(QWidget *parent = nullptr);

    void render(const FreeSpaceSummary &summary, const std::vector<FreeSpaceBanner::Tip> &tips);

    QString headline() const;
    QString detail() const;
    QString iconName() const;
    PopoverButton *dismissButton() const;
    // The tip rows now shown, top to bottom, and the card holding them.
    QList<QAbstractButton *> tipRows() const;
    QWidget *tipsCard() const;

signals:
    void dismissed();
    void tipChosen(FreeSpaceBanner::Tip::Action action);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideDetail();

    QWidget *m_banner = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_detail = nullptr;
    QString m_detailText;
    QString m_iconName;
    PopoverButton *m_dismiss = nullptr;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_tipsColumn = nullptr;
    QList<QAbstractButton *> m_tipRows;
};
