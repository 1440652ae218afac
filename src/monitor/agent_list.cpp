/*
 * Owns the monitored agents in a vector of unique pointers, and every member takes the recursive
 * list lock before touching it. Remove and TakeFront move an agent out under the lock and hand it
 * to the caller, so it is destroyed with the lock released. The destructor first asks every agent
 * to stop, then drains the list the same way. ApplyPollTimeout walks the list through ForEach.
 */
#include "monitor/agent_list.h"

#include <algorithm>

namespace raidmon::monitor {

AgentList::~AgentList() {
    // Every monitor is asked first, so that the exchanges still in progress end together.
    RequestStopAll();
    // TakeFront has released the list lock by the time each agent is destroyed, so no destructor
    // runs while holding it.
    while (std::unique_ptr<CAgentItem> agent = TakeFront()) {
        agent.reset();
    }
}

CAgentItem* AgentList::Append(std::unique_ptr<CAgentItem> agent) {
    std::scoped_lock lock(m_Lock);
    m_Agents.push_back(std::move(agent));
    return m_Agents.back().get();
}

std::unique_ptr<CAgentItem> AgentList::Remove(const CAgentItem* agent) {
    std::scoped_lock lock(m_Lock);
    auto it = std::find_if(m_Agents.begin(), m_Agents.end(),
                           [&](const auto& listed) { return listed.get() == agent; });
    if (it == m_Agents.end()) {
        return nullptr;
    }
    // Ownership leaves the vector before erase, so erasing does not destroy the agent.
    std::unique_ptr<CAgentItem> taken = std::move(*it);
    m_Agents.erase(it);
    return taken;
}

std::unique_ptr<CAgentItem> AgentList::TakeFront() {
    std::scoped_lock lock(m_Lock);
    if (m_Agents.empty()) {
        return nullptr;
    }
    std::unique_ptr<CAgentItem> taken = std::move(m_Agents.front());
    m_Agents.erase(m_Agents.begin());
    return taken;
}

CAgentItem* AgentList::FindSame(const CAgentItem& agent) const {
    std::scoped_lock lock(m_Lock);
    for (const auto& listed : m_Agents) {
        if (listed->IsSameAgent(agent)) {
            return listed.get();
        }
    }
    return nullptr;
}

void AgentList::ForEach(const std::function<void(CAgentItem&)>& visit) const {
    std::scoped_lock lock(m_Lock);
    for (const auto& listed : m_Agents) {
        visit(*listed);
    }
}

void AgentList::RequestStopAll() const {
    ForEach([](CAgentItem& agent) { agent.RequestStop(); });
}

std::size_t AgentList::Size() const {
    std::scoped_lock lock(m_Lock);
    return m_Agents.size();
}

void ApplyPollTimeout(const AgentList& agents, const settings::CPreferences& preferences) {
    // The setting is read once, so every agent visited in this walk gets the same value.
    const std::int32_t seconds = preferences.Get().PollTimeout;
    agents.ForEach([seconds](CAgentItem& agent) {
        if (agent.State() == AgentState::Down) {
            return;
        }
        if (link::QelInterface* transport = agent.GetInterface()) {
            transport->timeoutSeconds = seconds;
        }
    });
}

} // namespace raidmon::monitor
