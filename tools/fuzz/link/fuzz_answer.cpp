// Feeds arbitrary bytes to the controller link as the answer of an exchange: they are gathered
// datagram by datagram through the frame assembly of the UDP transport, and then go through
// Transact's answer checks for several commands and answer areas.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "link/ethernet_interface.h"
#include "link/frame.h"
#include "link/qellib.h"

namespace {

using namespace raidmon::link;

class BytesTransport : public QelInterface {
public:
    BytesTransport(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}

    std::int32_t Send(_XFER_DESC*) override { return -1; }
    std::int32_t Receive(_XFER_DESC*) override { return 0; }
    std::int32_t MaxDatagram() override { return 1400; }
    int GetHandle() override { return -1; }

    // The gathering of the UDP transport, with the input cut into datagrams of at most 1400
    // bytes and silence after the last.
    std::int32_t Exchange(_XFER_DESC* xfer) override {
        // Reused: allocating the assembly area per exchange would dominate the run time.
        static std::vector<std::uint8_t> area(kAssemblyAreaSize);
        std::fill(area.begin(), area.end(), std::uint8_t{0});
        std::int32_t gathered = 0;
        std::int32_t expected = -1;
        std::size_t offset = 0;
        while (offset < m_Size) {
            const std::size_t count = std::min<std::size_t>(
                {m_Size - offset, 1400, static_cast<std::size_t>(kAssemblyAreaSize - gathered)});
            std::memcpy(area.data() + gathered, m_Data + offset, count);
            offset += count;
            gathered += static_cast<std::int32_t>(count);
            const std::int32_t result = GatherAnswerFrame(*xfer, area.data(), gathered, expected);
            if (result != kFrameIncomplete) {
                return result;
            }
        }
        return kXferNoAnswer;
    }

private:
    const std::uint8_t* m_Data;
    std::size_t m_Size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The frame-length function alone, on a private copy (it may rewrite bytes).
    std::vector<std::uint8_t> copy(data, data + size);
    const auto count = static_cast<std::int32_t>(std::min<std::size_t>(size, kAssemblyAreaSize));
    ControllerFrameLength(copy.data(), count);
    (void)IsValidAnswerFrame(copy.data(), count);

    // Attaching runs the name and system-information reads (and the mode detection) on the
    // bytes; one more command, with an answer area chosen by the input's length, follows.
    CQellib link;
    link.AttachInterface(std::make_unique<BytesTransport>(data, size));
    static const std::uint8_t kCommands[] = {0x23, 0x19, 0x36, 0x24};
    static const std::int32_t kCapacities[] = {0, 1, 44, 256, 2048};
    const std::uint8_t command = kCommands[size % 4];
    const std::int32_t capacity = kCapacities[(size / 4) % 5];
    // Guard bytes after the area catch any write past the capacity.
    std::vector<std::uint8_t> area(static_cast<std::size_t>(capacity) + 64, 0xA5);
    std::int32_t length = -1;
    link.Transact(command, nullptr, 0, capacity > 0 ? area.data() : nullptr, capacity, &length);
    for (std::size_t i = static_cast<std::size_t>(capacity); i < area.size(); ++i) {
        if (area[i] != 0xA5) {
            __builtin_trap();
        }
    }
    return 0;
}
