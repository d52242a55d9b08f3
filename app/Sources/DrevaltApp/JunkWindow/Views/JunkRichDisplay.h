#pragma once

#include <QTextEdit>
#include <QUuid>

#include "Junk/JunkItem.h"

// The formatted content of one note scrap, read-only and unselectable, drawn without a
// background of its own and inset by 10 points. It shows the RTFD form when that decodes,
// else the HTML form, else the plain text; the HTML is never allowed to load a picture from
// disk or the network.
class JunkRichDisplay final : public QTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkRichDisplay)

public:
    static constexpr int kInset = 10;
    enum class Shown { Rtfd, Html, Plain };

    explicit JunkRichDisplay(const JunkItem &item, QWidget *parent = nullptr);

    // Loads again only when `item` is another scrap than the one shown.
    void setItem(const JunkItem &item);
    Shown shown() const;
    QUuid shownID() const;

private:
    void loadContent();

    JunkItem m_item;
    Shown m_shown = Shown::Plain;
};
