#pragma once

#include <functional>

#include <QWidget>

#include "Engagement/LearningItem.h"
#include "Foundation/AppNotification.h"

class QLabel;
class QPushButton;

// One learning item: its title, its body as inline Markdown, the media block its kind asks
// for, and at most one action button (the item's call to action, handed to the owner, or for a
// link item without one, the link opened here). Links, pictures, videos and documents from the
// feed are followed only when their address is http or https.
class LearningItemCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LearningItemCard)

public:
    using ActionHandler = std::function<void(const NotifAction &)>;

    LearningItemCard(LearningItem item, ActionHandler onAction, QWidget *parent = nullptr);

    const LearningItem &item() const;
    QLabel *titleLabel() const;
    // Null when the body is empty.
    QLabel *bodyLabel() const;
    // The picture, video, carousel or "Open PDF" button; null when the kind has none.
    QWidget *mediaBlock() const;
    // The call to action or "Open link"; null when there is neither.
    QPushButton *actionButton() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeMediaBlock();
    QPushButton *makeButton(const QString &label, const QString &symbol = {});
    static void openExternally(const QUrl &url);

    LearningItem m_item;
    ActionHandler m_onAction;
    QLabel *m_title;
    QLabel *m_body = nullptr;
    QWidget *m_media = nullptr;
    QPushButton *m_action = nullptr;
};
