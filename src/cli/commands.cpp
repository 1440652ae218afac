#include "cli/commands.h"

#include <cstdio>

namespace raidmon::cli {
namespace {

// Later sub-commands (report, disk-check, configure, mail-test, book) join this table.
constexpr CommandSpec kCommands[] = {
    {"monitor", "[--add ADDR[:PORT]]... [--scan] [--for SECONDS]",
     "monitor the saved subsystems (SaveIpList), those a scan finds (AutoScan or --scan) and\n"
     "      each --add address (every controller of a multi-controller subsystem as an agent of\n"
     "      its own); print every event as its log-file line, and at the end (SIGINT, SIGTERM or\n"
     "      --for) save AgentInfo.dat and print one summary line per agent",
     &RunMonitor},
    {"discover", "[--subnet ADDR/MASK]...",
     "one discovery scan (broadcast, the subnets of Subnet.dat, then each --subnet); print\n"
     "      one line per subsystem found: address, serial number, controller name",
     &RunDiscover},
    {"status", "ADDR[:PORT] [--json]",
     "show a subsystem's system information, raid sets, volume sets, devices and hardware\n"
     "      monitor (UDP port 7890 by default; --json: one JSON document)",
     &RunStatus},
    {"report", "ADDR[:PORT] [--controller K] [-o FILE | --mail]",
     "write a subsystem's full text report to a file and print its path (password from "
     "RAIDMON_PASSWORD)",
     &RunReport},
    {"mail-test", "[--to ADDR]",
     "send a test alarm mail with the current SMTP settings and show each step (to the\n"
     "      enabled addresses of Mail.dat unless --to is given)",
     &RunMailTestCommand},
    {"book", "mail|msg list|add|remove|enable|disable ...",
     "list or edit the mail or messenger address book (Mail.dat, Msg.dat in the working\n"
     "      directory): add KEY [--name NAME] [--disabled], remove KEY, enable KEY, disable KEY",
     &RunBook},
};

void WriteErrorLine(const std::string& message) {
    std::fprintf(stderr, "raidmonctl: %s\n", message.c_str());
}

} // namespace

std::span<const CommandSpec> Commands() {
    return kCommands;
}

std::string HelpText() {
    std::string text = "Usage: raidmonctl [GLOBAL OPTIONS] COMMAND [ARGUMENTS]\n"
                       "\n"
                       "Watches and maintains RAID subsystems on the network from a terminal.\n"
                       "\n"
                       "Commands:\n";
    for (const CommandSpec& command : kCommands) {
        text += "  ";
        text += command.name;
        text += " ";
        text += command.synopsis;
        text += "\n      ";
        text += command.summary;
        text += "\n";
    }
    text += "\n"
            "Global options (before or after the command):\n"
            "  --ini PATH         the ini file (default: raidmon.ini beside the executable)\n"
            "  --trace FILE       write diagnostic trace lines to FILE\n"
            "  --timeout SECONDS  answer time-out of a subsystem (default: 5)\n"
            "  --help             show this help\n"
            "  --version          show the version\n"
            "\n"
            "Exit status: 0 success, 1 the operation failed, 2 usage error.\n"
            "\n"
            "raidmonctl asks for no login: it is run by the host's administrator, like any\n"
            "service, and reads the same settings and data files as the desktop program.\n";
    return text;
}

int Fail(const std::string& message) {
    WriteErrorLine(message);
    return kExitFailure;
}

int UsageError(const std::string& message) {
    WriteErrorLine(message);
    return kExitUsage;
}

} // namespace raidmon::cli
