#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QWidget>

#include "Engagement/MarkdownParser.h"

class MarkdownView;
class QLabel;
class QScrollArea;
class QUrl;
class QVBoxLayout;

// One Markdown document of the bundle's resources: a contents sidebar of its level-1 and
// level-2 headings beside the rendered document. The document is read anew each time the view
// is shown, and let go (blocks, contents and rendered widgets) once its closed window is
// released; nothing is written.
class HelpWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpWindowView)

public:
    struct TocEntry {
        QString title;
        QString anchor;
        int level = 1;
        bool operator==(const TocEntry &) const = default;
    };

    enum class LinkOutcome { Handled, Discarded };

    // `subdirectory` absent: the document sits at the top of the resources.
    HelpWindowView(QString name, std::optional<QString> subdirectory, QWidget *parent = nullptr);

    const QString &name() const { return m_name; }
    const std::optional<QString> &subdirectory() const { return m_subdirectory; }
    const QList<MarkdownBlock> &blocks() const { return m_blocks; }
    const QList<TocEntry> &toc() const { return m_toc; }
    const std::optional<QString> &selectedAnchor() const { return m_selectedAnchor; }
    const std::optional<QString> &loadError() const { return m_loadError; }

    void loadManual();
    // Choosing the selected anchor again clears it, then selects it on the next turn of the
    // event loop, so the document scrolls to it again.
    void selectAnchor(const QString &anchor);
    LinkOutcome handleLink(const QUrl &link);

    QScrollArea *detailScrollArea() const { return m_detail; }
    MarkdownView *document() const { return m_document; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Drops the document and what shows it; the next show reads it again.
    void releaseDocument();
    void setSelectedAnchor(std::optional<QString> anchor);
    void rebuildContents();
    void rebuildDetail();
    void scrollToSelection();
    QString notFoundText() const;

    QString m_name;
    std::optional<QString> m_subdirectory;
    QList<MarkdownBlock> m_blocks;
    QList<TocEntry> m_toc;
    std::optional<QString> m_selectedAnchor;
    std::optional<QString> m_loadError;

    QVBoxLayout *m_contentsList = nullptr;
    QScrollArea *m_detail = nullptr;
    MarkdownView *m_document = nullptr;
    QLabel *m_errorLabel = nullptr;
};
