/*
 * Keeps the failed devices the monitor threads report, one item per agent and port, and lets a
 * recheck pass query each one without holding the lock. Recheck and RemoveAgent are tied together
 * by m_InUse and m_Released: the pass marks the agent it is querying, and a removal of that agent
 * blocks until the mark moves on.
 */
#include "monitor/event_queue.h"

#include <algorithm>
#include <vector>

namespace raidmon::monitor {

bool FailedDeviceQueue::Append(CAgentItem* agent, std::uint8_t port) {
    // The item is built before the lock is taken, so no allocation happens under it; a duplicate
    // is simply freed on return.
    auto item = std::make_unique<_EVT_QUEUE_ITEM>();
    item->record = std::make_unique<link::_EVENT_RECORD>();
    item->record->type = 3;
    item->record->devicePort = port;
    item->agent = agent;
    std::scoped_lock lock(m_Lock);
    // Duplicates are judged by agent and port only, so a second report of port 2 for the same
    // agent returns false.
    const bool queued = std::any_of(m_Items.begin(), m_Items.end(), [&](const auto& other) {
        return other->agent == agent && other->record->devicePort == port;
    });
    if (queued) {
        return false;
    }
    m_Items.push_back(std::move(item));
    return true;
}

void FailedDeviceQueue::Recheck(
    const std::function<bool(CAgentItem& agent, std::uint8_t port)>& recovered) {
    // Each item present at the start is examined once; items appended meanwhile wait for the
    // next pass.
    std::vector<const _EVT_QUEUE_ITEM*> pass;
    {
        std::scoped_lock lock(m_Lock);
        for (const auto& item : m_Items) {
            pass.push_back(item.get());
        }
    }
    for (const _EVT_QUEUE_ITEM* wanted : pass) {
        CAgentItem* agent = nullptr;
        std::uint8_t port = 0;
        {
            std::scoped_lock lock(m_Lock);
            // The item is looked up again by address, because RemoveAgent or Clear may have freed
            // it since the snapshot.
            auto it = std::find_if(m_Items.begin(), m_Items.end(),
                                   [&](const auto& item) { return item.get() == wanted; });
            if (it == m_Items.end()) {
                continue; // its agent went away meanwhile
            }
            agent = (*it)->agent;
            port = (*it)->record->devicePort;
            // Marks the agent so that RemoveAgent blocks until the query below is done.
            m_InUse = agent;
        }
        const bool done = recovered(*agent, port);
        {
            std::scoped_lock lock(m_Lock);
            m_InUse = nullptr;
            if (done) {
                m_Items.remove_if([&](const auto& item) { return item.get() == wanted; });
            }
        }
        // Wakes any RemoveAgent waiting for m_InUse to change; this happens after every item.
        m_Released.notify_all();
    }
}

void FailedDeviceQueue::RemoveAgent(const CAgentItem* agent) {
    std::unique_lock lock(m_Lock);
    m_Released.wait(lock, [&] { return m_InUse != agent; });
    m_Items.remove_if([&](const auto& item) { return item->agent == agent; });
}

void FailedDeviceQueue::Clear() {
    std::scoped_lock lock(m_Lock);
    m_Items.clear();
}

std::size_t FailedDeviceQueue::Size() const {
    std::scoped_lock lock(m_Lock);
    return m_Items.size();
}

std::size_t FailedDeviceQueue::CountFor(const CAgentItem* agent) const {
    std::scoped_lock lock(m_Lock);
    return static_cast<std::size_t>(std::count_if(
        m_Items.begin(), m_Items.end(), [&](const auto& item) { return item->agent == agent; }));
}

} // namespace raidmon::monitor
