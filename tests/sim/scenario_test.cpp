// Scenario files: clear errors for bad ones, and what the simulator does when it cannot start.
#include "sim_fixture.h"

#include <gtest/gtest.h>

namespace simtest {
namespace {

// Each row is a scenario text that Load must refuse, plus a piece of the error it must give; most
// pieces carry the path of the offending field, such as subsystems[0].devices[0].state, so a
// message naming only the problem would fail the row.
TEST(ScenarioTest, BadScenariosAreRefusedWithTheFieldNamed) {
    // Wraps a single subsystem object into a scenario of just that subsystem and serialises it, so
    // each row spells out only the field under test.
    auto one = [](const json& sub) { return json{{"subsystems", json::array({sub})}}.dump(); };
    struct Row {
        const char* name;
        std::string text;
        const char* error;
    };
    const Row rows[] = {
        {"not JSON", "{subsystems", "scenario:"},
        {"no subsystems", R"({"subsystems": []})", "at least one subsystem"},
        {"outside loopback", one({{"address", "10.0.0.1"}}),
         "subsystems[0].address: expected a loopback"},
        {"unknown field", one({{"address", "127.0.4.1"}, {"colour", "red"}}),
         "unknown field 'colour'"},
        {"bad device state",
         one({{"address", "127.0.4.1"},
              {"devices", json::array({{{"port", 0}, {"state", "broken"}}})}}),
         "subsystems[0].devices[0].state: unknown state"},
        {"port beyond the device ports",
         one({{"address", "127.0.4.1"}, {"devices", json::array({{{"port", 8}}})}}),
         "devices[0].port: out of range"},
        {"volume on a missing raid set",
         one({{"address", "127.0.4.1"},
              {"volumeSets", json::array({{{"raidSet", 2}, {"capacity", 10}}})}}),
         "no raid set 2"},
        {"item absent from the layout",
         one({{"address", "127.0.4.1"}, {"configLayout", 1}, {"config", {{"97", 1}}}}),
         "config.97: no such item in layout 1"},
        {"value too wide", one({{"address", "127.0.4.1"}, {"config", {{"15", 300}}}}),
         "does not fit in 1 bytes"},
        {"kind against the layout", one({{"address", "127.0.4.1"}, {"sysInfo", {{"kind", 8}}}}),
         "do not give configuration layout 0"},
        {"capacity not a multiple of 16",
         one({{"address", "127.0.4.1"}, {"sysInfo", {{"eventCapacity", 100}}}}), "multiple of 16"},
        {"legacy model with configuration",
         one({{"address", "127.0.4.1"}, {"model", "QEL-7740"}, {"config", {{"15", 1}}}}),
         "no configuration memory"},
        {"same address twice",
         json{{"subsystems", json::array({{{"address", "127.0.4.1"}}, {{"address", "127.0.4.1"}}})}}
             .dump(),
         "used twice"},
        {"unknown timeline action",
         json{{"subsystems", json::array({{{"address", "127.0.4.1"}}})},
              {"timeline", json::array({{{"at", 1}, {"cmd", "explode"}, {"target", "127.0.4.1"}}})}}
             .dump(),
         "timeline[0]: unknown action 'explode'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh simulator per row keeps a refused scenario from leaving state behind for the
        // next row.
        raidsim::Simulator sim;
        std::string error;
        EXPECT_FALSE(sim.Load(row.text, error));
        // A substring match lets the wording grow around the named piece; the full message is
        // printed when the piece is absent.
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

// A start that fails after a successful load must give back what it took, shown by starting a
// second simulator on the same address afterwards.
TEST(ScenarioTest, StartFailureLeavesNothingOpen) {
    raidsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Load(OneSubsystem("127.0.4.2").dump(), error)) << error;
    // A 200-character file name makes the control path longer than the simulator accepts, so Start
    // fails although the scenario loaded.
    sim.SetControlPath("/tmp/" + std::string(200, 'x'));
    EXPECT_FALSE(sim.Start(error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    // Stop is still called after the failed Start, as a caller would after any start.
    sim.Stop();
    // The address is free again for a simulator that starts.
    RunningSim again(OneSubsystem("127.0.4.2"));
    EXPECT_TRUE(again.Ok());
    // The first simulator is reused to check that a file that cannot be read is refused with its
    // own message.
    EXPECT_FALSE(sim.LoadFile("/nonexistent/scenario.json", error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

} // namespace
} // namespace simtest
