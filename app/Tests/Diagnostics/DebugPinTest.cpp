/*
 * Checks the eight-digit debug PIN: which stored values survive a read, how a rotation replaces
 * and announces the PIN, and that generated ones vary. The tests that touch storage hold a
 * TempHome and compare what currentDebugPIN returns with what UserDefaults holds under the same
 * key. A spy or an observer on the shared AppBus tells a silent replacement from an announced
 * rotation.
 */
#include "Diagnostics/DebugPin.h"

#include <set>
#include <thread>

#include <ostream>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVariantList>

#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kKey = QString::fromLatin1(kDebugUploadPINKey);

bool isEightDigits(const QString &pin)
{
    static const QRegularExpression digits(u"^[0-9]{8}$"_s);
    return digits.match(pin).hasMatch();
}

int rotationsIn(const QSignalSpy &spy)
{
    int count = 0;
    // The spy records whatever the bus posts, so unrelated notifications are filtered out by name.
    for (const QList<QVariant> &arguments : spy) {
        if (arguments.at(0).value<BusNotification>().name == QLatin1String(kDebugUploadPINDidRotate))
            ++count;
    }
    return count;
}

struct StoredCase {
    const char *name;
    std::optional<QVariant> stored; // none: nothing stored
    bool kept; // read back unchanged
};

void PrintTo(const StoredCase &c, std::ostream *os)
{
    *os << c.name;
}

// ANumber has the right digits but the wrong type, and full-width digits are Unicode digits
// outside 0-9; neither may be kept.
const StoredCase kStoredCases[] = {
    { "Nothing", std::nullopt, false },
    { "EightDigits", QVariant(u"12345678"_s), true },
    { "LeadingZeros", QVariant(u"00012345"_s), true },
    { "AllZeros", QVariant(u"00000000"_s), true },
    { "SevenDigits", QVariant(u"1234567"_s), false },
    { "NineDigits", QVariant(u"123456789"_s), false },
    { "WithALetter", QVariant(u"1234a678"_s), false },
    { "WithABlank", QVariant(u"1234 678"_s), false },
    { "Empty", QVariant(u""_s), false },
    { "FullWidthDigits", QVariant(u"１２３４５６７８"_s), false },
    { "ANumber", QVariant(qlonglong(12345678)), false },
    { "ABoolean", QVariant(true), false },
    { "AList", QVariant(QVariantList { u"12345678"_s }), false },
};

class DebugPinStored : public testing::TestWithParam<StoredCase>
{
protected:
    TempHome m_home;
};

TEST_P(DebugPinStored, AValidPinIsKeptAndAnyOtherValueReplacedSilently)
{
    const StoredCase &c = GetParam();
    if (c.stored) {
        ASSERT_TRUE(UserDefaults::shared().setValue(kKey, *c.stored));
    }
    QSignalSpy posted(&AppBus::shared(), &AppBus::posted);

    const QString pin = currentDebugPIN();
    EXPECT_TRUE(isEightDigits(pin)) << pin.toStdString();
    if (c.kept) {
        // Dereferencing stored relies on each row marked kept having a value.
        EXPECT_EQ(pin, c.stored->toString());
    }
    // The answer is what is stored now, as text, and the next read gives it again.
    EXPECT_EQ(UserDefaults::shared().value(kKey).typeId(), QMetaType::QString);
    EXPECT_EQ(UserDefaults::shared().value(kKey).toString(), pin);
    EXPECT_EQ(currentDebugPIN(), pin);
    // A post may be waiting in the event loop; without this turn, a count of zero could just mean
    // it had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(rotationsIn(posted), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, DebugPinStored, testing::ValuesIn(kStoredCases),
    [](const testing::TestParamInfo<StoredCase> &info) { return std::string(info.param.name); });

TEST(DebugPinTest, RotationStoresANewPinAndPostsOnceOnTheMainThread)
{
    TempHome home;
    const QString before = currentDebugPIN();
    QSignalSpy posted(&AppBus::shared(), &AppBus::posted);

    // A PIN drawn again may repeat by chance (1 in 10^8); rotate until it differs, at most twice.
    QString rotated = rotateDebugPIN();
    int rotations = 1;
    if (rotated == before) {
        rotated = rotateDebugPIN();
        ++rotations;
    }
    EXPECT_TRUE(isEightDigits(rotated));
    EXPECT_NE(rotated, before);
    EXPECT_EQ(currentDebugPIN(), rotated);
    EXPECT_EQ(UserDefaults::shared().value(kKey).toString(), rotated);
    // No events are processed first, so a rotation on the main thread must post before
    // rotateDebugPIN returns.
    EXPECT_EQ(rotationsIn(posted), rotations);
}

TEST(DebugPinTest, ARotationOnAnotherThreadIsDeliveredOnTheMainThread)
{
    TempHome home;
    QThread *deliveredOn = nullptr;
    int deliveries = 0;
    // Declared after the two locals the lambda captures by reference, so it is destroyed before
    // them.
    QObject context;
    AppBus::shared().observe(QString::fromLatin1(kDebugUploadPINDidRotate), &context, [&](const BusNotification &) {
        deliveredOn = QThread::currentThread();
        ++deliveries;
    });
    QString rotated;
    std::thread worker([&] { rotated = rotateDebugPIN(); });
    // The main thread is blocked here, so a rotation that waited for delivery would deadlock.
    // After the join, rotated can be read without a race, and qWaitFor then turns the loop that
    // delivers the post.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries > 0; }, 30000));
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(currentDebugPIN(), rotated);
}

TEST(DebugPinTest, GeneratedPinsAreEightDigitsAndVary)
{
    std::set<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString pin = generateDebugPIN();
        ASSERT_TRUE(isEightDigits(pin)) << pin.toStdString();
        seen.insert(pin);
    }
    // 50 draws from 10^8 values: a repeat is all but impossible unless the draw is broken.
    EXPECT_GT(seen.size(), 45u);
}

} // namespace
