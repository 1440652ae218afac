#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace raidmon::settings {

/// The texts shown to users are loaded by number from a string table that exists in English
/// (United States) and Traditional Chinese (Taiwan) with the same numbers.  All functions here
/// are thread-safe.

/// Makes the table of the chosen language the one that later loads use.  English is the choice
/// until this is called.
void SetUILanguage(bool english);

/// Whether the English table is the current one.
[[nodiscard]] bool IsUILanguageEnglish();

/// The text of string `id` in the current language; empty for a number neither table has.
[[nodiscard]] std::string LoadString(unsigned id);

/// The text of string `id` in the given language, whatever the current one is.
[[nodiscard]] std::string LoadString(unsigned id, bool english);

/// The text of string `id` in the current language with %1, %2, ... replaced by `args` in that
/// order (the languages put them in different places); the inserted texts are not read again.
[[nodiscard]] std::string FormatString(unsigned id, std::initializer_list<std::string_view> args);

// Strings that several parts of the program show, each under one name.
inline constexpr unsigned kMessageStarted = 104;            // "Application started successfully!!"
inline constexpr unsigned kMessageAreYouSure = 159;         // "Are you sure?"
inline constexpr unsigned kMessageLogFileOpenFailed = 500;  // "Failed to open log file"
inline constexpr unsigned kMessageNoSmtpServer = 506;       // "No SMTP Server Found!!"
inline constexpr unsigned kMessageOperationDone = 920;      // "Operation successfully"
inline constexpr unsigned kMessageOperationCancelled = 921; // "Operation was cancelled"
inline constexpr unsigned kMessageInvalidSubsystemPassword = 922; // "Invalid Password"

// The dialogs' texts, each under one name.
inline constexpr unsigned kTextAddUser = 820;
inline constexpr unsigned kTextAddComputer = 821;
inline constexpr unsigned kTextMailBook = 822;
inline constexpr unsigned kTextMessageBook = 823;
inline constexpr unsigned kTextAddressBookList = 824;
inline constexpr unsigned kTextMailReceiver = 825;
inline constexpr unsigned kTextMailAddress = 826;
inline constexpr unsigned kTextMessageReceiver = 827;
inline constexpr unsigned kTextConfigureCaption = 830;
inline constexpr unsigned kTextConfigureAll = 831;
inline constexpr unsigned kTextConfigureSpecific = 832;
inline constexpr unsigned kTextConfigureSelect = 833;
inline constexpr unsigned kTextConfigFilePath = 834;
inline constexpr unsigned kTextViewConfigReport = 835;
inline constexpr unsigned kTextConfigFileFilter = 836;
inline constexpr unsigned kTextStart = 837;
inline constexpr unsigned kTextCancel = 838;
inline constexpr unsigned kTextOneSubsystem = 840;
inline constexpr unsigned kTextSubsystems = 841;
inline constexpr unsigned kTextStartCount = 842;
inline constexpr unsigned kTextWillBeChanged = 843;
inline constexpr unsigned kTextStartDiskChecking = 844;
inline constexpr unsigned kTextQuitTests = 845;
inline constexpr unsigned kTextCannotCreateFile = 846;
inline constexpr unsigned kTextEnterInteger = 847;
inline constexpr unsigned kTextEnterDescription = 850;
inline constexpr unsigned kTextInputIp = 851;
inline constexpr unsigned kTextDiscoverySettings = 852;
inline constexpr unsigned kTextLogin = 853;
inline constexpr unsigned kTextSetup = 854;
inline constexpr unsigned kTextNotificationSettings = 855;
inline constexpr unsigned kTextSmtpServerSetting = 856;
inline constexpr unsigned kTextPassword = 857;
inline constexpr unsigned kTextEnterSubsystemPassword = 858;
inline constexpr unsigned kTextPleaseWait = 859;
inline constexpr unsigned kTextEventLogFilter = 860;
inline constexpr unsigned kTextPort = 861;
inline constexpr unsigned kTextCaFile = 862;
inline constexpr unsigned kTextSystemCertificates = 863;
inline constexpr unsigned kTextSecurityTip = 864;
inline constexpr unsigned kTextSecurity = 865;
inline constexpr unsigned kTextAlarmMails = 866;
inline constexpr unsigned kTextSubjectSource = 867;
inline constexpr unsigned kTextGroupSeconds = 868;
inline constexpr unsigned kTextTooLong = 869;
inline constexpr unsigned kTextDiskChecking = 870;
inline constexpr unsigned kTextTestAll = 871;
inline constexpr unsigned kTextTestSpecific = 872;
inline constexpr unsigned kTextOfflineCollection = 873;
inline constexpr unsigned kTextSelfTest = 874;
inline constexpr unsigned kTextShort = 875;
inline constexpr unsigned kTextExtended = 876;
inline constexpr unsigned kTextPercentageToTest = 877;
inline constexpr unsigned kTextViewTestReport = 878;
inline constexpr unsigned kTextAddVolume = 879;
inline constexpr unsigned kTextDeleteFromList = 880;
inline constexpr unsigned kTextVolumeCreation = 881;
inline constexpr unsigned kTextTestItemsList = 882;
inline constexpr unsigned kTextQuit = 883;
inline constexpr unsigned kTextColumnIp = 884;
inline constexpr unsigned kTextColumnTestType = 885;
inline constexpr unsigned kTextColumnProgress = 886;
inline constexpr unsigned kTextColumnChannels = 887;
inline constexpr unsigned kTextColumnName = 890;
inline constexpr unsigned kTextColumnRaidLevel = 891;
inline constexpr unsigned kTextColumnCapacity = 892;
inline constexpr unsigned kTextColumnInitMode = 893;
inline constexpr unsigned kTextColumnStripeSize = 894;
inline constexpr unsigned kTextColumnCacheMode = 895;
inline constexpr unsigned kTextColumnTaggedQueuing = 896;
inline constexpr unsigned kTextColumnSpeed = 897;
inline constexpr unsigned kTextColumnAddress = 898;
inline constexpr unsigned kTextVolumeInformation = 900;
inline constexpr unsigned kTextVolumeName = 901;
inline constexpr unsigned kTextRaidLevel = 902;
inline constexpr unsigned kTextVolumeCapacity = 903;
inline constexpr unsigned kTextVolumeInitMode = 904;
inline constexpr unsigned kTextVolumeStripeSize = 905;
inline constexpr unsigned kTextVolumeCacheMode = 906;
inline constexpr unsigned kTextTaggedQueuing = 907;
inline constexpr unsigned kTextMaxSpeed = 908;
inline constexpr unsigned kTextScsiAddress = 909;
inline constexpr unsigned kTextBackgroundInit = 910;
inline constexpr unsigned kTextForegroundInit = 911;
inline constexpr unsigned kTextWriteThrough = 912;
inline constexpr unsigned kTextWriteBack = 913;
inline constexpr unsigned kTextDisabled = 914;
inline constexpr unsigned kTextEnabled = 915;
inline constexpr unsigned kTextAsync = 916;
inline constexpr unsigned kTextTooManyVolume = 923;
inline constexpr unsigned kTextInvalidCapacity = 924;
inline constexpr unsigned kTextInvalidChoice = 925;
inline constexpr unsigned kTextDuplicateAddress = 926;
inline constexpr unsigned kTextStepsFailed = 927;
inline constexpr unsigned kTextConfigLogoRemoved = 928;
inline constexpr unsigned kTextConfigLogoReplaced = 929;
inline constexpr unsigned kTextBackgroundInitialize = 930;
inline constexpr unsigned kTextForegroundInitialize = 931;
// The test item list's texts.
inline constexpr unsigned kTextWaitingRow = 933;
inline constexpr unsigned kTextDone = 934;
inline constexpr unsigned kTextOfflineCollectionTest = 935;
inline constexpr unsigned kTextShortSelfTest = 936;
inline constexpr unsigned kTextExtendedSelfTest = 937;
inline constexpr unsigned kTextReadWriteTest = 938;
inline constexpr unsigned kTextCreatingSets = 939;
inline constexpr unsigned kTextWaitingCreation = 940;
inline constexpr unsigned kTextVolumeInitializing = 941;
inline constexpr unsigned kTextWriting = 942;
inline constexpr unsigned kTextReading = 943;
inline constexpr unsigned kTextAlarmCaption = 932; // the main window's caption while an alarm runs

} // namespace raidmon::settings
