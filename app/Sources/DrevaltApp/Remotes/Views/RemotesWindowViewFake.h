#pragma once

#include <QString>
#include <QWidget>

// Stands in for the remotes window's view until it is built: shows the tab it was opened on.
class RemotesWindowViewFake final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemotesWindowViewFake)

public:
    static constexpr char16_t kDevicesTab[] = u"devices";

    explicit RemotesWindowViewFake(const QString &tab, QWidget *parent = nullptr);

    QString tab() const;

private:
    QString m_tab;
};
