// pmset stand-in: `-g batt` in pmset's layout, from the kernel's power supplies.
// The sysfs folder may be preset with VL_POWER_SUPPLY_ROOT (tests only).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Gives the first line of the file without trailing spaces or carriage returns. A file that cannot
// be opened leaves the string empty, so a missing attribute matches none of the words batt()
// compares with and needs no error path of its own.
std::string readValue(const fs::path &file)
{
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
        value.pop_back();
    return value;
}

struct Battery {
    std::string name;
    int percent = 0;
    std::string state;
};

std::string stateText(const std::string &status)
{
    if (status == "Charging")
        return "charging";
    if (status == "Discharging")
        return "discharging";
    if (status == "Full")
        return "charged";
    if (status == "Not charging")
        return "AC attached; not charging";
    // Any other status ends here, including the empty text of an unreadable file.
    return "finishing charge";
}

int batt()
{
    const char *preset = std::getenv("VL_POWER_SUPPLY_ROOT");
    // A preset that is set but empty counts as unset.
    const fs::path root = preset && *preset ? preset : "/sys/class/power_supply";
    bool mainsPresent = false;
    bool mainsOnline = false;
    bool discharging = false;
    std::vector<Battery> batteries;
    std::error_code error;
    std::vector<fs::path> supplies;
    // With the error code passed, a folder that cannot be opened gives an empty loop instead of an
    // exception; the result is then "AC Power" with no battery lines.
    for (const fs::directory_entry &entry : fs::directory_iterator(root, error))
        supplies.push_back(entry.path());
    // Directory order is unspecified, and the position in this order becomes the printed id, so
    // sorting keeps BAT0 ahead of BAT1 on each run.
    std::sort(supplies.begin(), supplies.end());
    for (const fs::path &supply : supplies) {
        const std::string type = readValue(supply / "type");
        if (type == "Mains" || type == "USB") {
            mainsPresent = true;
            mainsOnline = mainsOnline || readValue(supply / "online") == "1";
        } else if (type == "Battery" && readValue(supply / "scope") != "Device") {
            // The kernel gives the scope "Device" to batteries of peripherals, such as a wireless
            // mouse. A supply without a scope file reads as empty and is counted here.
            const std::string capacity = readValue(supply / "capacity");
            Battery battery;
            battery.name = supply.filename().string();
            battery.percent = capacity.empty() ? 0 : std::atoi(capacity.c_str());
            const std::string status = readValue(supply / "status");
            discharging = discharging || status == "Discharging";
            battery.state = stateText(status);
            batteries.push_back(battery);
        }
    }
    // Without a battery the computer can only run on mains power; without a mains
    // supply to ask, a discharging battery says it.
    const bool onBattery = !batteries.empty() && !mainsOnline && (mainsPresent || discharging);
    // Example: one battery marked "Full" with its only mains supply offline prints "Battery
    // Power", because a mains supply is present and none is online.
    std::printf("Now drawing from '%s'\n", onBattery ? "Battery Power" : "AC Power");
    for (size_t i = 0; i < batteries.size(); ++i) {
        std::printf(" -InternalBattery-%zu (id=%zu)\t%d%%; %s; present: true\n",
            i,
            i,
            batteries[i].percent,
            batteries[i].state.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "-g") == 0 && std::strcmp(argv[2], "batt") == 0)
        return batt();
    std::fprintf(stderr, "pmset: %s is not available on this system\n", argc > 1 ? argv[1] : "this command");
    return 1;
}
