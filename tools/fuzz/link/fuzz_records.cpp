// Runs the status queries, the configuration getters, the event log and the SNMP get against
// a controller whose every answer comes from the fuzz input: the record decoders must stay
// inside their answers and records whatever the controller says.
//
// Input: one byte choosing the operation (every exchange allocates the transport's large areas,
// so running them all per input would make the target crawl), 256 bytes of system information
// (short input is zero-filled), then for each exchange
// a 16-bit little-endian length and that many answer bytes; a length with bit 15 set answers
// with the status letter in its low byte instead.  When the input ends, every request is met
// with silence.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "link/qellib.h"
#include "link/snmp_message.h"

namespace {

using namespace raidmon::link;

class ScriptedTransport : public QelInterface {
public:
    ScriptedTransport(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}

    std::int32_t Send(_XFER_DESC*) override { return -1; }
    std::int32_t Receive(_XFER_DESC*) override { return 0; }
    std::int32_t MaxDatagram() override { return 1400; }
    int GetHandle() override { return -1; }

    std::int32_t Exchange(_XFER_DESC* xfer) override {
        std::vector<std::uint8_t> payload;
        if (xfer->request[5] == 0x23) {
            // The system information, always from the start of the input.
            payload.assign(256, 0);
            if (m_Size > 1) {
                std::memcpy(payload.data(), m_Data + 1, std::min<std::size_t>(m_Size - 1, 256));
            }
        } else if (xfer->request[5] == 0x13) {
            payload.assign(44, 0);
            std::memcpy(payload.data(), "Tavro RAID Subsystem", 20);
        } else {
            if (m_Offset + 2 > m_Size) {
                return kXferNoAnswer;
            }
            const std::size_t word = m_Data[m_Offset] | std::size_t(m_Data[m_Offset + 1]) << 8;
            m_Offset += 2;
            if (word & 0x8000) {
                payload.push_back(static_cast<std::uint8_t>(word));
            } else {
                const std::size_t n = std::min(word, m_Size - m_Offset);
                payload.assign(m_Data + m_Offset, m_Data + m_Offset + n);
                m_Offset += n;
            }
        }
        std::vector<std::uint8_t> frame{0x5E, 0x01, 0x61, static_cast<std::uint8_t>(payload.size()),
                                        static_cast<std::uint8_t>(payload.size() >> 8)};
        frame.insert(frame.end(), payload.begin(), payload.end());
        unsigned sum = 0;
        for (std::size_t i = 3; i < frame.size(); ++i) {
            sum += frame[i];
        }
        frame.push_back(static_cast<std::uint8_t>(sum));
        if (frame.size() > static_cast<std::size_t>(xfer->answerCapacity)) {
            return 0;
        }
        std::memcpy(xfer->answer, frame.data(), frame.size());
        return static_cast<std::int32_t>(frame.size());
    }

private:
    const std::uint8_t* m_Data;
    std::size_t m_Size;
    std::size_t m_Offset = 257;
};

void NoSleep(std::int32_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CQellibALL link;
    if (link.AttachInterface(std::make_unique<ScriptedTransport>(data, size)) != 0) {
        return 0;
    }
    link.SetSleepFunction(&NoSleep);

    switch (size == 0 ? 0 : data[0] % 9) {
    case 0: {
        auto devices = std::make_unique<DeviceList>();
        link.GetDeviceList(devices.get());
        break;
    }
    case 1: {
        auto raidSets = std::make_unique<RaidSetList>();
        link.GetRaidSetList(raidSets.get());
        break;
    }
    case 2: {
        auto volumes = std::make_unique<VolumeSetList>();
        link.GetVolumeSetList(volumes.get());
        break;
    }
    case 3: {
        std::uint16_t values[kHWMonWords];
        for (int kind = 1; kind <= 7; ++kind) {
            link.QelGetHWMon(kind, values);
        }
        break;
    }
    case 4: {
        auto hwmon = std::make_unique<_ENCLOSURE_HWMON>();
        link.GetEnclosureHWMon(0, hwmon.get());
        break;
    }
    case 5: {
        std::int32_t count = 0;
        link.ReadEventLog(data[0] & 0x10 ? 1 : 0, &count);
        _EVENT_RECORD record;
        for (std::int32_t p = -1; p <= count; ++p) {
            link.GetEventRecord(p, &record);
        }
        break;
    }
    case 6: {
        MailConfig mail;
        link.GetMailConfig(&mail);
        FibreChannelInfo fibre;
        link.GetFibreChannelInfo(3, &fibre);
        break;
    }
    case 7: {
        const std::uint32_t oid[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
        std::uint32_t components[kSnmpMaxOidComponents];
        std::int32_t n = 9;
        std::uint8_t type = 0;
        const void* value = nullptr;
        std::int32_t length = 0;
        link.SnmpGet(oid, &n, nullptr, components, &type, &value, &length, 1);
        break;
    }
    default: {
        std::uint8_t smart[512];
        link.SmartCommand(0, 0, 0, smart);
        SmartTestResult result;
        link.SmartCommand(18, 0, 0, &result);
        break;
    }
    }
    return 0;
}
