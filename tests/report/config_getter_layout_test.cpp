#include <gtest/gtest.h>

#include <string>

#include "link/command_records.h"
#include "platform/bytes.h"
#include "report/sim_subsystem.h"

namespace raidmon::report::testing {
namespace {

// The SNMP getter's last item exists only in configuration layout 0.  On the other layouts the
// getter still reports the items it read, and the field of the missing item keeps its
// pre-filled value.
TEST(ConfigGetterLayout, ItemsMissingFromTheLayoutAreNotReads) {
    SimSubsystem subsystem;
    std::string error;
    ASSERT_TRUE(subsystem.Start("family3.json", &error, "127.0.9.23")) << error;
    link::SnmpConfig snmp{};
    ASSERT_EQ(link::kStatusSuccess, subsystem.link.GetSnmpConfig(&snmp));
    EXPECT_EQ("sas-community", platform::ReadFixedText(snmp.community));
    EXPECT_EQ(4u, platform::ToU32(snmp.trapLevel));
    EXPECT_EQ(' ', static_cast<char>(snmp.setting134));

    // The system configuration's items 97, 98, 89 and 103 are missing from layout 1 too.
    link::SystemConfig system{};
    ASSERT_EQ(link::kStatusSuccess, subsystem.link.GetSystemConfig(&system));
    EXPECT_EQ(255, system.values[18]);
    EXPECT_EQ(1, system.values[16]);

    // A read that fails is still a failure.
    subsystem.CorruptAnswers(-1);
    EXPECT_NE(link::kStatusSuccess, subsystem.link.GetSnmpConfig(&snmp));
}

} // namespace
} // namespace raidmon::report::testing
