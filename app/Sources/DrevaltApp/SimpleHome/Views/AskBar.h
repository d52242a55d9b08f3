#pragma once

#include <QWidget>

class HomeScreen;
class QLineEdit;
class QSpacerItem;
class QToolButton;

namespace AssistantLook
{
class NameBadge;
}

// The Home tab's ask bar: Quillo's badge, the question field (Return sends), the send button
// while the field holds text and the show/hide button of the conversation once it has turns.
// Everything it shows and changes is the screen's conversation state.
class AskBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AskBar)

public:
    static constexpr int kSendGapAlone = 12;
    static constexpr int kSendGapBesideToggle = 6;

    explicit AskBar(HomeScreen &screen, QWidget *parent = nullptr);

    // Puts the keyboard focus in the field.
    void focusField();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshLook();

    HomeScreen &m_screen;
    AssistantLook::NameBadge *m_badge = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_send = nullptr;
    QSpacerItem *m_sendGap = nullptr;
    QToolButton *m_toggle = nullptr;
    QSpacerItem *m_toggleGap = nullptr;
};
