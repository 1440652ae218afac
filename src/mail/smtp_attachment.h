#pragma once

#include <string>

namespace raidmon::mail {

/// One file attached to a mail, held in memory as base64 with line breaks.
class CSMTPAttachment {
public:
    /// Loads and encodes the file. On failure (missing, unreadable, not a regular file) returns
    /// false and leaves the attachment empty.
    [[nodiscard]] bool Attach(const std::string& path);

    /// File name with extension, no directory; empty until a file is attached.
    [[nodiscard]] const std::string& GetName() const { return m_Name; }
    [[nodiscard]] const std::string& GetTitle() const { return m_Title; }
    [[nodiscard]] const std::string& GetEncoded() const { return m_Encoded; }
    [[nodiscard]] std::size_t GetEncodedLength() const { return m_Encoded.size(); }

private:
    std::string m_Name;
    std::string m_Title;   // the same text as m_Name
    std::string m_Encoded; // base64, a line break after every 76 characters and at the end
};

} // namespace raidmon::mail
