// The batch configuration file fed arbitrary contents: the check, the reading and the
// description of what a run would do.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_file_reader.h"
#include "maintenance/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace maintenance = raidmon::maintenance;
    std::string error;
    (void)maintenance::CheckConfigText(
        "config.ini", std::string_view(reinterpret_cast<const char*>(data), size), &error);
    const std::string path = fuzz::PutFile("config.ini", data, size);
    maintenance::ConfigRecord record;
    if (maintenance::ReadConfigFile(path, "0000", &record, &error)) {
        (void)maintenance::DescribeConfiguration(record);
        (void)maintenance::ConfigWarning(record);
    }
    return 0;
}
