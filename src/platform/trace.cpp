#include "platform/trace.h"

#include <cstdarg>
#include <memory>
#include <mutex>

#include "platform/str_format.h"

namespace raidmon::platform {
namespace {

// Guards g_Sink.  The sink is copied out before it runs, so a sink may itself trace or be
// replaced while it runs.
std::mutex g_SinkLock;
std::shared_ptr<const TraceSink> g_Sink;

} // namespace

void SetTraceSink(TraceSink sink) {
    std::shared_ptr<const TraceSink> next;
    if (sink) {
        next = std::make_shared<const TraceSink>(std::move(sink));
    }
    std::scoped_lock lock(g_SinkLock);
    g_Sink = std::move(next);
}

void Trace(const char* format, ...) {
    std::shared_ptr<const TraceSink> sink;
    {
        std::scoped_lock lock(g_SinkLock);
        sink = g_Sink;
    }
    if (!sink) {
        return;
    }
    std::va_list args;
    va_start(args, format);
    std::string line = StrFormatV(format, args);
    va_end(args);
    (*sink)(line);
}

} // namespace raidmon::platform
