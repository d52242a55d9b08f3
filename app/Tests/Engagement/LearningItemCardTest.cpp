/*
 * Tests the learning item card and its media blocks as shown widgets, checking which button or
 * block an item gets and what a click leads to. The fixture records actions in a list and reads
 * opened addresses back from a file whose path it puts in an environment variable. Most tests fill
 * in an item, pass it to show() and inspect the card. The picture and video tests build their
 * blocks directly and serve them from a local HTTP server.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Engagement/Views/CarouselBlock.h"
#include "Engagement/Views/LearningImage.h"
#include "Engagement/Views/LearningItemCard.h"
#include "Engagement/Views/VideoBlock.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

LearningItem itemOf(const QString &kind)
{
    LearningItem item;
    item.id = u"item"_s;
    item.title = u"A title"_s;
    item.kind = kind;
    return item;
}

class LearningItemCardTest : public ::testing::Test
{
protected:
    // Runs before each test body, so the variable is in place before a card can open an address.
    void SetUp() override
    {
        m_environment.set("VELMORA_TEST_OPENED_ADDRESSES", openedFile());
    }

    // The callback captures the fixture, so the card must go before it does. A card that fails to
    // appear is still returned, with the failure recorded.
    std::unique_ptr<LearningItemCard> show(const LearningItem &item)
    {
        auto card = std::make_unique<LearningItemCard>(item, [this](const NotifAction &a) { m_actions << a; });
        card->resize(396, 200);
        card->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(card.get()));
        return card;
    }

    QString openedFile() const
    {
        return m_home.file(u"opened.txt"_s);
    }
    // One address per line. A file that cannot be opened counts as nothing opened, which is the
    // normal state before the first click. Skipping empty parts drops the piece after a final line
    // feed.
    QStringList opened() const
    {
        QFile file(openedFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    TempHome m_home;
    ScopedEnvironment m_environment;
    QList<NotifAction> m_actions;
};

// One item and what a single click on its button must do. The action and the address are both
// checked, so a button that did both would fail.
struct ButtonCase {
    const char *name;
    const char *kind;
    std::optional<QString> ctaAction;
    // Unset and empty differ: unset gives a default text such as "Review apps", while an empty
    // string is kept and gives a button without text.
    std::optional<QString> ctaLabel;
    std::optional<QUrl> link;
    // Null: no button.
    const char *label;
    std::optional<NotifAction> action;
    // Empty means that no address may be opened. It must not be null where a label is given,
    // because its first character is read.
    const char *opens;
};

TEST_F(LearningItemCardTest, AtMostOneButtonByTheRules)
{
    const QUrl web(u"https://example.com/guide"_s);
    // A call to action wins over the link, so LinkWithAction opens no address. A blank action
    // counts as none: the click opens the link, yet the item's own label stays. Links give a
    // button only for the "link" kind and only for web addresses. An action that is not recognised
    // falls back to opening the learning panel.
    const ButtonCase cases[] = {
        { "LinkWithAction", "link", u"openApps"_s, std::nullopt, web, "Review apps", NotifAction(NotifAction::Kind::OpenApps),
            "" },
        { "LinkWithLabelledAction", "link", u"openCharts"_s, u"Look"_s, web, "Look",
            NotifAction(NotifAction::Kind::OpenCharts), "" },
        { "LinkWithoutAction", "link", std::nullopt, std::nullopt, web, "Open link", std::nullopt,
            "https://example.com/guide" },
        { "LinkWithBlankAction", "link", u"  "_s, u"Read it"_s, web, "Read it", std::nullopt, "https://example.com/guide" },
        { "LinkNotWeb", "link", std::nullopt, std::nullopt, QUrl(u"file:///etc/passwd"_s), nullptr, std::nullopt, "" },
        { "LinkLauncher", "link", std::nullopt, std::nullopt, QUrl(u"vscode://open?x=1"_s), nullptr, std::nullopt, "" },
        { "TextWithLink", "text", std::nullopt, std::nullopt, web, nullptr, std::nullopt, "" },
        { "UnknownAction", "text", u"doSomething"_s, std::nullopt, std::nullopt, "See what's new", NotifAction::openLearning(),
            "" },
        { "EmptyLabel", "text", u"openTier"_s, u""_s, std::nullopt, "", NotifAction(NotifAction::Kind::OpenTier), "" },
        { "UnknownKind", "poster", u"openLearning:x"_s, std::nullopt, std::nullopt, "See what's new",
            NotifAction::openLearning(u"x"_s), "" },
        { "Nothing", "text", std::nullopt, std::nullopt, std::nullopt, nullptr, std::nullopt, "" },
    };
    for (const ButtonCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The action list and the file outlast a case, so both are emptied; otherwise a click from
        // the case before would be counted again.
        m_actions.clear();
        QFile::remove(openedFile());
        LearningItem item = itemOf(QString::fromLatin1(c.kind));
        item.ctaAction = c.ctaAction;
        item.ctaLabel = c.ctaLabel;
        item.linkUrl = c.link;
        auto card = show(item);
        EXPECT_EQ(card->mediaBlock(), nullptr);
        if (!c.label) {
            EXPECT_EQ(card->actionButton(), nullptr);
            continue;
        }
        ASSERT_NE(card->actionButton(), nullptr);
        EXPECT_EQ(card->actionButton()->text(), QString::fromUtf8(c.label));
        QTest::mouseClick(card->actionButton(), Qt::LeftButton);
        // An unset action expects an empty list, not a list with an empty entry, so clicking a
        // plain link must not reach the callback at all.
        EXPECT_EQ(m_actions, c.action ? QList<NotifAction> { *c.action } : QList<NotifAction> {});
        EXPECT_EQ(opened(), *c.opens ? QStringList { QString::fromLatin1(c.opens) } : QStringList {});
    }
}

TEST_F(LearningItemCardTest, APdfOpensItsDocumentBesideItsCallToAction)
{
    LearningItem pdf = itemOf(u"pdf"_s);
    pdf.mediaUrl = QUrl(u"https://example.com/guide.pdf"_s);
    pdf.ctaAction = u"openSmartCare"_s;
    auto card = show(pdf);
    // The document button takes the place of the media block and is separate from the call to
    // action, so clicking it opens the address and records no action.
    auto *open = qobject_cast<QPushButton *>(card->mediaBlock());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), u"Open PDF"_s);
    ASSERT_NE(card->actionButton(), nullptr);
    EXPECT_EQ(card->actionButton()->text(), u"Open Virir Ezov"_s);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(opened(), QStringList { u"https://example.com/guide.pdf"_s });
    EXPECT_TRUE(m_actions.isEmpty());
    // A document elsewhere than the web gets no button.
    pdf.mediaUrl = QUrl(u"file:///home/me/secret.pdf"_s);
    // Without the call to action, the card is left with no button of either sort once the address
    // is refused.
    pdf.ctaAction.reset();
    auto local = show(pdf);
    EXPECT_EQ(local->mediaBlock(), nullptr);
    EXPECT_EQ(local->actionButton(), nullptr);
    // Without an address, none either.
    pdf.mediaUrl.reset();
    // The temporary card lives until the end of the statement, long enough for its pointer to be
    // compared.
    EXPECT_EQ(show(pdf)->mediaBlock(), nullptr);
}

TEST_F(LearningItemCardTest, TheBodyIsInlineMarkdownAndLinksInItOpenOnlyOnTheWeb)
{
    LearningItem item = itemOf(u"text"_s);
    auto bare = show(item);
    EXPECT_EQ(bare->bodyLabel(), nullptr);
    // Only inline marks are read in a body: the hash and the hyphen stay as written, while the
    // strong text inside the bullet line is still styled.
    item.bodyMd = u"# Heading\n- **one** item\n[site](https://example.com/a) [file](file:///etc/passwd)"_s;
    auto card = show(item);
    ASSERT_NE(card->bodyLabel(), nullptr);
    const QString html = card->bodyLabel()->text();
    EXPECT_TRUE(html.contains(u"# Heading\n- "_s)) << html.toStdString();
    // Either way of writing bold in HTML is accepted, so the test does not depend on how the text
    // is exported.
    EXPECT_TRUE(html.contains(u"<b>one</b>"_s) || html.contains(u"font-weight"_s)) << html.toStdString();
    // The signal is emitted directly, which avoids having to find the link's place inside the
    // label. The file address goes first and must leave no line in the list.
    emit card->bodyLabel()->linkActivated(u"file:///etc/passwd"_s);
    emit card->bodyLabel()->linkActivated(u"https://example.com/a"_s);
    EXPECT_EQ(opened(), QStringList { u"https://example.com/a"_s });
    EXPECT_EQ(card->titleLabel()->text(), u"A title"_s);
}

TEST_F(LearningItemCardTest, MediaBlocksFollowTheKind)
{
    const QUrl media(u"https://example.com/m"_s);
    for (const char *kind : { "image", "text_image" }) {
        SCOPED_TRACE(kind);
        LearningItem item = itemOf(QString::fromLatin1(kind));
        item.mediaUrl = media;
        auto card = show(item);
        auto *image = qobject_cast<LearningImage *>(card->mediaBlock());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->url(), media);
    }
    // Heights are width divided by ratio, up to a cap for each kind. Portrait at 396 would be 704
    // and at 300 about 533, so both stop at 320. Landscape at 396 would be 222.75 and stops at
    // 210; at 300 it is 168.75, which becomes 169.
    const struct {
        const char *kind;
        double ratio;
        int at396;
        int at300;
    } videos[] = { { "video_portrait", 0.5625, 320, 320 }, { "video_landscape", 16.0 / 9.0, 210, 169 } };
    for (const auto &v : videos) {
        SCOPED_TRACE(v.kind);
        LearningItem item = itemOf(QString::fromLatin1(v.kind));
        item.mediaUrl = media;
        auto card = show(item);
        auto *video = qobject_cast<VideoBlock *>(card->mediaBlock());
        ASSERT_NE(video, nullptr);
        EXPECT_DOUBLE_EQ(video->aspectRatio(), v.ratio);
        EXPECT_EQ(video->heightForWidth(396), v.at396);
        EXPECT_EQ(video->heightForWidth(300), v.at300);
    }
    // A kind alone gives no block: a carousel needs at least one address in its list and an image
    // needs its media address.
    LearningItem carousel = itemOf(u"carousel"_s);
    EXPECT_EQ(show(carousel)->mediaBlock(), nullptr);
    carousel.mediaUrls = { media };
    EXPECT_NE(qobject_cast<CarouselBlock *>(show(carousel)->mediaBlock()), nullptr);
    LearningItem image = itemOf(u"image"_s);
    EXPECT_EQ(show(image)->mediaBlock(), nullptr);
}

TEST_F(LearningItemCardTest, TheCarouselMovesOnlyWithinItsBounds)
{
    // With one picture there is nowhere to move, so the buttons and dots are not made at all;
    // callers have to expect null buttons.
    CarouselBlock single({ QUrl(u"https://example.com/1.png"_s) }, 200);
    EXPECT_EQ(single.previousButton(), nullptr);
    EXPECT_EQ(single.nextButton(), nullptr);
    EXPECT_EQ(single.dotCount(), 0);
    const QList<QUrl> urls { QUrl(u"https://example.com/1.png"_s), QUrl(u"https://example.com/2.png"_s),
        QUrl(u"https://example.com/3.png"_s) };
    CarouselBlock three(urls, 200);
    three.resize(396, 220);
    three.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&three));
    EXPECT_EQ(three.dotCount(), 3);
    EXPECT_EQ(three.index(), 0);
    EXPECT_FALSE(three.previousButton()->isEnabled());
    EXPECT_TRUE(three.nextButton()->isEnabled());
    QTest::mouseClick(three.nextButton(), Qt::LeftButton);
    EXPECT_EQ(three.image()->url(), urls[1]);
    QTest::mouseClick(three.nextButton(), Qt::LeftButton);
    EXPECT_EQ(three.index(), 2);
    EXPECT_EQ(three.image()->url(), urls[2]);
    EXPECT_FALSE(three.nextButton()->isEnabled());
    // A disabled button ignores clicks, so the method is called directly to show that it keeps the
    // upper bound by itself.
    three.showNext();
    EXPECT_EQ(three.index(), 2);
    QTest::mouseClick(three.previousButton(), Qt::LeftButton);
    EXPECT_EQ(three.index(), 1);
    EXPECT_TRUE(three.previousButton()->isEnabled());
    EXPECT_TRUE(three.nextButton()->isEnabled());
}

TEST_F(LearningItemCardTest, PicturesLoadOrShowImageUnavailable)
{
    LocalHttpServer server;
    // Twice as wide as high, so at a width of 396 the loaded picture needs 396 * 20 / 40 = 198.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Replies are tied to paths. Nothing is queued for /gone.png, which makes it the missing
    // picture in the table below.
    server.enqueue({ .status = 200, .headers = { { "Content-Type", "image/png" } }, .body = png, .path = u"/ok.png"_s });
    server.enqueue({ .status = 200, .body = "not a picture", .path = u"/junk.png"_s });
    const struct {
        const char *name;
        QUrl url;
        LearningImage::Phase phase;
        int height;
    } cases[] = {
        { "Loaded", server.url(u"/ok.png"_s), LearningImage::Phase::Loaded, 198 },
        { "NotAPicture", server.url(u"/junk.png"_s), LearningImage::Phase::Failed, 90 },
        { "Missing", server.url(u"/gone.png"_s), LearningImage::Phase::Failed, 90 },
        { "NotWeb", QUrl(u"file:///etc/hostname"_s), LearningImage::Phase::Failed, 90 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LearningImage image(c.url, 200);
        image.resize(396, 100);
        image.show();
        // Loading is asynchronous, so the phase is polled until it leaves Loading; only then do
        // the phase and the height mean anything.
        ASSERT_TRUE(QTest::qWaitFor([&] { return image.phase() != LearningImage::Phase::Loading; }, 15000));
        EXPECT_EQ(image.phase(), c.phase);
        EXPECT_EQ(image.heightForWidth(396), c.height);
        if (c.phase == LearningImage::Phase::Failed) {
            // Grabbing the widget makes it paint, so the drawing of the failed state is run as
            // well.
            const QImage drawn = image.grab().toImage();
            EXPECT_FALSE(drawn.isNull());
        }
    }
    // Three requests for three server addresses also means that a failed picture is not asked for
    // a second time.
    EXPECT_EQ(server.requestCount(), 3) << "nothing is fetched from outside the web";
}

TEST_F(LearningItemCardTest, TheVideoPlayerComesAtTheFirstShowingAndPausesWhenHidden)
{
    LocalHttpServer server;
    // The body is filler: the checks look at the player's source, its state and its identity, not
    // at decoded frames.
    server.setFallback({ .status = 200, .headers = { { "Content-Type", "video/mp4" } }, .body = QByteArray(4096, '\0') });
    VideoBlock video(server.url(u"/clip.mp4"_s), 16.0 / 9.0, 210);
    // No player exists until the block is shown, so code that uses player() has to allow for null
    // before that.
    EXPECT_EQ(video.player(), nullptr);
    video.resize(396, 210);
    video.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&video));
    ASSERT_NE(video.player(), nullptr);
    QMediaPlayer *player = video.player();
    EXPECT_EQ(player->source(), server.url(u"/clip.mp4"_s));
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState) << "it never starts by itself";
    QTest::mouseClick(video.playButton(), Qt::LeftButton);
    video.hide();
    // The pointer taken before hiding is still used here and below, so hiding must stop playback
    // without deleting the player.
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);
    video.show();
    EXPECT_EQ(video.player(), player) << "the same player, from where it was";
    // Being shown is not enough: an address outside the web never gets a player.
    VideoBlock local(QUrl(u"file:///tmp/clip.mp4"_s), 0.5625, 320);
    local.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&local));
    EXPECT_EQ(local.player(), nullptr);
}

} // namespace
