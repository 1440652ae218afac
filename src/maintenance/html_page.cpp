/*
 * Writes the maintenance result pages as HTML through printf-style Print calls on a text-mode
 * file. A subsystem page is built in call order: SubsystemPageHead, the label and date rows,
 * TableEnd, then paragraphs, headings and drive blocks, and PageEnd last. The index page is
 * IndexHead, one IndexRow per tested subsystem, then IndexEnd. The static builders return text for
 * Paragraph or Heading to write instead of printing it themselves.
 */
#include "maintenance/html_page.h"

#include "platform/str_format.h"
#include "platform/text_escape.h"

namespace raidmon::maintenance {

using platform::HtmlEscape;

// The pieces below are printf formats: "%%" stands for "%".  Every value from a controller, a
// file or the user is escaped; the messages of Paragraph are the pages' own markup.

void CHtmlPage::PageHead() {
    Print("<html>\r\n\t\t\t<head>\r\n\t\t\t<meta http-equiv=\"Content-Language\" "
          "content=\"zh-tw\">\r\n\t\t\t<meta http-equiv=\"Content-Type\" content=\"text/html; "
          "charset=big5\">\r\n\t\t\t<title></title>\r\n\t\t\t</head>\r\n\t\t\t<body>\r\n");
}

void CHtmlPage::SubsystemPageHead() {
    PageHead();
    Print("\t\t\t<table border=\"1\" width=\"60%%\" id=\"table1\">\r\n");
}

void CHtmlPage::LabelRow(const char* label, const std::string& value) {
    // The value is passed as a %s argument, never as the format, so a "%" in a controller string
    // prints as is; the label is page markup and goes unescaped, which is why VendorModelRow
    // passes "&amp;".
    Print("<tr>\r\n\t\t\t\t<td width=\"250\"><font face=\"Arial\" color=\"#800080\">%s</font>"
          "</td>\r\n\t\t\t\t<td><font face=\"Arial\" color=\"#800080\">%s</font></td>\r\n\t\t\t\t"
          "</tr>\r\n",
          label, HtmlEscape(value).c_str());
}

void CHtmlPage::IpRow(const std::string& address) {
    LabelRow("IP", address);
}

void CHtmlPage::SerialNumberRow(const std::string& serial) {
    LabelRow("Serial Number", serial);
}

void CHtmlPage::VendorModelRow(const std::string& vendorModel) {
    LabelRow("Vendor &amp; Model Name", vendorModel);
}

void CHtmlPage::DateRow(const std::tm& local) {
    Print("<tr>\r\n\t\t\t\t<td width=\"250\"><font face=\"Arial\" "
          "color=\"#800080\">DateTime</font></td>\r\n\t\t\t\t\t<td><font face=\"Arial\" "
          "color=\"#800080\">%04d/%02d/%02d  %02d:%02d:%02d</font></td>\r\n\t\t\t\t\t</tr>\r\n",
          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
          local.tm_sec);
}

void CHtmlPage::TableEnd() {
    Print("</table>\r\n");
}

void CHtmlPage::Paragraph(const std::string& message) {
    // The message is an argument, not the format, so markup in it, such as a HeadingText or
    // DriveBlock result, reaches the page unchanged.
    Print("<p><font face=\"Arial\" color=\"#0000FF\" size=\"3\">%s</font></p>\r\n",
          message.c_str());
    Flush();
}

std::string CHtmlPage::HeadingText(const std::string& title) {
    return platform::StrFormat(
        "<table border=\"1\" width=\"55%%\" id=\"table1\">\r\n\t\t\t\t<tr>\r\n\t\t\t\t<td "
        "bgcolor=\"#FFFF00\"><font color=\"#800000\">%s</font></td>\r\n\t\t\t\t</tr>\r\n\t\t\t\t"
        "</table>\r\n",
        title.c_str());
}

std::string CHtmlPage::DriveBlock(int drive, const std::string& model, const std::string& serial,
                                  const std::string& firmware, double capacityGb) {
    return platform::StrFormat(
        "<p><font color=\"#800000\">Drive[%d] Information:</font></p>\r\n\t\t\t\t\t\t\t<p><font "
        "color=\"#800000\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Model Name: "
        "%s</font></p>\r\n\t\t\t\t\t\t\t<p><font "
        "color=\"#800000\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Serial Number: "
        "%s</font></p>\r\n\t\t\t\t\t\t\t<p><font "
        "color=\"#800000\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Firmware Revision: "
        "%s</font></p>\r\n\t\t\t\t\t\t\t<p><font "
        "color=\"#800000\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Capacity: "
        "%3.1fG</font></p>\r\n",
        drive, HtmlEscape(model).c_str(), HtmlEscape(serial).c_str(), HtmlEscape(firmware).c_str(),
        capacityGb);
}

void CHtmlPage::PageEnd() {
    Print("</body>\r\n</html>\r\n");
}

void CHtmlPage::IndexHead() {
    Print("<html>\r\n\t\t\t<head>\r\n\t\t\t<meta http-equiv=\"Content-Language\" "
          "content=\"zh-tw\">\r\n\t\t\t<meta http-equiv=\"Content-Type\" content=\"text/html; "
          "charset=big5\">\r\n\t\t\t<title>Test Result(s)</title>\r\n\t\t\t</head>\r\n\t\t\t"
          "<body>\r\n\t\t\t<p><font size=\"4\" face=\"Arial\" color=\"#0000FF\">Tested "
          "raid-subsystem:</font></p>\r\n\t\t\t<table border=\"1\" width=\"30%%\" "
          "id=\"table1\">\r\n");
}

void CHtmlPage::IndexRow(const std::string& pageFile, const std::string& name) {
    // Both the link target and the shown name are escaped, so a quote in a file name cannot end
    // the href attribute.
    Print("<tr>\r\n\t\t\t\t\t<td><a href=\"%s\">%s</a></td>\r\n\t\t\t\t\t</tr>\r\n",
          HtmlEscape(pageFile).c_str(), HtmlEscape(name).c_str());
}

void CHtmlPage::IndexEnd() {
    Print("</table>\r\n</body>\r\n</html>\r\n");
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own tm instead of a shared static buffer, so worker threads
    // can call this at the same time.
    localtime_r(&now, &local);
    return local;
}

} // namespace raidmon::maintenance
