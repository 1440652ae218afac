/*
 * Shared steps of the raidmonctl sub-commands: writing error lines with their exit codes, turning
 * a link status into text, finding the port of one controller of a multi-controller subsystem, and
 * attaching a controller over Ethernet. For an ADDR:ControllerNN address, ResolveControllerPort
 * must run before AttachController, because AttachController opens target.port as it stands.
 * AttachController hands the opened transport to the controller object and repeats the name read,
 * since a failed name read leaves the link restricted. Fail and UsageError write the same kind of
 * line and differ only in the exit code they return.
 */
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

// Attempts at reading a controller's name when it is attached.
constexpr int kAttachAttempts = 3;

void WriteErrorLine(const std::string& message) {
    // Each error line starts with the journal prefix for the error level, then the program name.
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

// For example, kStatusNoAnswer gives its StatusText followed by "(status N: no answer within the
// time-out)".
std::string DescribeStatus(link::Status status) {
    const char* meaning = StatusMeaning(status);
    if (meaning == nullptr) {
        return platform::StrFormat("%s (status %d)", link::StatusText(status), status);
    }
    return platform::StrFormat("%s (status %d: %s)", link::StatusText(status), status, meaning);
}

bool AttachController(link::CQellib& controller, const ControllerAddress& target,
                      int timeoutSeconds, std::string* error,
                      const std::function<bool()>& abortCheck) {
    const std::string where =
        platform::StrFormat("%s:%u", target.address.c_str(), static_cast<unsigned>(target.port));
    auto transport = std::make_unique<link::EthernetInterface>();
    // Set before Open, so the opening probe also waits this many seconds.
    transport->timeoutSeconds = timeoutSeconds;
    if (!transport->Open(target.address.c_str(), target.port)) {
        *error = platform::StrFormat("no subsystem answers at %s (waited %d s)", where.c_str(),
                                     timeoutSeconds);
        return false;
    }
    // Only now: the probe waits its own time-out, and a silent subsystem is told as such.
    transport->SetAbortCheck(abortCheck);
    // The controller takes ownership of the transport here; the local pointer is empty afterwards.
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
    // Read again after the loop, because the last re-detection may still have left the name
    // unread.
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
    // A plain ADDR or ADDR:PORT keeps its port; only ControllerNN needs the probe.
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
    // The probe goes to this subsystem's own address at the discovery port; a failed or short send
    // ends the resolution.
    if (!socket.Open() || socket.Send(link::kMultiControllerProbeFrame, kProbeLength, address,
                                      discovery::DISCOVERY_PORT) != kProbeLength) {
        *error = "cannot send the controller probe to " + target->address;
        return false;
    }
    // Waits at least one second, even when the time-out is zero.
    const int waitSeconds = std::max(timeoutSeconds, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    std::uint8_t answer[512];
    for (;;) {
        // The remaining time is worked out again on each pass, so answers from other hosts cannot
        // stretch the wait past the deadline.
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
        // Answers from any other host are skipped, and the wait goes on.
        if (from != address) {
            continue;
        }
        discovery::MultiControllerAnswer multi;
        // An answer as long as the probe, or one that is not a strict, decodable multi-controller
        // answer, is taken to mean a single controller.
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
        // For example, a udpPortBase of 7890 and Controller02 give 7891.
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
    // Only the three location fields are copied over. The error is printed here, so callers just
    // return kExitFailure.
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
    // Same output as Fail, but exits with kExitUsage so callers can tell a bad command line from a
    // failed action.
    WriteErrorLine(message);
    return kExitUsage;
}

} // namespace raidmon::cli
