#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "link/query_records.h"

namespace raidmon::monitor {

class CAgentItem;

/// One failed device waiting for recovery.
struct _EVT_QUEUE_ITEM {
    /// Type 3 (device); byte 2 holds the device port (port-addressed controllers) or the
    /// position in the device list (controller family 3).
    std::unique_ptr<link::_EVENT_RECORD> record;
    CAgentItem* agent = nullptr; // not owned; the agent drops its items when it is destroyed
};

/// The failed-device queue: devices the monitor threads found failed, in insertion order.
///
/// Monitor threads append; the user-interface thread's recheck walks and removes.  Thread-safe.
/// An agent's items are removed when the agent is destroyed; when that happens on another
/// thread while the recheck queries that agent, the removal waits until the query is done.
class FailedDeviceQueue {
public:
    /// Appends a device item (type 3, byte 2 = `port`) for the agent, unless the agent's device
    /// is queued already (each revival finds a device that stays failed again): one item per
    /// agent and device.  True when it was appended.
    bool Append(CAgentItem* agent, std::uint8_t port);

    /// One pass over the items in queue order: `recovered(agent, port)` runs without the queue's
    /// lock; an item whose call returns true is removed and freed.
    void Recheck(const std::function<bool(CAgentItem& agent, std::uint8_t port)>& recovered);

    /// Removes and frees every item of the agent.
    void RemoveAgent(const CAgentItem* agent);

    /// Frees every item (the main window's close).
    void Clear();

    [[nodiscard]] std::size_t Size() const;
    /// The number of items of one agent.
    [[nodiscard]] std::size_t CountFor(const CAgentItem* agent) const;

private:
    // Guards m_Items and m_InUse.  Never held while a controller is queried.
    mutable std::mutex m_Lock;
    std::condition_variable m_Released;
    std::list<std::unique_ptr<_EVT_QUEUE_ITEM>> m_Items;
    const CAgentItem* m_InUse = nullptr; // the agent the recheck is querying now
};

} // namespace raidmon::monitor
