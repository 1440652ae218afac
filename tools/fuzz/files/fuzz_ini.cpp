// The ini reader fed arbitrary file contents: every lookup, then a change written back.
#include <cstddef>
#include <cstdint>

#include "fuzz_file_reader.h"
#include "settings/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::PutFile("raidmon.ini", data, size);
    raidmon::settings::CIni ini(path);
    // Each section and key pair, the empty names included, is tried with all three getters.
    for (const char* section : {"General", "Network", "SMTP", "SETTINGS", ""}) {
        for (const char* key : {"Language", "Logfilepath", "Password", "PollInterval", ""}) {
            (void)ini.GetString(section, key, "default");
            (void)ini.GetInt(section, key, 7);
            (void)ini.GetBool(section, key, true);
        }
    }
    // The value holds a line break and a section header, so the write and the flush face text that
    // could form new lines or sections.
    ini.WriteString("General", "Language", "1\r\n[x]");
    ini.DeleteSection("SMTP");
    (void)ini.Flush();
    return 0;
}
