#pragma once

#include <QWidget>

class ManifestFetcherV2;
class QLabel;
class QPushButton;
class Spinner;
class Workspace;

// The Updates & Support tab: whether the running build is current by the signed manifest,
// "Check Now", the download and release notes of a newer build, and how to reach support.
// It keeps nothing of its own: it redraws from the fetcher, and each showing starts one
// fetch. Addresses from the manifest are offered only when they are web addresses.
class UpdatesSupportPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdatesSupportPane)

public:
    UpdatesSupportPane(ManifestFetcherV2 &fetcher, Workspace &workspace, QWidget *parent = nullptr);

    // What the pane shows, for its tests.
    QString statusTitle() const;
    QString statusSymbol() const;
    QString versionsLine() const; // empty while hidden
    QString lastCheckedText() const; // empty while the spinner shows
    QString errorText() const; // empty while hidden
    QPushButton *checkNowButton() const;
    QPushButton *downloadButton() const; // hidden without an update and its address
    QPushButton *releaseNotesButton() const;
    QPushButton *docsButton() const;
    QPushButton *statusPageButton() const;
    QString supportEmail() const;

    void startManifestCheck();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUpdates(QWidget *content, QLayout *column);
    void buildSupport(QWidget *content, QLayout *column);
    void render();

    ManifestFetcherV2 &m_fetcher;
    Workspace &m_workspace;
    QLabel *m_statusSymbol = nullptr;
    QString m_statusSymbolName;
    QLabel *m_statusTitle = nullptr;
    QLabel *m_versions = nullptr;
    QPushButton *m_checkNow = nullptr;
    QPushButton *m_download = nullptr;
    QPushButton *m_releaseNotes = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_lastChecked = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_email = nullptr;
    QWidget *m_docsRow = nullptr;
    QPushButton *m_docs = nullptr;
    QWidget *m_statusPageRow = nullptr;
    QPushButton *m_statusPage = nullptr;
};
