#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "Junk/JunkItem.h"

class ClipboardCapture;
class JunkStore;
class QTimer;
class RuzodaClipboard;

// The largest number of files one copy may hold to be captured: JunkMaxFilesPerScrap held
// within 5 to 250; 25 when unset or not an integer.
int junkMaxFilesPerScrap();

// Turns what the user copies into scraps and puts scraps back on the clipboard. Polls the
// general pasteboard's change count twice a second; after a change, and while capture is on
// and JunkAutoWatch is not false, it makes at most one scrap of it (files, else a picture,
// else plain text), skipping concealed or transient content and content the same as the
// last one considered. Its own writes are marked so that it never captures them. Main thread
// only.
class JunkClipboardWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkClipboardWatcher)

public:
    static constexpr auto kAutoWatchKey = "JunkAutoWatch";
    static constexpr auto kMaxFilesKey = "JunkMaxFilesPerScrap";
    static constexpr int kPollIntervalMs = 500;

    struct Services {
        JunkStore *store = nullptr;
        ClipboardCapture *capture = nullptr;
        RuzodaClipboard *bridge = nullptr;
        // Whether Zozi Zore is in effect (the feature gate).
        std::function<bool()> junkInEffect;

        // The shared store, switches and bridge, and the gate as the application has it.
        static Services standard();
    };

    static JunkClipboardWatcher &shared();

    explicit JunkClipboardWatcher(Services services, QObject *parent = nullptr);
    ~JunkClipboardWatcher() override;

    bool isRunning() const;
    // The change count last looked at.
    qint64 lastChangeCount() const;
    // The change count of our own last write, skipped once.
    std::optional<qint64> suppressedChangeCount() const;
    void setSuppressedChangeCount(std::optional<qint64> count);
    // The signature of the last content considered for capture.
    std::optional<QString> lastSignature() const;

    // Starts polling from the current change count (changes made while stopped are not
    // captured). Nothing where the clipboard cannot be watched (logged once).
    void start();
    void stop();
    // One poll.
    void tickFired();
    // Reads the clipboard now and makes at most one scrap of it.
    void capture(JunkSource source);
    // The capture hot key: captures now while Zozi Zore is in effect and capture is on,
    // whatever JunkAutoWatch says, and the next poll does not look at this change again.
    void captureFromHotKey();

    // Copy-back, each write marked as our own.
    void copyScrap(const JunkItem &item);
    void copyHTML(const QString &html, const QString &plain);
    void copyFiles(const QStringList &paths);

    // "3 files — a.txt, b.txt, c.txt"; past four names ", +N more".
    static QString groupSummary(const QStringList &names);

Q_SIGNALS:
    void isRunningChanged(bool running);
    // A poll found a new change count, after it made what it makes of that change.
    void changeSeen(qint64 count);

private:
    void setRunning(bool running);
    bool considerSignature(const QString &signature);

    Services m_services;
    QTimer *m_timer = nullptr;
    bool m_running = false;
    qint64 m_lastChangeCount = 0;
    std::optional<qint64> m_suppressedChangeCount;
    std::optional<QString> m_lastSignature;
};

// The application's copy-back, through the shared watcher: a scrap in the form that suits
// its kind; a rich copy (HTML and plain text); files.
void copyScrapToPasteboard(const JunkItem &item);
void copyHTMLToPasteboard(const QString &html, const QString &plain);
void copyFilesToPasteboard(const QStringList &paths);
