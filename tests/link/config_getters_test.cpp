/*
 * Tests for the getters that assemble configuration records from configuration memory items, using
 * a FakeController whose memory is filled with a byte pattern and patched at known offsets. Attach
 * picks layout 0 or 1 through system info byte 188 and checks that the link detects that layout.
 * The tests check which items land in which record fields, how record fields are pre-filled when
 * items are absent or refused, and how many name (0x13) and block (0x1F) requests each getter
 * sends.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "fake_controller.h"
#include "link/qellib.h"

namespace raidmon::link {
namespace {

using testing::Bytes;
using testing::FakeController;

class ConfigGetters : public ::testing::Test {
protected:
    // Layout 0 (kind 5) or layout 1 (kind 8, volume set limit 16).
    void Attach(int layout) {
        // Ten 512-byte blocks of memory, each byte set to its offset modulo 256, so any byte that
        // is not patched still has a known value.
        controller.sysInfo[188] = layout == 0 ? 5 : 8;
        controller.configMemory.assign(10 * 512, 0);
        for (std::size_t i = 0; i < controller.configMemory.size(); ++i) {
            controller.configMemory[i] = static_cast<std::uint8_t>(i);
        }
        ASSERT_EQ(controller.Attach(link), kStatusSuccess);
        ASSERT_EQ(link.GetConfigLayout(), layout);
        // Clears the requests made while attaching and detecting the layout, so the counts below
        // cover only the getter.
        controller.requests.clear();
    }
    void Put(std::size_t offset, const Bytes& bytes) {
        std::memcpy(&controller.configMemory[offset], bytes.data(), bytes.size());
    }

    FakeController controller;
    CQellibALL link;
};

TEST_F(ConfigGetters, SystemConfigurationLeavesAbsentItemsAt255) {
    Attach(1);
    // Item 0 sits at offset 15, and layout 1 puts items at 3972 and 4003, in block 7.
    Put(15, {1});
    Put(3972, {2});
    Put(4003, {9});
    SystemConfig config;
    ASSERT_EQ(link.GetSystemConfig(&config), kStatusSuccess);
    EXPECT_EQ(config.values[0], 1);
    EXPECT_EQ(config.values[3], 2);
    EXPECT_EQ(config.values[23], 9);
    // Items 97, 98, 89 and 103 do not exist in layout 1.
    for (int i : {11, 12, 18, 19}) {
        // Absent items keep the 255 fill and do not fail the call.
        EXPECT_EQ(config.values[i], 255) << i;
    }
    // One name request per item and one block read per present item.
    EXPECT_EQ(controller.Count(0x13), 24u);
    // Of the 24 items, 4 are absent in layout 1, leaving 20 block reads. The name is asked for all
    // 24.
    EXPECT_EQ(controller.Count(0x1F), 20u);
    // A null record pointer is refused.
    EXPECT_EQ(link.GetSystemConfig(nullptr), kStatusBadParameter);
}

TEST_F(ConfigGetters, MailRecordWidensTheNotificationLevels) {
    Attach(0);
    Put(160, {192, 168, 0, 9});
    Put(164, Bytes(50, 'a'));
    Put(256, Bytes(70, 's'));
    Put(536, Bytes(70, 'r'));
    // Level 0 comes from offset 157, and levels 1 to 3 from the three bytes at 799. Each byte is
    // widened into a 32-bit field.
    Put(157, {2});
    Put(799, {3, 4, 5});
    Put(158, {1});
    Put(802, {0, 1, 0});
    MailConfig mail;
    ASSERT_EQ(link.GetMailConfig(&mail), kStatusSuccess);
    EXPECT_EQ(Bytes(mail.smtpServer, mail.smtpServer + 4), (Bytes{192, 168, 0, 9}));
    EXPECT_EQ(mail.account[49], 'a');
    EXPECT_EQ(mail.sender.name[0], 's');
    EXPECT_EQ(mail.recipients[3].address[49], 'r');
    EXPECT_EQ(ToU32(mail.level[0]), 2u);
    EXPECT_EQ(ToU32(mail.level[1]), 3u);
    EXPECT_EQ(ToU32(mail.level[3]), 5u);
    EXPECT_EQ(ToU32(mail.noEventNotice[0]), 1u);
    EXPECT_EQ(ToU32(mail.noEventNotice[2]), 1u);
    EXPECT_EQ(controller.Count(0x13), 12u); // twelve items
    // 466 + 70 − 1 = 535 runs past 511, so that item takes two block reads, giving 13 for 12
    // items.
    EXPECT_EQ(controller.Count(0x1F), 13u); // item 69 (466..535) crosses into block 1
}

TEST_F(ConfigGetters, SnmpAndNtpRecordsArePrefilled) {
    Attach(1);
    // The community is 16 bytes, padded with zeros.
    Put(626, Bytes{'p', 'u', 'b', 'l', 'i', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Put(238, {4});
    Put(3940, {10, 0, 0, 1});
    Put(642, {8, 1});
    SnmpConfig snmp;
    // Item 53 exists in layout 0 only: it is no read, so the items read before it decide.
    ASSERT_EQ(link.GetSnmpConfig(&snmp), kStatusSuccess);
    EXPECT_EQ(platform::ReadFixedText(snmp.community), "public");
    EXPECT_EQ(ToU32(snmp.trapLevel), 4u);
    // Fields not filled from items keep the space pre-fill.
    EXPECT_EQ(snmp.setting134, ' ');
    EXPECT_EQ(snmp.reserved135, ' ');

    NtpConfig ntp;
    ASSERT_EQ(link.GetNtpConfig(&ntp), kStatusSuccess);
    EXPECT_EQ(Bytes(ntp.server1, ntp.server1 + 4), (Bytes{10, 0, 0, 1}));
    EXPECT_EQ(ntp.timeZone, 8);
    EXPECT_EQ(ntp.autoDaylight, 1);
    EXPECT_EQ(ntp.reserved10[0], ' ');

    // Every item refused: the pre-filled values stay and the last status is returned.
    std::memcpy(&controller.sysInfo[56], "V1.30", 5);
    Attach(1);
    ASSERT_EQ(link.GetNtpConfig(&ntp), kStatusUnsupportedCommand);
    EXPECT_EQ(ntp.server1[0], ' ');
    // After the refusal, server1 keeps its space pre-fill and timeZone reads 0.
    EXPECT_EQ(ntp.timeZone, 0);
}

TEST_F(ConfigGetters, EthernetRecord) {
    Attach(0);
    Put(150, {1});
    Put(16, {10, 1, 2, 3});
    // The port is stored little-endian: 0x50, 0x00 gives 80.
    Put(214, {0x50, 0x00});
    EthernetConfig ethernet;
    ASSERT_EQ(link.GetEthernetConfig(&ethernet), kStatusSuccess);
    EXPECT_EQ(ethernet.dhcp, 1);
    EXPECT_EQ(Bytes(ethernet.localIp, ethernet.localIp + 4), (Bytes{10, 1, 2, 3}));
    EXPECT_EQ(ToU16(ethernet.httpPort), 80);
    EXPECT_EQ(Bytes(ethernet.currentIp, ethernet.currentIp + 4), (Bytes{127, 0, 0, 1}));
    EXPECT_EQ(ethernet.mac[5], 0xFF);

    // With this byte cleared, the getter refuses before sending any request, as the empty log
    // shows.
    controller.sysInfo[179] = 0;
    Attach(0);
    EXPECT_EQ(link.GetEthernetConfig(&ethernet), kStatusUnsupportedCommand);
    EXPECT_TRUE(controller.requests.empty());
}

TEST_F(ConfigGetters, FibreChannelPortName) {
    Attach(1);
    // The port name is not stored as these bytes: the eight bytes read back differ from the eight
    // stored here. Speed, topology and hard loop ID follow from the stored bytes too.
    Put(104, {0, 0, 0, 0, 2, 1, 0x85, 0});
    FibreChannelInfo info;
    ASSERT_EQ(link.GetFibreChannelInfo(1, &info), kStatusSuccess);
    EXPECT_EQ(Bytes(info.portName, info.portName + 8),
              (Bytes{0x21, 0x00, 0x00, 0x1B, 0x4D, 0x12, 0x35, 0x01}));
    EXPECT_EQ(info.speed, 2);
    EXPECT_EQ(info.topology, 1);
    EXPECT_EQ(info.hardLoopId, 5);
    EXPECT_EQ(info.hardLoopIdFlag, 1);
    // Channel 4 is out of range, and a null record pointer is refused.
    EXPECT_EQ(link.GetFibreChannelInfo(4, &info), kStatusBadParameter);
    EXPECT_EQ(link.GetFibreChannelInfo(0, nullptr), kStatusBadParameter);

    Attach(0); // no fibre channel item in layout 0
    EXPECT_EQ(link.GetFibreChannelInfo(0, &info), kStatusUnsupportedCommand);
}

} // namespace
} // namespace raidmon::link
