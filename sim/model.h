#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace raidsim {

// The state of one simulated controller, as a scenario file describes it and as faults and
// commands change it.  Times are simulator seconds (see SimClock).

struct SysInfoModel {
    std::string vendorModel = "Tavro RAID Subsystem";
    std::string serial = "SIM00000001";
    std::string firmware = "V1.49 2025-06-01";
    std::string bootRom = "V1.49 2025-06-01";
    std::string controllerName = "raidsim";
    std::array<std::uint8_t, 4> ip{}; // current management address, first octet first
    std::uint32_t cpuMhz = 800;
    std::uint32_t icacheBytes = 32768;
    std::uint32_t dcacheBytes = 32768;
    std::uint32_t memoryMb = 1024;
    std::uint32_t memoryMhz = 533;
    std::uint32_t eventCapacity = 256;
    std::array<std::uint8_t, 6> mac{0x00, 0x1B, 0x4D, 0x00, 0x00, 0x01};
    std::uint8_t raidFunction = 0;
    std::uint8_t sataMode = 2;
    std::uint8_t devicePorts = 8;
    std::uint8_t hostChannels = 1;
    std::uint8_t volumeSetLimit = 16;
    std::uint8_t raidSetLimit = 8;
    std::uint8_t onboardEthernet = 1;
    std::uint8_t kind = 5;
    std::uint8_t family = 1;
    std::uint8_t enclosureCount = 0;
    std::uint8_t extendedVolumeInfo = 1;
    std::uint8_t utcClock = 1;
};

struct RaidSetModel {
    int number = 0;
    std::string name;
    std::vector<int> members; // device numbers; 255 = member missing
    std::uint32_t degraded = 0;
    std::uint8_t state = 0x04;                              // bit 0x04: complete
    std::optional<std::vector<std::uint32_t>> freeSegments; // units of 512 sectors
};

struct VolumeSetModel {
    int number = 0;
    std::string name;
    int raidSet = 0;
    std::uint64_t capacity = 0; // sectors
    std::uint32_t degraded = 0;
    std::uint32_t stripe = 128; // sectors
    std::uint32_t state = 0;
    std::uint32_t progress = 0; // tenths of a percent
    std::uint8_t channel = 0;   // 0x80 selects the second answer layout
    std::uint8_t id = 0;
    std::uint8_t lun = 0;
    std::uint8_t tcq = 1;
    std::uint8_t cache = 1;
    std::uint8_t level = 3;       // 0 RAID0, 1 RAID1+0, 2 RAID3, 3 RAID5, 4 RAID6, 5 pass-through
    std::uint8_t memberCount = 0; // 0: taken from the raid set
    std::uint32_t extFlags = 0;
    std::array<std::uint32_t, 4> extValues{};
    std::uint8_t span = 1;
    std::array<std::uint8_t, 2> extBytes{};
    std::array<std::uint32_t, 5> wideValues{};
    // Background task in progress: what runs, from when, for how long.
    enum class Task { None, Init, Rebuild };
    Task task = Task::None;
    double taskStart = 0;
    double taskSeconds = 0;
};

struct SmartAttribute {
    std::uint8_t id = 0;
    std::uint8_t value = 100;
    std::uint8_t worst = 100;
    std::uint8_t threshold = 10;
    std::uint64_t raw = 0;
};

struct DeviceModel {
    int number = 0;    // port (families 1, 2) or device number (family 3)
    int enclosure = 0; // family 3
    int slot = 0;      // family 3
    std::string model = "SIM-DISK 1000";
    std::string serial = "DSK00000";
    std::string firmware = "1.00";
    std::uint64_t capacity = 1953525168; // sectors
    std::uint16_t state = 0x0040;        // low byte 0 = empty slot
    std::uint32_t mediaErrors = 0;
    std::uint32_t timeouts = 0;
    std::uint64_t sasAddress = 0;
    std::uint16_t rpm = 7200;
    std::uint8_t temperature = 35;
    std::array<std::array<std::uint8_t, 2>, 6> ataValues{
        {{100, 50}, {100, 21}, {100, 36}, {100, 30}, {100, 97}, {255, 0}}};
    std::array<std::uint64_t, 18> sasCounters{};
    std::uint16_t extra = 0;
    // S.M.A.R.T.
    std::vector<SmartAttribute> attributes;
    std::uint16_t offlineSeconds = 30;
    std::uint8_t shortMinutes = 1;
    std::uint8_t extendedMinutes = 2;
    std::uint8_t selfTestResult = 0; // high nibble reported once a self-test ends
    std::uint8_t checkpoint = 0;
    bool smartEnabled = true;
    double offlineStart = -1; // < 0: never started
    double selfTestStart = -1;
    std::uint8_t selfTestKind = 0;
    double rwStart = -1;
    double rwSeconds = 20;           // run time of a test of the whole disk
    double rwDuration = 0;           // run time of the test under way
    std::uint32_t rwReadRate = 8000; // units of 10 KB/s
    std::uint32_t rwWriteRate = 7000;
    std::uint32_t rwReadErrors = 0;
    std::uint32_t rwWriteErrors = 0;
};

struct HwMonModel {
    std::vector<std::uint16_t> fans;                    // RPM
    std::vector<std::array<std::uint16_t, 2>> voltages; // nominal, measured mV
    std::vector<std::uint8_t> temperatures;             // degrees C
    std::vector<bool> power;                            // true = supply OK
    std::optional<std::uint8_t> battery;                // percent, 254 failed
    std::uint8_t aux = 0x55;                            // 0x55 = none
};

struct LegacyHwMonModel {
    std::uint16_t fan = 3000;
    std::array<std::uint16_t, 4> volts{12000, 5000, 3300, 1500}; // +12, +5, +3.3, +1.5 V
    std::uint8_t controllerTemp = 40;
    std::uint8_t backplaneTemp = 35;
};

struct SensorModel {
    std::string name;
    std::uint32_t value = 0;
    std::uint32_t status = 0;
};

struct EnclosureModel {
    std::string vendor = "TAVRO";
    std::string product = "SIM ENCLOSURE";
    std::string revision = "0100";
    std::uint8_t type = 1;
    std::vector<std::string> slots;
    // Pages 1 to 4: voltages, fans, power supplies, temperatures.
    std::array<std::vector<SensorModel>, 4> sensors;
    std::optional<std::uint8_t> battery;
};

struct EventModel {
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    std::uint8_t port = 0;
    std::uint32_t timeStamp = 0;
    std::uint32_t elapsed = 0;
    std::uint32_t errors = 0;
    std::string name;
};

/// Faults that change how (or whether) the controller answers.
struct AnswerFaults {
    bool silent = false;
    int drop = 0;        // answers still to drop; -1 = all
    int badChecksum = 0; // answers still to corrupt; -1 = all
    int delayMs = 0;
};

struct ControllerModel {
    std::string address = "127.0.0.1";
    std::uint16_t port = 7890;
    std::uint32_t netmask = 0xFF000000;
    std::string product = "Tavro RAID Subsystem";
    std::string modelText = "QEL-8360";
    SysInfoModel sys;
    int configLayout = 0; // -1: no configuration memory
    std::vector<std::uint8_t> config;
    std::vector<RaidSetModel> raidSets;
    std::vector<VolumeSetModel> volumeSets;
    std::vector<DeviceModel> devices;
    HwMonModel hwmon;
    std::optional<LegacyHwMonModel> legacy;
    std::vector<EnclosureModel> enclosures;
    std::deque<EventModel> events; // newest at the front, at most eventCapacity
    std::uint8_t eventIndex = 0;
    std::string password;
    bool requirePassword = false;
    std::uint16_t webPort = 80;
    int controllerCount = 1;        // controllers of the subsystem (0xF4 answer)
    std::uint16_t firstPort = 7890; // UDP port of controller 0
    std::string snmpAgent;          // "address:port"; empty = no agent
    int snmpTimeoutMs = 1000;
    double initSeconds = 60;
    double rebuildSeconds = 30;
    AnswerFaults faults;
    // Settings written by commands.
    std::uint8_t hostMode = 0;
    std::uint8_t rebuildPriority = 0;
    std::uint8_t maxAtaMode = 0;
    std::vector<std::uint8_t> logo;
    std::array<std::uint8_t, 6> clock{};
    bool clockUtc = false;
};

} // namespace raidsim
