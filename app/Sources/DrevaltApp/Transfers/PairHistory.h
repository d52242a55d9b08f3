#pragma once

#include <functional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "Transfers/PairRecord.h"

// The folder pairs the two-pane window remembers: pinned ones in id order, then at most 20
// others, newest first. Saved sealed in ~/.velmora/state/recent-pairs.enc; the plain
// recent-pairs.json of earlier versions is read when the sealed file cannot be, and written
// only when sealing fails. Main thread only.
class PairHistory final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PairHistory)
public:
    using Clock = std::function<QDateTime()>;
    struct Options {
        QString sealedPath;
        QString plainPath;
        Clock clock;
        // The files under the current home, the system clock.
        static Options standard();
    };

    static constexpr int kMaxRecords = 20;

    // Created (and loaded) on first use under the home of that moment.
    static PairHistory &shared();
    static void resetSharedForTesting();

    explicit PairHistory(Options options, QObject *parent = nullptr);
    ~PairHistory() override;

    const QList<PairRecord> &records() const;
    // The window's forget: the list with a record taken out; save() afterwards.
    void setRecords(QList<PairRecord> records);
    int maxRecords() const;

    void record(const QString &leftPath, const QString &rightPath, PairKind kind);
    void setPinned(const PairRecord &record, bool pinned);
    void clearUnpinned();
    void save();
    void trimAndSort();
    // Decodes the content element by element; false when it was not read whole.
    bool loadRecords(const QByteArray &content);

    static bool isOrderedBefore(const PairRecord &a, const PairRecord &b);

Q_SIGNALS:
    void recordsChanged();

private:
    void load();
    void sortByDisplayOrder();
    // Keeps each file that did not read whole aside once, before it is replaced or deleted;
    // false when one could not be moved, so nothing may overwrite it.
    bool setAsideUnreadable();

    Options m_options;
    QList<PairRecord> m_records;
    QSet<QString> m_unreadable;
};
