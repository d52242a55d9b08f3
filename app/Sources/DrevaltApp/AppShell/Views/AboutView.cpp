/*
 * Builds a fixed-width, single-column panel in which the constructor does the layout work,
 * stacking header, divider, information rows, wordmark and footer from top to bottom. Small
 * helpers feed it: some turn URLs into link markup and short display text, others make the dimmed
 * labels and choose an image for the wordmark. Widgets are created as children of the view, so
 * Qt's parent ownership frees them. Pixmaps are rendered for the device pixel ratio read during
 * construction.
 */
#include "AppShell/Views/AboutView.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "Foundation/AppVersion.h"
#include "Foundation/ProductSettings.h"
#include "Foundation/ServiceRequests.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Views/PaintedPixmap.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kColumnWidth = 430;
constexpr int kIconSize = 76;
constexpr int kDescriptionWidth = 340;
constexpr int kHeaderPadding = 28;
constexpr int kDividerVerticalPadding = 18;
constexpr int kRowLabelWidth = 78;
constexpr int kRowSpacing = 12;
constexpr int kFooterBottomPadding = 18;
constexpr int kFooterHorizontalPadding = 24;
constexpr int kWordmarkHeight = 18;
constexpr QStringView kMissing = u"—";
constexpr QStringView kDescription = u"Frees up your Mac's disk by moving folders and apps to an external drive — "
                                     u"leaving a shortcut behind so everything keeps working.";

constexpr Qt::TextInteractionFlags kSelectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
constexpr Qt::TextInteractionFlags kLinkAndSelectable = kSelectable | Qt::LinksAccessibleByMouse;

// The two-argument arg() fills both places in one pass, so a percent escape such as %20 in the
// encoded address is not taken for a placeholder, as could happen with chained calls. Both parts
// are escaped here because the result goes into a rich-text label; callers pass plain text, or it
// would be escaped twice.
QString link(const QUrl &url, const QString &text)
{
    return u"<a href=\"%1\">%2</a>"_s.arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

// Shortens a URL to host and path for display. A bare "/" path is dropped so that the host stands
// without a trailing slash, while a path such as "/about" is kept.
QString siteText(const QUrl &url)
{
    return url.host() + (url.path() == u"/"_s ? QString() : url.path());
}

// Prefers the icon set on the application and falls back to the bundled SVG when none is set. The
// size is in logical pixels: 76 at a ratio of 2 asks the icon for 152 device pixels.
QPixmap applicationIcon(int size, qreal ratio)
{
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon(PlatformPaths::resourcesPath() + u"/AppIcon.svg"_s);
    QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
    return pixmap;
}

} // namespace

AboutView::AboutView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"AboutView"_s);
    setFixedWidth(kColumnWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header, centred.
    auto *header = new QVBoxLayout();
    header->setContentsMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, 0);
    header->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setObjectName(u"icon"_s);
    icon->setFixedSize(kIconSize, kIconSize);
    // An icon source may yield a pixmap smaller than requested; scaling the contents makes it fill
    // the fixed square anyway.
    icon->setScaledContents(true);
    icon->setPixmap(applicationIcon(kIconSize, devicePixelRatioF()));
    header->addWidget(icon, 0, Qt::AlignHCenter);

    auto *name = new QLabel(u"Velmora"_s, this);
    name->setObjectName(u"name"_s);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.55);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setTextInteractionFlags(kSelectable);
    header->addWidget(name, 0, Qt::AlignHCenter);

    QLabel *version = makeSecondaryLabel(versionLine(), 0.95);
    version->setObjectName(u"version"_s);
    header->addWidget(version, 0, Qt::AlignHCenter);

    QLabel *description = makeSecondaryLabel(kDescription.toString(), 0.95);
    description->setObjectName(u"description"_s);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setFixedWidth(kDescriptionWidth);
    // A centred item in a box layout gets no height-for-width; size it for every wrapped line.
    description->setMinimumHeight(description->heightForWidth(kDescriptionWidth));
    header->addWidget(description, 0, Qt::AlignHCenter);
    column->addLayout(header);

    // Divider.
    auto *dividerBox = new QVBoxLayout();
    dividerBox->setContentsMargins(kHeaderPadding, kDividerVerticalPadding, kHeaderPadding, kDividerVerticalPadding);
    auto *divider = new QFrame(this);
    divider->setObjectName(u"divider"_s);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    dividerBox->addWidget(divider);
    column->addLayout(dividerBox);

    // Information rows.
    const QString maker = QString::fromUtf8(ProductSettings::kMakerName);
    const QString email = QString::fromUtf8(ProductSettings::kSupportEmail);
    // Values are HTML and labels are plain text. A value that does not come from link() must
    // therefore be escaped here, as the maker and the system requirement are.
    const struct {
        QString label;
        QString value;
    } rows[] = {
        { u"Made by"_s, maker.toHtmlEscaped() },
        { u"Company"_s, link(ServiceRequests::makerSiteURL(), siteText(ServiceRequests::makerSiteURL())) },
        { u"Product"_s, link(ServiceRequests::productSiteURL(), siteText(ServiceRequests::productSiteURL())) },
        { u"Support"_s, link(QUrl(u"mailto:"_s + email), email) },
        { u"Requires"_s, PlatformTexts::systemRequirement().toHtmlEscaped() },
    };
    auto *grid = new QGridLayout();
    grid->setContentsMargins(kHeaderPadding, 0, kHeaderPadding, 0);
    grid->setHorizontalSpacing(kRowSpacing);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, kRowLabelWidth);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const auto &[labelText, valueHtml] : rows) {
        QLabel *label = makeSecondaryLabel(labelText, 0.95);
        // The label text doubles as part of the object name, for example "row.label.Support", so
        // rewording a label also changes the names by which its two widgets can be found.
        label->setObjectName(u"row.label."_s + labelText);
        label->setFixedWidth(kRowLabelWidth);
        auto *value = new QLabel(valueHtml, this);
        value->setObjectName(u"row.value."_s + labelText);
        value->setTextFormat(Qt::RichText);
        value->setTextInteractionFlags(kLinkAndSelectable);
        // QLabel opens a clicked link itself, so no linkActivated handler is needed; mailto links
        // go the same way to the desktop's mail handler.
        value->setOpenExternalLinks(true);
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignTop);
        ++row;
    }
    column->addLayout(grid);

    // The maker's wordmark, shown small.
    auto *wordmarkBox = new QVBoxLayout();
    wordmarkBox->setContentsMargins(kHeaderPadding, kDividerVerticalPadding, kHeaderPadding, 8);
    wordmarkBox->addWidget(makeWordmark(), 0, Qt::AlignHCenter);
    column->addLayout(wordmarkBox);

    // Footer.
    auto *footerBox = new QVBoxLayout();
    footerBox->setContentsMargins(kFooterHorizontalPadding, 0, kFooterHorizontalPadding, kFooterBottomPadding);
    QLabel *footer = makeSecondaryLabel(QString::fromUtf8(ProductSettings::kAboutFooter), 0.8);
    footer->setObjectName(u"footer"_s);
    footer->setAlignment(Qt::AlignHCenter);
    footerBox->addWidget(footer);
    column->addLayout(footerBox);
}

QString AboutView::versionLine()
{
    const QString version =
        AppVersion::infoDictionaryString(u"CFBundleShortVersionString"_s).value_or(kMissing.toString());
    const QString build = AppVersion::infoDictionaryString(u"CFBundleVersion"_s).value_or(kMissing.toString());
    return u"Version %1 (build %2)"_s.arg(version, build);
}

QLabel *AboutView::makeSecondaryLabel(const QString &text, qreal pointSizeFactor)
{
    auto *label = new QLabel(this);
    // The format is fixed before the text is set, so text that looks like markup is shown
    // literally instead of being detected as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * pointSizeFactor);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(kSelectable);
    return label;
}

// Tries the PNG, then the SVG, then plain text. Each step runs only if the one before left the
// pixmap null, so an image file that exists but cannot be decoded also falls through to the next
// choice.
QWidget *AboutView::makeWordmark()
{
    auto *wordmark = new QLabel(this);
    wordmark->setObjectName(u"wordmark"_s);
    const QString base = PlatformPaths::resourcesPath() + u"/kestrune-wordmark"_s;
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap;
    if (QFile::exists(base + u".png"_s)) {
        QPixmap png(base + u".png"_s);
        if (!png.isNull())
            pixmap = png.scaledToHeight(qRound(kWordmarkHeight * ratio), Qt::SmoothTransformation);
    }
    // A null pixmap here means the PNG was absent or unreadable.
    if (pixmap.isNull() && QFile::exists(base + u".svg"_s)) {
        QSvgRenderer svg(base + u".svg"_s);
        // An empty default size has no aspect ratio to scale by, so such an SVG is left to the
        // text fallback.
        if (svg.isValid() && !svg.defaultSize().isEmpty()) {
            // The huge width bound leaves the height as the only limit. At a ratio of 2, a 200 by
            // 50 drawing is fitted to a height of 36 and becomes 144 by 36.
            const QSizeF size =
                svg.defaultSize().toSizeF().scaled(QSizeF(1e6, kWordmarkHeight * ratio), Qt::KeepAspectRatio);
            pixmap = PaintedPixmap::draw(size.toSize(), 1.0, [&](QPainter &painter) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.setRenderHint(QPainter::Antialiasing);
                svg.render(&painter);
            });
        }
    }
    if (!pixmap.isNull()) {
        // Both branches produce device pixels, so the ratio has to be set before the label gets
        // the pixmap; 36 pixels at a ratio of 2 then take up 18 logical ones.
        pixmap.setDevicePixelRatio(ratio);
        wordmark->setPixmap(pixmap);
        // Records whether an image or the text fallback is showing, which a caller cannot tell
        // from the returned QWidget type.
        wordmark->setProperty("wordmarkImage", true);
        return wordmark;
    }
    // Neither image: the maker's name in bold.
    wordmark->setText(QString::fromUtf8(ProductSettings::kMakerName));
    QFont font = wordmark->font();
    font.setBold(true);
    wordmark->setFont(font);
    wordmark->setForegroundRole(QPalette::PlaceholderText);
    wordmark->setProperty("wordmarkImage", false);
    return wordmark;
}
