#pragma once

#include <optional>

#include <QString>
#include <QWidget>

class QLabel;

// Stands in for the settings view until it is built: shows the name of its tab, takes the
// pending landing tab when it is shown and follows Velmora.preferences.landOn while open.
class PreferencesViewFake final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesViewFake)

public:
    static constexpr char16_t kInitialTab[] = u"General";

    // The process-wide landing tab a view consumes (and clears) when it is shown.
    static void setPendingTab(const std::optional<QString> &tab);
    static std::optional<QString> pendingTab();

    explicit PreferencesViewFake(QWidget *parent = nullptr);

    QString currentTab() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void selectTab(const QString &tab);

    QLabel *m_label = nullptr;
    QString m_tab;
};
