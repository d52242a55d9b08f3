/*
 * Paints a fixed-size start-up card by hand from two models, one for the overall stage and one for
 * the service checklist. A change in either model leads to modelsChanged(), which starts the ring
 * animation when needed, shows or hides the support link and requests a repaint. paintEvent() then
 * reads the models afresh, measures the texts and lays them out from top to bottom. Only the
 * Cancel button and the support link are real child widgets; the rest is drawn, so positions are
 * worked out again on each paint.
 */
#include "AppShell/Views/SplashView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "Foundation/AppVersion.h"
#include "Foundation/Views/ApplicationIcon.h"
#include "Foundation/ServiceStartupModel.h"
#include "AppShell/SplashViewModel.h"
#include "Foundation/ServiceRequests.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;
using Status = SplashViewModel::Status;
using RowStatus = ServiceStartupModel::Status;

namespace
{

constexpr int kWidth = 520;
constexpr int kHeight = 400;
// Adds up to 55, which puts the footer rule at y = 345 on the 400-high card. paintEvent() uses the
// same value as the lower limit of its middle area, so the two move together.
constexpr int kFooterHeight = 1 + 14 + 26 + 14;

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

const QColor kAccent = rgb(0.78, 0.78, 0.92);

QColor accentAt(double opacity)
{
    QColor c = kAccent;
    c.setAlphaF(float(opacity));
    return c;
}

QColor whiteAt(double opacity)
{
    return rgb(1, 1, 1, opacity);
}

// Sizes are in pixels, not points, because the card's size and offsets are fixed in pixels as
// well; point sizes would grow with the font DPI and upset the layout.
QFont textFont(int pixelSize, QFont::Weight weight, bool monospace = false)
{
    QFont f = monospace ? QFont(u"monospace"_s) : QApplication::font();
    if (monospace) {
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    }
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// One stage line as it will be drawn. Measuring and drawing take the font from here, so the
// measured height fits the drawn text.
struct Line {
    QString text;
    QFont font;
    QColor colour;
};

} // namespace

SplashView::SplashView(SplashViewModel &viewModel, ServiceStartupModel &startup, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_startup(startup)
    , m_cancel(new QPushButton(u"Cancel"_s, this))
    , m_support(new QLabel(this))
    , m_spin(new QTimer(this))
    , m_icon(bundleAppIconImage())
{
    setFixedSize(kWidth, kHeight);
    // The card holds the keyboard focus and answers Escape as the Cancel button.
    setFocusPolicy(Qt::StrongFocus);
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    // Keeps a click on the button from taking the focus away from the card, whose keyPressEvent()
    // handles Escape.
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setFont(textFont(12, QFont::Medium));
    m_cancel->setStyleSheet(u"QPushButton { color: %1; background: transparent; border: 1px solid rgba(255,255,255,46);"
                            " border-radius: 6px; padding: 6px 14px; }"_s.arg(kAccent.name()));
    // The button must have its final size before it is moved, since its right and bottom margins
    // of 22 and 14 are computed from its width and height.
    m_cancel->adjustSize();
    m_cancel->move(kWidth - 22 - m_cancel->width(), kHeight - 14 - m_cancel->height());
    connect(m_cancel, &QPushButton::clicked, this, &SplashView::cancelRequested);

    const QUrl support = supportPageURL();
    const QString shown = support.host() + support.path();
    // All three values are filled in one pass, so percent escapes in the address cannot be
    // mistaken for placeholders.
    m_support->setText(
        u"<a href=\"%1\" style=\"text-decoration:none\"><span style=\"color:%2\">Need a hand?</span>"
        "&nbsp;<span style=\"color:white; text-decoration:underline\">%3</span></a>"_s.arg(
            support.toString(QUrl::FullyEncoded), accentAt(0.85).name(QColor::HexArgb), shown.toHtmlEscaped()));
    m_support->setFont(textFont(11, QFont::Medium));
    m_support->setTextFormat(Qt::RichText);
    m_support->setOpenExternalLinks(true);
    m_support->setToolTip(u"Open the Velmora support page in your browser"_s);
    // paintEvent() uses this size to reserve room for the link and to centre it, so it has to be
    // settled before the first paint.
    m_support->adjustSize();
    m_support->hide();

    m_spin->setInterval(30);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // A full turn every 0.9 seconds.
        m_angle = std::fmod(m_angle + 360.0 * 30.0 / 900.0, 360.0);
        update();
    });
    connect(&m_viewModel, &SplashViewModel::changed, this, &SplashView::modelsChanged);
    connect(&m_startup, &ServiceStartupModel::changed, this, &SplashView::modelsChanged);
    // Neither model has to emit a signal for its current state to be taken up: this first call
    // does it.
    modelsChanged();
}

SplashView::~SplashView() = default;

// Takes the host from the product site and replaces scheme, path and query. The result is built on
// the first call and reused afterwards.
QUrl SplashView::supportPageURL()
{
    static const QUrl url = [] {
        QUrl site = ServiceRequests::productSiteURL();
        site.setScheme(u"https"_s);
        site.setPath(u"/support"_s);
        site.setQuery(QString());
        return site;
    }();
    return url;
}

void SplashView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Goes through the button so that Escape and a mouse click share one route to
        // cancelRequested.
        m_cancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SplashView::modelsChanged()
{
    const Status status = m_viewModel.status();
    // Two rings can need the timer: the heading's while fetching, and the checklist's while the
    // newest row is starting. Auditing is excluded from the second case because checklistText()
    // hides the checklist during that stage.
    const bool ringShown = status == Status::Fetching
        || (status != Status::Auditing && !m_startup.rows().isEmpty()
            && m_startup.rows().back().status == RowStatus::Starting);
    if (ringShown && !m_spinning) {
        m_spinning = true;
        m_spin->start();
    }
    // paintEvent() reserves space for the link under the same Offline condition, so both places
    // must change together.
    m_support->setVisible(status == Status::Offline);
    update();
}

// The switch has no default, so a compiler can warn when a new status is not handled; the return
// after it covers values outside the enumeration.
QString SplashView::headingText() const
{
    switch (m_viewModel.status()) {
    case Status::Auditing:
        return u"Securing local files"_s;
    case Status::Fetching:
        return u"Connecting to "_s + ServiceRequests::serviceBaseURL().host();
    case Status::Ready:
        return u"You're all set"_s;
    case Status::Offline:
        return u"Working offline"_s;
    }
    return {};
}

// Gives one line for each stage, plus the audit summary as a second one once the model has it.
// paintEvent() styles the lines by index, so their order matters.
QStringList SplashView::stageLines() const
{
    switch (m_viewModel.status()) {
    case Status::Auditing: {
        QStringList lines { u"Auditing permissions on ~/.velmora"_s };
        if (m_viewModel.auditSummary())
            lines.append(*m_viewModel.auditSummary());
        return lines;
    }
    case Status::Fetching:
        return { u"Fetching the latest updates…"_s };
    case Status::Ready:
        return { u"Opening Velmora…"_s };
    case Status::Offline:
        return { u"We couldn't reach our servers right now — no problem, Velmora is ready to go."_s };
    }
    return {};
}

// Describes only the newest row, as the title alone or as title, dash and detail. An empty result
// also tells paintEvent() to skip the checklist, which is what keeps its later call to
// rows().back() from running on an empty list.
QString SplashView::checklistText() const
{
    if (m_viewModel.status() == Status::Auditing || m_startup.rows().isEmpty())
        return {};
    const ServiceStartupModel::Row row = m_startup.rows().back();
    QString text = ServiceStartupModel::title(row.service);
    if (row.detail && !row.detail->isEmpty())
        text += u" — "_s + *row.detail;
    return text;
}

bool SplashView::isSpinning() const
{
    return m_spinning;
}

QPushButton *SplashView::cancelButton() const
{
    return m_cancel;
}

QLabel *SplashView::supportLink() const
{
    return m_support;
}

void SplashView::drawRing(QPainter &painter, const QRectF &box, qreal width, qreal tailOpacity) const
{
    painter.save();
    painter.translate(box.center());
    painter.rotate(m_spinning ? m_angle : 0);
    // A pen paints half its width on either side of the path, so the arc is inset by that half to
    // stay within the box. A 16-pixel box with a 2.4 pen gives an arc 13.6 across.
    const QRectF arc(
        -box.width() / 2 + width / 2, -box.height() / 2 + width / 2, box.width() - width, box.height() - width);
    // The gradient is defined in the rotated coordinates, so its fading tail turns with the arc.
    QLinearGradient gradient(arc.left(), 0, arc.right(), 0);
    gradient.setColorAt(0, whiteAt(0.95));
    gradient.setColorAt(1, whiteAt(tailOpacity));
    painter.setPen(QPen(QBrush(gradient), width, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree. The arc starts at twelve o'clock and the
    // negative span runs clockwise for 4147 units, about 259 degrees, leaving a gap that makes the
    // turning visible.
    painter.drawArc(arc, 90 * 16, -int(0.72 * 360 * 16));
    painter.restore();
}

void SplashView::drawSymbol(
    QPainter &painter, const QString &name, const QRectF &box, const QColor &primary, const QColor &secondary) const
{
    SymbolImage::paint(painter, name, box, primary, secondary);
}

void SplashView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    QLinearGradient background(0, 0, 0, kHeight);
    background.setColorAt(0, rgb(0.165, 0.149, 0.42));
    background.setColorAt(1, rgb(0.09, 0.082, 0.286));
    p.fillRect(rect(), background);

    // Brand block.
    const QRectF iconBox((kWidth - 96) / 2.0, 56, 96, 96);
    // A missing icon skips only the drawing; the text below keeps its place because y is derived
    // from the box.
    if (!m_icon.isNull()) {
        QPainterPath shadow;
        shadow.addRoundedRect(iconBox.translated(0, 10).adjusted(6, 6, -6, -6), 22, 22);
        p.fillPath(shadow, rgb(0, 0, 0, 0.25));
        p.drawImage(iconBox, m_icon);
    }
    qreal y = iconBox.bottom() + 18;
    QFont title = textFont(28, QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    p.setFont(title);
    p.setPen(Qt::white);
    const int titleHeight = QFontMetrics(title).height();
    p.drawText(QRectF(0, y, kWidth, titleHeight), Qt::AlignHCenter | Qt::AlignTop, u"Velmora"_s);
    y += titleHeight + 6;
    QFont version = textFont(12, QFont::Medium);
    version.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    p.setFont(version);
    p.setPen(accentAt(0.85));
    const int versionHeight = QFontMetrics(version).height();
    p.drawText(QRectF(0, y, kWidth, versionHeight),
        Qt::AlignHCenter | Qt::AlignTop,
        u"Version "_s + AppVersion::currentAppVersion());
    const qreal brandBottom = y + versionHeight;

    // Stage block and checklist line, centred between the brand and the footer.
    const Status status = m_viewModel.status();
    QFont heading = textFont(13, status == Status::Fetching ? QFont::Medium : QFont::DemiBold);
    std::vector<Line> lines;
    const QStringList texts = stageLines();
    switch (status) {
    case Status::Auditing:
        lines.push_back({ texts.value(0), textFont(11, QFont::Normal), accentAt(0.85) });
        if (texts.size() > 1)
            lines.push_back({ texts.value(1), textFont(10, QFont::Normal, true), accentAt(0.6) });
        break;
    case Status::Fetching:
    case Status::Ready:
        lines.push_back({ texts.value(0), textFont(11, QFont::Normal), accentAt(0.7) });
        break;
    case Status::Offline:
        lines.push_back({ texts.value(0), textFont(11, QFont::Normal), accentAt(0.85) });
        break;
    }
    const int spacing = status == Status::Offline ? 12 : 10;
    // Offline text is wrapped at 448 pixels, which leaves a margin of 36 on each side.
    const qreal textWidth = status == Status::Offline ? kWidth - 72 : kWidth;
    qreal blockHeight = QFontMetrics(heading).height();
    // Holds one measured box per line, in the same order as lines; the drawing loop below pairs
    // them by index.
    std::vector<QRectF> boxes;
    for (const Line &line : lines) {
        // The height of 1000 is just generous room for measuring. Font, width and flags must match
        // the drawText() call below, or the reserved height would not fit the wrapped text.
        const QRectF box = QFontMetricsF(line.font).boundingRect(
            QRectF(0, 0, textWidth, 1000), Qt::AlignHCenter | Qt::TextWordWrap, line.text);
        boxes.push_back(box);
        blockHeight += spacing + box.height();
    }
    if (status == Status::Offline)
        blockHeight += spacing + m_support->height();
    const QString checklist = checklistText();
    // A gap of 16 above a row 16 high, matching the steps taken when the checklist is drawn.
    const qreal checklistHeight = checklist.isEmpty() ? 0 : 16 + 16;
    const qreal middleTop = brandBottom;
    const qreal middleBottom = kHeight - kFooterHeight;
    // Half of the spare height goes above the block. With the brand ending at 230, a block of 50
    // and a checklist of 32, the spare height is 345 - 230 - 50 - 32 = 33, so y becomes 246.5.
    y = middleTop + (middleBottom - middleTop - blockHeight - checklistHeight) / 2;

    // Heading row: icon, 10 points, heading.
    p.setFont(heading);
    const QString headingString = headingText();
    const qreal headingWidth = QFontMetricsF(heading).horizontalAdvance(headingString);
    // Icon, gap and text are centred as one unit. A heading 133 wide makes a row of 160, which
    // starts at x = 180 with its text at 207.
    const qreal rowWidth = 17 + 10 + headingWidth;
    const qreal rowLeft = (kWidth - rowWidth) / 2;
    const qreal headingHeight = QFontMetrics(heading).height();
    const QRectF iconRect(rowLeft, y + (headingHeight - 17) / 2, 17, 17);
    switch (status) {
    case Status::Auditing:
        drawSymbol(p, u"lock.shield.fill"_s, iconRect, Qt::white, rgb(0.45, 0.78, 0.95));
        break;
    case Status::Fetching:
        drawRing(p, QRectF(rowLeft, y + (headingHeight - 16) / 2, 16, 16), 2.4, 0.15);
        break;
    case Status::Ready:
        drawSymbol(p, u"checkmark.circle.fill"_s, iconRect, Qt::white, rgb(0.25, 0.83, 0.43));
        break;
    case Status::Offline:
        drawSymbol(p, u"wifi.exclamationmark"_s, iconRect, rgb(0.98, 0.84, 0.34), rgb(0.98, 0.84, 0.34));
        break;
    }
    p.setPen(status == Status::Fetching ? kAccent : QColor(Qt::white));
    p.drawText(
        QRectF(rowLeft + 27, y, headingWidth + 2, headingHeight), Qt::AlignLeft | Qt::AlignVCenter, headingString);
    y += headingHeight;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        y += spacing;
        p.setFont(lines[i].font);
        p.setPen(lines[i].colour);
        p.drawText(QRectF((kWidth - textWidth) / 2, y, textWidth, boxes[i].height()),
            Qt::AlignHCenter | Qt::TextWordWrap,
            lines[i].text);
        y += boxes[i].height();
    }
    if (status == Status::Offline) {
        y += spacing;
        // The link is a child widget, so it is positioned here instead of drawn; its y depends on
        // the text heights measured during this paint.
        m_support->move((kWidth - m_support->width()) / 2, int(y));
        y += m_support->height();
    }

    // The newest checklist row.
    if (!checklist.isEmpty()) {
        y += 16;
        const ServiceStartupModel::Row row = m_startup.rows().back();
        // The checklist row is a centred strip 360 wide, running from x = 80 to 440.
        const qreal left = (kWidth - 360) / 2.0;
        const QRectF icon(left, y, 16, 16);
        switch (row.status) {
        case RowStatus::Starting:
            // Uses the same angle as the heading's ring, so both turn in step when they are
            // visible together.
            drawRing(p, icon.adjusted(1.5, 1.5, -1.5, -1.5), 1.8, 0.2);
            break;
        case RowStatus::Ok:
            drawSymbol(
                p, u"checkmark.circle.fill"_s, icon.adjusted(1.5, 1.5, -1.5, -1.5), Qt::white, rgb(0.31, 0.78, 0.42));
            break;
        case RowStatus::Warn:
            drawSymbol(p,
                u"exclamationmark.triangle.fill"_s,
                icon.adjusted(2, 2, -2, -2),
                rgb(0.1, 0.08, 0.2),
                rgb(0.98, 0.78, 0.3));
            break;
        case RowStatus::Failed:
            drawSymbol(p, u"xmark.circle.fill"_s, icon.adjusted(1.5, 1.5, -1.5, -1.5), Qt::white, rgb(0.92, 0.3, 0.3));
            break;
        case RowStatus::Pending:
            drawSymbol(p, u"circle"_s, icon.adjusted(2, 2, -2, -2), accentAt(0.35), accentAt(0.35));
            break;
        }
        QColor titleColour;
        switch (row.status) {
        case RowStatus::Starting:
            titleColour = whiteAt(0.92);
            break;
        case RowStatus::Ok:
            titleColour = Qt::white;
            break;
        case RowStatus::Warn:
            titleColour = rgb(1.0, 0.88, 0.55);
            break;
        case RowStatus::Failed:
            titleColour = rgb(1.0, 0.7, 0.7);
            break;
        case RowStatus::Pending:
            titleColour = accentAt(0.5);
            break;
        }
        const QFont titleFont = textFont(12, QFont::DemiBold);
        const QString rowTitle = ServiceStartupModel::title(row.service);
        const qreal titleWidth = QFontMetricsF(titleFont).horizontalAdvance(rowTitle);
        p.setFont(titleFont);
        p.setPen(titleColour);
        p.drawText(QRectF(left + 26, y - 2, titleWidth + 2, 20), Qt::AlignLeft | Qt::AlignVCenter, rowTitle);
        if (row.detail && !row.detail->isEmpty()) {
            const QFont detailFont = textFont(11, QFont::Normal);
            const qreal detailLeft = left + 26 + titleWidth + 10;
            // The detail gets what the title leaves of the strip. A title 120 wide puts the detail
            // at x = 236 with 204 pixels of room. Eliding in the middle keeps both the start and
            // the end of a long detail readable.
            const qreal room = left + 360 - detailLeft;
            p.setFont(detailFont);
            p.setPen(accentAt(0.75));
            const QString detail =
                QFontMetrics(detailFont).elidedText(u"— "_s + *row.detail, Qt::ElideMiddle, int(room));
            p.drawText(QRectF(detailLeft, y - 2, room, 20), Qt::AlignLeft | Qt::AlignVCenter, detail);
        }
    }

    // Footer rule, and the top sheen over everything.
    p.fillRect(QRectF(28, kHeight - kFooterHeight, kWidth - 56, 1), whiteAt(0.1));
    // Drawn last so that it lies over the painted content; it fades to nothing 64 pixels down.
    QLinearGradient sheen(0, 0, 0, 64);
    sheen.setColorAt(0, whiteAt(0.08));
    sheen.setColorAt(1, whiteAt(0));
    p.fillRect(QRectF(0, 0, kWidth, 64), sheen);
}
