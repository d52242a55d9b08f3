/*
 * Shows the about window for real and compares its labels, link clicks and fallbacks with what the
 * settings and URL helpers supply. Labels are looked up by object name, so a renamed one in the
 * view turns up here as missing. The test on missing versions and the one on the wordmark put a
 * TestBundle in place before they build the view. The link test registers its URL opener before it
 * clicks, so the opened URLs land in a list instead of in a browser or mail program.
 */
#include "AppShell/Views/AboutView.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include "Foundation/ProductSettings.h"
#include "Foundation/ServiceRequests.h"
#include "Support/QtPrinters.h"
#include "Support/TestBundle.h"

using namespace Qt::StringLiterals;

namespace
{

// Stands in for the system's URL opener: QDesktopServices hands it every https and mailto URL.
class UrlOpener final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UrlOpener)

public:
    UrlOpener()
    {
        // The slot is given by name, so "open" must stay a slot with this spelling and a QUrl
        // argument; a mismatch would show at run time and not when compiling.
        QDesktopServices::setUrlHandler(u"https"_s, this, "open");
        QDesktopServices::setUrlHandler(u"mailto"_s, this, "open");
    }
    ~UrlOpener() override
    {
        // URL handlers are process-wide, so both are taken back here; later tests in the same
        // process would otherwise have no working opener for these schemes.
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QDesktopServices::unsetUrlHandler(u"mailto"_s);
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url)
    {
        opened << url;
    }
};

// A label that isn't there gives a marker with its name, so a comparison fails readably instead of
// dereferencing null: a lost footer reads "<missing footer>".
QString text(const AboutView &view, const QString &name)
{
    const auto *label = view.findChild<QLabel *>(name);
    return label ? label->text() : u"<missing %1>"_s.arg(name);
}

// Link rows hold rich text. Loading it into a document and reading it back as plain text drops the
// markup, so a link around a host name compares as just that host name.
QString rowValueText(const AboutView &view, const QString &row)
{
    const auto *label = view.findChild<QLabel *>(u"row.value."_s + row);
    if (!label)
        return u"<missing row %1>"_s.arg(row);
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Positions and sizes count only once the window system has shown the window, so the tests that
// measure or click go through here first and stop if it fails.
bool shown(AboutView &view)
{
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

TEST(AboutView, ShowsHeaderRowsAndWordmarkAndSavesAScreenshot)
{
    AboutView view;
    ASSERT_TRUE(shown(view));
    EXPECT_EQ(view.width(), 430);

    const auto *icon = view.findChild<QLabel *>(u"icon"_s);
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(icon->size(), QSize(76, 76));
    EXPECT_EQ(text(view, u"name"_s), u"Velmora"_s);
    EXPECT_TRUE(view.findChild<QLabel *>(u"name"_s)->font().bold());
    // Version and build come in as macros from the build, so no number has to be edited here when
    // they change.
    EXPECT_EQ(text(view, u"version"_s),
        u"Version %1 (build %2)"_s.arg(
            QStringLiteral(VELMORA_EXPECTED_VERSION), QStringLiteral(VELMORA_EXPECTED_BUILD)));
    EXPECT_EQ(text(view, u"description"_s),
        u"Frees up your Mac's disk by moving folders and apps to an external drive — leaving a shortcut behind so "
        "everything keeps working."_s);
    const auto *description = view.findChild<QLabel *>(u"description"_s);
    EXPECT_LE(description->width(), 340);
    // Wrapped, and tall enough for every line.
    EXPECT_GE(description->height(), description->heightForWidth(description->width()));
    // More than two line heights proves that the text really wrapped; a description left on one
    // line would fail.
    EXPECT_GT(description->height(), 2 * description->fontMetrics().height());

    const QStringList rows { u"Made by"_s, u"Company"_s, u"Product"_s, u"Support"_s, u"Requires"_s };
    // Starts above the first possible position, so a first row at y 0 passes. From then on each
    // label must lie lower than the one before, which checks the visible order and not just the
    // presence of the rows. After the loop it holds the last row's y, and the wordmark must lie
    // below that.
    int previousY = -1;
    for (const QString &row : rows) {
        SCOPED_TRACE(row.toStdString());
        const auto *label = view.findChild<QLabel *>(u"row.label."_s + row);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), row);
        EXPECT_EQ(label->width(), 78);
        EXPECT_GT(label->y(), previousY);
        previousY = label->y();
    }
    EXPECT_EQ(rowValueText(view, u"Made by"_s), QString::fromUtf8(ProductSettings::kMakerName));
    // The row shows the host alone, without scheme or path; the full URL is checked by the click
    // test below.
    EXPECT_EQ(rowValueText(view, u"Company"_s), ServiceRequests::makerSiteURL().host());
    EXPECT_EQ(rowValueText(view, u"Product"_s), ServiceRequests::productSiteURL().host());
    EXPECT_EQ(rowValueText(view, u"Support"_s), QString::fromUtf8(ProductSettings::kSupportEmail));
    EXPECT_EQ(rowValueText(view, u"Requires"_s), u"Debian 12 or later"_s);
    const auto *wordmark = view.findChild<QLabel *>(u"wordmark"_s);
    ASSERT_NE(wordmark, nullptr);
    // This property tells a wordmark drawn from a picture from one that fell back to text.
    EXPECT_TRUE(wordmark->property("wordmarkImage").toBool());
    EXPECT_FALSE(wordmark->pixmap().isNull());
    EXPECT_GT(wordmark->y(), previousY);
    EXPECT_EQ(text(view, u"footer"_s), QString::fromUtf8(ProductSettings::kAboutFooter));

    const QPixmap screenshot = view.grab();
    ASSERT_FALSE(screenshot.isNull());
    // Without the variable the picture goes to the temporary folder. The platform name in the file
    // name keeps runs on different platforms from overwriting each other's picture.
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QString platform = QGuiApplication::platformName();
    EXPECT_TRUE(screenshot.save(folder + u"/AboutView-"_s + platform + u".png"_s));
    std::cout << "screenshot: " << (folder + u"/AboutView-"_s + platform + u".png"_s).toStdString() << '\n';
}

TEST(AboutView, ClickingALinkReachesTheUrlOpener)
{
    UrlOpener opener;
    AboutView view;
    ASSERT_TRUE(shown(view));
    const struct {
        const char *row;
        QUrl expected;
    } cases[] = {
        { "Company", ServiceRequests::makerSiteURL() },
        { "Product", ServiceRequests::productSiteURL() },
        { "Support", QUrl(u"mailto:"_s + QString::fromUtf8(ProductSettings::kSupportEmail)) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        auto *value = view.findChild<QLabel *>(u"row.value."_s + QString::fromLatin1(c.row));
        ASSERT_NE(value, nullptr);
        // Emptied for each row, so a size of 1 means that this click opened exactly one URL.
        opener.opened.clear();
        // The link is the label's whole text: click just inside its first character.
        QTest::mouseClick(value, Qt::LeftButton, {}, QPoint(3, value->height() / 2));
        ASSERT_EQ(opener.opened.size(), 1);
        EXPECT_EQ(opener.opened.first(), c.expected);
    }
    // Plain rows are not links.
    opener.opened.clear();
    auto *requirement = view.findChild<QLabel *>(u"row.value.Requires"_s);
    QTest::mouseClick(requirement, Qt::LeftButton, {}, QPoint(3, requirement->height() / 2));
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST(AboutView, MissingVersionShowsTheDash)
{
    // The first argument is the version and the second the build; nullopt leaves that entry out.
    // The second bundle then lacks both, and versionLine() is asked directly, without a new view.
    TestBundle bundle(std::nullopt, u"412"_s);
    AboutView view;
    EXPECT_EQ(text(view, u"version"_s), u"Version — (build 412)"_s);
    TestBundle neither(std::nullopt, std::nullopt);
    EXPECT_EQ(AboutView::versionLine(), u"Version — (build —)"_s);
}

TEST(AboutView, WordmarkPrefersPngThenSvgThenTheMakersName)
{
    {
        TestBundle bundle(u"1"_s, u"1"_s);
        // A PNG made from the build's SVG, beside a broken SVG: the PNG must win.
        QImage png(220, 40, QImage::Format_ARGB32);
        // One flat colour makes the pixel at (5, 5) a reliable sign that the PNG was drawn,
        // whatever scaling was applied.
        png.fill(Qt::darkGray);
        ASSERT_TRUE(png.save(bundle.resources() + u"/kestrune-wordmark.png"_s));
        QFile broken(bundle.resources() + u"/kestrune-wordmark.svg"_s);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not svg");
        broken.close();
        AboutView view;
        const auto *wordmark = view.findChild<QLabel *>(u"wordmark"_s);
        EXPECT_TRUE(wordmark->property("wordmarkImage").toBool());
        EXPECT_EQ(wordmark->pixmap().toImage().pixelColor(5, 5), QColor(Qt::darkGray));
    }
    {
        TestBundle bundle(u"1"_s, u"1"_s);
        // Here the SVG stands alone, so a picture can only come from it.
        bundle.copyResource(u"kestrune-wordmark.svg"_s, u"kestrune-wordmark.svg"_s);
        AboutView view;
        EXPECT_TRUE(view.findChild<QLabel *>(u"wordmark"_s)->property("wordmarkImage").toBool());
    }
    {
        // With neither picture in the bundle, the label shows the maker's name in bold.
        TestBundle bundle(u"1"_s, u"1"_s);
        AboutView view;
        const auto *wordmark = view.findChild<QLabel *>(u"wordmark"_s);
        EXPECT_FALSE(wordmark->property("wordmarkImage").toBool());
        EXPECT_EQ(wordmark->text(), QString::fromUtf8(ProductSettings::kMakerName));
        EXPECT_TRUE(wordmark->font().bold());
    }
}

} // namespace

#include "AboutViewTest.moc"
