#pragma once

#include <functional>

#include <QWidget>

#include "Junk/JunkItem.h"

class JunkStore;

// The lightbox's area under its header, by kind of scrap: scrolling plain text, a link, the
// rich display, the picture fitted, one file, or the list of a group's files with each
// file's state on disk. It changes nothing itself: its buttons call the lightbox's actions.
class JunkLightboxContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkLightboxContent)

public:
    enum class Layout { PlainText, Link, RichText, Image, ImageUnavailable, SingleFile, FileList };
    static constexpr int kFileRowHeight = 48;

    struct Actions {
        std::function<void()> onCopy;
        std::function<void()> onOpenFile;
        std::function<void()> onOpenLink;
        std::function<void(const QString &path)> onOpenPath;
        std::function<void(const QString &path)> onCopyPath;
        std::function<void(const QString &path)> onRevealPath;
    };

    JunkLightboxContent(const JunkItem &item, JunkStore *store, Actions actions, QWidget *parent = nullptr);

    Layout layout() const;
    const JunkItem &item() const;

private:
    void buildPlainText();
    void buildLink();
    void buildRichText();
    void buildImage(JunkStore *store);
    void buildSingleFile();
    void buildFileList();

    JunkItem m_item;
    Actions m_actions;
    Layout m_layout = Layout::PlainText;
};
