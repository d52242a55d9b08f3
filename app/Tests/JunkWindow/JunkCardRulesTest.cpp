// The card's pure rules: remaining-time texts at each bound, transfer texts, which buttons
// show, and where a file of a group stands on real disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "JunkWindow/JunkCardRules.h"

using namespace Qt::StringLiterals;
using JunkCardRules::FileCheck;

namespace
{
// A fixed UTC instant that the lifetime cases count from, so their texts depend neither on the
// machine's clock nor on its time zone.
const QDateTime kRulesNow(QDate(2025, 3, 1), QTime(9, 30, 0), Qt::UTC);

// Sets only the kind and the text; the other fields keep JunkItem's defaults, and a test that
// needs a path, a state or a size sets it on the returned copy.
JunkItem rulesScrap(JunkKind kind, const QString &text)
{
    JunkItem item;
    item.kind = kind;
    item.plainText = text;
    return item;
}
} // namespace

TEST(JunkCardRules, RemainingLifetimeAtEachBound)
{
    // The cases stand on both sides of each change of unit. Only the largest unit is shown and it
    // is cut off, not rounded: 3599 s is 59 whole minutes, and 129600 s is a day and a half but
    // reads "1d".
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        { -5, "<1m" }, { 0, "<1m" }, { 59, "<1m" }, { 60, "1m" }, { 3599, "59m" }, { 3600, "1h" },
        { 86399, "23h" }, { 86400, "1d" }, { 129600, "1d" }, { 180.0 * 86400, "180d" },
    };
    for (const auto &c : cases) {
        // The longest case, 180 days, is 15,552,000,000 ms, more than 32 bits hold, so the product
        // goes to addMSecs as a qint64.
        const QDateTime expires = kRulesNow.addMSecs(qint64(c.seconds * 1000));
        EXPECT_EQ(JunkCardRules::remainingLifetimeText(expires, kRulesNow), QString::fromUtf8(c.text)) << c.seconds;
    }
    // Far ahead: days without overflow; an unset date is expired.
    const QDateTime farAhead(QDate(9999, 12, 31), QTime(0, 0), Qt::UTC);
    const QString far = JunkCardRules::remainingLifetimeText(farAhead, kRulesNow);
    EXPECT_TRUE(far.endsWith(u'd'));
    // Dropping the trailing "d" leaves the number alone. The span is about 2.91 million days, and
    // a text that is not a number would parse as 0 and fail here too.
    EXPECT_GT(far.chopped(1).toLongLong(), 2'900'000);
    EXPECT_EQ(JunkCardRules::remainingLifetimeText(QDateTime(), kRulesNow), u"<1m"_s);
}

TEST(JunkCardRules, TransferPercentRoundsHalvesAway)
{
    // Halves are what matters: 0.125 is 12.5 percent and gives 13, where rounding half to even
    // would give 12. 0.004 is 0.4 percent and drops to 0.
    const struct {
        double progress;
        int percent;
    } cases[] = { { 0.125, 13 }, { 0.004, 0 }, { 0.995, 100 }, { 0.0, 0 }, { 1.0, 100 }, { 0.5, 50 }, { 0.345, 35 } };
    for (const auto &c : cases)
        EXPECT_EQ(JunkCardRules::transferPercent(c.progress), c.percent) << c.progress;
    // Converting NaN to an integer is undefined in C++, so the rule has to settle it before any
    // cast; 0 is the agreed answer.
    EXPECT_EQ(JunkCardRules::transferPercent(std::nan("")), 0);
}

TEST(JunkCardRules, TransferWordsAndReceiveTitles)
{
    JunkItem outgoing = rulesScrap(JunkKind::FileRef, u"a"_s);
    // A local path is what makes this transfer an outgoing one; the state and the progress are the
    // same in both directions.
    outgoing.fileRefPath = u"/tmp/a"_s;
    outgoing.ruzodaState = u"sending"_s;
    outgoing.ruzodaProgress = 0.125;
    EXPECT_EQ(JunkCardRules::progressText(outgoing), u"Sending… 13%"_s);
    EXPECT_FALSE(JunkCardRules::awaitsReceive(outgoing));

    // The copy keeps "sending" and 0.125, so the lost path and the new file ID alone turn
    // "Sending…" into "Receiving…".
    JunkItem offered = outgoing;
    offered.fileRefPath.reset();
    offered.ruzodaFileID = u"F1"_s;
    EXPECT_EQ(JunkCardRules::progressText(offered), u"Receiving… 13%"_s);
    EXPECT_TRUE(JunkCardRules::awaitsReceive(offered));
    // An optional that holds a null string must count as no path, just like the empty optional
    // above.
    offered.fileRefPath = QString();
    EXPECT_TRUE(JunkCardRules::awaitsReceive(offered));

    // A size of zero or less counts as unknown and stays out of the title. Megabytes are decimal:
    // 1,500,000 bytes read as 1.5 MB.
    EXPECT_EQ(JunkCardRules::receiveTitle(0), u"Receive"_s);
    EXPECT_EQ(JunkCardRules::receiveTitle(-42), u"Receive"_s);
    EXPECT_EQ(JunkCardRules::receiveTitle(1'500'000), u"Receive (1.5 MB)"_s);
}

TEST(JunkCardRules, SendAndEditByKind)
{
    // Sending needs a text kind, some text and an available assistant, all at once. Editing looks
    // at the kind alone, so empty text and images can be edited while files and groups cannot.
    const struct {
        JunkKind kind;
        const char *text;
        bool available;
        bool send;
        bool edit;
    } cases[] = {
        { JunkKind::Text, "hello", true, true, true },
        { JunkKind::RichText, "hello", true, true, true },
        { JunkKind::Text, "", true, false, true },
        { JunkKind::Text, "hello", false, false, true },
        { JunkKind::Image, "photo", true, false, true },
        { JunkKind::FileRef, "a.pdf", true, false, false },
        { JunkKind::FileGroup, "3 files", true, false, false },
    };
    for (const auto &c : cases) {
        const JunkItem item = rulesScrap(c.kind, QString::fromUtf8(c.text));
        EXPECT_EQ(JunkCardRules::showsSend(item, c.available), c.send) << rawValueOf(c.kind).toStdString() << c.text;
        EXPECT_EQ(JunkCardRules::takesEdit(c.kind), c.edit) << rawValueOf(c.kind).toStdString();
    }
    // The kind is still Text here; the symbol comes from the text being an address.
    JunkItem link = rulesScrap(JunkKind::Text, u"https://example.com/a"_s);
    EXPECT_EQ(JunkCardRules::kindSymbol(link), u"link"_s);
    EXPECT_EQ(JunkCardRules::kindSymbol(rulesScrap(JunkKind::FileGroup, u"x"_s)), u"doc.on.doc"_s);
}

TEST(JunkCardRules, FileChecksOnRealFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this lambda, not
    // the test around it.
    auto write = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    write(root + u"/present.txt"_s);
    ASSERT_TRUE(QDir(root).mkpath(u"moved-to"_s));
    write(root + u"/moved-to/report.pdf"_s);
    ASSERT_TRUE(QFile::link(root + u"/moved-to/report.pdf"_s, root + u"/report.pdf"_s));
    // ::symlink stores the target text as given, and the system resolves it from the link's own
    // folder, so this covers a link whose text is not an absolute path.
    ASSERT_EQ(::symlink("moved-to/report.pdf", (root + u"/relative.pdf"_s).toLocal8Bit().constData()), 0);
    ASSERT_TRUE(QFile::link(root + u"/nowhere"_s, root + u"/broken"_s));
    // Two links that point at each other: following them never reaches a file, so the check must
    // give up and report Missing.
    ASSERT_EQ(::symlink("loop-b", (root + u"/loop-a"_s).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("loop-a", (root + u"/loop-b"_s).toLocal8Bit().constData()), 0);
    // A line break is legal in a Unix file name, and the path has to come back unchanged.
    const QString newline = root + u"/two\nlines.txt"_s;
    write(newline);

    const QString target = root + u"/moved-to/report.pdf"_s;
    // The second field of the result depends on the status: a present or missing file keeps the
    // path that was asked about, while a moved one gives the path of the link's target.
    const struct {
        QString path;
        FileCheck expected;
    } cases[] = {
        { root + u"/present.txt"_s, { FileCheck::Status::Present, root + u"/present.txt"_s } },
        { newline, { FileCheck::Status::Present, newline } },
        { root + u"/report.pdf"_s, { FileCheck::Status::Moved, target } },
        { root + u"/relative.pdf"_s, { FileCheck::Status::Moved, target } },
        { root + u"/broken"_s, { FileCheck::Status::Missing, root + u"/broken"_s } },
        { root + u"/loop-a"_s, { FileCheck::Status::Missing, root + u"/loop-a"_s } },
        { root + u"/deleted.txt"_s, { FileCheck::Status::Missing, root + u"/deleted.txt"_s } },
        { QString(), { FileCheck::Status::Missing, QString() } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(JunkCardRules::checkFile(c.path), c.expected) << c.path.toStdString();

    // A folder the user cannot enter hides what is inside it.
    if (::geteuid() != 0) {
        // Root passes permission checks, so this case would find the file and fail; it runs for
        // ordinary users only.
        ASSERT_TRUE(QDir(root).mkpath(u"locked"_s));
        write(root + u"/locked/secret.txt"_s);
        // Without execute permission on the folder, nothing inside it can be looked up, so an
        // existing file is reported as Missing.
        ASSERT_TRUE(QFile::setPermissions(root + u"/locked"_s, QFileDevice::Permissions()));
        EXPECT_EQ(JunkCardRules::checkFile(root + u"/locked/secret.txt"_s).status, FileCheck::Status::Missing);
        // The owner's access comes back so that QTemporaryDir can delete the folder with its
        // contents.
        QFile::setPermissions(root + u"/locked"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST(JunkCardRulesTest, SpringAndEaseOutCurves)
{
    using JunkCardRules::easeOutProgress;
    using JunkCardRules::springProgress;
    EXPECT_EQ(springProgress(0), 0);
    EXPECT_EQ(springProgress(-1), 0);
    // An underdamped spring overshoots about an eighth, first peaking near 0.168 s.
    double peak = 0;
    double peakAt = 0;
    // Samples the curve at each millisecond up to the settling time and keeps the highest value,
    // so the peak's time is known to the millisecond.
    for (int ms = 1; ms <= JunkCardRules::kSpringSettleMs; ++ms) {
        const double value = springProgress(ms / 1000.0);
        if (value > peak) {
            peak = value;
            peakAt = ms / 1000.0;
        }
    }
    EXPECT_NEAR(peak, 1.126, 0.005);
    EXPECT_NEAR(peakAt, 0.168, 0.003);
    EXPECT_LT(springProgress(0.05), 0.5) << "it starts from rest";
    // The animation stops at this time, so the curve must be close enough to 1 that the end shows
    // no jump.
    EXPECT_NEAR(springProgress(JunkCardRules::kSpringSettleMs / 1000.0), 1, 0.001);
    EXPECT_NEAR(springProgress(5), 1, 1e-9);

    // Each row is a band, and equal bounds pin the value. Fractions outside 0 to 1 are clamped. At
    // 0.25 a straight line would give 0.25, under the band's 0.35, so the curve has to run ahead
    // early.
    const struct {
        double fraction;
        double low;
        double high;
    } eases[] = { { -0.5, 0, 0 }, { 0, 0, 0 }, { 0.25, 0.35, 0.42 }, { 0.5, 0.65, 0.72 }, { 0.9, 0.97, 0.995 },
        { 1, 1, 1 }, { 2, 1, 1 } };
    for (const auto &c : eases) {
        EXPECT_GE(easeOutProgress(c.fraction), c.low - 1e-9) << c.fraction;
        EXPECT_LE(easeOutProgress(c.fraction), c.high + 1e-9) << c.fraction;
    }
    double previous = 0;
    // A hundred steps, each compared with the one before; equal neighbours are allowed, a drop is
    // not.
    for (int step = 1; step <= 100; ++step) {
        const double value = easeOutProgress(step / 100.0);
        EXPECT_GE(value, previous) << "never turns back, at " << step;
        previous = value;
    }
}
