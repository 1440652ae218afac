#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace raidmon::mail {

class CSMTPAttachment;

/// A mailbox with an optional display name.
struct CSMTPAddress {
    std::string m_Name;    // display name, may be empty
    std::string m_Address; // the part between the angle brackets

    /// "name <address>", or the bare address when there is no name.
    [[nodiscard]] std::string ToHeaderText() const;
};

enum RecipientKind { RECIPIENT_TO = 0, RECIPIENT_CC = 1, RECIPIENT_BCC = 2 };

/// The fixed MIME boundary between the parts of a message with attachments.
inline constexpr std::string_view kMimeBoundary = "#BD52063318#";

/// Replaces every CR and LF by a blank, so that a value never starts a header line of its own.
[[nodiscard]] std::string HeaderValue(std::string_view text);

/// One mail: header fields, recipients by kind, a dot-stuffed body and attachments.
class CSMTPMessage {
public:
    CSMTPMessage() = default;
    virtual ~CSMTPMessage() = default;
    CSMTPMessage(const CSMTPMessage&) = default;
    CSMTPMessage& operator=(const CSMTPMessage&) = default;

    /// Appends a copy; returns its index in that kind's list, or -1 for an unknown kind.
    int AddRecipient(const CSMTPAddress& address, int kind = RECIPIENT_TO);
    [[nodiscard]] int GetRecipientCount(int kind) const;
    /// A copy of the entry; an empty address when kind or index is out of range.
    [[nodiscard]] CSMTPAddress GetRecipient(int index, int kind = RECIPIENT_TO) const;

    /// The attachment is not owned: the caller keeps it alive until the transfer is over.
    int AddAttachment(const CSMTPAttachment* attachment);
    [[nodiscard]] const std::vector<const CSMTPAttachment*>& GetAttachments() const {
        return m_Attachments;
    }

    /// Stores the text with every line that begins with a period given one more period, so
    /// that no line of the body can end the data early.
    void SetBody(std::string_view text);
    [[nodiscard]] const std::string& GetBody() const { return m_Body; }

    /// The header block at the current local time; it ends with an empty line.
    [[nodiscard]] virtual std::string GetHeader() const;
    /// The header block for the given moment, in the process's local time zone.
    [[nodiscard]] std::string GetHeaderAt(std::time_t now) const;

    /// "+hhmm" or "-hhmm" for an offset given in minutes west of UTC (UTC+8 is -480).
    [[nodiscard]] static std::string ZoneText(int minutesWest);
    /// "Tue, 23 Oct 2012 09:05:01 +0800" with English names whatever the locale.
    [[nodiscard]] static std::string DateText(const std::tm& local, int minutesWest);

    CSMTPAddress m_From; // header sender and envelope sender
    std::string m_Subject;
    std::string m_XMailer = "CSMTPConnection v1.3";
    CSMTPAddress m_ReplyTo; // header only when its address is set

private:
    std::string m_Body;                        // dot-stuffed
    std::vector<CSMTPAddress> m_Recipients[3]; // indexed by RecipientKind
    std::vector<const CSMTPAttachment*> m_Attachments;

    [[nodiscard]] static bool IsKind(int kind) {
        return kind >= RECIPIENT_TO && kind <= RECIPIENT_BCC;
    }
};

} // namespace raidmon::mail
