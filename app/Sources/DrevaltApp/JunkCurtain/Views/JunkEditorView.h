#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QSize>
#include <QWidget>

#include "Junk/JunkItem.h"
#include "Junk/JunkTTL.h"
#include "JunkCurtain/Views/RichTextEditorCoordinator.h"

class AnchoredPopover;
class JunkClipboardWatcher;
class JunkStore;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RichTextDocument;
class RichTextEditor;
class ToolbarIconButton;

// The note editor: writes a new note, or reworks a text or note scrap into a new one, in a
// rounded card tinted by the scrap's colour label. Saving never changes the opened scrap: it
// adds a new note scrap and, once the store's file holds it, puts the note on the clipboard
// without the watcher capturing it and calls onClose(true); a save that did not reach the disk
// takes the note out again and the card stays open saying so. Cancel (Escape) calls
// onClose(false). The presenter removes the card.
class JunkEditorView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkEditorView)

public:
    static constexpr QSize kInitialSize { 760, 560 };
    static constexpr QSize kMinimumSize { 460, 360 };
    static constexpr qreal kCornerRadius = 16;
    // Stands for the pictures of a note holding nothing else.
    static constexpr auto kImageOnlyText = "Note with image";

    JunkEditorView(const std::optional<JunkItem> &item, std::function<void(bool saved)> onClose, JunkStore &store,
        JunkClipboardWatcher &watcher, QWidget *parent = nullptr);
    // On the shared store and watcher.
    JunkEditorView(const std::optional<JunkItem> &item, std::function<void(bool saved)> onClose, QWidget *parent = nullptr);
    ~JunkEditorView() override;

    RichTextDocument *document() const;
    RichTextEditor *editor() const;
    RichTextEditorCoordinator *coordinator() const;
    JunkTTL lifetime() const;
    void setLifetime(JunkTTL lifetime);
    QSize cardSize() const;
    // The tint of the card: the label's colour, or clear.
    QColor tint() const;
    bool didLoad() const;
    bool isLinkPopoverShown() const;
    QString linkAddress() const;
    QString linkText() const;

    // Loads the scrap into the document, once; the first showing does it.
    void loadItem();
    void save();
    void showLinkPopover();
    // What "Insert" in the link popover does with the typed address and text.
    void insertTypedLink(const QString &address, const QString &text);
    // Opens the image chooser; a chosen picture is inserted.
    void chooseImage();
    // Inserts the picture in `path`; nothing when it does not read as one.
    bool insertImageFile(const QString &path);
    // One step of a drag on the resize grip, and its end.
    void resizeDragged(QPoint translation);
    void resizeEnded();

    // The body as plain text: each picture one space, trimmed at both ends.
    static QString cleanedText(const QString &storageText);
    // The address as the link gets it: "https://" in front unless it starts with "http".
    static QString linkAddressFor(const QString &typed);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *buildHeader();
    QWidget *buildImageSizeBar();
    QWidget *buildFooter();
    void refreshSaveButton();
    void applyCardSize();

    std::optional<JunkItem> m_item;
    std::function<void(bool)> m_onClose;
    QPointer<JunkStore> m_store;
    QPointer<JunkClipboardWatcher> m_watcher;
    RichTextDocument *m_document;
    QPointer<RichTextEditorCoordinator> m_coordinator;
    JunkTTL m_lifetime;
    bool m_didLoad = false;
    // A save waits for the store's file work before the card closes.
    bool m_saving = false;
    QPointer<AnchoredPopover> m_linkPopover;
    QString m_linkAddress;
    QString m_linkText;
    QSize m_size = kInitialSize;
    QSize m_resizeBase = kInitialSize;

    RichTextEditor *m_editor = nullptr;
    ToolbarIconButton *m_linkButton = nullptr;
    QWidget *m_imageSizeBar = nullptr;
    QComboBox *m_lifetimePicker = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_grip = nullptr;
};
