/*
 * Tests FileIconCache, which answers at once with a placeholder icon and gives the file's own icon
 * after a background lookup, and applicationIcon, which resolves a theme name or an image path. A
 * two-icon theme written to a temporary folder lets the tests tell the icons apart by name. A
 * gated lookup holds the background work back until a test opens it, so runs can be counted while
 * answers are still pending.
 */
#include "Foundation/Views/FileIconCache.h"

#include <atomic>
#include <future>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include "Foundation/Views/ApplicationIcon.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kThemeName = u"velmora-test"_s;

// A lookup that counts its runs and waits until the test lets it finish.
class GatedLookup
{
public:
    // The returned function keeps a pointer to this object, so the object must outlive the
    // lookups. The tests declare it before the cache, which is therefore destroyed first.
    FileIconCache::Lookup function()
    {
        return [this](const QString &path) {
            // Counted before the wait, so a lookup that is still blocked already shows in runs().
            ++m_runs;
            m_gate.wait();
            return FileIconLookup::namesFor(path);
        };
    }
    void open()
    {
        // May be called once, as a second set_value throws. Later waits on the opened gate return
        // at once.
        m_opener.set_value();
    }
    int runs() const
    {
        return m_runs.load();
    }

private:
    std::atomic<int> m_runs { 0 };
    std::promise<void> m_opener;
    // Initialized from m_opener, so it has to stay declared after it.
    std::shared_future<void> m_gate { m_opener.get_future().share() };
};

QImage imageOf(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

} // namespace

// The icon cache on the offscreen platform, with a small icon theme of its own so the
// placeholder and a file's icon can be told apart by their theme names.
class FileIconCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_theme.isValid());
        const QString root = m_theme.filePath(kThemeName);
        QVERIFY(QDir().mkpath(root + u"/16x16/mimetypes"_s));
        QFile index(root + u"/index.theme"_s);
        QVERIFY(index.open(QIODevice::WriteOnly));
        // Directories must name the folder that holds the images, and Size must match their 16
        // pixels.
        index.write("[Icon Theme]\nName=velmora-test\nDirectories=16x16/mimetypes\n\n"
                    "[16x16/mimetypes]\nSize=16\nType=Fixed\n");
        index.close();
        const std::pair<const char16_t *, Qt::GlobalColor> icons[] = {
            { u"application-octet-stream", Qt::gray },
            { u"text-plain", Qt::blue },
        };
        for (const auto &[name, colour] : icons) {
            QPixmap pixmap(16, 16);
            pixmap.fill(colour);
            QVERIFY(pixmap.save(root + u"/16x16/mimetypes/"_s + QString::fromUtf16(name) + u".png"_s));
        }
        QIcon::setThemeSearchPaths({ m_theme.path() });
        QIcon::setThemeName(kThemeName);
    }

    void placeholderFirstThenTheFilesIcon()
    {
        TempHome home;
        const QString notes = home.file(u"notes.txt"_s);
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain words\n");
        file.close();

        FileIconCache cache;
        QCOMPARE(cache.icon(notes).name(), u"application-octet-stream"_s);
        // Retries while the event loop runs, asking the cache again each time until the looked-up
        // icon has arrived.
        QTRY_COMPARE(cache.icon(notes).name(), u"text-plain"_s);
    }

    void tenCallsStartOneLookup()
    {
        TempHome home;
        const QString notes = home.file(u"notes.txt"_s);
        GatedLookup lookup;
        FileIconCache cache(lookup.function());
        for (int call = 0; call < 10; ++call)
            QCOMPARE(cache.icon(notes).name(), u"application-octet-stream"_s);
        QTRY_COMPARE(lookup.runs(), 1);
        lookup.open();
        QTRY_COMPARE(cache.icon(notes).name(), u"text-plain"_s);
        // The earlier check passes as soon as the count reaches 1, so this one catches a second
        // run that started later.
        QCOMPARE(lookup.runs(), 1);
    }

    void twoPathTextsMakeTwoEntries()
    {
        TempHome home;
        const QString folder = home.file(u"Documents"_s);
        QVERIFY(QDir().mkpath(folder));
        GatedLookup lookup;
        FileIconCache cache(lookup.function());
        cache.icon(folder);
        cache.icon(folder + u'/');
        // Each lookup blocks at the closed gate, so the count reaches 2 only if both run at the
        // same time.
        QTRY_COMPARE(lookup.runs(), 2);
        lookup.open();
        // Once both lookups are back, neither text asks again.
        QTRY_VERIFY(cache.icon(folder).name() != u"application-octet-stream"_s
            && cache.icon(folder + u'/').name() != u"application-octet-stream"_s);
        cache.icon(folder);
        cache.icon(folder + u'/');
        QCOMPARE(lookup.runs(), 2);
    }

    void placeholderFallsBackToTheStylesFileIcon()
    {
        // With no such theme, the placeholder has to come from the style. The real theme name is
        // put back before the checks, because a failing QVERIFY returns at once and the later
        // tests need that theme.
        QIcon::setThemeName(u"velmora-missing-theme"_s);
        FileIconCache cache([](const QString &) { return FileIconNames {}; });
        const QIcon placeholder = cache.placeholder();
        QIcon::setThemeName(kThemeName);
        QVERIFY(!placeholder.isNull());
        QCOMPARE(imageOf(placeholder), imageOf(QApplication::style()->standardIcon(QStyle::SP_FileIcon)));
    }

    // An application's icon from its desktop entry: a theme name, or an image file by path.
    void applicationIconsFromNamesAndPaths()
    {
        QCOMPARE(applicationIcon(u"text-plain"_s).name(), u"text-plain"_s);
        const QString file = m_theme.filePath(kThemeName + u"/16x16/mimetypes/text-plain.png"_s);
        const QIcon byPath = applicationIcon(file);
        QVERIFY(!byPath.isNull());
        // The middle pixel shows that the image was really loaded; an icon made from an unreadable
        // path could still be non-null.
        QCOMPARE(imageOf(byPath).pixelColor(8, 8), QColor(Qt::blue));
        QVERIFY(applicationIcon(u"velmora-no-such-icon"_s).isNull());
        QVERIFY(applicationIcon(m_theme.filePath(u"missing.png"_s)).isNull());
        QVERIFY(applicationIcon(QString()).isNull());
    }

private:
    QTemporaryDir m_theme;
};

// The class with Q_OBJECT is defined in a source file and not in a header, so its moc output has
// to be included below.
QTEST_MAIN(FileIconCacheTest)
#include "FileIconCacheTest.moc"
