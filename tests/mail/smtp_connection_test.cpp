// The SMTP client against a scripted peer: how replies are read (pieces, long replies,
// silence, a closed connection), what goes on the wire, and the mechanisms' order.
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mail/alarm_mail.h"
#include "mail/base64.h"
#include "mail/smtp_attachment.h"
#include "mail/smtp_connection.h"
#include "mail/smtp_message.h"
#include "scripted_server.h"

namespace raidmon::mail {
namespace {

using testing::ScriptedPeer;
using testing::ScriptedServer;

// The EHLO reply used by most scripts: "250-" lines continue the reply and the "250 " line ends
// it. It has no STARTTLS line, so the tests expect ServerOffersStartTls() to be false after it.
const std::string kEhloReply = "250-mail.example.test\r\n250-8BITMIME\r\n250 HELP\r\n";

// Greets, answers EHLO, then hands over to the rest of the script.
void Greet(ScriptedPeer& peer) {
    peer.Send("220 mail.example.test ESMTP\r\n");
    // The EHLO line's text is ignored, but it must be read so that the reply goes out only after
    // the client has asked.
    peer.ReadLine();
    peer.Send(kEhloReply);
}

// The greeting is split in the middle of a word, with a 300 ms gap between the parts. The client
// must join the parts before it reads the code, or it would see "220 mail.exa" as a whole reply.
TEST(SmtpReplyReader, GreetingInTwoPiecesAndMultiLineEhlo) {
    ScriptedServer server([](ScriptedPeer& peer) {
        peer.Send("220 mail.exa");
        peer.Pause(300);
        peer.Send("mple.test ready\r\n");
        // rfind(x, 0) == 0 is a prefix test. The client is expected to send a lower-case "ehlo ".
        // Any other line gets no reply, and Connect would then fail.
        if (peer.ReadLine().rfind("ehlo ", 0) == 0) {
            peer.Send(kEhloReply);
        }
        if (peer.ReadLine() == "QUIT") {
            peer.Send("221 bye\r\n");
        }
    });
    CSMTPConnection connection;
    std::vector<std::string> seen;
    // Only the first four characters of each command are kept, so the connect pseudo-command
    // "(connect)" shows up as "(con" in the expected list below.
    connection.SetReplyObserver([&seen](const std::string& command, int code, const std::string&) {
        seen.push_back(command.substr(0, 4) + " " + std::to_string(code));
    });
    ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
    EXPECT_EQ(connection.GetLastCode(), 250);
    // The last reply holds every line of the multi-line reply with its inner CRLFs, and drops only
    // the final CRLF.
    EXPECT_EQ(connection.GetLastReply(), kEhloReply.substr(0, kEhloReply.size() - 2));
    EXPECT_FALSE(connection.ServerOffersStartTls());
    EXPECT_FALSE(connection.IsTls());
    EXPECT_TRUE(connection.Quit());
    // A successful Quit also closes the connection.
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(seen, (std::vector<std::string>{"(con 220", "ehlo 250", "QUIT 221"}));
}

// A multi-line reply whose lines arrive apart is still one reply, so the next reply is read
// as the answer to the next command and not as a leftover line.
TEST(SmtpReplyReader, MultiLineReplyInPiecesStaysOneReply) {
    // The peer sends the first continuation line alone, waits 300 ms, and then sends the rest of
    // the reply.
    ScriptedServer server([](ScriptedPeer& peer) {
        peer.Send("220 ready\r\n");
        peer.ReadLine();
        peer.Send("250-mail.example.test\r\n");
        peer.Pause(300);
        // This line starts with STARTTLS but is a different keyword. The expectation below shows
        // that only the exact keyword counts as an offer.
        peer.Send("250-STARTTLS-NOT\r\n250 HELP\r\n");
        if (peer.ReadLine() == "QUIT") {
            peer.Send("221 bye\r\n");
        }
    });
    CSMTPConnection connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
    // The two pieces are joined into one reply text, in the order they came.
    EXPECT_EQ(connection.GetLastReply(), "250-mail.example.test\r\n250-STARTTLS-NOT\r\n250 HELP");
    EXPECT_FALSE(connection.ServerOffersStartTls());
    EXPECT_TRUE(connection.Quit());
    // The code 221 shows that QUIT's answer was read as its own reply. A leftover "250 HELP" line
    // would have given 250 here.
    EXPECT_EQ(connection.GetLastCode(), 221);
}

TEST(SmtpReplyReader, ReplyLongerThanTheFirstBuffer) {
    // The greeting is 5004 characters long, and it is sent as "220 " plus 2500 characters, then
    // the other 2500 characters and the CRLF.
    const std::string longText(5000, 'x');
    ScriptedServer server([&longText](ScriptedPeer& peer) {
        peer.Send("220 " + longText.substr(0, 2500));
        peer.Pause(50);
        peer.Send(longText.substr(2500) + "\r\n");
        peer.ReadLine();
        peer.Send(kEhloReply);
        peer.ReadLine();
        peer.Send("221 bye\r\n");
    });
    CSMTPConnection connection;
    std::string greeting;
    connection.SetReplyObserver(
        [&greeting](const std::string& command, int, const std::string& reply) {
            if (command == "(connect)") {
                greeting = reply;
            }
        });
    ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
    // The reply passed to the observer must hold the whole text from both sends, with nothing cut
    // off at a buffer size.
    EXPECT_EQ(greeting, "220 " + longText);
    connection.Quit();
}

// A reply that keeps trickling in is not cut off however long it takes in total; one that
// stops short times out 2000 ms after its last byte, keeping the text that came.
TEST(SmtpReplyReader, InactivityTimeOutRestartsWithEveryChunk) {
    ScriptedServer server([](ScriptedPeer& peer) {
        Greet(peer);
        // The pieces arrive 500 ms apart, about 2500 ms in total. That is longer than the 2000 ms
        // limit, but no single gap is. The "\r" is sent alone and its "\n" opens the next send, so
        // the line end is split across sends.
        for (const char* piece : {"25", "0 sl", "ow but", " steady", "\r"}) {
            peer.Send(piece);
            peer.Pause(500);
        }
        // This send ends the first reply and starts a second one that never gets a line end. The
        // 2600 ms pause keeps the connection open past the 2000 ms limit, so the client times out
        // instead of seeing a close.
        peer.Send("\n250 never ends");
        peer.Pause(2600);
    });
    CSMTPConnection connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
    // ReadReply returns the code when it matches the one asked for.
    EXPECT_EQ(connection.ReadReply(250), 250);
    EXPECT_EQ(connection.GetLastReply(), "250 slow but steady");

    const auto start = std::chrono::steady_clock::now();
    // On a timeout ReadReply returns 0. The partial text stays available through GetLastReply.
    EXPECT_EQ(connection.ReadReply(250), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(connection.GetLastReply(), "250 never ends");
    // 1900 ms leaves room for timer slack below the 2000 ms limit.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_EQ(connection.GetLastCode(), 250); // the code of the last complete reply
}

TEST(SmtpReplyReader, ClosedConnectionEndsTheWait) {
    // The peer sends half a greeting, and the script then ends.
    ScriptedServer server([](ScriptedPeer& peer) { peer.Send("220 going aw"); });
    CSMTPConnection connection;
    std::vector<std::string> replies;
    connection.SetReplyObserver(
        [&replies](const std::string& command, int code, const std::string& reply) {
            replies.push_back(command + " " + std::to_string(code) + " " + reply);
        });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(connection.Connect("127.0.0.1", server.Port()));
    // The wait must end well before the 2000 ms inactivity limit, so the closed connection is
    // noticed instead of waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_FALSE(connection.IsConnected());
    ASSERT_FALSE(replies.empty());
    // The observer still gets the pseudo-command "(connect)", code 0 for the incomplete reply, and
    // the text that did arrive.
    EXPECT_EQ(replies.front(), "(connect) 0 220 going aw");
}

TEST(SmtpReplyReader, NoListenerFailsConnect) {
    // A bound socket that does not listen refuses connections on its port.
    const int bound = socket(AF_INET, SOCK_STREAM, 0);
    // With the port left at 0, bind picks a free port, and getsockname reads back which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
    CSMTPConnection connection;
    EXPECT_FALSE(connection.Connect("127.0.0.1", ntohs(address.sin_port)));
    EXPECT_FALSE(connection.IsConnected());
    // Quit on a connection that never connected returns false.
    EXPECT_FALSE(connection.Quit());
    // The socket stays bound until the end of the test, so no other socket can take the port
    // meanwhile.
    close(bound);
}

// Answers every command the way a plain server does, except that the second recipient is
// refused, and keeps the message as it came over the wire.
struct WireCapture {
    // Each command line the client sent outside the DATA section, in order.
    std::vector<std::string> commands;
    // The message as ReadData returned it. The expectations below show that it includes the
    // closing "\r\n.\r\n".
    std::string data;
};

void AnswerSession(ScriptedPeer& peer, WireCapture& capture) {
    Greet(peer);
    for (;;) {
        const std::string line = peer.ReadLine();
        // An empty line ends the loop without a reply.
        if (line.empty()) {
            return;
        }
        capture.commands.push_back(line);
        if (line == "DATA") {
            peer.Send("354 go ahead\r\n");
            // The whole message is taken in one call, and only then is it acknowledged with 250.
            capture.data = peer.ReadData();
            peer.Send("250 queued\r\n");
        } else if (line == "QUIT") {
            peer.Send("221 bye\r\n");
            return;
        } else if (line == "RCPT TO:<nobody@example.test>") {
            peer.Send("550 no such user\r\n");
        } else {
            peer.Send("250 ok\r\n");
        }
    }
}

TEST(SmtpTransfer, MultipartMessageOnTheWire) {
    WireCapture capture;
    ScriptedServer server([&capture](ScriptedPeer& peer) { AnswerSession(peer, capture); });

    CSMTPAttachment first;
    CSMTPAttachment second;
    const std::string dir = ::testing::TempDir();
    const std::string firstPath = dir + "raidmon-wire-a.log";
    const std::string secondPath = dir + "raidmon-wire-b.bin";
    {
        FILE* file = std::fopen(firstPath.c_str(), "wb");
        // The text attachment is 13 bytes. It should encode to 20 base64 characters: four full
        // groups and a last group of one byte padded with "==".
        std::fputs("report line\r\n", file);
        std::fclose(file);
        file = std::fopen(secondPath.c_str(), "wb");
        // The four bytes include a NUL, so they are written with fwrite and an explicit length,
        // not fputs.
        std::fwrite("\x00\x01\x02\x03", 1, 4, file);
        std::fclose(file);
    }
    ASSERT_TRUE(first.Attach(firstPath));
    ASSERT_TRUE(second.Attach(secondPath));

    CSMTPMessage message;
    // With an empty display name, the header shows the bare address without angle brackets.
    message.m_From = {"", "raid@example.test"};
    message.m_Subject = "Raid Subsystem Log";
    message.AddRecipient({"", "admin@example.test"}, RECIPIENT_TO);
    message.AddRecipient({"", "nobody@example.test"}, RECIPIENT_TO);
    message.AddRecipient({"", "copy@example.test"}, RECIPIENT_CC);
    message.AddRecipient({"", "hidden@example.test"}, RECIPIENT_BCC);
    // The lone "." line would end the DATA section early. It is expected on the wire as "..".
    message.SetBody("Body line\r\n.\r\nlast");
    // The message is given the attachments' addresses. Both are declared before the message, so
    // they live through the transfer.
    message.AddAttachment(&first);
    message.AddAttachment(&second);

    CSMTPConnection connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
    // The refused recipient does not stop the transfer.
    EXPECT_TRUE(connection.Transfer(message));
    // The final 250 is the answer to the end of the data, not to a RCPT.
    EXPECT_EQ(connection.GetLastCode(), 250);
    EXPECT_TRUE(connection.Quit());
    // Waiting for the script to finish makes capture complete before it is read.
    server.Join();

    // The Bcc and Cc recipients each get a RCPT command, and so does the refused one.
    EXPECT_EQ(capture.commands, (std::vector<std::string>{
                                    "MAIL FROM:<raid@example.test>", "RCPT TO:<admin@example.test>",
                                    "RCPT TO:<nobody@example.test>", "RCPT TO:<copy@example.test>",
                                    "RCPT TO:<hidden@example.test>", "DATA", "QUIT"}));
    // The Date line depends on the clock, so it is replaced by a fixed text before the comparison.
    const std::string data =
        std::regex_replace(capture.data, std::regex("Date: [^\r]*\r\n"), "Date: (now)\r\n");
    // Expected layout: the refused address is still listed in To, and there is no Bcc header. The
    // body keeps quoted-printable labels and is dot-stuffed. Each base64 part ends with its own
    // break. The closing boundary ends in "--", and the DATA terminator follows. The 4-byte file
    // gives 8 characters padded with "==".
    EXPECT_EQ(data, "From: raid@example.test\r\n"
                    "To: admin@example.test,nobody@example.test\r\n"
                    "Cc: copy@example.test\r\n"
                    "Subject: Raid Subsystem Log\r\n"
                    "Date: (now)\r\n"
                    "X-Mailer: CSMTPConnection v1.3\r\n"
                    "MIME-Version: 1.0\r\n"
                    "Content-type: multipart/mixed; boundary=\"#BD52063318#\"\r\n"
                    "\r\n"
                    "\r\n--#BD52063318#\r\n"
                    "Content-Type: text/plain; charset=us-ascii\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                    "Body line\r\n..\r\nlast"
                    "\r\n\r\n--#BD52063318#\r\n"
                    "Content-Type: application/octet-stream; name=raidmon-wire-a.log\r\n"
                    "Content-Transfer-Encoding: base64\r\n"
                    "Content-Disposition: attachment; filename=raidmon-wire-a.log\r\n\r\n"
                    "cmVwb3J0IGxpbmUNCg==\r\n"
                    "\r\n\r\n--#BD52063318#\r\n"
                    "Content-Type: application/octet-stream; name=raidmon-wire-b.bin\r\n"
                    "Content-Transfer-Encoding: base64\r\n"
                    "Content-Disposition: attachment; filename=raidmon-wire-b.bin\r\n\r\n"
                    "AAECAw==\r\n"
                    "\r\n--#BD52063318#--"
                    "\r\n.\r\n");
    // The temporary files are removed only when the test reaches this point. A failed ASSERT
    // earlier leaves them behind.
    std::remove(firstPath.c_str());
    std::remove(secondPath.c_str());
}

TEST(SmtpTransfer, PlainMessageWithoutRecipientsStillTries) {
    WireCapture capture;
    ScriptedServer server([&capture](ScriptedPeer& peer) { AnswerSession(peer, capture); });
    // The message has an empty sender and no recipients.
    const CSMTPMessage message = ComposeAlarmMessage("", {}, "Device Down", "127.0.0.21");
    CSMTPConnection connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
    // Transfer still reports success even though no RCPT command is sent.
    EXPECT_TRUE(connection.Transfer(message));
    connection.Quit();
    server.Join();
    // The empty sender becomes the null reverse path "<>".
    EXPECT_EQ(capture.commands, (std::vector<std::string>{"MAIL FROM:<>", "DATA", "QUIT"}));
    // The alarm body ends with tab-indented event and IP lines, a blank line, and the DATA
    // terminator.
    const std::string body = "\r\n\r\n[SYSTEM ALARM]\r\n\r\n\t\t\t\t\tEvent: Device Down\r\n"
                             "\t\t\t\t\tIP: 127.0.0.21\r\n\r\n.\r\n";
    // This check stops substr from being called with a start position below zero when the capture
    // is shorter than expected.
    ASSERT_GE(capture.data.size(), body.size());
    EXPECT_EQ(capture.data.substr(capture.data.size() - body.size()), body);
    // A message with no attachments is sent as single-part plain text.
    EXPECT_NE(capture.data.find("Content-type: text/plain; charset=US-ASCII\r\n"),
              std::string::npos);
}

// A server that runs one scripted AUTH dialogue per mechanism and records the commands.
struct AuthScript {
    // Shown by SCOPED_TRACE so that a failure names its row.
    const char* name;
    // Each entry pairs the prefix the next client line must start with and the answer the peer
    // sends back.
    std::vector<std::pair<std::string, std::string>> exchanges; // expected prefix, answer
    // The value AuthenticateInOrder should return, or -1 when no mechanism succeeds.
    int expectedMechanism;
    // The lines the peer should record, with the NTLM token cut off.
    std::vector<std::string> expectedCommands;
};

TEST(SmtpAuthentication, MechanismsAreTriedInOrder) {
    const CBase64 codec;
    // For LOGIN, the user name and the password each go out as a base64 line of their own.
    const std::string user = codec.Encode(std::string("alarm"));
    const std::string password = codec.Encode(std::string("S3cret"));
    // The PLAIN token covers 18 bytes that contain two NULs (5 + 1 + 5 + 1 + 6). It needs an
    // explicit length because the C string would stop at the first NUL.
    const std::string plain = codec.Encode(std::string("alarm\0alarm\0S3cret", 18));
    // Every row expects the order NTLM, CRAM-MD5, LOGIN, PLAIN. The second row's expected commands
    // show that the client drops LOGIN without sending the user and goes on to PLAIN. The third
    // row's expectation shows that a 503 answer stops the sequence at CRAM-MD5 but not at NTLM.
    const AuthScript rows[] = {
        {"only LOGIN offered",
         {{"auth ntlm ", "504 unrecognized authentication type"},
          {"AUTH CRAM-MD5", "504 unrecognized authentication type"},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6"},
          {user, "334 UGFzc3dvcmQ6"},
          {password, "235 ok"}},
         kAuthLogin,
         {"auth ntlm", "AUTH CRAM-MD5", "AUTH LOGIN", user, password}},
        {"lower-case LOGIN prompt falls through to PLAIN",
         {{"auth ntlm ", "504 no"},
          {"AUTH CRAM-MD5", "504 no"},
          {"AUTH LOGIN", "334 dXNlcm5hbWU6"},
          {"AUTH PLAIN", "334 "},
          {plain, "235 ok"}},
         kAuthPlain,
         {"auth ntlm", "AUTH CRAM-MD5", "AUTH LOGIN", "AUTH PLAIN", plain}},
        {"503 counts as authenticated for CRAM-MD5, not for NTLM",
         {{"auth ntlm ", "503 already authenticated"},
          {"AUTH CRAM-MD5", "503 already authenticated"}},
         kAuthCramMd5,
         {"auth ntlm", "AUTH CRAM-MD5"}},
        {"all refused",
         {{"auth ntlm ", "535 no"},
          {"AUTH CRAM-MD5", "535 no"},
          {"AUTH LOGIN", "535 no"},
          {"AUTH PLAIN", "535 no"}},
         -1,
         {"auth ntlm", "AUTH CRAM-MD5", "AUTH LOGIN", "AUTH PLAIN"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> commands;
        ScriptedServer server([&row, &commands](ScriptedPeer& peer) {
            Greet(peer);
            for (const auto& [expected, answer] : row.exchanges) {
                std::string line = peer.ReadLine();
                // The NTLM command carries a token after "auth ntlm ", so only that fixed prefix
                // is kept for the comparison.
                if (line.rfind("auth ntlm ", 0) == 0) {
                    line = "auth ntlm";
                }
                commands.push_back(line);
                const std::string prefix = expected == "auth ntlm " ? "auth ntlm" : expected;
                // An unexpected line ends the script without an answer. The recorded commands then
                // differ from the expected ones, and the row fails.
                if (line.rfind(prefix, 0) != 0) {
                    return;
                }
                peer.Send(answer + "\r\n");
            }
            // After the scripted exchanges, only QUIT is answered.
            if (peer.ReadLine() == "QUIT") {
                peer.Send("221 bye\r\n");
            }
        });
        CSMTPConnection connection;
        std::vector<std::string> shown;
        connection.SetReplyObserver([&shown](const std::string& command, int, const std::string&) {
            shown.push_back(command);
        });
        ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
        EXPECT_EQ(AuthenticateInOrder(connection, "alarm", "S3cret"), row.expectedMechanism);
        connection.Quit();
        server.Join();
        EXPECT_EQ(commands, row.expectedCommands);
        // What the observer shows never carries the secrets.
        for (const std::string& command : shown) {
            // Neither the base64 password nor the PLAIN token may show up in any command text
            // given to the observer.
            EXPECT_EQ(command.find(password), std::string::npos) << command;
            EXPECT_EQ(command.find(plain), std::string::npos) << command;
        }
    }
}

} // namespace
} // namespace raidmon::mail
