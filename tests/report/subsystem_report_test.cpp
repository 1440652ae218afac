/*
 * Tests RunSubsystemReport, which checks the mail settings, asks for the password, proposes a file
 * name, runs the report under a progress dialog and can mail the file. ScriptedFrontEnd answers
 * from lists and records every question and message, and RecordingProgress writes down each
 * progress call. RecordingMailer keeps a copy of the mailed file as it was at send time. Most
 * cases run the family 2 scenario at an address of their own and compare the result with its
 * golden log.
 */
#include "report/subsystem_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "report/report_worker.h"
#include "report/sim_subsystem.h"
#include "settings/strings.h"

namespace raidmon::report::testing {
namespace {

// Writes down every progress call as one short text.
class RecordingProgress final : public progress::IProgress {
public:
    // Calls are kept in order as short texts, so a whole progress sequence compares as one vector.
    void SetText(const std::string& text) override { calls.push_back("text " + text); }
    void SetRange(int low, int high) override {
        calls.push_back("range " + std::to_string(low) + "-" + std::to_string(high));
    }
    void SetPos(int position) override { calls.push_back("pos " + std::to_string(position)); }
    // Never asks the worker to stop.
    [[nodiscard]] bool IsCancelled() const override { return false; }
    std::vector<std::string> calls;
};

// A front-end that answers from scripts and remembers what it was asked.
class ScriptedFrontEnd final : public ReportFrontEnd {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // Passwords are used front to back. Only answered dialogs are counted, so a closed dialog
    // leaves passwordDialogs unchanged.
    bool AskPassword(std::string* password) override {
        if (passwords.empty()) {
            return false; // the dialog was closed
        }
        *password = passwords.front();
        passwords.erase(passwords.begin());
        ++passwordDialogs;
        return true;
    }
    bool AskSavePath(const std::string& baseName, std::string* path) override {
        // The proposed base name is recorded even when the dialog is then cancelled.
        proposed = baseName;
        if (savePath.empty()) {
            return false;
        }
        *path = savePath;
        return true;
    }
    int RunWithProgress(const std::string& caption, bool allowCancel,
                        const progress::Worker& worker) override {
        progressCaption = caption;
        progressCancellable = allowCancel;
        // Runs the worker at once with the recording progress.
        return worker(progress) ? progress::kProgressDone : progress::kProgressFailed;
    }

    std::vector<std::string> passwords;
    std::string savePath;
    std::vector<std::string> messages;
    int passwordDialogs = 0;
    std::string proposed;
    std::string progressCaption;
    // Starts true, so a test can see that the report asked for a dialog without a cancel button.
    bool progressCancellable = true;
    RecordingProgress progress;
};

// Reads the attachment during the call, so contents shows the file exactly as it was when mailed.
class RecordingMailer final : public ReportMailer {
public:
    void SendAlarmMail(const std::string& agentAddress, const std::string& eventText,
                       const std::string& attachmentPath) override {
        address = agentAddress;
        text = eventText;
        path = attachmentPath;
        contents = ReadFile(attachmentPath);
        ++calls;
    }
    std::string address;
    std::string text;
    std::string path;
    std::string contents;
    int calls = 0;
};

// The expected report of the family 2 scenario moved to another address.
std::string Family2ReportOf(const std::string& address) {
    // Moves the golden log's source line to the given address. A log without that line comes back
    // unchanged, apart from the date line.
    std::string text = WithoutDateLine(ReadFile(GoldenPath("family2.log")));
    const std::string source = "Source: 127.0.9.2\r";
    const std::size_t at = text.find(source);
    if (at != std::string::npos) {
        text.replace(at, source.size(), "Source: " + address + "\r");
    }
    return text;
}

ReportTarget TargetOf(SimSubsystem& subsystem) {
    // The source's other fields keep their defaults.
    ReportTarget target;
    target.link = &subsystem.link;
    target.lock = &subsystem.lock;
    target.source.ipAddress = subsystem.address;
    return target;
}

TEST(ReportBaseName, TakesTheFirstCounterWithoutAFile) {
    TempDir dir;
    EXPECT_EQ("192.168.0.10-000", NextReportBaseName(dir.Path(), "192.168.0.10"));
    std::ofstream(dir.File("192.168.0.10-000.log")) << "x";
    std::ofstream(dir.File("192.168.0.10-001.log")) << "x";
    std::ofstream(dir.File("192.168.0.11-002.log")) << "x";
    EXPECT_EQ("192.168.0.10-002", NextReportBaseName(dir.Path(), "192.168.0.10"));
}

// Both settings problems are reported before any password dialog, mailer call or use of the link,
// which is not even attached. The messages are string table entries for the language that
// SetUILanguage(true) selects.
TEST(SubsystemReport, MailModeNeedsMailNotificationAndAServer) {
    settings::SetUILanguage(true);
    struct Row {
        const char* name;
        ReportMailSettings settings;
        unsigned message;
    };
    const Row rows[] = {
        {"mail notification off", {0x2, "127.0.0.1"}, 507},
        {"no server", {NOTIFY_MAIL, ""}, 506},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedFrontEnd frontEnd;
        // A password is scripted so that a dialog, had one been opened, would be counted.
        frontEnd.passwords = {""};
        link::CQellibALL unattached;
        std::recursive_mutex mutex;
        MutexReportLock<std::recursive_mutex> lock(mutex);
        ReportTarget target{&unattached, &lock, {"127.0.9.9", false, 0}};
        TempDir dir;
        RecordingMailer mailer;
        EXPECT_FALSE(RunSubsystemReport(target, kReportModeMail, row.settings, frontEnd, &mailer,
                                        dir.Path()));
        EXPECT_EQ(std::vector<std::string>{settings::LoadString(row.message)}, frontEnd.messages);
        EXPECT_EQ(0, frontEnd.passwordDialogs);
        EXPECT_EQ(0, mailer.calls);
    }
}

// Three refused answers end the job. The fourth, correct password is never used, no name is
// proposed and nothing is written.
TEST(SubsystemReport, GivesUpAfterThreeRefusedPasswords) {
    SimSubsystem subsystem;
    std::string error;
    ASSERT_TRUE(subsystem.Start("family2.json", &error, "127.0.9.31")) << error;
    // Inject sets a password on the simulated controller; the empty reply means it was accepted.
    ASSERT_EQ("", subsystem.sim.Inject(subsystem.address,
                                       {{"cmd", "password"}, {"password", "Secret1"}}));
    TempDir dir;
    ScriptedFrontEnd frontEnd;
    // "secret1" differs from the real password only in case, and it is refused too.
    frontEnd.passwords = {"wrong", "", "secret1", "Secret1"};
    frontEnd.savePath = dir.File("never.log");
    EXPECT_FALSE(RunSubsystemReport(TargetOf(subsystem), kReportModeSave, {}, frontEnd, nullptr,
                                    dir.Path()));
    EXPECT_EQ(3, frontEnd.passwordDialogs);
    EXPECT_EQ(std::vector<std::string>(3, "Invalid Password"), frontEnd.messages);
    EXPECT_TRUE(frontEnd.proposed.empty());
    EXPECT_TRUE(ReadFile(dir.File("never.log")).empty());

    // A closed dialog ends the job without a message.
    ScriptedFrontEnd closed;
    // With no scripted passwords AskPassword returns false at once.
    EXPECT_FALSE(
        RunSubsystemReport(TargetOf(subsystem), kReportModeSave, {}, closed, nullptr, dir.Path()));
    EXPECT_TRUE(closed.messages.empty());
}

// One refusal, then success. The proposed name skips counter 000, which is already taken, and the
// report goes to the chosen path rather than the proposed name.
TEST(SubsystemReport, SavesToTheChosenFileAfterARefusal) {
    SimSubsystem subsystem;
    std::string error;
    ASSERT_TRUE(subsystem.Start("family2.json", &error, "127.0.9.32")) << error;
    ASSERT_EQ("", subsystem.sim.Inject(subsystem.address,
                                       {{"cmd", "password"}, {"password", "Secret1"}}));
    TempDir dir;
    std::ofstream(dir.File("127.0.9.32-000.log")) << "older report";
    ScriptedFrontEnd frontEnd;
    frontEnd.passwords = {"wrong", "Secret1"};
    frontEnd.savePath = dir.File("chosen.log");
    const auto path =
        RunSubsystemReport(TargetOf(subsystem), kReportModeSave, {}, frontEnd, nullptr, dir.Path());
    ASSERT_TRUE(path);
    EXPECT_EQ(dir.File("chosen.log"), *path);
    EXPECT_EQ("127.0.9.32-001", frontEnd.proposed);
    // The save runs under a progress dialog captioned "Please wait..." that cannot be cancelled.
    EXPECT_EQ("Please wait...", frontEnd.progressCaption);
    EXPECT_FALSE(frontEnd.progressCancellable);
    EXPECT_EQ((std::vector<std::string>{"Invalid Password", "Operation successfully"}),
              frontEnd.messages);
    EXPECT_EQ(Family2ReportOf("127.0.9.32"), WithoutDateLine(ReadFile(*path)));

    // A cancelled save dialog writes nothing and says nothing.
    ScriptedFrontEnd cancelled;
    // savePath is left empty, so AskSavePath returns false after the password is accepted.
    cancelled.passwords = {"Secret1"};
    EXPECT_FALSE(RunSubsystemReport(TargetOf(subsystem), kReportModeSave, {}, cancelled, nullptr,
                                    dir.Path()));
    EXPECT_TRUE(cancelled.messages.empty());
}

// Mail mode picks the first free name in the directory itself, writes the report there and mails
// it. The agent address is the subsystem's, and the event text is fixed.
TEST(SubsystemReport, MailModeWritesItsOwnFileAndMailsIt) {
    SimSubsystem subsystem;
    std::string error;
    ASSERT_TRUE(subsystem.Start("family2.json", &error, "127.0.9.33")) << error;
    TempDir dir;
    ScriptedFrontEnd frontEnd;
    frontEnd.passwords = {""};
    RecordingMailer mailer;
    const auto path = RunSubsystemReport(TargetOf(subsystem), kReportModeMail,
                                         {NOTIFY_MAIL, "127.0.0.1"}, frontEnd, &mailer, dir.Path());
    ASSERT_TRUE(path);
    EXPECT_EQ(dir.File("127.0.9.33-000.log"), *path);
    EXPECT_TRUE(frontEnd.proposed.empty()); // no save dialog
    EXPECT_EQ(1, mailer.calls);
    EXPECT_EQ("127.0.9.33", mailer.address);
    EXPECT_EQ("Raid Subsystem Log", mailer.text);
    EXPECT_EQ(*path, mailer.path);
    // The file was complete and closed when it was mailed, and it stays.
    EXPECT_EQ(Family2ReportOf("127.0.9.33"), WithoutDateLine(mailer.contents));
    EXPECT_EQ(mailer.contents, ReadFile(*path));
    EXPECT_EQ(std::vector<std::string>{"Operation successfully"}, frontEnd.messages);

    // Each step sends its text, position 0 and its range; each section ends at 100.
    std::vector<std::string> steps = {"text Saving Event...", "pos 0", "range 0-63"};
    for (const char* section : {"Saving RaidSet Information...", "Saving VolumeSet Information...",
                                "Saving Drive Information...", "Saving System Configuration...",
                                "Saving Fibre Channel Configuration...",
                                "Saving HDD Power Configuration...", "Saving Mail Configuration...",
                                "Saving NTP Configuration...", "Saving SNMP Configuration...",
                                "Saving Network Configuration...", "Saving H/W Information..."}) {
        steps.insert(steps.end(),
                     {std::string("text ") + section, "pos 0", "range 0-100", "pos 100"});
    }
    steps.insert(steps.end(),
                 {"text Saving Event Information...", "pos 0", "range 0-100", "pos 100",
                  "text Sending Log File...", "pos 0", "range 0-100", "pos 90"});
    EXPECT_EQ(steps, frontEnd.progress.calls);
}

// Even with every answer corrupted from the start, the worker succeeds, closes the file and still
// mails it. The header then holds only the source line and blank lines.
TEST(SubsystemReport, UnreadableSystemInformationLeavesTheHeaderAlone) {
    SimSubsystem subsystem;
    std::string error;
    ASSERT_TRUE(subsystem.Start("family1.json", &error, "127.0.9.34")) << error;
    // -1 corrupts every answer from here on.
    subsystem.CorruptAnswers(-1);
    TempDir dir;
    ReportJob job;
    job.link = &subsystem.link;
    job.lock = &subsystem.lock;
    job.source = {"192.168.0.10", true, 1};
    job.path = dir.File("header.log");
    job.mail = true;
    RecordingMailer mailer;
    job.mailer = &mailer;
    ASSERT_TRUE(job.file.Open(job.path));
    progress::NullProgress progress;
    EXPECT_TRUE(ReportWorker(progress, job));
    EXPECT_FALSE(job.file.IsOpen());
    const std::string text = ReadFile(job.path);
    // The set flag and index 1 append ":Controller#02" to the source, and each line here ends in
    // \r\r\n.
    EXPECT_EQ("Source: 192.168.0.10:Controller#02\r\r\n\r\r\n\r\r\n", WithoutDateLine(text));
    EXPECT_EQ(1, mailer.calls);
}

TEST(SubsystemReport, FileThatCannotBeOpenedIsReported) {
    settings::SetUILanguage(true);
    SimSubsystem subsystem;
    std::string error;
    ASSERT_TRUE(subsystem.Start("family2.json", &error, "127.0.9.35")) << error;
    TempDir dir;
    ScriptedFrontEnd frontEnd;
    frontEnd.passwords = {""};
    // no-such-dir does not exist inside the temporary directory, so the open fails.
    frontEnd.savePath = dir.File("no-such-dir/report.log");
    EXPECT_FALSE(RunSubsystemReport(TargetOf(subsystem), kReportModeSave, {}, frontEnd, nullptr,
                                    dir.Path()));
    // The message joins the path with the system's reason for the failed open.
    EXPECT_EQ(std::vector<std::string>{"Failed to open log file " + frontEnd.savePath +
                                       ": No such file or directory"},
              frontEnd.messages);
}

} // namespace
} // namespace raidmon::report::testing
