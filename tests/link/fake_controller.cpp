/*
 * Implements an in-memory controller for link tests. Attach gives the link a FakeTransport that
 * keeps a reference back to this controller. Each Exchange the link makes parses the request
 * frame, appends it to requests and passes command and data to Answer. Answer tries hook first,
 * then serves the public maps and buffers that tests fill directly or through the Add and Set
 * helpers. Exchange wraps the reply in an answer frame. The controller must outlive the link that
 * owns the transport, since the transport holds only a reference.
 */
#include "fake_controller.h"

#include <algorithm>
#include <cstring>

#include "link/scripted_peer.h"

namespace raidmon::link::testing {
namespace {

// The transport the link owns; it forwards every exchange to the controller the test keeps.
class FakeTransport : public QelInterface {
public:
    explicit FakeTransport(FakeController& controller) : m_Controller(controller) {}

    // Send reports the whole request as sent and Receive never yields bytes; only Exchange carries
    // traffic to the controller.
    std::int32_t Send(_XFER_DESC* xfer) override { return xfer->requestLength; }
    std::int32_t Receive(_XFER_DESC*) override { return 0; }
    std::int32_t MaxDatagram() override { return 1400; }
    int GetHandle() override { return -1; }

    // A request frame is three fixed header bytes, a little-endian length at bytes 3–4 that counts
    // the command byte plus its data, the command at byte 5, the data, and one trailing checksum
    // byte that is not verified here. Three data bytes give length 4 and a total of 4 + 6 = 10
    // bytes. A frame of the wrong shape returns -2 and is not recorded.
    std::int32_t Exchange(_XFER_DESC* xfer) override {
        const std::uint8_t* frame = xfer->request;
        const std::int32_t total = xfer->requestLength;
        if (total < 7 || frame[0] != 0x5E || frame[1] != 0x01 || frame[2] != 0x61) {
            return -2;
        }
        const std::size_t payload = std::size_t(frame[3]) | std::size_t(frame[4]) << 8;
        if (payload + 6 != static_cast<std::size_t>(total)) {
            return -2;
        }
        const std::uint8_t command = frame[5];
        // The data runs from byte 6 up to the checksum: length 4 gives frame[6..9), three bytes.
        Bytes data(frame + 6, frame + 5 + payload);
        m_Controller.requests.push_back({command, data});
        Reply reply = m_Controller.Answer(command, data);
        // A negative transportResult becomes the exchange's result, and no answer bytes are
        // written.
        if (reply.transportResult < 0) {
            return reply.transportResult;
        }
        // A non-zero letter takes precedence over any data and becomes a one-byte payload.
        const Bytes answer =
            AnswerFrame(reply.letter != 0 ? Bytes{reply.letter} : std::move(reply.data));
        // An answer too big for the link's buffer is reported as 0 bytes received rather than
        // being cut short.
        if (answer.size() > static_cast<std::size_t>(xfer->answerCapacity)) {
            return 0;
        }
        std::memcpy(xfer->answer, answer.data(), answer.size());
        return static_cast<std::int32_t>(answer.size());
    }

private:
    // Only a reference, so the controller must outlive the link that owns this transport.
    FakeController& m_Controller;
};

// Copies count bytes from position from and pads with zeros where the source runs out. A 10-byte
// raidSetMap sliced to 64 gives its 10 bytes followed by 54 zeros.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    Bytes out(count, 0);
    for (std::size_t i = 0; i < count && from + i < bytes.size(); ++i) {
        out[i] = bytes[from + i];
    }
    return out;
}

} // namespace

void NoSleep(std::int32_t) {}

Bytes AnswerFrame(const Bytes& payload) {
    return raidmon::testing::AnswerFrame(payload);
}

// Prefills sysInfo and name with a consistent controller, so tests set only what they check.
// Multi-byte fields are little-endian: bytes 148–149 = 0x00, 0x01 give 0x0100 = 256.
FakeController::FakeController() {
    SetName("Tavro RAID Subsystem", "QEL-8050");
    std::memcpy(&sysInfo[0], "Tavro QEL-8050", 14);
    std::memcpy(&sysInfo[56], "V1.49 2009-01-01", 16);
    sysInfo[148] = 0x00; // event-log capacity 256
    sysInfo[149] = 0x01;
    const std::uint8_t mac[6] = {0x00, 0x1B, 0x4D, 0x12, 0x34, 0xFF};
    std::memcpy(&sysInfo[152], mac, 6);
    sysInfo[116] = 127;
    sysInfo[119] = 1;
    sysInfo[174] = 8;  // device ports
    sysInfo[175] = 2;  // host channels
    sysInfo[177] = 16; // volume set limit
    sysInfo[178] = 4;  // raid set limit
    sysInfo[179] = 1;  // on-board Ethernet
    sysInfo[188] = 5;  // kind: layout 0
    sysInfo[189] = 1;  // family
    // Two 512-byte blocks: config reads of blocks 0 and 1 succeed, and block 2 gets letter T.
    configMemory.assign(1024, 0);
}

Status FakeController::Attach(CQellib& link) {
    const Status status = link.AttachInterface(std::make_unique<FakeTransport>(*this));
    link.SetSleepFunction(&NoSleep);
    // Requests recorded while attaching are discarded, so tests count only the traffic they cause
    // themselves.
    requests.clear();
    return status;
}

void FakeController::SetName(const std::string& product, const std::string& model) {
    // Clearing first ensures no bytes of an earlier, longer name remain.
    std::fill(name.begin(), name.end(), 0);
    // A long product text runs on into the model field, as the JBOD enclosures' names do.
    std::memcpy(name.data(), product.data(), std::min<std::size_t>(product.size(), 44));
    // The model overwrites product bytes 20–27; the constructor's 20-character product text ends
    // exactly where the model begins.
    if (!model.empty()) {
        std::memcpy(name.data() + 20, model.data(), std::min<std::size_t>(model.size(), 8));
    }
}

// Builds the 272-byte record that command 0x20 answers for this number; a repeated number replaces
// the earlier record. Members are device numbers 0 to members-1 from byte 28 on, their count is at
// byte 61, and the volume count is at byte 63.
void FakeController::AddRaidSet(int number, int members, const Bytes& volumes) {
    Bytes info(272, 0);
    const std::string text = "Raid Set # " + std::to_string(number);
    std::memcpy(info.data(), text.data(), text.size());
    info[16] = 0x00;
    info[17] = 0x10; // 4096 sectors per member
    for (int m = 0; m < members; ++m) {
        info[28 + static_cast<std::size_t>(m)] = static_cast<std::uint8_t>(m);
    }
    info[61] = static_cast<std::uint8_t>(members);
    info[62] = 0x04;
    info[63] = static_cast<std::uint8_t>(volumes.size());
    for (std::size_t j = 0; j < volumes.size(); ++j) {
        // The first 16 volume numbers go to bytes 64–79 and later ones to 112 + j, so the 17th (j
        // = 16) lands at byte 128.
        info[j < 16 ? 64 + j : 112 + j] = volumes[j];
    }
    raidSets[number] = info;
}

void FakeController::AddVolumeSet(int number, std::uint32_t capacityLow) {
    Bytes info(120, 0);
    const std::string text = "Volume Set # " + std::to_string(number);
    std::memcpy(info.data(), text.data(), text.size());
    for (int i = 0; i < 4; ++i) {
        // Stored little-endian: 0x12345678 becomes 78 56 34 12 at bytes 16–19.
        info[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(capacityLow >> (8 * i));
    }
    volumeSets[number] = info;
}

void FakeController::AddDevice(int enclosure, int slot, std::uint16_t state) {
    Bytes info(274, 0);
    const std::string model = "Disk " + std::to_string(enclosure) + ":" + std::to_string(slot);
    std::memcpy(info.data(), model.data(), model.size());
    // The 16-bit state is stored low byte first, at bytes 76–77.
    info[76] = static_cast<std::uint8_t>(state);
    info[77] = static_cast<std::uint8_t>(state >> 8);
    info[81] = 255;
    devices[{enclosure, slot}] = info;
}

std::vector<SeenRequest> FakeController::Seen(std::uint8_t command) const {
    std::vector<SeenRequest> out;
    for (const SeenRequest& request : requests) {
        // Command 0 selects every request, so requests whose command byte is 0 cannot be selected
        // on their own.
        if (command == 0 || request.command == command) {
            out.push_back(request);
        }
    }
    return out;
}

Reply FakeController::Answer(std::uint8_t command, const Bytes& data) {
    // A hook that returns nullopt lets the request fall through to the default answers below.
    if (hook) {
        if (std::optional<Reply> reply = hook(command, data)) {
            return *reply;
        }
    }
    // An index past the end of the data gives -1, which matches no key the Add helpers store, so a
    // request missing its selector gets the zero block.
    auto at = [&data](std::size_t i) -> int { return i < data.size() ? data[i] : -1; };
    auto from = [](const auto& map, const auto& key) {
        const auto found = map.find(key);
        // Zeros as long as the longest record read here (an event-log block).
        return found == map.end() ? Reply::Data(Bytes(512, 0)) : Reply::Data(found->second);
    };
    switch (command) {
    case 0x13:
        return Reply::Data(name);
    case 0x23:
        return Reply::Data(sysInfo);
    case 0x20:
        return from(raidSets, at(0));
    case 0x21:
        return from(volumeSets, at(0));
    case 0x22:
        // The device key is (enclosure, slot), taken from data bytes 1 and 0 in that order.
        return from(devices, std::pair<int, int>{at(1), at(0)});
    // Data byte 1 selects the reply: 0 gives enclosure info, 1 a page (enclosure in byte 0, page
    // in byte 2), 2 the values, and anything else the battery of the enclosure in byte 0.
    case 0x1B:
        if (data.empty()) {
            return Reply::Data(hwmon);
        }
        if (at(1) == 0) {
            return from(enclosures, at(0));
        }
        if (at(1) == 1) {
            return from(pages, std::pair<int, int>{at(0), at(2)});
        }
        if (at(1) == 2) {
            return from(enclosureValues, at(0));
        }
        if (batteries.count(at(0)) != 0) {
            return Reply::Data(Bytes{static_cast<std::uint8_t>(batteries[at(0)])});
        }
        return Reply::Data(Bytes{}); // no battery: no value
    case 0x19: {
        // eventIndexes must hold at least one value. Each poll consumes the front until only the
        // last value remains, so {3, 5} answers 3 and then 5 for every later poll.
        const int index = eventIndexes.front();
        if (eventIndexes.size() > 1) {
            eventIndexes.erase(eventIndexes.begin());
        }
        return Reply::Data(Bytes{static_cast<std::uint8_t>(index)});
    }
    case 0x1A:
        return from(eventBlocks, at(0));
    case 0x1E:
        return Reply::Data(snmpAnswer);
    case 0x1F:
        // Data byte 9 selects the area; config block reads take the block number from byte 11.
        switch (at(9)) {
        case 0x40: {
            const std::size_t block = static_cast<std::size_t>(at(11));
            // With the default 1024 bytes, block 1 ends at 1024 and is served, while block 2 would
            // need 1536 and answers letter T.
            if ((block + 1) * 512 > configMemory.size()) {
                return Reply::Letter('T');
            }
            return Reply::Data(Slice(configMemory, block * 512, 512));
        }
        case 0x04:
            return Reply::Data(Slice(raidSetMap, 0, 64));
        case 0x05:
            return Reply::Data(Slice(volumeMapSecond, 0, 64));
        case 0x06:
            return Reply::Data(Slice(volumeMapFirst, 0, 64));
        default:
            return Reply::Letter('A');
        }
    default:
        return Reply::Letter('A');
    }
}

} // namespace raidmon::link::testing
