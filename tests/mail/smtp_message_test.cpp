// The mail message: header block, recipients, time zones, dot-stuffing and attachments.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mail/base64.h"
#include "mail/smtp_attachment.h"
#include "mail/smtp_message.h"

namespace raidmon::mail {
namespace {

// Tue, 23 Oct 2012 01:05:01 UTC.
constexpr std::time_t kMoment = 1350954301;

// Sets the process's time zone for one test and restores the previous one afterwards.
class ZoneGuard {
public:
    // The old TZ value and whether TZ was set at all are stored separately, so an unset TZ is
    // unset again afterwards rather than set to an empty value.
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_Old = old;
            m_HadOld = true;
        }
        setenv("TZ", zone, 1);
        // tzset makes the C library read the new TZ before the next local-time conversion.
        tzset();
    }
    ~ZoneGuard() {
        if (m_HadOld) {
            setenv("TZ", m_Old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Copying is deleted because a copy would restore the old zone a second time, at the wrong
    // moment.
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::string m_Old;
    bool m_HadOld = false;
};

TEST(SmtpMessage, HeaderWithCcAndReplyTo) {
    // In POSIX TZ syntax the sign is inverted: "CST-8" is eight hours east of UTC. 01:05:01 UTC
    // therefore shows as 09:05:01 +0800.
    ZoneGuard zone("CST-8");
    CSMTPMessage message;
    message.m_From = {"Raid Monitor", "raid@example.test"};
    message.m_Subject = "Volume degraded";
    message.m_ReplyTo = {"", "admin@example.test"};
    // AddRecipient returns the new recipient's index within its own kind, so To counts 0, 1 while
    // Cc and Bcc each start again at 0.
    EXPECT_EQ(message.AddRecipient({"", "a@example.test"}, RECIPIENT_TO), 0);
    EXPECT_EQ(message.AddRecipient({"", "b@example.test"}, RECIPIENT_TO), 1);
    EXPECT_EQ(message.AddRecipient({"Carol", "c@example.test"}, RECIPIENT_CC), 0);
    EXPECT_EQ(message.AddRecipient({"", "hidden@example.test"}, RECIPIENT_BCC), 0);
    // To addresses are joined by commas without spaces. A named address becomes "Name <address>".
    // Bcc never appears. Reply-To follows X-Mailer, and the header block ends with a blank line.
    EXPECT_EQ(message.GetHeaderAt(kMoment), "From: Raid Monitor <raid@example.test>\r\n"
                                            "To: a@example.test,b@example.test\r\n"
                                            "Cc: Carol <c@example.test>\r\n"
                                            "Subject: Volume degraded\r\n"
                                            "Date: Tue, 23 Oct 2012 09:05:01 +0800\r\n"
                                            "X-Mailer: CSMTPConnection v1.3\r\n"
                                            "Reply-To: admin@example.test\r\n"
                                            "MIME-Version: 1.0\r\n"
                                            "Content-type: text/plain; charset=US-ASCII\r\n"
                                            "\r\n");
}

TEST(SmtpMessage, HeaderWithoutCcAndWithAttachment) {
    ZoneGuard zone("UTC0");
    CSMTPMessage message;
    message.AddRecipient({"", "a@example.test"}, RECIPIENT_TO);
    message.AddRecipient({"", "hidden@example.test"}, RECIPIENT_BCC);
    CSMTPAttachment attachment;
    // Even an attachment that was never filled switches the header to multipart with the fixed
    // boundary.
    message.AddAttachment(&attachment);
    // Empty From and Subject still give their lines. There is no Cc line without Cc recipients and
    // no Reply-To line without a reply address.
    EXPECT_EQ(message.GetHeaderAt(kMoment),
              "From: \r\n"
              "To: a@example.test\r\n"
              "Subject: \r\n"
              "Date: Tue, 23 Oct 2012 01:05:01 +0000\r\n"
              "X-Mailer: CSMTPConnection v1.3\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-type: multipart/mixed; boundary=\"#BD52063318#\"\r\n"
              "\r\n");
}

TEST(SmtpMessage, HeaderValuesNeverCarryLineBreaks) {
    CSMTPMessage message;
    message.m_From = {"Evil\r\nBcc: x@example.test", "raid@example.test"};
    message.m_Subject = "Disk failed\r\nX-Injected: yes\nZ";
    message.AddRecipient({"", "a@example.test\r\nCc: y@example.test"}, RECIPIENT_TO);
    const std::string header = message.GetHeaderAt(kMoment);
    // Each "\r\n" becomes two spaces and a lone "\n" one space, so "Disk failed\r\nX-Injected:
    // yes\nZ" ends up on one line.
    EXPECT_NE(header.find("Subject: Disk failed  X-Injected: yes Z\r\n"), std::string::npos);
    EXPECT_NE(header.find("From: Evil  Bcc: x@example.test <raid@example.test>\r\n"),
              std::string::npos);
    // The same replacement applies to the display name and to a recipient's address.
    EXPECT_NE(header.find("To: a@example.test  Cc: y@example.test\r\n"), std::string::npos);
    // Every line break in the block belongs to the block's own structure.
    EXPECT_EQ(header.find("\r\nX-Injected"), std::string::npos);
    EXPECT_EQ(header.find("\r\nBcc"), std::string::npos);
    EXPECT_EQ(header.find("\r\nCc"), std::string::npos);
}

TEST(SmtpMessage, ZoneTexts) {
    const struct {
        int minutesWest;
        const char* text;
    } rows[] = {{210, "-0330"},  {-345, "+0545"}, {0, "+0000"},
                {-480, "+0800"}, {-330, "+0530"}, {300, "-0500"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The argument is in minutes west of UTC, so the sign flips. 210 = 3*60 + 30 west gives
        // "-0330", and -345 = 5*60 + 45 east gives "+0545".
        EXPECT_EQ(CSMTPMessage::ZoneText(row.minutesWest), row.text);
    }
}

TEST(SmtpMessage, DateFollowsTheLocalZoneAndDaylightTime) {
    const struct {
        const char* zone;
        std::time_t moment;
        const char* date;
    } rows[] = {
        {"XST+3:30", kMoment, "Date: Mon, 22 Oct 2012 21:35:01 -0330\r\n"},
        {"NPT-5:45", kMoment, "Date: Tue, 23 Oct 2012 06:50:01 +0545\r\n"},
        {"UTC0", kMoment, "Date: Tue, 23 Oct 2012 01:05:01 +0000\r\n"},
        // Daylight time in force adds its shift: 1 Jul 2012 12:00 UTC in the US east.
        {"EST5EDT,M3.2.0,M11.1.0", 1341144000, "Date: Sun, 01 Jul 2012 08:00:00 -0400\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zone);
        ZoneGuard zone(row.zone);
        // A default message is enough here, because only its Date line is checked.
        EXPECT_NE(CSMTPMessage().GetHeaderAt(row.moment).find(row.date), std::string::npos);
    }
}

TEST(SmtpMessage, RecipientKinds) {
    CSMTPMessage message;
    // A recipient kind outside the three known ones is refused with -1 and is not stored.
    EXPECT_EQ(message.AddRecipient({"", "x@example.test"}, 3), -1);
    EXPECT_EQ(message.AddRecipient({"", "x@example.test"}, -1), -1);
    message.AddRecipient({"N", "to@example.test"}, RECIPIENT_TO);
    message.AddRecipient({"", "bcc@example.test"}, RECIPIENT_BCC);
    EXPECT_EQ(message.GetRecipientCount(RECIPIENT_TO), 1);
    EXPECT_EQ(message.GetRecipientCount(RECIPIENT_CC), 0);
    EXPECT_EQ(message.GetRecipientCount(RECIPIENT_BCC), 1);
    // An unknown kind counts zero recipients.
    EXPECT_EQ(message.GetRecipientCount(7), 0);
    EXPECT_EQ(message.GetRecipient(0, RECIPIENT_TO).ToHeaderText(), "N <to@example.test>");
    EXPECT_EQ(message.GetRecipient(0, RECIPIENT_BCC).m_Address, "bcc@example.test");
    // An index or kind out of range gives a recipient with an empty address rather than an error.
    EXPECT_EQ(message.GetRecipient(1, RECIPIENT_TO).m_Address, "");
    EXPECT_EQ(message.GetRecipient(0, 9).m_Address, "");
}

TEST(SmtpMessage, BodyIsDotStuffed) {
    const struct {
        const char* in;
        const char* stored;
    } rows[] = {
        {".", ".."},
        {".start", "..start"},
        {"a\r\n.\r\nb", "a\r\n..\r\nb"},
        {"a\n..b\n.", "a\n...b\n.."},
        {"no.dots. here\r\n", "no.dots. here\r\n"},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        CSMTPMessage message;
        message.SetBody(row.in);
        EXPECT_EQ(message.GetBody(), row.stored);
    }
}

TEST(AttachmentEncoder, LineBreaks) {
    const struct {
        std::size_t length;
        std::size_t lines; // text lines before the final break, counting an empty one
        const char* ending;
    } rows[] = {
        {0, 1, "\r\n"},    {1, 1, "==\r\n"},     {2, 1, "=\r\n"},    {3, 1, "\r\n"},
        {56, 1, "=\r\n"},  {57, 2, "\r\n\r\n"}, // one full line, then the closing break on its own
        {58, 2, "==\r\n"}, {114, 3, "\r\n\r\n"}, {115, 3, "==\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        std::string data;
        for (std::size_t i = 0; i < row.length; ++i) {
            // Multiples of 7, wrapped into char, spread the input over many byte values.
            data += static_cast<char>(i * 7);
        }
        const std::string encoded = CBase64::EncodeLines(data.data(), data.size());
        ASSERT_GE(encoded.size(), std::string(row.ending).size());
        EXPECT_EQ(encoded.substr(encoded.size() - std::string(row.ending).size()), row.ending);
        std::size_t breaks = 0;
        std::size_t start = 0;
        for (std::size_t at; (at = encoded.find("\r\n", start)) != std::string::npos;
             start = at + 2) {
            ++breaks;
            // No line may be longer than 76 characters.
            EXPECT_LE(at - start, 76u);
        }
        // The encoded text always ends with a line break.
        EXPECT_EQ(start, encoded.size()); // nothing after the last break
        EXPECT_EQ(breaks, row.lines);
        const auto decoded = CBase64().Decode(encoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), data);
    }
    const std::string fiftySeven = CBase64::EncodeLines(std::string(57, 'x').data(), 57);
    // 57 'x' bytes give one full 76-character line, its break, and the closing break: 76 + 4
    // characters.
    EXPECT_EQ(fiftySeven.size(), 76u + 4);
    EXPECT_EQ(fiftySeven.find("\r\n"), 76u);
}

TEST(SmtpAttachment, AttachReadsAndNamesTheFile) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("raidmon-attach-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "report 1.log";
    // The explicit length keeps the NUL byte in the contents. The 100 'z' bytes that follow make
    // the encoding run past one line.
    const std::string contents = std::string("line\r\n\0binary\xff", 13) + std::string(100, 'z');
    std::ofstream(path, std::ios::binary) << contents;

    CSMTPAttachment attachment;
    ASSERT_TRUE(attachment.Attach(path.string()));
    // Name and title are both the bare file name, space included, without the directory.
    EXPECT_EQ(attachment.GetName(), "report 1.log");
    EXPECT_EQ(attachment.GetTitle(), "report 1.log");
    EXPECT_EQ(attachment.GetEncoded(), CBase64::EncodeLines(contents.data(), contents.size()));
    EXPECT_EQ(attachment.GetEncodedLength(), attachment.GetEncoded().size());

    // A failed attach leaves the attachment empty, whatever it held before.
    EXPECT_FALSE(attachment.Attach((dir / "missing.log").string()));
    EXPECT_EQ(attachment.GetName(), "");
    EXPECT_EQ(attachment.GetEncodedLength(), 0u);
    // Attaching a directory fails too.
    EXPECT_FALSE(attachment.Attach(dir.string()));

    std::ofstream(dir / "empty.bin", std::ios::binary).flush();
    ASSERT_TRUE(attachment.Attach((dir / "empty.bin").string()));
    // An empty file encodes to the lone closing break, as in the zero-length row above.
    EXPECT_EQ(attachment.GetEncoded(), "\r\n");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace raidmon::mail
