#include "cli/commands.h"

#include <cstdio>
#include <memory>

#include <algorithm>
#include <chrono>

#include "discovery/discovery.h"
#include "link/broadcast_socket.h"
#include "link/ethernet_interface.h"
#include "link/frame.h"
#include "link/qellib.h"
#include "platform/journal.h"
#include "platform/str_format.h"
#include "platform/trace.h"
#include "settings/locations.h"

namespace raidmon::cli {
namespace {

// The sub-commands, in the order the help lists them.
constexpr CommandSpec kCommands[] = {
    {"monitor",
     "[--add ADDR[:PORT]]... [--scan] [--for SECONDS] [--metrics [ADDR:]PORT] [--json-lines]",
     "monitor the saved subsystems (SaveIpList), those a scan finds (AutoScan or --scan) and\n"
     "      each --add address (every controller of a multi-controller subsystem as an agent of\n"
     "      its own); print every event as its log-file line, and at the end (SIGINT, SIGTERM or\n"
     "      --for) save AgentInfo.dat (unless it was edited meanwhile) and print one summary\n"
     "      line per agent.  SIGHUP reads the ini and data files again and applies them; the\n"
     "      ini file is never written back at the end.  With no subsystem and no scan: exit 1.\n"
     "      --metrics: serve Prometheus metrics at http://ADDR:PORT/metrics (127.0.0.1 by\n"
     "      default).  --json-lines: each event, and each summary line, as one JSON object\n"
     "      instead: {\"time\" (ISO 8601), \"level\" (urgent, serious, warning, information),\n"
     "      \"levelCode\" (1-4), \"source\" (the agent, null for the program's own lines),\n"
     "      \"text\"}",
     &RunMonitor},
    {"agents", "list | add ADDR[:PORT] [--description TEXT] [--force] | remove ADDR[:PORT]",
     "list or edit the saved subsystems (AgentInfo.dat in the data folder) that monitor and\n"
     "      the service start from (with SaveIpList=1): add probes the address first and saves\n"
     "      each controller that answers (--force: a silent one too, monitored as down);\n"
     "      remove ADDR drops every entry of the address.  A running service reads the list\n"
     "      again on SIGHUP (systemctl reload raidmonctl)",
     &RunAgents},
    {"discover", "[--subnet ADDR/MASK]...",
     "one discovery scan (broadcast, the subnets of Subnet.dat, then each --subnet); print\n"
     "      one line per subsystem found: address, serial number, controller name",
     &RunDiscover},
    {"status", "ADDR[:PORT] [--json]",
     "show a subsystem's health (normal, warning or error, with what is wrong), system\n"
     "      information, raid sets, volume sets, devices and hardware monitor, with the\n"
     "      report's names (UDP port 7890 by default; --json: one JSON document).  Raid set\n"
     "      members, device ports, enclosures and slots are numbered from 1, as in the report\n"
     "      and the main window; raid set capacities are raw (members x smallest member).\n"
     "      Exit 0 whenever the subsystem was read, whatever its health",
     &RunStatus},
    {"check", "ADDR[:PORT] [--warning CELSIUS] [--critical CELSIUS]",
     "read a subsystem once and print one line for a monitoring system's plugin runner:\n"
     "      \"RAID OK|WARNING|CRITICAL|UNKNOWN - ... | perfdata\"; exit 0 OK, 1 WARNING,\n"
     "      2 CRITICAL, 3 UNKNOWN (no answer, an enclosure without raid sets, bad arguments);\n"
     "      a temperature above --warning/--critical raises the state",
     &RunCheck},
    {"report", "ADDR[:PORT] [--controller K] [-o FILE | --mail]",
     "write a subsystem's full text report to a file and print its path (password from "
     "RAIDMON_PASSWORD)",
     &RunReport},
    {"configure", "--config FILE [--dry-run] ADDR[:PORT]...",
     "apply the [SETTINGS] of an ini file to each subsystem and write configresult.html\n"
     "      (exit 1 when any step failed; the page tells which).  Every run clears the\n"
     "      event log and replaces or removes the logo; a file with an unknown section, key\n"
     "      or number is refused with file:line.  --dry-run: print what each subsystem would\n"
     "      get and send nothing",
     &RunConfigure},
    {"disk-check",
     "ADDR[:PORT]... [--offline] [--self-test short|extended] [--rw-test PCT]\n"
     "      [--volume KEY=VALUE,...]...",
     "test the free disks of each subsystem (S.M.A.R.T. off-line data collection, self-test,\n"
     "      read/write test on PCT percent), then join them into a raid set with each --volume\n"
     "      (name=, capacity=GB, raid=0|1|3|5|6, init=background|foreground,\n"
     "      stripe=4..128, cache=through|back, tcq=on|off, speed=async|20..320, channel=,\n"
     "      id=, lun=); write testresult.html and one page per subsystem here.  Several\n"
     "      ports of one address are the controllers of one subsystem.  Exit 1 when a step\n"
     "      failed, a drive failed a check (test or S.M.A.R.T. thresholds) or a volume set\n"
     "      could not be created; the result line says how many",
     &RunDiskCheck},
    {"mail-test", "[--to ADDR]",
     "send a test alarm mail with the current SMTP settings and show each step (to the\n"
     "      enabled addresses of Mail.dat unless --to is given)",
     &RunMailTestCommand},
    {"book", "mail|msg list|add|remove|enable|disable ...",
     "list or edit the mail or messenger address book (Mail.dat, Msg.dat in the working\n"
     "      directory): add KEY [--name NAME] [--disabled], remove KEY, enable KEY, disable KEY",
     &RunBook},
};

// Examples of each sub-command's help.
constexpr struct {
    const char* name;
    const char* text;
} kExamples[] = {
    {"monitor", "  raidmonctl monitor --add 192.168.5.20 --add 192.168.5.21:7891\n"
                "  raidmonctl monitor --scan --for=3600 --metrics 127.0.0.1:9464\n"},
    {"agents", "  raidmonctl agents add 192.168.5.20 --description \"Rack 3\"\n"
               "  raidmonctl agents list\n"
               "  raidmonctl agents remove 192.168.5.20\n"},
    {"discover", "  raidmonctl discover --subnet 192.168.5.0/255.255.255.0\n"},
    {"status", "  raidmonctl status 192.168.5.20\n"
               "  raidmonctl status 192.168.5.20:7891 --json\n"},
    {"check", "  raidmonctl check 192.168.5.20 --warning 45 --critical 55\n"},
    {"report", "  raidmonctl report 192.168.5.20 -o rack3.log\n"
               "  raidmonctl report 192.168.5.20:7891 --controller=2 --mail\n"},
    {"configure", "  raidmonctl configure --config=batch.ini --dry-run 192.168.5.20\n"
                  "  raidmonctl configure --config batch.ini 192.168.5.20 192.168.5.21\n"},
    {"disk-check", "  raidmonctl disk-check 192.168.5.20 --self-test short --rw-test 10\n"
                   "  raidmonctl disk-check 192.168.5.20 --volume capacity=100,raid=5\n"},
    {"mail-test", "  raidmonctl mail-test --to admin@example.com\n"},
    {"book", "  raidmonctl book mail add admin@example.com --name Admin\n"
             "  raidmonctl book msg list\n"},
};

constexpr const char* kGlobalOptionsText =
    "Global options (before or after the command; --opt=value and --opt value alike):\n"
    "  --ini PATH         the ini file (see Files in raidmonctl --help)\n"
    "  --data-dir DIR     the folder of the data files and Log.log\n"
    "  --trace FILE       write diagnostic trace lines to FILE\n"
    "  --timeout SECONDS  answer time-out of a subsystem (default: 5)\n"
    "  --help             show this help (raidmonctl help COMMAND: a command's own)\n"
    "  --version          show the version\n";

// Attempts at reading a controller's name when it is attached.
constexpr int kAttachAttempts = 3;

void WriteErrorLine(const std::string& message) {
    std::fprintf(stderr, "%sraidmonctl: %s\n",
                 platform::JournalPrefix(platform::kJournalError).c_str(), message.c_str());
}

// What a status means for the user, where its text does not say it.
const char* StatusMeaning(link::Status status) {
    switch (status) {
    case link::kStatusInvalidData:
        return "the answer was damaged";
    case link::kStatusWriteFailed:
    case link::kStatusSocketError:
    case link::kStatusInvalidSocket:
        return "the request could not be sent";
    case link::kStatusReadFailed:
        return "the answer could not be received";
    case link::kStatusPasswordRequired:
    case link::kStatusControllerPasswordRequired:
        return "the subsystem asks for its password";
    case link::kStatusWrongPassword:
    case link::kStatusInvalidPassword:
        return "the password was refused";
    case link::kStatusBufferTooSmall:
        return "the answer was longer than expected";
    case link::kStatusNoInterface:
        return "no connection to the subsystem";
    case link::kStatusSendTimeout:
        return "the request could not be sent within the time-out";
    case link::kStatusNoAnswer:
        return "no answer within the time-out";
    case link::kStatusTransportAborted:
    case link::kStatusTransportOther:
        return "the network exchange failed";
    case link::kStatusUnsupportedCommand:
        return "the subsystem does not offer this";
    case link::kStatusChecksumError:
        return "the answer's checksum was wrong";
    default:
        return nullptr;
    }
}

} // namespace

std::string DescribeStatus(link::Status status) {
    const char* meaning = StatusMeaning(status);
    if (meaning == nullptr) {
        return platform::StrFormat("%s (status %d)", link::StatusText(status), status);
    }
    return platform::StrFormat("%s (status %d: %s)", link::StatusText(status), status, meaning);
}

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
    text += "\n";
    text += kGlobalOptionsText;
    text += "\n"
            "Addresses: ADDR is a dotted IPv4 address or a host name (looked up once);\n"
            "ADDR:PORT names a controller's UDP port, ADDR:ControllerNN (as discover and\n"
            "monitor print it) one controller of a multi-controller subsystem.\n"
            "\n"
            "Exit status: 0 success, 1 the operation failed, 2 usage error.\n"
            "\n";
    text += settings::LocationOrderText();
    text += "\n"
            "raidmonctl asks for no login: it is run by the host's administrator, like any\n"
            "service, and reads the same settings and data files as the desktop program.\n";
    return text;
}

bool CommandHelpText(const std::string& name, std::string* text) {
    for (const CommandSpec& command : kCommands) {
        if (name != command.name) {
            continue;
        }
        *text = std::string("Usage: raidmonctl [GLOBAL OPTIONS] ") + command.name + " " +
                command.synopsis + "\n\n      " + command.summary + "\n";
        for (const auto& example : kExamples) {
            if (name == example.name) {
                *text += std::string("\nExamples:\n") + example.text;
            }
        }
        *text += "\n";
        *text += kGlobalOptionsText;
        if (name != "check") { // check states its own exit statuses
            *text += "\nExit status: 0 success, 1 the operation failed, 2 usage error.\n";
        }
        return true;
    }
    return false;
}

bool AttachController(link::CQellib& controller, const ControllerAddress& target,
                      int timeoutSeconds, std::string* error) {
    const std::string where =
        platform::StrFormat("%s:%u", target.address.c_str(), static_cast<unsigned>(target.port));
    auto transport = std::make_unique<link::EthernetInterface>();
    transport->timeoutSeconds = timeoutSeconds;
    if (!transport->Open(target.address.c_str(), target.port)) {
        *error = platform::StrFormat("no subsystem answers at %s (waited %d s)", where.c_str(),
                                     timeoutSeconds);
        return false;
    }
    link::Status status = controller.AttachInterface(std::move(transport));
    // A lost or corrupt answer to the name read leaves the link restricted, as for a JBOD
    // enclosure, and nearly every read is then refused: ask again before accepting that.
    for (int attempt = 1; attempt < kAttachAttempts && status == link::kStatusSuccess &&
                          controller.NameReadStatus() != link::kStatusSuccess;
         ++attempt) {
        status = controller.DetectControllerAgain();
    }
    if (status != link::kStatusSuccess) {
        *error = platform::StrFormat("cannot attach to %s: %s", where.c_str(),
                                     DescribeStatus(status).c_str());
        return false;
    }
    const link::Status named = controller.NameReadStatus();
    if (named != link::kStatusSuccess) {
        *error = platform::StrFormat(
            "%s answers, but its controller name cannot be read (%s): the link stays "
            "restricted and its raid sets, volume sets and devices cannot be read",
            where.c_str(), DescribeStatus(named).c_str());
        return false;
    }
    return true;
}

bool ResolveControllerPort(ControllerAddress* target, int timeoutSeconds, std::string* error) {
    if (target->controller == 0) {
        return true;
    }
    const std::string name =
        platform::StrFormat("%s:Controller%02d", target->address.c_str(), target->controller);
    std::uint32_t address = 0;
    (void)platform::ParseIpv4(target->address.c_str(), &address);
    link::BroadcastSocket socket;
    constexpr auto kProbeLength =
        static_cast<std::int32_t>(sizeof link::kMultiControllerProbeFrame);
    if (!socket.Open() || socket.Send(link::kMultiControllerProbeFrame, kProbeLength, address,
                                      discovery::DISCOVERY_PORT) != kProbeLength) {
        *error = "cannot send the controller probe to " + target->address;
        return false;
    }
    const int waitSeconds = std::max(timeoutSeconds, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    std::uint8_t answer[512];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        std::uint32_t from = 0;
        const std::int32_t length =
            left > 0 ? socket.Receive(answer, sizeof answer, &from, static_cast<int>(left), 0) : 0;
        if (length <= 0) {
            // A silent subsystem: its controllers sit at the usual port and the ports after
            // it, as the saved list assumes; whatever runs next finds out whether it answers.
            target->port =
                static_cast<std::uint16_t>(kDefaultControllerPort + target->controller - 1);
            platform::Trace("%s did not answer the controller probe; trying port %u", name.c_str(),
                            static_cast<unsigned>(target->port));
            return true;
        }
        if (from != address) {
            continue;
        }
        discovery::MultiControllerAnswer multi;
        if (length == kProbeLength || !discovery::IsStrictAnswerFrame(answer, length) ||
            !discovery::DecodeMultiControllerAnswer(answer, length, &multi)) {
            *error =
                platform::StrFormat("%s has a single controller: give it as %s or %s:PORT, not %s",
                                    target->address.c_str(), target->address.c_str(),
                                    target->address.c_str(), name.c_str());
            return false;
        }
        if (target->controller > multi.count) {
            *error = platform::StrFormat("%s has %d controllers: there is no %s",
                                         target->address.c_str(), multi.count, name.c_str());
            return false;
        }
        target->port = static_cast<std::uint16_t>(multi.udpPortBase + target->controller - 1);
        return true;
    }
}

platform::Ipv4Endpoint EndpointOf(const ControllerAddress& target) {
    platform::Ipv4Endpoint endpoint{0, target.port};
    (void)platform::ParseIpv4(target.address.c_str(), &endpoint.address);
    return endpoint;
}

bool EnterDataFolder(const GlobalOptions& global) {
    settings::FileLocations locations;
    locations.iniPath = global.iniPath;
    locations.dataDir = global.dataDir;
    locations.iniInXdg = global.iniInXdg;
    std::string error;
    if (!settings::EnterDataDir(locations, &error)) {
        Fail(error);
        return false;
    }
    return true;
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
