#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;
class RichTextDocument;

// A compact row of formatting buttons with the document's character count. The buttons run
// the host's closures; Bold, Italic and Underline light up from the document's flags.
class RichTextToolbar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RichTextToolbar)

public:
    struct Actions {
        std::function<void()> onBold;
        std::function<void()> onItalic;
        std::function<void()> onUnderline;
        std::function<void()> onMonospace;
        std::function<void()> onResetFont;
        std::function<void()> onLink;
        std::function<void()> onBulletList;
        std::function<void()> onNumberedList;
    };

    RichTextToolbar(RichTextDocument *document, Actions actions, QWidget *parent = nullptr);
    ~RichTextToolbar() override;

    // The buttons in order, named by their symbols.
    QList<QToolButton *> buttons() const;
    QLabel *characterCount() const;
    // "%lld characters", counted in user-perceived characters of the snapshot.
    static QString characterCountText(qint64 count);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QToolButton *addButton(const QString &symbol, const QString &help, const std::function<void()> &action);
    void refresh();
    void styleButton(QToolButton *button, bool active);

    QPointer<RichTextDocument> m_document;
    Actions m_actions;
    QList<QToolButton *> m_buttons;
    QToolButton *m_bold = nullptr;
    QToolButton *m_italic = nullptr;
    QToolButton *m_underline = nullptr;
    QLabel *m_count = nullptr;
};
