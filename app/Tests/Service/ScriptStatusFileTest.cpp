// status.json as the script writes it: key order, value rules, escaping, mode.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// The expected keys in file order, 33 of them. The first test matches entry i against line i + 1
// of status.json, so a key added, dropped or moved in the script's output needs the same change
// here.
const char *const kKeyOrder[] = { "timestamp",
    "version",
    "nvme_path",
    "mounted",
    "marker_ok",
    "nvme_free_gb",
    "nvme_total_gb",
    "nvme_free_bytes",
    "nvme_total_bytes",
    "internal_free_gb",
    "internal_total_gb",
    "internal_free_bytes",
    "internal_total_bytes",
    "idle_secs",
    "quiet_hours",
    "paused",
    "auto_enabled",
    "last_run",
    "last_event",
    "low_space_warn_gb",
    "low_space_critical_gb",
    "auto_relocate_hour",
    "quiet_hours_blocked",
    "quiet_mode",
    "quiet_reason",
    "smart_idle_minutes",
    "smart_min_battery",
    "smart_respect_meetings",
    "on_battery",
    "battery_pct",
    "meeting_active",
    "rule_count",
    "app_cache_path_count" };

// Each test writes a configuration, calls writeAndRead() and compares the parsed values. The hour,
// idle time and power state come from the fakes in SetUp, so values derived from them can be
// stated exactly.
class StatusFileTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // Noon lies inside the 9-19 window, which is why the layout test expects quiet_hours to be
        // true and that window as the reason.
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
        // HIDIdleTime counts nanoseconds: 42000000000 / 1000000000 gives the 42 expected in
        // idle_secs.
        m_script.fakeTool(u"IOREG"_s, u"echo '\"HIDIdleTime\" = 42000000000'"_s);
        // The body is shell code: printf turns %% into one percent sign and \t into a tab. The
        // values read from it are on_battery true and battery_pct 57.
        m_script.fakeTool(u"PMSET"_s,
            u"echo \"Now drawing from 'Battery Power'\"; printf ' -InternalBattery-0 (id=1)\\t57%%; discharging;\\n'"_s);
    }
    // Runs the json command and checks that it prints exactly what it stored. The raw text goes to
    // `text` when the caller needs the lines as well as the values.
    nlohmann::json writeAndRead(QString *text = nullptr)
    {
        const auto result = m_script.run({ u"json"_s });
        EXPECT_EQ(result.status, 0) << result.output.toStdString();
        const QString file = m_script.readFile(m_script.statePath(u"status.json"_s));
        EXPECT_EQ(result.output, file);
        if (text)
            *text = file;
        // With exceptions off, malformed JSON comes back as a discarded value, so callers assert
        // on is_discarded() before they index it.
        return nlohmann::json::parse(file.toStdString(), nullptr, false);
    }
};

TEST_F(StatusFileTest, KeysInOrderOnePerLineWithTheLayout)
{
    // The drive path does not exist in the test's home, which yields the unmounted values below.
    // The two RULES entries and the single cache path give the counts 2 and 1.
    m_script.writeConfig(
        u"NVMe=\"$HOME/no-drive\"\nRULES=(\"a|b|c|1|\" \"d|e|f|2|\")\nAPP_CACHE_PATHS=(\"$HOME/x\")\n"_s);
    QString text;
    const auto json = writeAndRead(&text);
    ASSERT_FALSE(json.is_discarded()) << text.toStdString();
    const QStringList lines = text.split(u'\n');
    // 33 key lines plus the opening brace, the closing brace and the empty piece after the final
    // line feed make 36.
    ASSERT_EQ(lines.size(), int(std::size(kKeyOrder)) + 3) << text.toStdString();
    EXPECT_EQ(lines.first(), u"{"_s);
    EXPECT_EQ(lines.at(lines.size() - 2), u"}"_s);
    EXPECT_EQ(lines.last(), u""_s);
    for (size_t i = 0; i < std::size(kKeyOrder); ++i) {
        const QString line = lines.at(int(i) + 1);
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.startsWith(u"  \""_s + QString::fromLatin1(kKeyOrder[i]) + u"\": "_s));
        EXPECT_EQ(line.endsWith(u','), i + 1 < std::size(kKeyOrder));
    }
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["nvme_path"], (m_home.path() + u"/no-drive"_s).toStdString());
    EXPECT_EQ(json["mounted"], false);
    EXPECT_EQ(json["marker_ok"], false);
    // For an absent drive the gigabyte fields are null while the byte fields are 0; readers have
    // to handle both forms.
    EXPECT_TRUE(json["nvme_free_gb"].is_null());
    EXPECT_TRUE(json["nvme_total_gb"].is_null());
    EXPECT_EQ(json["nvme_free_bytes"], 0);
    EXPECT_EQ(json["nvme_total_bytes"], 0);
    EXPECT_GT(json["internal_total_bytes"].get<qint64>(), 0);
    // Gigabytes are decimal and rounded down: 1999999999 bytes would be written as 1.
    EXPECT_EQ(json["internal_total_gb"].get<qint64>(), json["internal_total_bytes"].get<qint64>() / 1000000000);
    EXPECT_EQ(json["idle_secs"], 42);
    EXPECT_EQ(json["quiet_hours"], true);
    EXPECT_EQ(json["quiet_reason"], "scheduled window 9-19");
    EXPECT_EQ(json["paused"], false);
    EXPECT_EQ(json["auto_enabled"], false);
    EXPECT_TRUE(json["last_run"].is_null());
    EXPECT_EQ(json["on_battery"], true);
    EXPECT_EQ(json["battery_pct"], 57);
    EXPECT_EQ(json["meeting_active"], false);
    EXPECT_EQ(json["rule_count"], 2);
    EXPECT_EQ(json["app_cache_path_count"], 1);
    EXPECT_EQ(json["smart_respect_meetings"], true);
    const std::string stamp = json["timestamp"].get<std::string>();
    // Twenty characters is the length of a UTC stamp such as 2026-01-01T10:00:00Z.
    EXPECT_EQ(stamp.size(), 20u);
    EXPECT_EQ(stamp.back(), 'Z');

    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(m_script.statePath(u"status.json"_s)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

// Settings that are not whole numbers keep the file valid: their defaults are written.
TEST_F(StatusFileTest, NonIntegerSettingsBecomeTheirDefaults)
{
    // Text, a fraction, a negative number and a number with a leading space each fall back to the
    // default. 007 counts as whole and is written as 7, since JSON allows no leading zeros.
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\nLOW_SPACE_WARN_GB=lots\nLOW_SPACE_CRITICAL_GB=1.5\n"
                         "AUTO_RELOCATE_HOUR=007\nSMART_IDLE_MINUTES=-4\nSMART_MIN_BATTERY=' 20'\n"
                         "ENABLE_AUTO_ACTIONS=1\nSMART_RESPECT_MEETINGS=0\nQUIET_MODE='odd \"mode\"'\n"_s);
    const auto json = writeAndRead();
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["low_space_warn_gb"], 40);
    EXPECT_EQ(json["low_space_critical_gb"], 15);
    EXPECT_EQ(json["auto_relocate_hour"], 7);
    EXPECT_EQ(json["smart_idle_minutes"], 5);
    EXPECT_EQ(json["smart_min_battery"], 30);
    EXPECT_EQ(json["auto_enabled"], true);
    EXPECT_EQ(json["smart_respect_meetings"], false);
    EXPECT_EQ(json["quiet_mode"], "odd \"mode\"");
    EXPECT_EQ(json["quiet_reason"], "unknown QUIET_MODE='odd \"mode\"'");
}

// last_event is the log's last line. The tab and the \x01 vanish without a space in their place,
// hence "hi"to, while quotes and the backslash survive the round trip.
TEST_F(StatusFileTest, LastEventDropsControlCharactersAndEscapesQuotes)
{
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s);
    QFile log(m_script.velmoraDir() + u"/velmora.log"_s);
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write("2026-01-01 10:00:00  first\n2026-01-01 10:00:01  said \"hi\"\tto C:\\temp\x01\n");
    log.close();
    QDir().mkpath(m_script.velmoraDir() + u"/state"_s);
    QFile lastRun(m_script.statePath(u"last-auto-run"_s));
    ASSERT_TRUE(lastRun.open(QIODevice::WriteOnly));
    lastRun.write("2026-01-01 03:00 (manual)\n");
    lastRun.close();
    const auto json = writeAndRead();
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["last_event"], "2026-01-01 10:00:01  said \"hi\"to C:\\temp");
    EXPECT_EQ(json["last_run"], "2026-01-01 03:00 (manual)");
}

TEST_F(StatusFileTest, DrivePathWithQuotesAndControlCharactersStaysValidJson)
{
    // After C++ unescaping, bash sees $'...\\\tname' and decodes it to a backslash, a tab and
    // name. Unlike in last_event, the tab is kept here and must be escaped in the JSON.
    m_script.writeConfig(u"NVMe=$'/Volumes/Odd \"\\\\\\tname'\n"_s);
    const auto json = writeAndRead();
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["nvme_path"], "/Volumes/Odd \"\\\tname");
}

TEST_F(StatusFileTest, ReplacedThroughATemporaryFileBeside)
{
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s);
    // The first run creates status.json and the second has to replace it; the listing afterwards
    // must show that one name.
    writeAndRead();
    writeAndRead();
    const QStringList left = QDir(m_script.velmoraDir() + u"/state"_s).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList { u"status.json"_s });
}

} // namespace
