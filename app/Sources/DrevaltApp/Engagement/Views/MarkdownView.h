#pragma once

#include <functional>
#include <optional>

#include <QFont>
#include <QMultiHash>
#include <QWidget>

#include "Engagement/MarkdownParser.h"

class QUrl;

// A Markdown document as one column of styled blocks; the host scrolls it and adds the outer
// margins. Headings carry their anchors so the host can scroll one to the top.
class MarkdownView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MarkdownView)

public:
    // The host's handling of a link in the inline text; without one, links go to Workspace.
    using LinkAction = std::function<void(const QUrl &link)>;

    explicit MarkdownView(QWidget *parent = nullptr);

    // Parses `text`, then shows its blocks.
    void setMarkdown(const QString &text);
    void setBlocks(const QList<MarkdownBlock> &blocks);
    const QList<MarkdownBlock> &blocks() const { return m_blocks; }
    // The text the view shows, without its markup, one block a line.
    QString shownText() const;
    void setLinkAction(LinkAction action) { m_linkAction = std::move(action); }
    // The drawing of the first heading with that anchor, or null.
    QWidget *headingWidget(const QString &anchor) const;

    static QFont headingFont(int level);
    // The system font at `pixelSize`, as the document's text and its hosts draw it.
    static QFont textFont(int pixelSize, QFont::Weight weight = QFont::Normal);

private:
    QWidget *blockView(const MarkdownBlock &block);
    QWidget *listView(const QStringList &items, bool numbered);
    QWidget *inlineLabel(const QString &markdown, const std::optional<QFont> &font, QWidget *parent);
    void followLink(const QString &link);

    QList<MarkdownBlock> m_blocks;
    QMultiHash<QString, QWidget *> m_headings;
    LinkAction m_linkAction;
};

// Where an image block's file is: an absolute path, or one under the bundle's resources.
std::optional<QString> resolveImagePath(const QString &path);
