/*
 * Wires a toolbar and an editor to one shared document inside a plain window. Toolbar actions pass
 * through the host to the coordinator, which arrives by signal at some point after the editor is
 * built, so tests call showAndWait before they rely on it. Selections and pictures are helpers for
 * feeding the editor known input.
 */
#include "RichTextHost.h"

#include <QPainter>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

RichTextHost::RichTextHost(bool transparent, const QString &placeholder)
    : m_document(new RichTextDocument(this))
{
    using Trait = RichTextEditor::Coordinator::FontTrait;
    // Wraps a command so that the coordinator is looked up when the button is pressed. The actions
    // are built before any coordinator exists, so capturing it here would capture null.
    auto forward = [this](auto command) {
        return [this, command] {
            if (m_coordinator)
                command(*m_coordinator);
        };
    };
    RichTextToolbar::Actions actions {
        .onBold = forward([](auto &c) { c.toggleTrait(Trait::Bold); }),
        .onItalic = forward([](auto &c) { c.toggleTrait(Trait::Italic); }),
        .onUnderline = forward([](auto &c) { c.toggleUnderline(); }),
        .onMonospace = forward([](auto &c) { c.applyMonospace(); }),
        .onResetFont = forward([](auto &c) { c.resetFont(); }),
        .onLink = forward([this](auto &c) {
            // Read at click time, so a test may set or change the answer after construction. An
            // empty label is passed on as no label at all.
            if (linkAnswer)
                c.insertLink(linkAnswer->url,
                    linkAnswer->label.isEmpty() ? std::nullopt : std::optional<QString>(linkAnswer->label));
        }),
        .onBulletList = forward([](auto &c) { c.prefixSelectedLines(QStringLiteral("\u2022 ")); }),
        .onNumberedList = forward([](auto &c) { c.numberSelectedLines(); }),
    };
    m_toolbar = new RichTextToolbar(m_document, actions, this);
    m_editor = new RichTextEditor(m_document, placeholder, transparent, this);
    connect(m_editor, &RichTextEditor::coordinatorReady, this, [this](RichTextEditor::Coordinator *coordinator) {
        m_coordinator = coordinator;
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(m_toolbar);
    column->addWidget(m_editor, 1);
    resize(520, 360);
}

// The child widgets and the document have this window as their QObject parent, which deletes them.
RichTextHost::~RichTextHost() = default;

RichTextDocument *RichTextHost::document() const
{
    return m_document;
}

RichTextEditor *RichTextHost::editor() const
{
    return m_editor;
}

RichTextToolbar *RichTextHost::toolbar() const
{
    return m_toolbar;
}

RichTextEditor::Coordinator *RichTextHost::coordinator() const
{
    return m_coordinator;
}

bool RichTextHost::showAndWait()
{
    show();
    activateWindow();
    if (!QTest::qWaitForWindowExposed(this))
        return false;
    // Exposure alone does not prove that the coordinator has arrived, so it is awaited separately.
    return QTest::qWaitFor([this] { return m_coordinator != nullptr; });
}

void RichTextHost::select(int start, int end)
{
    // The first position sets the anchor and the second moves only the caret, so the caret ends at
    // `end`. The cursor is a separate object until the editor is given it.
    QTextCursor cursor(m_document->textStorage());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
}

QImage RichTextHost::picture(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    // The dark band is a tenth of the width but at least one pixel: 120 gives 12, and 5 gives 1.
    painter.fillRect(0, 0, std::max(1, width / 10), height, Qt::black);
    return image;
}
