/*
 * Builds the text of one mail for an SMTP transfer. Recipients are kept in three lists indexed by
 * kind, and the body is dot-stuffed as it is stored. GetHeaderAt assembles the header block from
 * the sender, the To and Cc lists, the subject, the local date, the mailer and a MIME type.
 * Caller-supplied header values pass through HeaderValue. Attachments are only held as pointers,
 * and their presence only switches the content type to multipart.
 */
#include "mail/smtp_message.h"

#include <cstdlib>

#include "platform/str_format.h"

namespace raidmon::mail {

using platform::StrFormat;

std::string CSMTPAddress::ToHeaderText() const {
    // Without a display name only the bare address is used, so no empty name and no angle brackets
    // appear.
    if (m_Name.empty()) {
        return HeaderValue(m_Address);
    }
    // The combined text is cleaned at once, so a line break in either the name or the address
    // becomes a blank.
    return HeaderValue(StrFormat("%s <%s>", m_Name.c_str(), m_Address.c_str()));
}

std::string HeaderValue(std::string_view text) {
    std::string value(text);
    for (char& c : value) {
        // Only CR and LF are replaced, one for one, so the length stays the same and other
        // characters pass unchanged.
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return value;
}

int CSMTPMessage::AddRecipient(const CSMTPAddress& address, int kind) {
    if (!IsKind(kind)) {
        return -1;
    }
    // The returned index is the position in this kind's list only: the first Cc added after two To
    // entries still gets 0.
    auto& list = m_Recipients[kind];
    list.push_back(address);
    return static_cast<int>(list.size()) - 1;
}

int CSMTPMessage::GetRecipientCount(int kind) const {
    return IsKind(kind) ? static_cast<int>(m_Recipients[kind].size()) : 0;
}

CSMTPAddress CSMTPMessage::GetRecipient(int index, int kind) const {
    // A negative index is rejected before the cast to size_t, where it would wrap to a huge value.
    if (!IsKind(kind) || index < 0 ||
        static_cast<std::size_t>(index) >= m_Recipients[kind].size()) {
        return {};
    }
    return m_Recipients[kind][static_cast<std::size_t>(index)];
}

int CSMTPMessage::AddAttachment(const CSMTPAttachment* attachment) {
    m_Attachments.push_back(attachment);
    return static_cast<int>(m_Attachments.size()) - 1;
}

void CSMTPMessage::SetBody(std::string_view text) {
    m_Body.clear();
    m_Body.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A period opens a line at the very start or right after LF, so "a\n.b" is stored as
        // "a\n..b" and ".x" as "..x".
        if (text[i] == '.' && (i == 0 || text[i - 1] == '\n')) {
            m_Body += '.';
        }
        m_Body += text[i];
    }
}

std::string CSMTPMessage::ZoneText(int minutesWest) {
    // Minutes west are negated to minutes east: -480 gives magnitude 480, hours 8, minutes 0, so
    // "+0800"; 330 gives "-0530".
    const int east = -minutesWest;
    const int magnitude = std::abs(east);
    return StrFormat("%c%02d%02d", east >= 0 ? '+' : '-', magnitude / 60, magnitude % 60);
}

std::string CSMTPMessage::DateText(const std::tm& local, int minutesWest) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* day = local.tm_wday >= 0 && local.tm_wday < 7 ? kDays[local.tm_wday] : "Sun";
    const char* month = local.tm_mon >= 0 && local.tm_mon < 12 ? kMonths[local.tm_mon] : "Jan";
    return StrFormat("%s, %02d %s %04d %02d:%02d:%02d ", day, local.tm_mday, month,
                     local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec) +
           ZoneText(minutesWest);
}

std::string CSMTPMessage::GetHeader() const {
    return GetHeaderAt(std::time(nullptr));
}

std::string CSMTPMessage::GetHeaderAt(std::time_t now) const {
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff already holds the daylight saving shift when it is in force.
    const int minutesWest = static_cast<int>(-local.tm_gmtoff / 60);
    const std::string date = DateText(local, minutesWest);

    const auto join = [](const std::vector<CSMTPAddress>& list) {
        std::string text;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) {
                text += ',';
            }
            text += list[i].ToHeaderText();
        }
        return text;
    };
    const std::string from = m_From.ToHeaderText();
    const std::string to = join(m_Recipients[RECIPIENT_TO]);
    const std::string subject = HeaderValue(m_Subject);
    const std::string mailer = HeaderValue(m_XMailer);

    std::string header;
    // The Cc line appears only when that list has entries; Bcc recipients never reach the header.
    if (!m_Recipients[RECIPIENT_CC].empty()) {
        header = StrFormat("From: %s\r\nTo: %s\r\nCc: %s\r\nSubject: %s\r\nDate: %s\r\n"
                           "X-Mailer: %s\r\n",
                           from.c_str(), to.c_str(), join(m_Recipients[RECIPIENT_CC]).c_str(),
                           subject.c_str(), date.c_str(), mailer.c_str());
    } else {
        header = StrFormat("From: %s\r\nTo: %s\r\nSubject: %s\r\nDate: %s\r\nX-Mailer: %s\r\n",
                           from.c_str(), to.c_str(), subject.c_str(), date.c_str(), mailer.c_str());
    }
    // Reply-To is written only when its address is set; a display name alone is ignored.
    if (!m_ReplyTo.m_Address.empty()) {
        header += StrFormat("Reply-To: %s\r\n", m_ReplyTo.ToHeaderText().c_str());
    }
    if (!m_Attachments.empty()) {
        header += StrFormat("MIME-Version: 1.0\r\nContent-type: multipart/mixed; "
                            "boundary=\"%s\"\r\n",
                            std::string(kMimeBoundary).c_str());
    } else {
        header += "MIME-Version: 1.0\r\nContent-type: text/plain; charset=US-ASCII\r\n";
    }
    // The empty line ends the header block, so the body can follow this text directly.
    header += "\r\n";
    return header;
}

} // namespace raidmon::mail
