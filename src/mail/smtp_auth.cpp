// The SMTP AUTH mechanisms of CSMTPConnection: LOGIN, PLAIN, CRAM-MD5 and NTLM.
#include <chrono>
#include <string>
#include <thread>

#include "mail/md5.h"
#include "mail/ntlm.h"
#include "mail/smtp_connection.h"
#include "platform/str_format.h"

namespace raidmon::mail {

namespace {

// Passed as shownAs, so the observer and failure texts show this in place of encoded user names
// and passwords.
constexpr const char* kCredentials = "(credentials)";

// Stops at the first zero byte, or takes every byte when there is none. This lets a decoded
// challenge be compared as text.
std::string TextUpToZero(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (b == 0) {
            break;
        }
        text += static_cast<char>(b);
    }
    return text;
}

} // namespace

// Returns 0 when the command could not be sent; otherwise whatever ReadReply returns.
int CSMTPConnection::StartAuth(const std::string& mechanism) {
    const std::string command = "AUTH " + mechanism;
    if (!SendCommand(command + "\r\n", command)) {
        return 0;
    }
    return ReadReply(334);
}

bool CSMTPConnection::SendLastResponse(const std::string& response) {
    return SendCommand(m_Codec.Encode(response) + "\r\n", kCredentials) && ReadReply(235) == 235;
}

bool CSMTPConnection::AuthLogin(const std::string& user, const std::string& password) {
    const int code = StartAuth("LOGIN");
    if (code == 503) {
        return true; // the server holds the client as authenticated already
    }
    // LOGIN needs the server's decoded prompts to be exactly "Username:" and then "Password:". Any
    // other prompt or code fails the mechanism.
    if (code != 334 || TextUpToZero(DecodeChallenge()) != "Username:") {
        return false;
    }
    if (!SendCommand(m_Codec.Encode(user) + "\r\n", kCredentials) || ReadReply(334) != 334 ||
        TextUpToZero(DecodeChallenge()) != "Password:") {
        return false;
    }
    return SendLastResponse(password);
}

bool CSMTPConnection::AuthPlain(const std::string& user, const std::string& password) {
    const int code = StartAuth("PLAIN");
    if (code == 503) {
        return true;
    }
    if (code != 334) {
        return false;
    }
    // The user name is both the authorisation and the authentication identity.
    std::string response = user;
    // For user "u" and password "pw" the response is "u\0u\0pw" before encoding.
    response += '\0';
    response += user;
    response += '\0';
    response += password;
    return SendLastResponse(response);
}

bool CSMTPConnection::AuthCramMd5(const std::string& user, const std::string& password) {
    const int code = StartAuth("CRAM-MD5");
    if (code == 503) {
        return true;
    }
    if (code != 334) {
        return false;
    }
    // The challenge is cut at its first zero byte before the HMAC, which is keyed with the
    // password. The response is the user name, a blank and 32 lower-case hex digits.
    const std::string challenge = TextUpToZero(DecodeChallenge());
    std::uint8_t digest[16];
    HmacMd5(reinterpret_cast<const std::uint8_t*>(challenge.data()), challenge.size(),
            reinterpret_cast<const std::uint8_t*>(password.data()), password.size(), digest);
    const std::string response =
        platform::StrFormat("%s %s", user.c_str(), ToLowerHex(digest, sizeof digest).c_str());
    return SendLastResponse(response);
}

bool CSMTPConnection::AuthNtlm(const std::string& user, const std::string& password) {
    // The message's 16-bit length fields bound the user name.
    if (user.size() > 0x7fff) {
        return false;
    }
    const std::vector<std::uint8_t> negotiate = BuildNtlmNegotiate();
    // The negotiate message goes as the initial response, in the same command as the mechanism
    // name.
    const std::string first = platform::StrFormat(
        "%s %s", "auth ntlm", m_Codec.Encode(negotiate.data(), negotiate.size()).c_str());
    if (!SendCommand(first + "\r\n", first)) {
        return false;
    }
    // The reply text is checked as well as the code, because a reply that does not start with a
    // digit leaves the previous code in place.
    if (ReadReply(334) == 0 || m_LastReply.compare(0, 3, "334") != 0) {
        return false;
    }
    const std::vector<std::uint8_t> challengeMessage = DecodeChallenge();
    // The 8-byte server challenge sits at offset 24 of the challenge message; a shorter message
    // fails.
    constexpr std::size_t kChallengeOffset = 24;
    if (challengeMessage.size() < kChallengeOffset + 8) {
        return false;
    }
    const std::vector<std::uint8_t> authenticate =
        BuildNtlmAuthenticate(user, password, challengeMessage.data() + kChallengeOffset);
    if (!SendCommand(m_Codec.Encode(authenticate.data(), authenticate.size()) + "\r\n",
                     kCredentials)) {
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Success needs a reply whose text begins with 235.
    return ReadReply(235) != 0 && m_LastReply.compare(0, 3, "235") == 0;
}

} // namespace raidmon::mail
