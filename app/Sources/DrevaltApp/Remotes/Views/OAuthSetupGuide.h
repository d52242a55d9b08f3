#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

class Workspace;

// A read-only walkthrough to an own Google OAuth client for Google Drive or, for the type
// "googlephotos", Google Photos: six numbered steps with links into Google's cloud console and
// the values to paste there. It opens pages and copies texts; it changes nothing else.
class OAuthSetupGuide final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OAuthSetupGuide)

public:
    struct Step {
        QString title; // plain text
        QString body; // inline Markdown
        std::optional<QUrl> link;
        std::optional<QString> linkLabel;
        std::optional<QString> copyValue;
    };

    static constexpr QSize kMinimumSize { 640, 540 };
    static constexpr QSize kIdealSize { 720, 640 };
    static constexpr quint16 kRedirectPort = 53682;

    // `workspace` null: Workspace::shared(). `dismiss` closes the sheet that shows the guide.
    OAuthSetupGuide(
        QString remoteType, Workspace *workspace, std::function<void()> dismiss, QWidget *parent = nullptr);

    QString remoteType() const
    {
        return m_remoteType;
    }
    // "Photos Library API" for googlephotos, "Google Drive API" for every other type.
    QString apiDisplayName() const;
    QList<Step> steps() const;
    QWidget *stepRow(int number, const Step &step);
    QWidget *copyField(const QString &value);
    // Replaces the whole clipboard by `text` as plain text.
    static void copyToClipboard(const QString &text);
    void openRcloneDocs();

    QSize sizeHint() const override
    {
        return kIdealSize;
    }

private:
    void open(const QUrl &link);

    QString m_remoteType;
    Workspace *m_workspace;
    std::function<void()> m_dismiss;
};
