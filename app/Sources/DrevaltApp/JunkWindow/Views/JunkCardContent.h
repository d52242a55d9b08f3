#pragma once

#include <functional>

#include <QFont>
#include <QPixmap>
#include <QWidget>

#include "Junk/JunkItem.h"

class JunkStore;
class QLabel;

// The middle of a scrap's card, chosen by kind: a text block, a link, a bounded picture, one
// file, or a group of files (rows with their state on disk up to four, a summary beyond).
// It holds no state: the card builds a new one whenever its scrap changes.
class JunkCardContent final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTextLines = 8;
    static constexpr int kPictureMaxHeight = 160;
    static constexpr int kGroupRowsMax = 4;

    // Empty closures are the card's absent ones.
    struct Actions {
        std::function<void()> onOpenLarge;
        std::function<void()> onOpenLink;
        std::function<void()> onOpenFile;
        std::function<void(const QString &path)> onOpenPath;
        std::function<void(const QString &path)> onCopyPath;
        // The card's copy flow: copy the whole scrap and flash.
        std::function<void()> copyFlow;
    };

    // The platform's text styles in logical points.
    enum class TextStyle { Title2, Callout, Caption, Caption2 };
    static QFont font(TextStyle style, bool semibold = false);
    // A plain-text label in `colour`, and a symbol drawn `side` points square.
    static QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);
    static QLabel *symbolLabel(const QString &name, int side, const QColor &tint, QWidget *parent);
    // The file's icon `side` points square, faded when the file is gone.
    static QPixmap fileIcon(const QString &path, int side, bool missing, QWidget *parent);

    JunkCardContent(const JunkItem &item, JunkStore *store, int width, Actions actions, QWidget *parent);

    // The picture of an image scrap, cached by scrap and by its media file's modification time.
    static QPixmap cachedThumbnail(JunkStore &store, const JunkItem &item);
    static void clearThumbnailCache();

private:
    void buildText(const JunkItem &item);
    void buildPicture(const JunkItem &item, JunkStore *store, int width);
    void buildFile(const JunkItem &item);
    void buildGroup(const JunkItem &item);
    void buildSummary(const QList<JunkFile> &files);
    void buildFileRow(const JunkFile &file);

    Actions m_actions;
};
