// Feeds arbitrary server output, cut into arbitrary pieces, to the SMTP reply reader.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "mail/smtp_connection.h"
#include "mail/smtp_stream.h"

namespace {

using raidmon::mail::SmtpStream;

// Hands out the input in pieces whose sizes the input's first bytes choose, then reports the
// connection closed, so no read ever waits.
class MemoryStream : public SmtpStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size) {
        const std::size_t control = size < 8 ? size : 8;
        m_Sizes.assign(data, data + control);
        m_Data.assign(reinterpret_cast<const char*>(data) + control, size - control);
    }
    bool Send(std::string_view) override { return true; }
    WaitResult WaitReadable(int) override { return WaitResult::Readable; }
    long Receive(char* buffer, std::size_t size) override {
        if (m_At >= m_Data.size()) {
            return -2;
        }
        std::size_t piece = 1;
        if (!m_Sizes.empty()) {
            piece += static_cast<std::uint8_t>(m_Sizes[m_Piece++ % m_Sizes.size()]) * 37u;
        }
        piece = std::min({piece, size, m_Data.size() - m_At});
        std::memcpy(buffer, m_Data.data() + m_At, piece);
        m_At += piece;
        return static_cast<long>(piece);
    }
    bool IsTls() const override { return false; }
    void Close() override {}

private:
    std::string m_Sizes;
    std::string m_Data;
    std::size_t m_At = 0;
    std::size_t m_Piece = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    raidmon::mail::CSMTPConnection connection(std::make_unique<MemoryStream>(data, size));
    for (int reply = 0; reply < 64; ++reply) {
        const int code = connection.ReadReply(250);
        if (code != 0) {
            // Every line of a complete reply but its last announces a continuation.
            const std::string& text = connection.GetLastReply();
            std::size_t start = 0;
            for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
                 start = end + 2) {
                if (end - start < 4 || text[start + 3] != '-') {
                    __builtin_trap();
                }
            }
        }
        if (code == 0) {
            break;
        }
    }
    return 0;
}
