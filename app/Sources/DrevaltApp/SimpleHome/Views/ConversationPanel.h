#pragma once

#include <QList>
#include <QWidget>

#include "SimpleHome/HomeScreen.h"

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace AssistantLook
{
class NameBadge;
}

// The conversation with Quillo on the Home tab: a header with the clear and hide buttons,
// then the transcript newest first with the greeting last, where the conversation began.
// Rows are made as they scroll into view, a batch at a time; every change of the turns or of
// the thinking state scrolls back to the newest exchange.
class ConversationPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationPanel)

public:
    // Exchanges made at a time.
    static constexpr int kBatch = 20;

    explicit ConversationPanel(HomeScreen &screen, QWidget *parent = nullptr);

    // How many exchanges have rows now, and how many there are.
    int builtExchanges() const;
    int exchangeCount() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void buildMore();
    void buildMoreIfNearEnd();
    void refreshHeader();

    HomeScreen &m_screen;
    AssistantLook::NameBadge *m_badge = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_rows = nullptr;
    // Newest first, as drawn.
    QList<HomeScreen::ChatExchange> m_exchanges;
    QString m_newestId;
    bool m_thinking = false;
    qsizetype m_turnCount = -1;
    int m_built = 0;
    bool m_greetingBuilt = false;
};
