#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Cloud/RcloneAuth.h"
#include "Cloud/RemoteType.h"

class QBoxLayout;

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class RemoteManager;
class Workspace;

// The sheet that adds a cloud account: the account types with their usage against each type's
// limit, the nickname, and then either the credential form of S3, FTP or SFTP or a browser
// sign-in through rclone, with an optional custom OAuth client. One screen per sign-in step.
//
// A sign-in never replaces an account: while the nickname names a listed account (or one the
// application keeps for itself) the sign-in cannot start, and it asks rclone's configuration
// afresh before rclone runs, since the list may be out of date.
class AddRemoteSheet final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddRemoteSheet)

public:
    using Step = RcloneAuth::Step;

    static constexpr QSize kMinimumSize { 580, 700 };
    // A type row whose limit is reached is drawn at this opacity.
    static constexpr qreal kAtLimitOpacity = 0.45;

    // `workspace` null: Workspace::shared(), which opens the documentation page.
    AddRemoteSheet(
        std::function<void()> onClose, RemoteManager &manager, Workspace *workspace = nullptr, QWidget *parent = nullptr);
    ~AddRemoteSheet() override;

    // S3, FTP and SFTP: the types with a credential form here.
    static const QList<RemoteType> &builtInFormTypes();
    // The script's types in their order (a repeated id once, the first; the form types left to
    // their own rows), then builtInFormTypes.
    QList<RemoteType> offeredTypes() const;
    bool isFormType() const;
    // (count, limit) of a type id: configured accounts of exactly that type, and its limit.
    std::pair<int, int> accountUsage(const QString &typeId) const;
    // Why the trimmed nickname cannot be a new account, by the accounts listed now.
    std::optional<QString> nicknameProblem() const;

    // The actions.
    void selectType(const QString &typeId);
    void startSignIn();
    void close();
    void cancelSignIn();
    void retry();
    void addAnother();
    void formCompleted(bool saved);
    void refreshAfterSuccess();
    void openRcloneDocs();

    // The state.
    const Step &step() const
    {
        return m_step;
    }
    const QString &output() const
    {
        return m_output;
    }
    RcloneAuth &auth() const
    {
        return *m_auth;
    }
    QString nickname() const
    {
        return m_nickname;
    }
    void setNickname(const QString &text);
    QString selectedType() const
    {
        return m_selectedType;
    }
    bool showAdvanced() const
    {
        return m_showAdvanced;
    }
    void setShowAdvanced(bool shown);
    QString clientID() const
    {
        return m_clientID;
    }
    void setClientID(const QString &text);
    QString clientSecret() const
    {
        return m_clientSecret;
    }
    void setClientSecret(const QString &text);
    bool showGuide() const
    {
        return m_showGuide;
    }
    void setShowGuide(bool shown);
    // The guide while it is shown.
    QDialog *guide() const
    {
        return m_guide;
    }

    // The texts of the screens by step: the progress screens' title and subtitle.
    static std::pair<QString, QString> progressTexts(Step::Kind kind);
    QString browserInstructions() const;
    static QString addedText(const QString &remoteName);
    // "https://…/drive/#making-your-own-client-id" or the Google Photos page.
    static QString rcloneDocsAddress(const QString &typeId);

Q_SIGNALS:
    // The step or any field changed.
    void stateChanged();
    // The Nickname field changed: the embedded form names its account after it.
    void nicknameChanged();

private:
    void setStep(const Step &step);
    void followAuth();
    void rebuildScreen();
    QWidget *formScreen();
    QWidget *progressScreen();
    QWidget *browserScreen();
    QWidget *addedScreen();
    QWidget *failureScreen();
    QWidget *cancelledScreen();
    // The failure and cancelled screens: a title, `body`, Try Again and Close.
    QWidget *endScreen(const QString &name, const QString &symbol, const QString &title, const QColor &colour,
        QWidget *body, bool closeIsDefault);
    QPushButton *typeRow(const RemoteType &type, QWidget *parent);
    // The row's badge, and whether it can be chosen, by the type's usage now.
    void showUsage(QPushButton *row, const RemoteType &type);
    QWidget *advancedSection(QWidget *parent);
    void addLogBox(QBoxLayout *column, QWidget *parent);
    void addLogAndCancel(QBoxLayout *column, QWidget *screen);
    void rebuildTypeList();
    // While the first catalogue of types loads: the place the S3, FTP and SFTP rows will take,
    // with nothing in it to click, so that no row moves once it is shown.
    void showTypesLoading(const QList<QPushButton *> &formRows);
    // Marks the chosen row, leaving the rows (and the keyboard focus) in place.
    void showSelection();
    void showTypeParts();
    void showNicknameProblem();
    void launch(const QString &name, quint64 attempt);
    void showOutput();
    bool signInRunning() const;

    std::function<void()> m_onClose;
    RemoteManager &m_manager;
    Workspace *m_workspace;
    RcloneAuth *m_auth;

    QString m_nickname;
    QString m_selectedType = QStringLiteral("drive");
    bool m_showAdvanced = false;
    QString m_clientID;
    QString m_clientSecret;
    bool m_showGuide = false;
    // The step shown: the sign-in's own, or the sheet's (back to the form, cancelled, refused).
    Step m_step;
    QString m_output;
    // Counts sign-ins started, so a late name check of an earlier one is dropped.
    quint64 m_attempt = 0;
    // The sign-in's steps and output are shown: a run is under way and the sheet has not left it.
    bool m_following = false;
    QString m_browserName;

    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_screen;
    // Parts of the form screen, while it is shown.
    QPointer<QWidget> m_typeList;
    // The form screen was built while the catalogue of types was still loading, and it has not
    // come in yet: the type rows wait for it.
    bool m_awaitingTypes = false;
    QPointer<QWidget> m_typesLoading;
    QPointer<QLineEdit> m_nicknameField;
    QPointer<QLabel> m_nicknameNote;
    QPointer<QWidget> m_browserNote;
    QPointer<QWidget> m_advanced;
    QPointer<QWidget> m_actionRow;
    QPointer<QPushButton> m_signInButton;
    QPointer<QWidget> m_form;
    QVBoxLayout *m_formSlot = nullptr;
    QPointer<QDialog> m_guide;
    // The log box of the progress and browser screens.
    QPointer<QWidget> m_logBox;
    QPointer<QLabel> m_logText;
};
