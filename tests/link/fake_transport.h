#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "link/qel_interface.h"
#include "link/scripted_peer.h"

namespace raidmon::testing {

/// What the fake transport's Exchange gives back: a negative transport result, or bytes that
/// it delivers as the gathered answer.
struct FakeAnswer {
    std::int32_t result = 0; // used when negative
    Bytes bytes;
    /// When not negative: the length reported while nothing is delivered, as a transport does
    /// for bytes that cannot start an answer frame.
    std::int32_t undelivered = -1;
};

/// Shared between a test and the fake it handed to a link object (which owns the fake).
struct FakeState {
    std::mutex mutex; // guards requests
    std::vector<Bytes> requests;
    std::function<FakeAnswer(const Bytes& request)> answer;

    std::size_t RequestCount() {
        std::scoped_lock lock(mutex);
        return requests.size();
    }
};

/// A transport that never touches the network: every exchange is recorded and answered by the
/// test's function, at once.
class FakeTransport : public link::QelInterface {
public:
    explicit FakeTransport(std::shared_ptr<FakeState> state) : m_State(std::move(state)) {}

    std::int32_t Send(link::_XFER_DESC*) override { return -1; }
    std::int32_t Receive(link::_XFER_DESC*) override { return 0; }
    std::int32_t MaxDatagram() override { return 1400; }
    int GetHandle() override { return -1; }

    std::int32_t Exchange(link::_XFER_DESC* xfer) override {
        Bytes request(xfer->request, xfer->request + xfer->requestLength);
        {
            std::scoped_lock lock(m_State->mutex);
            m_State->requests.push_back(request);
        }
        FakeAnswer answer = m_State->answer ? m_State->answer(request) : FakeAnswer{-7, {}};
        if (answer.result < 0) {
            return answer.result;
        }
        if (answer.undelivered >= 0) {
            return answer.undelivered;
        }
        const auto length = static_cast<std::int32_t>(answer.bytes.size());
        if (length > xfer->answerCapacity) {
            return 0;
        }
        if (length > 0) {
            std::memcpy(xfer->answer, answer.bytes.data(), answer.bytes.size());
        }
        return length;
    }

private:
    std::shared_ptr<FakeState> m_State;
};

} // namespace raidmon::testing
