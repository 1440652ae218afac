/*
 * Tests CQellibALL's status readers (raid set, volume set and device records, the lists built from
 * them, the hardware monitor block and the enclosure monitor) against a FakeController whose
 * tables, maps, sysInfo bytes and family shape each answer. Commands are checked through the
 * controller's record of requests: 0x22 device reads, 0x21 volume reads, 0x1F map requests and
 * 0x1B hardware monitor reads. Whenever a test changes sysInfo or the family, it calls Attach
 * again before expecting the link to act on it. ExtractHWMon is also tested on its own.
 */
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "fake_controller.h"
#include "link/hardware_monitor.h"
#include "link/qellib.h"

namespace raidmon::link {
namespace {

using testing::Bytes;
using testing::FakeController;
using testing::Reply;

// Byte-wise check used to prove that an output record was cleared rather than partly filled.
bool AllZero(const void* record, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

class StatusQueries : public ::testing::Test {
protected:
    void Attach() { ASSERT_EQ(controller.Attach(link), kStatusSuccess); }

    FakeController controller;
    CQellibALL link;
};

// Every answer is filled with 0xEE except the marker that makes it empty, so an all-zero output
// shows the answer was not copied.
TEST_F(StatusQueries, EmptyRaidSetVolumeSetAndDeviceGive18AndZeros) {
    Attach();
    Bytes raidSet(272, 0xEE);
    // Byte 61 is the member count; volume sets use bytes 16 to 19 and devices byte 76 the same
    // way.
    raidSet[61] = 0; // member count 0: no such raid set
    controller.raidSets[1] = raidSet;
    Bytes volume(120, 0xEE);
    std::memset(&volume[16], 0, 4);
    controller.volumeSets[2] = volume;
    Bytes device(274, 0xEE);
    device[76] = 0;
    controller.devices[{0, 3}] = device;

    _RAIDSET_INFO raidInfo;
    _VOLUMESET_INFO volumeInfo;
    _DEVICE_INFO deviceInfo;
    EXPECT_EQ(link.GetRaidSetInfo(1, &raidInfo), kStatusEmptySlot);
    EXPECT_TRUE(AllZero(&raidInfo, sizeof raidInfo));
    EXPECT_EQ(link.GetVolumeSetInfo(2, &volumeInfo), kStatusEmptySlot);
    EXPECT_TRUE(AllZero(&volumeInfo, sizeof volumeInfo));
    EXPECT_EQ(link.GetDeviceInfo(3, &deviceInfo), kStatusEmptySlot);
    EXPECT_TRUE(AllZero(&deviceInfo, sizeof deviceInfo));
    // GetDeviceInfo(3) sends the slot first and enclosure 0 second.
    EXPECT_EQ(controller.Seen(0x22)[0].data, (Bytes{3, 0}));

    EXPECT_EQ(link.GetRaidSetInfo(0, nullptr), kStatusBadParameter);
    // A controller refusal reaches the caller as its status.
    controller.hook = [](std::uint8_t, const Bytes&) { return Reply::Letter('H'); };
    // The 'H' hook makes every command fail, and the raid set read returns that failure unchanged
    // as kStatusUnsupportedCommand.
    EXPECT_EQ(link.GetRaidSetInfo(0, &raidInfo), kStatusUnsupportedCommand);
}

TEST_F(StatusQueries, VolumeSetAnswerLayouts) {
    // Byte 16 makes the volume set present, 64 holds the extended flags, 84 the span count, and
    // bytes 88 to 119 carry their own offsets so each loaded word shows where it was read from.
    Bytes answer(120, 0);
    answer[16] = 1;
    answer[64] = 0x11;
    answer[84] = 3;
    for (int i = 88; i < 120; ++i) {
        answer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    controller.volumeSets[0] = answer;
    // Set 1 differs only in byte 48, which appears as scsiChannel and moves the extended88 words.
    answer[48] = 0x80;
    controller.volumeSets[1] = answer;

    // Without the extended flag, offsets 64 to 107 stay zero whatever the answer carries.
    Attach();
    _VOLUMESET_INFO info;
    ASSERT_EQ(link.GetVolumeSetInfo(0, &info), kStatusSuccess);
    // The 44 bytes from offset 64 to 107 cover the fields that only the extended layout fills.
    EXPECT_TRUE(AllZero(reinterpret_cast<std::uint8_t*>(&info) + 64, 44));

    // sysInfo byte 194 turns the extended layout on.
    controller.sysInfo[194] = 1;
    Attach();
    ASSERT_EQ(link.GetVolumeSetInfo(0, &info), kStatusSuccess);
    EXPECT_EQ(ToU32(info.extendedFlags), 0x11u);
    EXPECT_EQ(info.spanCount, 3);
    EXPECT_EQ(ToU32(info.extended88[0]), 0u);
    // With byte 48 clear, entry 0 stays zero and entries 1 and 4 come from offsets 94 and 106.
    EXPECT_EQ(ToU32(info.extended88[1]), platform::LoadLe32(&answer[94]));
    EXPECT_EQ(ToU32(info.extended88[4]), platform::LoadLe32(&answer[106]));

    ASSERT_EQ(link.GetVolumeSetInfo(1, &info), kStatusSuccess);
    EXPECT_EQ(info.scsiChannel, 0x80);
    // With byte 48 at 0x80 the same entries come from offsets 88, 100 and 112.
    EXPECT_EQ(ToU32(info.extended88[0]), platform::LoadLe32(&answer[88]));
    EXPECT_EQ(ToU32(info.extended88[1]), platform::LoadLe32(&answer[100]));
    EXPECT_EQ(ToU32(info.extended88[4]), platform::LoadLe32(&answer[112]));
}

TEST_F(StatusQueries, PortAddressedLists) {
    controller.AddDevice(0, 0, 0x0040);
    controller.AddDevice(0, 5, 0x0088);
    controller.AddRaidSet(0, 2, {0, 1});
    controller.AddRaidSet(2, 3, {4});
    controller.AddVolumeSet(0, 100);
    controller.AddVolumeSet(1, 200);
    controller.AddVolumeSet(4, 300);
    Attach();

    auto devices = std::make_unique<DeviceList>();
    ASSERT_EQ(link.GetDeviceList(devices.get()), kStatusSuccess);
    // Eight ports, each listed whether or not a device sits on it, empty ones with a zeroed info
    // record.
    ASSERT_EQ(ToU32(devices->count), 8u); // empty ports included
    EXPECT_EQ(devices->entries[5].slot, 5);
    EXPECT_EQ(ToU16(devices->entries[5].info.state), 0x0088);
    EXPECT_TRUE(AllZero(&devices->entries[1].info, sizeof(_DEVICE_INFO)));

    auto raidSets = std::make_unique<RaidSetList>();
    ASSERT_EQ(link.GetRaidSetList(raidSets.get()), kStatusSuccess);
    ASSERT_EQ(ToU32(raidSets->count), 2u);
    EXPECT_EQ(ToU32(raidSets->entries[1].number), 2u);

    auto volumes = std::make_unique<VolumeSetList>();
    ASSERT_EQ(link.GetVolumeSetList(volumes.get()), kStatusSuccess);
    ASSERT_EQ(ToU32(volumes->count), 3u);
    EXPECT_EQ(ToU32(volumes->entries[2].number), 4u);
    EXPECT_EQ(ToU64(volumes->entries[2].info.capacity), 300u);

    // A device read that fails otherwise than empty ends the list with its status.
    controller.hook = [](std::uint8_t command, const Bytes& data) -> std::optional<Reply> {
        if (command == 0x22 && data[0] == 2) {
            return Reply::Transport(-7);
        }
        return std::nullopt;
    };
    EXPECT_EQ(link.GetDeviceList(devices.get()), kStatusNoAnswer);
    EXPECT_EQ(ToU32(devices->count), 2u);
}

TEST_F(StatusQueries, RaidSetWithManyVolumesStaysInsideItsRecord) {
    Bytes volumes(20);
    for (std::size_t j = 0; j < volumes.size(); ++j) {
        volumes[j] = static_cast<std::uint8_t>(j);
        controller.AddVolumeSet(static_cast<int>(j), 10);
    }
    controller.AddRaidSet(0, 2, volumes);
    // Byte 63 set to 255 announces far more volumes than the raid set record can hold.
    controller.raidSets[0][63] = 255; // a count the record cannot carry
    Attach();
    auto list = std::make_unique<VolumeSetList>();
    EXPECT_EQ(link.GetVolumeSetList(list.get()), kStatusSuccess);
    // The list is held to 160 entries, entry j taking its number from byte 112 + j of the raid set
    // record, so the first twenty match the volume sets added.
    EXPECT_EQ(ToU32(list->count), 160u);
    EXPECT_EQ(ToU32(list->entries[17].number), 17u); // from offset 112 + 17
}

TEST_F(StatusQueries, FamilyThreeLists) {
    controller.SetFamily(3);
    // sysInfo byte 193 gives three enclosures, which SetFamily(3) makes the link walk instead of
    // ports.
    controller.sysInfo[193] = 3; // enclosures
    controller.sysInfo[178] = 16;
    controller.sysInfo[177] = 16;
    Bytes enclosure(64, 0);
    // Byte 28 nonzero makes the enclosure hold device slots and byte 30 gives their number;
    // enclosure 1 below has byte 28 cleared and adds none.
    enclosure[28] = 1;
    enclosure[30] = 4;
    controller.enclosures[0] = enclosure;
    enclosure[28] = 0; // no device slots
    controller.enclosures[1] = enclosure;
    enclosure[28] = 2;
    enclosure[30] = 2;
    controller.enclosures[2] = enclosure;
    controller.AddDevice(0, 1, 0x0040);
    controller.AddDevice(2, 0, 0x0040);
    controller.AddRaidSet(9, 2, {});
    controller.AddRaidSet(3, 2, {});
    controller.raidSetMap = Bytes(64, 0);
    // Byte 1 bit 1 is bit 9 of the map, so raid set 9 is listed and raid set 3, though present, is
    // not.
    controller.raidSetMap[1] = 0x02; // raid set 9 only
    for (int v : {1, 2, 10}) {
        controller.AddVolumeSet(v, 5);
    }
    controller.volumeMapFirst = Bytes(64, 0);
    controller.volumeMapFirst[0] = 0x02; // volume set 1
    controller.volumeMapSecond = Bytes(64, 0);
    // The second map is merged with the first: bits 1 and 2 in byte 0 and bit 2 of byte 1 (bit 10)
    // give volume sets 1, 2 and 10.
    controller.volumeMapSecond[0] = 0x06; // 1 again, and 2
    controller.volumeMapSecond[1] = 0x04; // 10
    Attach();

    _DEVICE_INFO device;
    // Port addressing is refused for family three before any 0x22 request is sent; GetDeviceInfoAt
    // takes the enclosure and slot instead.
    EXPECT_EQ(link.GetDeviceInfo(0, &device), kStatusUnsupportedCommand);
    EXPECT_EQ(controller.Count(0x22), 0u);
    ASSERT_EQ(link.GetDeviceInfoAt(2, 0, &device), kStatusSuccess);
    // The enclosure 2, slot 0 request carries the slot first, as on the port path.
    EXPECT_EQ(controller.Seen(0x22)[0].data, (Bytes{0, 2}));

    auto devices = std::make_unique<DeviceList>();
    ASSERT_EQ(link.GetDeviceList(devices.get()), kStatusSuccess);
    ASSERT_EQ(ToU32(devices->count), 6u); // 4 slots of enclosure 0, 2 of enclosure 2
    EXPECT_EQ(devices->entries[4].enclosure, 2);
    EXPECT_EQ(devices->entries[4].slot, 0);

    auto raidSets = std::make_unique<RaidSetList>();
    ASSERT_EQ(link.GetRaidSetList(raidSets.get()), kStatusSuccess);
    ASSERT_EQ(ToU32(raidSets->count), 1u);
    EXPECT_EQ(ToU32(raidSets->entries[0].number), 9u);
    const auto maps = controller.Seen(0x1F);
    ASSERT_EQ(maps.size(), 1u);
    // A 525-byte map request that begins with a length byte of 8, eight characters, then 04 00.
    ASSERT_EQ(maps[0].data.size(), 525u);
    EXPECT_EQ(Bytes(maps[0].data.begin(), maps[0].data.begin() + 11),
              (Bytes{0x08, 'C', 'F', 'G', 'G', 'U', 'A', 'R', 'D', 0x04, 0x00}));

    auto volumes = std::make_unique<VolumeSetList>();
    ASSERT_EQ(link.GetVolumeSetList(volumes.get()), kStatusSuccess);
    ASSERT_EQ(ToU32(volumes->count), 3u);
    EXPECT_EQ(ToU32(volumes->entries[0].number), 1u);
    EXPECT_EQ(ToU32(volumes->entries[1].number), 2u);
    EXPECT_EQ(ToU32(volumes->entries[2].number), 10u);
    // Volume set 1 shows in both maps but is read only once, so three 0x21 reads for three
    // entries.
    EXPECT_EQ(controller.Count(0x21), 3u); // volume set 1 is read once

    // Enclosures offering more slots than the list holds fill it and stop there.
    enclosure[28] = 1;
    enclosure[30] = 100;
    controller.enclosures[0] = controller.enclosures[1] = controller.enclosures[2] = enclosure;
    controller.requests.clear();
    EXPECT_EQ(link.GetDeviceList(devices.get()), kStatusSuccess);
    EXPECT_EQ(ToU32(devices->count), 128u);
    // Reading stops at the 128th slot instead of reading every offered slot.
    EXPECT_EQ(controller.Count(0x22), 128u);
}

TEST(HardwareMonitor, ExtractsEachKind) {
    // 2 fans, 1 voltage pair, 3 temperatures, 2 power bytes, then the battery record.
    const Bytes block{2,    1,  3,    2,    0x10, 0x0E, 0xFF, 0xFF, 0xE8, 0x03, 0xF0,
                      0x03, 40, 0x80, 0xFF, 0x02, 0x00, 0x55, 0xAA, 0x01, 87};
    struct Row {
        int kind;
        std::vector<std::uint16_t> values;
    };
    const Row rows[] = {
        {HWMON_FAN_INFO, {0x0E10, 0xFFFF}},
        {HWMON_VOLT_INFO, {1000, 1008}},
        {HWMON_TEMP_INFO, {40, 0, 0}},
        {HWMON_PWR_INFO, {0, 2}},
        {HWMON_AUX_INFO, {}},
        {HWMON_BAT_INFO, {87}},
        {7, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        std::uint16_t values[kHWMonWords];
        ExtractHWMon(block, row.kind, values);
        // Word 0 of the output holds how many values follow in words 1 onward.
        ASSERT_EQ(values[0], row.values.size());
        for (std::size_t i = 0; i < row.values.size(); ++i) {
            EXPECT_EQ(values[1 + i], row.values[i]);
        }
    }
    std::uint16_t values[kHWMonWords];
    // Without 55 AA 01 there is no battery, and the auxiliary byte shows unless it is 0x55.
    Bytes aux(block.begin(), block.begin() + 17);
    aux.push_back(0x21);
    ExtractHWMon(aux, HWMON_BAT_INFO, values);
    EXPECT_EQ(values[0], 0);
    ExtractHWMon(aux, HWMON_AUX_INFO, values);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 0x21);

    // 200 fans announced: 50 values at most, and only those the block carries.
    Bytes many{200, 0, 0, 0};
    many.resize(4 + 2 * 200, 0x01);
    std::uint16_t guarded[kHWMonWords + 1];
    // A guard word after the kHWMonWords output words catches any write past the end.
    guarded[kHWMonWords] = 0xBEEF;
    ExtractHWMon(many, HWMON_FAN_INFO, guarded);
    EXPECT_EQ(guarded[0], kHWMonMaxValues);
    EXPECT_EQ(guarded[kHWMonWords], 0xBEEF);
    // Only the three bytes after the header carry fan readings, enough for one whole 16-bit word.
    ExtractHWMon(Bytes{200, 0, 0, 0, 1, 2, 3}, HWMON_FAN_INFO, values);
    EXPECT_EQ(values[0], 1);
}

TEST_F(StatusQueries, HardwareMonitorPerFamily) {
    // One fan (0x0320), no voltages, one temperature (0x80) and no power bytes.
    controller.hwmon = {1, 0, 1, 0, 0x20, 0x03, 0x80};
    Attach();
    std::uint16_t values[kHWMonWords];
    ASSERT_EQ(link.QelGetHWMon(HWMON_TEMP_INFO, values), kStatusSuccess);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 0); // 0x80: not available
    EXPECT_EQ(link.QelGetHWMon(0, values), kStatusBadParameter);
    EXPECT_EQ(link.QelGetHWMon(1, nullptr), kStatusBadParameter);

    std::uint8_t raw[kHWMonRawSize];
    // The raw block is only given to legacy models; sysInfo byte 174 set to 5 makes the controller
    // one after attaching again.
    EXPECT_EQ(link.GetHWMonRaw(raw), kStatusBadParameter); // 8 ports: not a legacy model
    controller.sysInfo[174] = 5;
    Attach();
    std::int32_t length = 0;
    ASSERT_EQ(link.GetHWMonRaw(raw, &length), kStatusSuccess);
    // The raw copy is the seven-byte block as answered, fan bytes at 4 and 5.
    EXPECT_EQ(length, 7);
    EXPECT_EQ(raw[4], 0x20);

    controller.SetFamily(3);
    Attach();
    EXPECT_EQ(link.QelGetHWMon(HWMON_FAN_INFO, values), kStatusUnsupportedCommand);
    // Family three refuses the port hardware monitor without sending 0x1B.
    EXPECT_EQ(controller.Count(0x1B), 0u);
}

TEST_F(StatusQueries, EnclosureHardwareMonitor) {
    controller.SetFamily(3);
    controller.sysInfo[193] = 1;
    Bytes enclosure(64, 0);
    enclosure[28] = 1;
    enclosure[30] = 12; // slots
    enclosure[31] = 2;  // voltages
    enclosure[32] = 0;  // fans
    enclosure[33] = 1;  // power supplies
    enclosure[34] = 1;  // temperatures
    controller.enclosures[0] = enclosure;
    // Page 1 holds the voltage names at 24-byte strides, page 0 the slot page number, and pages 3
    // and 4 the power and temperature names.
    Bytes names(768, 0);
    std::memcpy(names.data(), "12V", 3);
    std::memcpy(names.data() + 24, "5V", 2);
    controller.pages[{0, 1}] = names;
    controller.pages[{0, 0}] = Bytes{7, 1, 2};
    controller.pages[{0, 3}] = Bytes(768, 'P');
    controller.pages[{0, 4}] = Bytes(768, 'T');
    // Voltages (2 readings, 2 second values), power (1 + 1), temperature (1 + 1).
    Bytes values;
    // Each value is a little-endian 32-bit word: two voltage readings and their two second values,
    // then power 1 and 0, then temperature 38 and 0.
    for (std::uint32_t v : {12100u, 5020u, 1u, 2u, 1u, 0u, 38u, 0u}) {
        for (int i = 0; i < 4; ++i) {
            values.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    controller.enclosureValues[0] = values;
    controller.batteries[0] = 97;
    Attach();

    auto hwmon = std::make_unique<_ENCLOSURE_HWMON>();
    ASSERT_EQ(link.GetEnclosureHWMon(0, hwmon.get()), kStatusSuccess);
    EXPECT_EQ(hwmon->slotCount, 12);
    EXPECT_EQ(hwmon->slotPageFirst, 7);
    EXPECT_EQ(hwmon->voltages.count, 2);
    EXPECT_STREQ(hwmon->voltages.names[1], "5V");
    EXPECT_EQ(ToU32(hwmon->voltages.first[0]), 12100u);
    EXPECT_EQ(ToU32(hwmon->voltages.second[1]), 2u);
    EXPECT_EQ(hwmon->fans.count, 0);
    EXPECT_EQ(ToU32(hwmon->powers.first[0]), 1u);
    EXPECT_EQ(ToU32(hwmon->temperatures.first[0]), 38u);
    EXPECT_EQ(hwmon->battery.count, 1);
    // The battery name is filled in by the link, not read from an enclosure page.
    EXPECT_EQ(platform::ReadFixedText(hwmon->battery.names[0], 24), "Battery Status");
    EXPECT_EQ(ToU32(hwmon->battery.first[0]), 97u);

    // An enclosure without a battery answers the request without a value.
    controller.batteries.clear();
    ASSERT_EQ(link.GetEnclosureHWMon(0, hwmon.get()), kStatusSuccess);
    EXPECT_EQ(hwmon->battery.count, 0);

    // Only enclosure 0 exists (sysInfo byte 193 is 1), so index 2 is refused.
    EXPECT_EQ(link.GetEnclosureHWMon(2, hwmon.get()), kStatusBadParameter);
    _ENCLOSURE_INFO info;
    EXPECT_EQ(link.GetEnclosureInfo(0, nullptr), kStatusBadParameter);
    EXPECT_EQ(link.GetEnclosureInfo(2, &info), kStatusBadParameter);
    std::uint8_t page[16];
    EXPECT_EQ(link.GetEnclosurePage(0, 5, page, sizeof page), kStatusBadParameter);
    // Page 5 is refused outright, while page 1, 768 bytes at the controller, does not fit 16
    // bytes.
    EXPECT_EQ(link.GetEnclosurePage(0, 1, page, sizeof page), kStatusBufferTooSmall);

    controller.SetFamily(2);
    Attach();
    controller.requests.clear();
    EXPECT_EQ(link.GetEnclosureInfo(0, &info), kStatusUnsupportedCommand);
    EXPECT_EQ(link.GetEnclosureHWMon(0, hwmon.get()), kStatusUnsupportedCommand);
    // Enclosure calls on family two are refused before any request is sent.
    EXPECT_TRUE(controller.requests.empty());
}

TEST_F(StatusQueries, CutAnswersNeverOverrunRecords) {
    // Every record answer cut to every shorter length decodes without reading past it.
    controller.AddRaidSet(0, 2, {0});
    controller.AddVolumeSet(0, 7);
    controller.AddDevice(0, 0, 0x40);
    controller.sysInfo[194] = 1;
    Attach();
    const Bytes raidSet = controller.raidSets[0];
    const Bytes volume = controller.volumeSets[0];
    const Bytes device = controller.devices[{0, 0}];
    // Cuts of 0, 7, 14 and so on up to 294 bytes, each held to the record's own size, so every
    // record is also tried whole.
    for (std::size_t cut = 0; cut < 300; cut += 7) {
        controller.raidSets[0] =
            Bytes(raidSet.begin(), raidSet.begin() + std::min(cut, raidSet.size()));
        controller.volumeSets[0] =
            Bytes(volume.begin(), volume.begin() + std::min(cut, volume.size()));
        controller.devices[{0, 0}] =
            Bytes(device.begin(), device.begin() + std::min(cut, device.size()));
        _RAIDSET_INFO r;
        _VOLUMESET_INFO v;
        _DEVICE_INFO d;
        const Status rs = link.GetRaidSetInfo(0, &r);
        const Status vs = link.GetVolumeSetInfo(0, &v);
        const Status ds = link.GetDeviceInfo(0, &d);
        // A cut answer may succeed, read as empty or fail with a positive status, but must never
        // give any other result.
        EXPECT_TRUE(rs == kStatusSuccess || rs == kStatusEmptySlot || rs > 0) << cut;
        EXPECT_TRUE(vs == kStatusSuccess || vs == kStatusEmptySlot || vs > 0) << cut;
        EXPECT_TRUE(ds == kStatusSuccess || ds == kStatusEmptySlot || ds > 0) << cut;
    }
}

} // namespace
} // namespace raidmon::link
