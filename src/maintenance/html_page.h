#pragma once

#include <ctime>
#include <string>

#include "platform/text_mode_file.h"

namespace raidmon::maintenance {

/// Test titles: the headings of the disk-checking page.
inline constexpr const char* kOfflineTitle = "Offline data collection test";
inline constexpr const char* kShortSelfTestTitle = "Off-line self-test(short)";
inline constexpr const char* kExtendedSelfTestTitle = "Off-line self-test(extended)";
inline constexpr const char* kReadWriteTitle = "Disk read/write test";
inline constexpr const char* kCreationTitle = "RaidSet & VolumeSet(s) Creation";

/// The pages declare the Big5 character set; the en dash of the self-test checkpoint line is
/// written as its two Big5 bytes.
inline constexpr const char* kBig5Dash = "\xA1\x56";

/// One result page of the maintenance functions ("testresult.html", a subsystem's test page,
/// "configresult.html").  The page is a text-mode file: every line feed is stored as CR LF, so the
/// pieces that end in "\r\n" reach the disk as CR CR LF, which the pages' readers expect.
class CHtmlPage : public platform::TextModeFile {
public:
    /// The page head: html, head with the Big5 meta tags, an empty title, body.
    void PageHead();
    /// The page head followed by the start of the subsystem's information table.
    void SubsystemPageHead();
    void IpRow(const std::string& address);
    void SerialNumberRow(const std::string& serial);
    void VendorModelRow(const std::string& vendorModel);
    /// The "DateTime" row of a local time.
    void DateRow(const std::tm& local);
    void TableEnd();
    /// One message wrapped in a paragraph; the page is flushed after it, so a reader sees how a
    /// long test goes.
    void Paragraph(const std::string& message);
    /// A title in its yellow heading table.  The test headings are written inside a paragraph
    /// (Paragraph(HeadingText(title))); the creation step writes its heading bare (Heading).
    [[nodiscard]] static std::string HeadingText(const std::string& title);
    void Heading(const std::string& title) { Write(HeadingText(title)); }
    /// A free drive's block: port + 1, model, serial number, firmware revision, decimal GB.
    /// The drive information step writes it inside a paragraph.
    [[nodiscard]] static std::string DriveBlock(int drive, const std::string& model,
                                                const std::string& serial,
                                                const std::string& firmware, double capacityGb);
    void PageEnd();

    /// The index page "testresult.html": head, one row per tested subsystem, end.
    void IndexHead();
    void IndexRow(const std::string& pageFile, const std::string& name);
    void IndexEnd();

private:
    /// A row of the subsystem's information table: the label, then the value escaped.
    void LabelRow(const char* label, const std::string& value);
};

/// The current local time, for the date rows.
[[nodiscard]] std::tm LocalNow();

} // namespace raidmon::maintenance
