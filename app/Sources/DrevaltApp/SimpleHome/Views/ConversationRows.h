#pragma once

#include "SimpleHome/HomeScreen.h"

class QWidget;

// The rows of the conversation's transcript, each a widget made for one drawing. Texts are
// plain and can be selected; symbols follow the on-device model's state at the time of making.
namespace ConversationRows
{

// One exchange: its question, then its answer or, when `thinking`, the thinking row.
QWidget *exchange(HomeScreen &screen, const HomeScreen::ChatExchange &exchange, bool thinking, QWidget *parent);
// The faint line between two entries, padded above and below.
QWidget *divider(QWidget *parent);
// Where the conversation began: the greeting line.
QWidget *greeting(const QString &text, QWidget *parent);
// The assistant's symbol `side` pixels square in the panel's accent.
QWidget *assistantSymbol(int side, QWidget *parent);

} // namespace ConversationRows
