/*
 * Tests the text helpers. HtmlEscape replaces the five markup characters. VisibleControls turns
 * every control byte into \xHH. ToUtf8 converts Big5 or Latin-1 text to UTF-8 and puts U+FFFD
 * where a byte or pair is bad.
 */
#include "platform/text_escape.h"

#include <gtest/gtest.h>

namespace raidmon::platform {
namespace {

TEST(TextEscape, HtmlEscapeKeepsPlainTextAndBig5) {
    EXPECT_EQ(HtmlEscape("Y21A00001 QEL-1260"), "Y21A00001 QEL-1260");
    EXPECT_EQ(HtmlEscape("<b>S&N</b> \"a\" 'b'"),
              "&lt;b&gt;S&amp;N&lt;/b&gt; &quot;a&quot; &#39;b&#39;");
    // Bytes from 0x80 up pass through unchanged.
    EXPECT_EQ(HtmlEscape("\xB4\xFA\xA1\x56"), "\xB4\xFA\xA1\x56");
}

TEST(TextEscape, VisibleControlsCannotEndALineOrReachTheTerminal) {
    EXPECT_EQ(VisibleControls("Raid Set # 000"), "Raid Set # 000");
    // Every control byte is escaped, including CR, LF, ESC, BEL and DEL, while printable bytes
    // such as "]" and "[" stay.
    EXPECT_EQ(VisibleControls(std::string("a\r\nb\x1B]0;x\x07\x1B[2J\x7F", 15)),
              "a\\x0D\\x0Ab\\x1B]0;x\\x07\\x1B[2J\\x7F");
    // The explicit length keeps the leading NUL in the string.
    EXPECT_EQ(VisibleControls(std::string("\0z", 2)), "\\x00z");
    EXPECT_EQ(VisibleControls("\xB4\xFA"), "\xB4\xFA"); // Big5 bytes are no controls
}

TEST(TextEscape, ToUtf8ReadsTheCodePageAndNeverFails) {
    struct Case {
        std::string in;
        CodePage page;
        std::string out;
    };
    const Case cases[] = {
        {"plain", CodePage::Big5, "plain"},
        {"\xB4\xFA\xB8\xD5", CodePage::Big5, "\xE6\xB8\xAC\xE8\xA9\xA6"}, // two characters
        {"\xB4\xFA", CodePage::Latin1, "\xC2\xB4\xC3\xBA"},
        {"a\xFF", CodePage::Big5, "a\xEF\xBF\xBD"}, // invalid byte
        {"a\xB4", CodePage::Big5, "a\xEF\xBF\xBD"}, // cut-off pair
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(c.in, c.page), c.out) << c.in;
    }
}

} // namespace
} // namespace raidmon::platform
