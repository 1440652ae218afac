#include "maintenance/html_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace raidmon::maintenance {
namespace {

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HtmlPageTest : public ::testing::Test {
protected:
    std::filesystem::path m_Path =
        std::filesystem::temp_directory_path() /
        ("raidmon_html_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".html");
    void TearDown() override { std::filesystem::remove(m_Path); }
};

// The pages are stored as a text-mode file: "\r\n" in a piece becomes CR CR LF on disk, "%%"
// collapses to "%", and the self-test dash goes out as its Big5 bytes.
TEST_F(HtmlPageTest, StoresPiecesAsTextModeBytes) {
    {
        CHtmlPage page;
        ASSERT_TRUE(page.Open(m_Path.string()));
        page.SubsystemPageHead();
        page.Paragraph(std::string("&nbsp;&nbsp;&nbsp;Self") + kBig5Dash +
                       "test failure check point[3]");
        page.Heading(kCreationTitle);
        page.PageEnd();
    }
    const std::string bytes = ReadBytes(m_Path);
    EXPECT_EQ(bytes.rfind("<html>\r\r\n\t\t\t<head>\r\r\n", 0), 0U);
    EXPECT_NE(bytes.find("<title></title>\r\r\n\t\t\t</head>\r\r\n\t\t\t<body>\r\r\n\t\t\t<table "
                         "border=\"1\" width=\"60%\" id=\"table1\">\r\r\n"),
              std::string::npos);
    EXPECT_NE(bytes.find("size=\"3\">&nbsp;&nbsp;&nbsp;Self\xA1\x56test failure check "
                         "point[3]</font></p>\r\r\n"),
              std::string::npos);
    EXPECT_NE(bytes.find("<table border=\"1\" width=\"55%\" id=\"table1\">\r\r\n\t\t\t\t<tr>"),
              std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 20), "</body>\r\r\n</html>\r\r\n");
    EXPECT_EQ(bytes.find("%%"), std::string::npos);
}

TEST_F(HtmlPageTest, DriveBlockNumbersFromOneAndRoundsCapacity) {
    const std::string block = CHtmlPage::DriveBlock(3, "ST3500", "5QG0ABCD", "3.AAE", 500.107862);
    EXPECT_EQ(block.rfind("<p><font color=\"#800000\">Drive[3] Information:</font></p>\r\n", 0),
              0U);
    EXPECT_NE(block.find("Capacity: 500.1G</font></p>\r\n"), std::string::npos);
}

} // namespace
} // namespace raidmon::maintenance
