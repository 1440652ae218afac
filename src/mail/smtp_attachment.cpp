/*
 * Attach loads a whole regular file into memory, Base64-encodes it in lines and takes the file
 * name, without its directory, as both name and title.
 */
#include "mail/smtp_attachment.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "mail/base64.h"

namespace raidmon::mail {

bool CSMTPAttachment::Attach(const std::string& path) {
    // Cleared first so that every failed return leaves the attachment empty.
    m_Name.clear();
    m_Title.clear();
    m_Encoded.clear();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::vector<char> contents(static_cast<std::size_t>(size));
    file.read(contents.data(), static_cast<std::streamsize>(contents.size()));
    // A file that shrank while it was read sends what was there.
    contents.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) {
        return false;
    }
    m_Encoded = CBase64::EncodeLines(contents.data(), contents.size());
    m_Name = std::filesystem::path(path).filename().string();
    m_Title = m_Name;
    return true;
}

} // namespace raidmon::mail
