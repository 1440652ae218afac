// AgentInfo.dat and Subnet.dat fed arbitrary contents (the first byte chooses the file):
// every record decoded and its texts built.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "discovery/data_files.h"
#include "fuzz_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is nothing to choose the file by, so empty input is skipped.
    if (size == 0) {
        return 0;
    }
    namespace discovery = raidmon::discovery;
    std::string error;
    // Even first bytes go to AgentInfo.dat and odd ones to Subnet.dat; that byte is not written,
    // so input 03 41 42 puts just 41 42 in Subnet.dat.
    if (data[0] % 2 == 0) {
        const std::string path = fuzz::PutFile(discovery::kAgentInfoFile, data + 1, size - 1);
        std::vector<discovery::AgentInfo> list;
        // The load's result is ignored, so whatever records a failed read left in the list are
        // still walked and saved back.
        discovery::LoadAgentInfoFile(path, list, &error);
        for (const discovery::AgentInfo& info : list) {
            (void)info.Address();
            (void)info.IsMultiController();
        }
        (void)discovery::SaveAgentInfoFile(path, list, &error);
    } else {
        const std::string path = fuzz::PutFile(discovery::kSubnetFile, data + 1, size - 1);
        std::vector<discovery::CSubnetItem> list;
        discovery::LoadSubnetFile(path, list, &error);
        for (const discovery::CSubnetItem& item : list) {
            (void)item.Text();
            (void)item.BroadcastAddress();
        }
        (void)discovery::SaveSubnetFile(path, list, &error);
    }
    return 0;
}
