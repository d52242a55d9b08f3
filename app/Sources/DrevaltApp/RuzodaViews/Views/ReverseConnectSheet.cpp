// The Devices tab's one sheet: this Mac's code for a device that can dial out but cannot be
// dialled into.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Remotes/Views/RemotesWindowView.h"
#include "Ruzoda/RuzodaManager.h"
#include "RuzodaViews/Views/DevicesTabParts.h"
#include "RuzodaViews/Views/DevicesTabView.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;
using namespace DevicesTabParts;

namespace
{

// The code's rounded box, filled with the secondary colour at 10 %.
class GuidanceCodeBox final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = colour(*this, Colour::Secondary);
        fill.setAlphaF(0.10f);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

QString guidanceCodeText(const std::optional<QString> &code)
{
    return code.value_or(u"…"_s);
}

} // namespace

void DevicesTabView::showGuidanceSheet()
{
    if (!m_manager.reverseConnectGuidance()) {
        if (m_sheet)
            m_sheet->close();
        return;
    }
    if (m_sheet)
        return;

    auto *content = new QWidget;
    content->setObjectName(u"ReverseConnectGuidance"_s);
    content->setFixedWidth(420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *title = new QHBoxLayout;
    title->setSpacing(10);
    auto *icon = new QLabel(content);
    icon->setPixmap(SymbolImage::pixmap(u"wifi.exclamationmark"_s, QSize(20, 20), colour(*content, Colour::Orange), devicePixelRatioF()));
    title->addWidget(icon);
    auto *heading = partLabel(content, u"Connect from the other device"_s, TextStyle::Headline);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(15);
    heading->setFont(headingFont);
    title->addWidget(heading, 1);
    column->addLayout(title);

    column->addWidget(partLabel(content,
        u"That device was found, but it can't accept incoming connections — it's on a mobile hotspot or a restricted network (carrier NAT). Those let a device dial out, but not be dialed into."_s,
        TextStyle::Callout, Colour::Secondary));
    auto *how = partLabel(content, QString(), TextStyle::Callout);
    how->setObjectName(u"GuidanceSteps"_s);
    how->setTextFormat(Qt::MarkdownText);
    how->setText(u"To connect, go to **that** device → Velmora → Devices → Connect a device, and enter **this** Mac's code:"_s);
    column->addWidget(how);

    auto *codeBox = new GuidanceCodeBox(content);
    auto *codeRow = new QHBoxLayout(codeBox);
    codeRow->setContentsMargins(10, 10, 10, 10);
    codeRow->setSpacing(10);
    auto *code = partLabel(codeBox, guidanceCodeText(m_manager.sharingCode()), TextStyle::Title2Mono);
    code->setObjectName(u"GuidanceCode"_s);
    code->setWordWrap(false);
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(&m_manager, &RuzodaManager::sharingCodeChanged, code,
        [this, code] { code->setText(guidanceCodeText(m_manager.sharingCode())); });
    codeRow->addWidget(code);
    codeRow->addStretch(1);
    auto *copy = new QPushButton(SymbolImage::icon(u"doc.on.doc"_s, palette().color(QPalette::ButtonText)), u"Copy"_s, codeBox);
    copy->setObjectName(u"CopyCodeButton"_s);
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, &DevicesTabView::copySharingCode);
    codeRow->addWidget(copy);
    column->addWidget(codeBox);

    column->addWidget(partLabel(content,
        u"This Mac is now ready to accept the connection. Once it's linked, files flow both ways — it doesn't matter which side started."_s,
        TextStyle::Caption, Colour::Secondary));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *done = new QPushButton(u"Got it"_s, content);
    done->setObjectName(u"GotItButton"_s);
    buttons->addWidget(done);
    column->addLayout(buttons);

    m_sheet = m_window.presentSheet(content);
    m_sheet->setObjectName(u"ReverseConnectSheet"_s);
    // The default action once the button is in its dialog: Return presses it.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, m_sheet, &QDialog::accept);
    // However the sheet closes, the flag goes down with it.
    connect(m_sheet, &QDialog::finished, this, [this] { m_manager.setReverseConnectGuidance(false); });
    done->setFocus();
}
