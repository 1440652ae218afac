#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "monitor/agent_item.h"

namespace raidmon::monitor {

/// The list of monitored agents, in the order they were added.  Owns them.
///
/// Thread-safe: the list lock is held while the list is walked or changed (the timers walk it
/// every second while a scan worker may append).  Lock order: the list lock, then an agent's
/// `m_Lock`.  An agent taken out of the list is destroyed by its new owner, outside the lock;
/// listed agents are destroyed on the user-interface thread, or after it stopped.
class AgentList {
public:
    AgentList() = default;
    /// Destroys the agents still listed; their monitor threads are all asked to stop first.
    ~AgentList();
    AgentList(const AgentList&) = delete;
    AgentList& operator=(const AgentList&) = delete;

    /// Appends an agent and returns it.
    CAgentItem* Append(std::unique_ptr<CAgentItem> agent);
    /// Takes an agent out of the list; null when it is not listed.
    std::unique_ptr<CAgentItem> Remove(const CAgentItem* agent);
    /// Takes the first agent out of the list; null when the list is empty.
    std::unique_ptr<CAgentItem> TakeFront();
    /// The first listed agent that is the same agent as `agent` (equal address, serial number
    /// and controller name), or null.
    [[nodiscard]] CAgentItem* FindSame(const CAgentItem& agent) const;
    /// Runs `visit` on every agent in list order while holding the list lock; `visit` may read
    /// the list again on the same thread but must not change it.
    void ForEach(const std::function<void(CAgentItem&)>& visit) const;
    [[nodiscard]] std::size_t Size() const;
    /// Asks every listed agent's monitor thread to stop, without waiting (the end of the run).
    void RequestStopAll() const;

private:
    // Guards m_Agents; recursive so that a visitor may look the list up again.
    mutable std::recursive_mutex m_Lock;
    std::vector<std::unique_ptr<CAgentItem>> m_Agents;
};

/// Sets the answer time-out of every listed agent that is not Down to the PollTimeout setting
/// (seconds).  A Down agent keeps its time-out until the next call.
void ApplyPollTimeout(const AgentList& agents, const settings::CPreferences& preferences);

} // namespace raidmon::monitor
