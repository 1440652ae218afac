#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "link/qellib.h"

namespace raidmon::link {
namespace {

// The largest item a getter reads (a mail party: name and address).
constexpr std::int32_t kItemArea = 128;

// Reads configuration items in turn, remembering the status of the last one read from the
// controller.  An item that the controller's layout does not have is not a read: it leaves the
// status as it was, so that a getter whose last item exists only in some layouts still reports
// the items it did read.  Before any read the status is "unsupported".
class ItemReader {
public:
    /// layout tells the controller's configuration layout once an item read has learnt it.
    ItemReader(CQellib& link, std::function<std::int32_t()> layout)
        : m_Link(link), m_Layout(std::move(layout)) {}

    /// Reads an item; true (and the bytes in Bytes()) only when it delivered data.
    bool Read(std::int32_t id) {
        std::memset(m_Item, 0, sizeof m_Item);
        m_Length = 0;
        const Status status = m_Link.ReadConfigItem(id, m_Item, sizeof m_Item, &m_Length);
        ConfigItemPlace place{};
        const std::int32_t layout = m_Layout();
        if (status != kStatusUnsupportedCommand || layout < 0 ||
            LookupConfigItem(id, layout, &place)) {
            m_Last = status;
        }
        return m_Length > 0;
    }
    /// Copies the item's first bytes into a field when it delivered data.
    void Copy(std::int32_t id, void* field, std::size_t width) {
        if (Read(id)) {
            std::memcpy(field, m_Item, std::min(width, static_cast<std::size_t>(m_Length)));
        }
    }
    const std::uint8_t* Bytes() const { return m_Item; }
    std::int32_t Length() const { return m_Length; }
    Status Last() const { return m_Last; }

private:
    CQellib& m_Link;
    std::uint8_t m_Item[kItemArea] = {};
    std::int32_t m_Length = 0;
    std::function<std::int32_t()> m_Layout;
    Status m_Last = kStatusUnsupportedCommand;
};

// The items behind the bytes of the system configuration record, in reading order.
constexpr std::int32_t kSystemItems[24] = {15, 34, 38, 79, 77, 84, 91, 92,  83,  63,  61,  97,
                                           98, 82, 41, 54, 85, 90, 89, 103, 116, 117, 109, 108};

constexpr std::int32_t kItemFibreChannel = 23;

} // namespace

Status CQellib::GetSystemConfig(SystemConfig* config) {
    if (config == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(config->values, 0xFF, sizeof config->values);
    ItemReader reader(*this, [this] { return ConfigLayout(); });
    for (std::size_t i = 0; i < std::size(kSystemItems); ++i) {
        reader.Copy(kSystemItems[i], &config->values[i], 1);
    }
    return reader.Last();
}

Status CQellib::GetEthernetConfig(EthernetConfig* config) {
    if (config == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(config, 0, sizeof *config);
    const _SYS_INFO sys = CachedSysInfo();
    if (sys.onBoardEthernet == 0) {
        return kStatusUnsupportedCommand;
    }
    ItemReader reader(*this, [this] { return ConfigLayout(); });
    reader.Copy(32, &config->dhcp, 1);
    reader.Copy(16, config->localIp, 4);
    reader.Copy(29, config->gateway, 4);
    reader.Copy(17, config->subnetMask, 4);
    reader.Copy(44, &config->httpPort, 2);
    reader.Copy(55, &config->telnetPort, 2);
    reader.Copy(80, &config->smtpPort, 2);
    std::memcpy(config->currentIp, sys.ipAddress, sizeof config->currentIp);
    std::memcpy(config->mac, sys.macAddress, sizeof config->mac);
    return reader.Last();
}

Status CQellib::GetMailConfig(MailConfig* config) {
    if (config == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(config, 0, sizeof *config);
    ItemReader reader(*this, [this] { return ConfigLayout(); });
    reader.Copy(42, config->smtpServer, 4);
    reader.Copy(43, config->account, sizeof config->account);
    reader.Copy(71, config->hidden, sizeof config->hidden);
    reader.Copy(66, &config->sender, sizeof config->sender);
    for (int r = 0; r < 4; ++r) {
        reader.Copy(67 + r, &config->recipients[r], sizeof(MailParty));
    }
    // One byte per recipient, widened to 32 bits.
    if (reader.Read(39)) {
        config->level[0] = platform::FromU32(reader.Bytes()[0]);
    }
    if (reader.Read(99)) {
        for (int r = 0; r < 3 && r < reader.Length(); ++r) {
            config->level[r + 1] = platform::FromU32(reader.Bytes()[r]);
        }
    }
    if (reader.Read(40)) {
        config->noEventNotice[0] = platform::FromU32(reader.Bytes()[0]);
    }
    if (reader.Read(100)) {
        for (int r = 0; r < 3 && r < reader.Length(); ++r) {
            config->noEventNotice[r + 1] = platform::FromU32(reader.Bytes()[r]);
        }
    }
    return reader.Last();
}

Status CQellib::GetSnmpConfig(SnmpConfig* config) {
    if (config == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(config, ' ', sizeof *config);
    config->trapLevel = platform::FromU32(0);
    ItemReader reader(*this, [this] { return ConfigLayout(); });
    for (int i = 0; i < 3; ++i) {
        reader.Copy(46 + i, config->trapIp[i], 4);
    }
    for (int i = 0; i < 3; ++i) {
        reader.Copy(49 + i, &config->trapPort[i], 2);
    }
    reader.Copy(72, config->community, sizeof config->community);
    reader.Copy(73, config->sysContact, sizeof config->sysContact);
    reader.Copy(74, config->sysLocation, sizeof config->sysLocation);
    reader.Copy(75, config->sysName, sizeof config->sysName);
    if (reader.Read(52)) {
        config->trapLevel = platform::FromU32(reader.Bytes()[0]);
    }
    reader.Copy(53, &config->setting134, 1);
    return reader.Last();
}

Status CQellib::GetNtpConfig(NtpConfig* config) {
    if (config == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(config, ' ', sizeof *config);
    config->timeZone = 0;
    config->autoDaylight = 0;
    ItemReader reader(*this, [this] { return ConfigLayout(); });
    reader.Copy(95, config->server1, 4);
    reader.Copy(96, config->server2, 4);
    reader.Copy(93, &config->timeZone, 1);
    reader.Copy(94, &config->autoDaylight, 1);
    return reader.Last();
}

Status CQellibALL::GetFibreChannelInfo(std::int32_t channel, FibreChannelInfo* info) {
    if (info == nullptr || channel < 0 || channel > 3) {
        return kStatusBadParameter;
    }
    std::memset(info, 0, sizeof *info);
    std::uint8_t item[16] = {};
    std::int32_t length = 0;
    const Status status = ReadConfigItem(kItemFibreChannel, item, sizeof item, &length);
    if (length == 0) {
        return status;
    }
    const std::uint8_t* q = item + 4 * channel;
    const _SYS_INFO sys = CachedSysInfo();
    const std::uint8_t* mac = sys.macAddress;
    // The port name: 21 00, the first three MAC bytes, then the low three plus channel + 1.
    const std::uint32_t low = (std::uint32_t{mac[3]} << 16 | std::uint32_t{mac[4]} << 8 | mac[5]) +
                              static_cast<std::uint32_t>(channel) + 1;
    const std::uint8_t name[8] = {0x21,
                                  0x00,
                                  mac[0],
                                  mac[1],
                                  mac[2],
                                  static_cast<std::uint8_t>(low >> 16),
                                  static_cast<std::uint8_t>(low >> 8),
                                  static_cast<std::uint8_t>(low)};
    std::memcpy(info->portName, name, sizeof name);
    info->speed = q[0];
    info->topology = q[1];
    info->hardLoopId = q[2] & 0x0F;
    info->hardLoopIdFlag = static_cast<std::uint8_t>(q[2] >> 7);
    return status;
}

} // namespace raidmon::link
