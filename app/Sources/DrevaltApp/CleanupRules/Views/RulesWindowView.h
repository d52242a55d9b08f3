#pragma once

#include <QPointer>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class StatusModel;

// The rules-and-configuration window's content: the service configuration as read-only text
// over the output of the service's dry run. Neither pane writes anything.
class RulesWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RulesWindowView)

public:
    explicit RulesWindowView(StatusModel *model, QWidget *parent = nullptr);

    // "~/.velmora/velmora.conf" in the current home.
    static QString configPath();

    QString configText() const;
    QString previewText() const;
    bool isPreviewRunning() const;

    void loadConfig();
    void openConfigFile();
    void runPreview();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showPreview();

    QPointer<StatusModel> m_model;
    QString m_configText;
    QString m_previewText;
    bool m_previewRunning = false;
    QPlainTextEdit *m_config = nullptr;
    QPlainTextEdit *m_preview = nullptr;
    QStackedWidget *m_previewStack = nullptr;
    QPushButton *m_run = nullptr;
};
