#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/qellib.h"

namespace raidmon::link::testing {

using Bytes = std::vector<std::uint8_t>;

/// One request as the controller received it: the command byte and its data.
struct SeenRequest {
    std::uint8_t command;
    Bytes data;
};

/// What the controller answers: data, a status letter, or a transport result (no answer).
struct Reply {
    static Reply Data(Bytes bytes) { return Reply{std::move(bytes), 0, 0}; }
    static Reply Letter(char letter) { return Reply{{}, static_cast<std::uint8_t>(letter), 0}; }
    static Reply Transport(std::int32_t result) { return Reply{{}, 0, result}; }

    Bytes data;
    std::uint8_t letter; // non-zero: a one-byte status answer
    std::int32_t transportResult;
};

/// An in-memory controller behind a fake transport.  It decodes each request frame, records it,
/// and answers from its state the way a controller does; `hook` may answer any request first.
/// Tests change the public state and read `requests`.
class FakeController {
public:
    FakeController();

    /// Attaches a new transport to this controller to the link (AttachInterface's result).
    Status Attach(CQellib& link);

    void SetFamily(int family) { sysInfo[189] = static_cast<std::uint8_t>(family); }
    void SetName(const std::string& product, const std::string& model);
    /// A raid set with the given members; it holds the given volume set numbers.
    void AddRaidSet(int number, int members, const Bytes& volumes);
    void AddVolumeSet(int number, std::uint32_t capacityLow);
    void AddDevice(int enclosure, int slot, std::uint16_t state);
    /// Requests with this command byte (all when 0).
    std::vector<SeenRequest> Seen(std::uint8_t command = 0) const;
    std::size_t Count(std::uint8_t command) const { return Seen(command).size(); }

    Bytes sysInfo = Bytes(256, 0);
    Bytes name = Bytes(44, 0);
    std::map<int, Bytes> raidSets;                // answer of command 0x20 per number
    std::map<int, Bytes> volumeSets;              // answer of command 0x21 per number
    std::map<std::pair<int, int>, Bytes> devices; // answer of command 0x22 per (enclosure, slot)
    Bytes hwmon;                                  // answer of command 0x1B without data
    std::map<int, Bytes> enclosures;              // _ENCLOSURE_INFO per enclosure
    std::map<std::pair<int, int>, Bytes> pages;   // enclosure page per (enclosure, page)
    std::map<int, Bytes> enclosureValues;
    std::map<int, int> batteries; // battery value per enclosure; absent: no value
    Bytes configMemory;           // read in 512-byte blocks; past the end: letter T
    Bytes raidSetMap, volumeMapFirst, volumeMapSecond;
    std::vector<int> eventIndexes = {0}; // successive answers of command 0x19 (the last repeats)
    std::map<int, Bytes> eventBlocks;    // answer of command 0x1A per block
    Bytes snmpAnswer;
    std::function<std::optional<Reply>(std::uint8_t command, const Bytes& data)> hook;
    std::vector<SeenRequest> requests;

    Reply Answer(std::uint8_t command, const Bytes& data);
};

/// A pause that does not sleep; the link's paced commands use it in tests.
void NoSleep(std::int32_t milliseconds);

/// Builds an answer frame around a payload, computing the checksum independently.
Bytes AnswerFrame(const Bytes& payload);

} // namespace raidmon::link::testing
