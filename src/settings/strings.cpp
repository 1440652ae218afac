/*
 * Holds every user-facing text in one compile-time table of numbered rows. Each row has an English
 * form and, in most rows, a Traditional Chinese form, and a single language flag shared by all
 * callers chooses between them. SetUILanguage writes the flag, while IsUILanguageEnglish and the
 * one-argument LoadString read it. The two-argument LoadString ignores the flag and finds the row
 * by binary search over the table, which is sorted by number. FormatString loads a text in the
 * current language and fills its %1 to %9 markers from its arguments. The table never changes, so
 * the flag is the only state that moves.
 */
#include "settings/strings.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace raidmon::settings {
namespace {

// One row of the table. Both texts are string literals held by pointer, so a row owns nothing and
// the whole table can be a constexpr array.
struct StringRow {
    // The key that LoadString searches by. Rows must stand in ascending order of it, which the
    // static_assert after the table checks.
    unsigned id;
    // Returned whenever English is asked for, and also when Chinese is asked for but the row has
    // none.
    const char* english;
    const char* chinese; // UTF-8; null where the program has no Chinese text: the English is used
};

// Both languages' tables, sorted by number.  The texts are the program's own, kept exactly as
// they are (spelling and blanks included).
constexpr std::array kStrings = {
    // clang-format off
    StringRow{101, "&About Monitoring Utility...", "關於監控程式(&A)..."},
    StringRow{103, "Network sockets failed", nullptr},
    StringRow{104, "Application started successfully!!", nullptr},
    StringRow{106, "Information Level", "資訊等級"},
    StringRow{107, "Warning Level", "警告等級"},
    StringRow{108, "Serious Error Notification", "嚴重錯誤等級"},
    StringRow{109, "Urgent Error Notification", "急迫錯誤等級"},
    StringRow{112, "Failed to write to log file", "寫入到LOG檔案發生錯誤"},
    StringRow{113, "Add", "新增"},
    StringRow{114, "Delete", "刪除"},
    StringRow{115, "Rescan", "重新掃描"},
    StringRow{116, "Notification", "警示"},
    StringRow{117, "Address Books", "位址簿"},
    StringRow{118, "Setup", "設定"},
    StringRow{119, "About", "關於"},
    StringRow{120, "Exit", "結束"},
    StringRow{121, "General Settings", "一般設定"},
    StringRow{122, "Language", "顯示語言"},
    StringRow{123, "Chinese(Taiwan)", "中文(繁體)"},
    StringRow{124, "English(US)", "英文(美國)"},
    StringRow{125, "Logfile path:", "記錄檔位置"},
    StringRow{126, "Enable log file", "使用記錄檔"},
    StringRow{127, "Save the subsystem IP", "儲存subsystem IP使下次啟動時重新掃描"},
    StringRow{130, "Network Settings", "網路設定"},
    StringRow{131, "Poll interval", "詢問間隔"},
    StringRow{132, "Poll retries", "詢問重試"},
    StringRow{133, "Poll timeout", "詢問逾時"},
    StringRow{134, "seconds", "秒"},
    StringRow{135, "times", "次"},
    StringRow{136, "Polling parameters", "詢問參數"},
    StringRow{137, "SMTP Server", "SMTP伺服器"},
    StringRow{138, "Agent UDP port", "代理者 UDP 埠"},
    StringRow{139, "SMTP settings...", "SMTP設定..."},
    StringRow{140, "Discovery", "掃描"},
    StringRow{141, "Subnet settings...", "子網路設定..."},
    StringRow{156, "Computer name can't not be blank", "電腦的名稱不能空白"},
    StringRow{158, "The name of computer already exist", "電腦名稱已存在"},
    StringRow{159, "Are you sure?", "確定?"},
    StringRow{160, "Application exit", nullptr},
    StringRow{161, "Mail address can't not be blank", "郵件位址不能空白"},
    StringRow{162, "The mail address already exist", "郵件位址已存在"},
    StringRow{163, "Invalid IP Address", "IP位址錯誤"},
    StringRow{170, "Notification level", "警示等級"},
    StringRow{171, "Enable Notification", "啟用警示"},
    StringRow{172, "Notification type", "警示型式"},
    StringRow{173, "By Mail", "使用電子郵件通知"},
    StringRow{174, "By network message (smbclient -M)", "使用網路訊息通知 (smbclient -M)"},
    StringRow{175, "Enable system log (syslog)", "啟用系統記錄檔 (syslog)"},
    StringRow{176, "Send E-Mail only no ethernet supported.", "只在RAID控制器沒有支援OnBoard網路的情況下傳送電子郵件！"},
    StringRow{177, "By Beeper", "使用Beeper通知"},
    StringRow{178, "By Flashing Window", "使用視窗閃爍通知"},
    StringRow{180, "SMTP Server Information", "SMTP伺服器資訊"},
    StringRow{181, "SMTP Server", "SMTP 伺服器"},
    StringRow{182, "Account", "帳號"},
    StringRow{183, "Password", "密碼"},
    StringRow{184, "Sender Information", "送信者資訊"},
    StringRow{185, "Name", "姓名"},
    StringRow{186, "Mail address", "郵件地址"},
    StringRow{187, "Need Authentication", "外寄郵件需認証"},
    StringRow{190, "Add", "新增"},
    StringRow{191, "Delete", "刪除"},
    StringRow{192, "Ok", "確定"},
    StringRow{193, "Cancel", "取消"},
    StringRow{194, "Enable to receive notifications", "允許收到通知"},
    StringRow{195, "Name", "姓名"},
    StringRow{196, "E-Mail Address", "郵件地址"},
    StringRow{200, "Add", "新增"},
    StringRow{201, "Delete", "刪除"},
    StringRow{202, "Ok", "確定"},
    StringRow{203, "Cancel", "取消"},
    StringRow{204, "Enable to receive notifications", "允許收到通知"},
    StringRow{205, "Computer Name", "電腦名稱"},
    StringRow{210, "Description", "描述"},
    StringRow{220, "Security Settings", "安全設定"},
    StringRow{221, "Old Password", "舊密碼"},
    StringRow{222, "New Password", "新密碼"},
    StringRow{223, "Confirm Password", "確認密碼"},
    StringRow{224, "Password Disabled", "密碼解除"},
    StringRow{225, "Password Enabled", "密碼有效"},
    StringRow{230, "Account", "帳號"},
    StringRow{231, "Password", "密碼"},
    StringRow{500, "Failed to open log file", "開啟記錄檔遇到錯誤"},
    StringRow{501, "Incorrect Password", "密碼錯誤"},
    StringRow{502, "Failed to confirm password", "密碼確認錯誤"},
    StringRow{503, "Password modified successfully!!", "密碼修改成功！"},
    StringRow{505, "Failed to connect SMTP server", "無法連繫SMTP伺服器"},
    StringRow{506, "No SMTP Server Found!!", "請設定SMTP伺服器"},
    StringRow{507, "Please enable mail notification function", "請開啟電子郵件通知功能"},
    StringRow{600, "DiskChecking", "硬碟測試"},
    StringRow{601, "Description...", "描述"},
    StringRow{602, "Enter", "輸入"},
    StringRow{700, "Add", "新增"},
    StringRow{701, "Del", "刪除"},
    StringRow{702, "IP Address", "IP位址"},
    StringRow{703, "Netmask", "子網路遮罩"},
    StringRow{706, "Auto discover RAID subsystem in current subnet at startup", "啟動時自動掃描目前子網路中的RAID子系統"},
    StringRow{800, "State", "狀態"},
    StringRow{801, "IP", "IP位址"},
    StringRow{802, "Controller Serial#", "控制器序號"},
    StringRow{803, "Descriptions", "描述"},
    StringRow{804, "Time", "時間"},
    StringRow{805, "Source", "來源"},
    StringRow{806, "Event", "事件"},
    StringRow{810, "Configuration...", "組態設定..."},
    StringRow{811, "Save All Events To File...", "儲存所有事件至檔案..."},
    StringRow{812, "Send Log To Mail Recipients", "寄送記錄給郵件收件者"},
    StringRow{813, "Minimize", "最小化"},
    StringRow{814, "Close", "關閉"},
    StringRow{815, "The password typed on the Security page has not been changed: only that page's own OK button changes it.\n\nChange the password now?", "安全設定頁上輸入的密碼尚未變更：只有該頁自己的「確定」按鈕會變更密碼。\n\n要現在變更密碼嗎？"},
    StringRow{816, "Only the OK button of this page changes the password, at once; the Setup window's OK and Cancel do not.", "只有本頁的「確定」按鈕會立即變更密碼；設定視窗的「確定」與「取消」不會變更密碼。"},
    StringRow{820, "Add User", "新增使用者"},
    StringRow{821, "Add Computer", "新增電腦"},
    StringRow{822, "Mail book", "郵件位址簿"},
    StringRow{823, "Message Book", "網路訊息位址簿"},
    StringRow{824, "Address Book List", "位址簿清單"},
    StringRow{825, "Mail Receiver", "郵件收件者"},
    StringRow{826, "Mail Address", "郵件地址"},
    StringRow{827, "Message Receiver", "訊息收件者"},
    StringRow{830, "Agent(s) Configuration", "代理者組態設定"},
    StringRow{831, "Configure all agents", "設定所有代理者"},
    StringRow{832, "Configure specific agent(s) only", "只設定指定的代理者"},
    StringRow{833, "Select agent(s) to configure", "選擇要設定的代理者"},
    StringRow{834, "Configuration file path:", "組態檔位置:"},
    StringRow{835, "View Configuration Report", "檢視組態設定報告"},
    StringRow{836, "Configuration File (*.ini)", "組態檔 (*.ini)"},
    StringRow{837, "Start", "開始"},
    StringRow{838, "Cancel", "取消"},
    StringRow{840, "1 subsystem", "1 個子系統"},
    StringRow{841, "%1 subsystems", "%1 個子系統"},
    StringRow{842, "Start (%1)", "開始 (%1)"},
    StringRow{843, "%1 will be changed: %2.", "%1將被變更：%2。"},
    StringRow{844, "\n\nStart the disk checking?", "\n\n要開始硬碟測試嗎？"},
    StringRow{845, "Are you sure", "確定要結束測試嗎?"},
    StringRow{846, "Cannot create the file \"%1\": %2", "無法建立檔案「%1」：%2"},
    StringRow{847, "Please enter an integer between %1 and %2.", "請輸入介於 %1 與 %2 之間的整數。"},
    StringRow{850, "Enter Desc.", "輸入描述"},
    StringRow{851, "Input IP", "輸入IP位址"},
    StringRow{852, "Discovery Settings", "掃描設定"},
    StringRow{853, "LOGIN", "登入"},
    StringRow{854, "Setup", "設定"},
    StringRow{855, "Notification Settings", "警示設定"},
    StringRow{856, "SMTP server setting", "SMTP伺服器設定"},
    StringRow{857, "Password", "密碼"},
    StringRow{858, "Enter Raid Subsystem Password:", "請輸入RAID子系統密碼:"},
    StringRow{859, "Please wait...", "請稍候..."},
    StringRow{860, "History Event Log (*.log)", "歷史事件記錄檔 (*.log)"},
    StringRow{861, "Port", "連接埠"},
    StringRow{862, "CA file", "憑證授權檔"},
    StringRow{863, "(system certificates)", "(系統憑證)"},
    StringRow{864, "starttls: the account is sent only after STARTTLS; tls: TLS from the first byte; none: plain text", "starttls：STARTTLS 之後才送出帳號；tls：全程 TLS；none：不加密"},
    StringRow{865, "Security", "安全連線"},
    StringRow{866, "Alarm mails", "警示郵件"},
    StringRow{867, "Subsystem name in the subject", "主旨附上子系統名稱"},
    StringRow{868, "Group events of (seconds, 0: one mail each)", "合併幾秒內的事件（0：每事件一封）"},
    StringRow{869, "This is %1 bytes long; the settings file holds at most %2.", "長度為 %1 位元組；設定檔最多只能存放 %2 位元組。"},
    StringRow{870, "Disk Checking Dialog", "硬碟測試"},
    StringRow{871, "Test all agents", "測試所有代理者"},
    StringRow{872, "Test specific agent(s) only", "只測試指定的代理者"},
    StringRow{873, "Off-line Data Collection", "離線資料收集"},
    StringRow{874, "Self-Test", "自我測試"},
    StringRow{875, "Short", "簡短"},
    StringRow{876, "Extended", "完整"},
    StringRow{877, "percentage to test", "測試百分比"},
    StringRow{878, "View Test Report", "檢視測試報告"},
    StringRow{879, "Add Volumeset...", "新增磁碟區..."},
    StringRow{880, "Delete From List", "從清單刪除"},
    StringRow{881, "The creation of volumeset(s) ", "建立磁碟區 "},
    StringRow{882, "Test items list", "測試項目清單"},
    StringRow{883, "Quit", "結束"},
    StringRow{884, "IP", "IP位址"},
    StringRow{885, "Test Type", "測試類型"},
    StringRow{886, "Progress", "進度"},
    StringRow{887, "Channels", "通道"},
    StringRow{890, "Name", "名稱"},
    StringRow{891, "Raid Level", "RAID等級"},
    StringRow{892, "Capacity", "容量"},
    StringRow{893, "Initialization Mode", "初始化模式"},
    StringRow{894, "Stripe Size", "條帶大小"},
    StringRow{895, "Cache Mode", "快取模式"},
    StringRow{896, "Tagged Queuing", "標記佇列"},
    StringRow{897, "Speed", "速度"},
    StringRow{898, "Channel:ID:Lun", "通道:ID:LUN"},
    StringRow{900, "Volume Information", "磁碟區資訊"},
    StringRow{901, "Volume Name", "磁碟區名稱"},
    StringRow{902, "Raid Level", "RAID等級"},
    StringRow{903, "Select Volume Capacity", "選擇磁碟區容量"},
    StringRow{904, "Volume Initialization Mode", "磁碟區初始化模式"},
    StringRow{905, "Volume Stripe Size ", "磁碟區條帶大小 "},
    StringRow{906, "Volume Cache Mode", "磁碟區快取模式"},
    StringRow{907, "Tagged Command Queuing ", "標記命令佇列 "},
    StringRow{908, "Max SCSI Speed ", "最大SCSI速度 "},
    StringRow{909, "SCSI Channel:SCSI ID:SCSI Lun", "SCSI通道:SCSI ID:SCSI LUN"},
    StringRow{910, "Background Init(Instant Available)", "背景初始化(立即可用)"},
    StringRow{911, "Foreground Init(Faster Completion)", "前景初始化(較快完成)"},
    StringRow{912, "Write Through", "直接寫入"},
    StringRow{913, "Write Back", "回寫"},
    StringRow{914, "Disabled", "停用"},
    StringRow{915, "Enabled", "啟用"},
    StringRow{916, "Async", "非同步"},
    StringRow{920, "Operation successfully", "作業成功"},
    StringRow{921, "Operation was cancelled", "作業已取消"},
    StringRow{922, "Invalid Password", "密碼錯誤"},
    StringRow{923, "Too many volume", "磁碟區數量已達上限"},
    StringRow{924, "Invalid Capacity", "容量錯誤"},
    StringRow{925, "Invalid choice", "選項錯誤"},
    StringRow{926, "Duplicate SCSI CH/ID/LUN ", "SCSI 通道/ID/LUN 重複 "},
    StringRow{927, "%1 configuration step(s) failed; see %2", "%1 個組態設定步驟失敗；請參閱 %2"},
    StringRow{928, "The event log of every chosen subsystem will be cleared and its logo removed.", "每個選定子系統的事件記錄將被清除，標誌將被移除。"},
    StringRow{929, "The event log of every chosen subsystem will be cleared and its logo replaced with %1.", "每個選定子系統的事件記錄將被清除，標誌將換成 %1。"},
    StringRow{930, "Background Initialize", "背景初始化"},
    StringRow{931, "Foreground Initialize", "前景初始化"},
    StringRow{932, "Press \"ESC\" to mute beeper or stop flashing window", "按「ESC」鍵停止警示音或視窗閃爍"},
    StringRow{933, "waiting...", "等待中..."},
    StringRow{934, "Done", "完成"},
    StringRow{935, "Off-line data collection", "離線資料收集"},
    StringRow{936, "Off-line self-test(short)", "離線自我測試(簡短)"},
    StringRow{937, "Off-line self-test(extended)", "離線自我測試(完整)"},
    StringRow{938, "Read/Write Test", "讀寫測試"},
    StringRow{939, "Creating RaidSet & VolumeSet", "建立陣列集與磁碟區"},
    StringRow{940, "Waiting...", "等待中..."},
    StringRow{941, "Volume[%1] initializing\n", "磁碟區[%1]初始化中\n"},
    StringRow{942, "(Write)", "(寫入)"},
    StringRow{943, "(Read)", "(讀取)"},
    StringRow{32774, "Mail Address book", "郵件位址簿"},
    StringRow{32775, "Network message address book", "網路訊息位址簿"},
    // clang-format on
};

// LoadString's lower_bound only finds rows correctly in a table sorted by id. A row added out of
// order therefore stops the build here instead of making some lookups quietly return empty.
// is_sorted with < accepts equal neighbours, and with a repeated id the lookup would return the
// first of those rows.
static_assert(std::is_sorted(kStrings.begin(), kStrings.end(),
                             [](const StringRow& a, const StringRow& b) { return a.id < b.id; }));

// The current language for every thread. It is true (English) until SetUILanguage is first called.
// Because it is atomic, a store in one thread and a load in another do not race: each load sees
// either the old value or the new one.
std::atomic<bool> g_English{true};

} // namespace

// Changes only the flag. Texts already loaded are separate std::string copies and keep the
// language they were loaded in, so anything already shown switches only when it is loaded again.
void SetUILanguage(bool english) {
    g_English.store(english);
}

// Reads the same flag that the one-argument LoadString and FormatString use to pick a table.
bool IsUILanguageEnglish() {
    return g_English.load();
}

// Reads the flag once and passes it on, so a single lookup cannot mix the two languages even if
// the flag changes at the same moment.
std::string LoadString(unsigned id) {
    return LoadString(id, g_English.load());
}

// Copies the loaded format one character at a time and replaces each %N marker, where N is 1 to 9,
// with the N-th argument. Example: id 843 in English with args {"Poll interval", "30"} turns "%1
// will be changed: %2." into "Poll interval will be changed: 30.". An unknown id loads an empty
// format, so the result is empty too.
std::string FormatString(unsigned id, std::initializer_list<std::string_view> args) {
    const std::string format = LoadString(id);
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // On the last character next is '\0', so a trailing '%' is copied as it is and format is
        // never read past its end.
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        // When next is below '1' this difference is negative and wraps to a huge size_t. The digit
        // tests that come before it in the condition reject those cases, so the wrapped value is
        // never used.
        const auto index = static_cast<std::size_t>(next - '1');
        // Reads only one digit, so "%10" becomes the first argument followed by "0". A marker past
        // the arguments, such as "%3" with two args, stays as literal text, and so does "%0". In
        // "%%1" the first '%' is copied and the second one starts the marker.
        if (format[i] == '%' && next >= '1' && next <= '9' && index < args.size()) {
            // Appends the argument's own text and never goes back over it, so a "%1" inside an
            // argument stays as it is.
            text += *(args.begin() + index);
            // Moves past the digit so that it is not also copied after the argument.
            ++i;
        } else {
            // Every character that does not start a usable marker is copied unchanged, including a
            // lone '%'.
            text += format[i];
        }
    }
    return text;
}

// Works the same whatever the current language is. lower_bound returns the first row whose id is
// not less than the one wanted, or end() when every id is smaller.
std::string LoadString(unsigned id, bool english) {
    const auto row =
        std::lower_bound(kStrings.begin(), kStrings.end(), id,
                         [](const StringRow& entry, unsigned wanted) { return entry.id < wanted; });
    // lower_bound also lands on a larger id when the number is missing, so both cases are checked.
    // An unknown number gives an empty string, never an error, and the empty string carries
    // through LoadString(id) and FormatString.
    if (row == kStrings.end() || row->id != id) {
        return {};
    }
    // A row with no Chinese text falls back to English even when Chinese is asked for. For
    // example, id 103 with english false returns "Network sockets failed". The pointer becomes a
    // new std::string, so the caller never holds the table's storage.
    return english || row->chinese == nullptr ? row->english : row->chinese;
}

} // namespace raidmon::settings
