#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "Foundation/TransferEvent.h"

class DirectoryRow;
class FreeSpaceChart;
class HistoryStore;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SavedChart;
class StorageChartsModel;
class TransferChart;
class TransferEventStore;
class UsedVsFreeBody;

namespace StorageChartsCards
{
class Card;
} // namespace StorageChartsCards

// The storage charts window: a header with the history's load state, then, once the history
// holds two snapshots, six cards: free space over time with the range picker, the space
// saved, used against free space, the largest monitored folders and the data moved off and
// back onto the boot disk per day. Coming on screen reloads the history and the transfers.
class StorageChartsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageChartsView)

public:
    explicit StorageChartsView(QWidget *parent = nullptr);
    StorageChartsView(HistoryStore &history, TransferEventStore &transfers, QWidget *parent = nullptr);
    // On a model that outlives the view: a view made anew on it shows the range and zoom the
    // user left.
    explicit StorageChartsView(StorageChartsModel &model, QWidget *parent = nullptr);
    ~StorageChartsView() override;

    StorageChartsModel &model() const;

    QString headerCaption() const;
    bool showsEmptyState() const;
    // The titles of the cards on screen, top to bottom.
    QStringList cardTitles() const;
    // The caption under a card's title; empty for a card not on screen.
    QString cardCaption(const QString &title) const;
    QToolButton *rangePicker() const;
    QString rangePickerLabel() const;
    QMenu *rangeMenu() const;
    QPushButton *refreshButton() const;
    bool showsZoomNotice() const;
    QPushButton *resetZoomButton() const;
    FreeSpaceChart *freeSpaceChart() const;
    SavedChart *savedChart() const;
    UsedVsFreeBody *usedVsFree() const;
    QList<DirectoryRow *> directoryRows() const;
    TransferChart *transferChart(TransferDirection direction) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *buildRangePicker();
    QWidget *buildZoomNotice();
    void updateState();
    void updateCards();
    void updateRangeMenu();

    HistoryStore &m_history;
    TransferEventStore &m_transfers;
    StorageChartsModel *m_model = nullptr;
    QLabel *m_caption = nullptr;
    QPushButton *m_refresh = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_cards = nullptr;
    QList<StorageChartsCards::Card *> m_cardList;
    StorageChartsCards::Card *m_freeSpaceCard = nullptr;
    StorageChartsCards::Card *m_usedCard = nullptr;
    StorageChartsCards::Card *m_directoriesCard = nullptr;
    QToolButton *m_picker = nullptr;
    QLabel *m_pickerLabel = nullptr;
    QMenu *m_menu = nullptr;
    QWidget *m_zoomNotice = nullptr;
    QPushButton *m_resetZoom = nullptr;
    FreeSpaceChart *m_freeSpace = nullptr;
    SavedChart *m_saved = nullptr;
    UsedVsFreeBody *m_usedVsFree = nullptr;
    QVBoxLayout *m_directoryRows = nullptr;
    TransferChart *m_out = nullptr;
    TransferChart *m_in = nullptr;
};
