// The soak: raidsim serves N subsystems, `raidmonctl monitor` watches them, and a random but
// seeded timeline makes a fault every F seconds: subsystems falling silent and coming back,
// devices failing and replaced (with their rebuilds), fans, supplies, voltages and temperatures
// out of range and back, controller events singly and in bursts, warning events, logs larger
// than the one-byte event index.  Every line the monitor prints is held against what the
// timeline makes due: each expected event exactly once, in order per subsystem, within its
// bound, and nothing else.
//
//   soak [--subsystems N] [--seconds S] [--fault-every F] [--seed K] [--slack SECONDS]
//        [--max-capacity 256|512|1024] [--raidsim PATH] [--raidmonctl PATH] [--keep]
//
// Bounds: a status alarm is due PollInterval + (PollRetries + 1) x PollTimeout + slack after
// its cause; a controller event PollInterval + the whole-log read + slack after it was logged.
// Exit status 0 when nothing was missed, doubled, late, spurious or out of order and every
// agent's closing line is right; 1 otherwise; 2 for a usage error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/control_client.h"
#include "sim/wire.h"
#include "soak/oracle.h"
#include "soak/prefix.h"

// The environment handed to each child spawned by posix_spawn, so the children see this process's
// variables.
extern char** environ;

namespace raidmon::soak {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr int kPorts = 4;                       // device ports of every subsystem
// Scenario marks a port as a member when its number is below the size of this list, so the members
// have to be the first ports.
constexpr std::array<int, 3> kMembers{0, 1, 2}; // the raid set's members; port 3 is free
constexpr const char* kRaidSetName = "SoakRaid";
constexpr const char* kVolumeName = "SoakVol";
// Written into the scenario as the simulator's rebuild time and used again to schedule the model's
// completion of each rebuild; the two must agree.
constexpr double kRebuildSeconds = 15;
constexpr double kSimulatorTick = 0.25; // the simulator runs what became due at least this often
constexpr int kOldEvents = 5;
constexpr int kFirstIndex = 250; // the event index wraps soon after the start
// Exchanges of an attach and of the start-up checks (hardware monitor, raid and volume sets,
// devices) of one of these subsystems, with room to spare.
constexpr int kCheckExchanges = 24;
// Answers from the controller's address but another port: one every 20 ms for 3 s.
constexpr double kStrayPeriod = 0.02;
// With a 0.02 s period this makes 150 answers per stray stream.
constexpr double kStraySeconds = 3;

// Settings from the command line; the three poll values are also written into raidmon.ini, so the
// monitor and the bounds computed here use the same numbers.
struct Options {
    int subsystems = 50;
    double seconds = 60;
    double faultEvery = 1;
    unsigned seed = 1;
    double slack = 1;
    int maxCapacity = 1024;
    int pollInterval = 1;
    int pollTimeout = 1;
    int pollRetries = 1;
    // One request and its answer: the transport pauses 100 ms after each request.
    double exchangeSeconds = 0.11;
    // RAIDSIM_PATH and RAIDMONCTL_PATH are macros given to the compiler, so the defaults come from
    // the build.
    std::string raidsim = RAIDSIM_PATH;
    std::string raidmonctl = RAIDMONCTL_PATH;
    bool keep = false;
};

// The soak's model of one simulated subsystem: what it has told the simulator to do so far, from
// which the standing faults and the expected lines are derived.
struct Subsystem {
    std::string address;
    // Entries of the subsystem's event log; LogRead derives the time of a whole-log read from it.
    int capacity = 256;
    // True while the simulator has been told to stop answering for this address.
    bool silent = false;
    bool answered = true;  // false until a subsystem away at the start first comes back
    double busyUntil = 0;  // an outage, a burst or a rebuild under way
    double quietUntil = 0; // the revival's checks under way: nothing may change meanwhile
    // Indexed by port; ExpectStanding reports each true entry as a failed device.
    std::array<bool, kPorts> failed{};
    bool volumeDegraded = false;
    // Each rebuild takes a new number; the completion step does nothing unless the number is still
    // the same, so failing a member during a rebuild cancels its completion.
    int rebuild = 0; // the rebuild under way (a generation number); 0: none
    std::array<bool, 2> fan{}, power{}, volt{}, hot{}; // true: out of range
    // Counter behind the unique Ev%05d names of named events, per subsystem; it moves on even when
    // the event is not taken.
    int names = 0;
    // Ids in m_Oracle; Silent and Back move the due time of those still pending.
    std::vector<std::size_t> unread; // controller events not yet surely read
};

// One planned action of the timeline, kept in m_Steps until its time comes.
struct Step {
    double at = 0;
    // Scheduling sequence number; breaks ties between steps planned for the same time.
    long order = 0;
    int subsystem = -1;
    bool fixed = false; // runs when planned even while the subsystem's checks run
    std::function<void()> run;
};

// A stream of answer frames to the monitor's socket from a subsystem's address but not its port;
// the monitor must take none of them.
struct Stray {
    // Datagram socket bound to the subsystem's address; -1 once closed, which also removes the
    // entry.
    int fd = -1;
    // Where the monitor sent its last event-index poll from.
    sockaddr_in to{};
    // When the next answer is due; it moves on by kStrayPeriod for every answer sent.
    double next = 0;
    double until = 0;
};

// std::priority_queue puts the greatest element on top, so comparing with ">" brings the earliest
// step up; two steps at 5.0 s come out in the order they were scheduled.
struct StepLater {
    bool operator()(const Step& a, const Step& b) const {
        return a.at != b.at ? a.at > b.at : a.order > b.order;
    }
};

// A controller event the timeline sends as it is: type, code, the text of the code, whether
// the record names its object (the text then starts with a name of our own, so it is unique).
struct EventKind {
    int type;
    int code;
    const char* text;
    bool named;
};

// Indices 0 to 7 are the named kinds; the bursts and outages draw only from those, while a single
// event may be any of the twelve.
constexpr EventKind kEvents[] = {
    {2, 3, "Start Checking", true},  {2, 7, "Complete Check", true},
    {6, 8, "HTTP Log In", true},     {6, 12, "FC Link Up", true},
    {6, 5, "Discovered", true},      {1, 0, "Create RaidSet", true},
    {6, 1, "Over Temp.", true},      {6, 0, "Recovered", true},
    {4, 0, "SCSI Bus Reset", false}, {3, 2, "Reading Error", false},
    {5, 39, "Test Event", false},    {5, 38, "Raid Powered On", false},
};
// Level-3 (warning) kinds among them, for the warning before an outage.
constexpr int kWarningKinds[] = {0, 1, 5, 9, 11};

// Padded with blanks as the event texts come; Sensor strips the padding for the recovery text.
const char* const kFanTexts[] = {"Fan#1 Failed    ", "Fan#2 Failed    "};
const char* const kPowerTexts[] = {"Power#1 Failed  ", "Power#2 Failed  "};
const char* const kVoltTexts[] = {"12V Abnormal", "5V Abnormal"};
// The wording of a low voltage in the standing checks, which differs from the event text in
// kVoltTexts.
const char* const kVoltStanding[] = {"12.0V", "5.0V"};
// A voltage fault sets 80 percent of these, as Scenario and Sensor both compute: 12000 becomes
// 9600, 5000 becomes 4000.
constexpr int kVoltNominal[] = {12000, 5000};
const char* const kHotTexts[] = {"Controller Over Temperature", "Backplane Over Temperature"};

// snprintf truncates anything longer than 95 characters; the formats used here stay far below
// that.
std::string Fmt(const char* format, int value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The whole text has to be a number: "5x" and "" fail, and so does a value out of range, which
// sets errno to ERANGE.
bool ParseNumber(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0';
}

// Returns 2, the usage-error exit status, for main to return.
int Usage(const std::string& why, std::FILE* out = stderr) {
    std::fprintf(out, "soak: %s\n", why.c_str());
    std::fprintf(out, "usage: soak [--subsystems N] [--seconds S] [--fault-every F] [--seed K] "
                      "[--slack SECONDS] [--max-capacity 256|512|1024] [--raidsim PATH] "
                      "[--raidmonctl PATH] [--keep]\n");
    return 2;
}

/// A child process; SIGTERM and a wait end it when the object goes.
class Child {
public:
    Child() = default;
    ~Child() { (void)End(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// Starts `args` in `dir` with standard output to `out` (or to a pipe when `out` is
    /// empty) and standard error to `err`.
    bool Start(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out,
               const fs::path& err) {
        // The pointers point into `args`, which stays alive until posix_spawn has copied them.
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        int pipeFds[2] = {-1, -1};
        // The pipe is made close-on-exec so the child does not inherit the read end; the dup2 onto
        // descriptor 1 is a new descriptor without that flag, so the child keeps its copy of the
        // write end.
        if (out.empty() && pipe2(pipeFds, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child works in `dir`, so relative names such as scenario.json and raidmon.ini
        // resolve in the work folder.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        // Standard input is /dev/null, so neither child ever waits for input.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out.empty()) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        }
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // posix_spawn takes argv[0] as a path and does not search PATH.
        const int spawned = posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so that a read on the pipe reports end of file once the
        // child has gone.
        if (out.empty()) {
            close(pipeFds[1]);
            m_Output = pipeFds[0];
        }
        if (spawned != 0) {
            m_Pid = -1;
            return false;
        }
        return true;
    }
    [[nodiscard]] int Output() const { return m_Output; }
    // Polls without waiting; when the child has ended, it is reaped here and its status kept for
    // End.
    [[nodiscard]] bool Running() {
        if (m_Pid <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            m_Status = status;
            return false;
        }
        return true;
    }
    /// SIGTERM, then the exit status (-1 when it did not end normally).
    int End() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            int status = 0;
            while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_Pid = -1;
            m_Status = status;
        }
        if (m_Output >= 0) {
            close(m_Output);
            m_Output = -1;
        }
        // A child never started leaves m_Status at 0, which reads as a normal exit with 0.
        return WIFEXITED(m_Status) ? WEXITSTATUS(m_Status) : -1;
    }

private:
    pid_t m_Pid = -1;
    int m_Status = 0;
    int m_Output = -1;
};

// Runs one soak: prepares the files, starts the simulator and the monitor, waits for the start-up
// polls, then plans episodes and runs their steps while a reader thread collects the monitor's
// lines; the oracle judges them at the end.
class Soak {
public:
    // The generator is seeded from the options, so one seed gives one sequence of draws.
    explicit Soak(Options options)
        : m_Options(std::move(options)), m_Random(m_Options.seed), m_Base(Clock::now()) {}
    int Run();

private:
    // Seconds since the Soak was built; every time in the timeline and the oracle uses this scale.
    [[nodiscard]] double Now() const {
        return std::chrono::duration<double>(Clock::now() - m_Base).count();
    }
    // With the defaults: 1 + (1 + 1) x 1 + 1 = 4 s from a status change to its alarm.
    [[nodiscard]] double StatusBound() const {
        return m_Options.pollInterval + (m_Options.pollRetries + 1) * m_Options.pollTimeout +
               m_Options.slack;
    }
    // One exchange per 16 entries plus 2: a 256-entry log takes 18 x 0.11 = 1.98 s, a 1024-entry
    // log 66 x 0.11 = 7.26 s.
    [[nodiscard]] double LogRead(const Subsystem& s) const {
        return (s.capacity / 16 + 2) * m_Options.exchangeSeconds;
    }
    // With the defaults and 256 entries: 1 + 1.98 + 1 = 3.98 s after the event was logged.
    [[nodiscard]] double EventBound(const Subsystem& s) const {
        return m_Options.pollInterval + LogRead(s) + m_Options.slack;
    }
    // With the defaults 24 x 0.11 = 2.64 s.
    [[nodiscard]] double CheckSeconds() const {
        return kCheckExchanges * m_Options.exchangeSeconds;
    }
    // With the defaults and 256 entries: back + 4 + 2.64 + 1.98, so 8.62 s after the subsystem
    // comes back.
    [[nodiscard]] double RevivalEnd(const Subsystem& s, double back) const {
        return back + StatusBound() + CheckSeconds() + LogRead(s);
    }

    bool Prepare(std::string& error);
    json Scenario();
    bool WaitUntilPolled(std::string& error);
    void Read();
    int Finish(int monitorStatus);

    // The timeline.
    void Schedule(double at, int subsystem, std::function<void()> run, bool fixed = false);
    void RunDueSteps();
    void PlanEpisode(double t);
    int Pick(const std::function<bool(const Subsystem&)>& eligible);
    bool Inject(int s, json command);
    double Uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(m_Random);
    }
    int Between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(m_Random);
    }

    // Faults and what they make due.
    void ExpectStatus(int s, const std::string& text, double at, double due, bool startup = false);
    void ExpectEvent(int s, const std::string& text, double at, double logged);
    void ExpectStanding(int s, double at, double due, bool startup);
    void SendEvent(int s, const EventKind& kind);
    void Silent(int s);
    void Back(int s);
    void FailDevice(int s, int port);
    void ReplaceDevice(int s, int port);
    void Sensor(int s, const char* kind, int index, bool fault);
    void Outage(int s, double start, bool warn, int repeats);
    void StartStray(int s);
    void SendStrays(bool all);

    Options m_Options;
    std::mt19937 m_Random;
    Clock::time_point m_Base;
    PrefixLease m_Prefix;
    fs::path m_Work;
    std::vector<Subsystem> m_Subs;
    std::map<std::string, int> m_ByAddress;
    Oracle m_Oracle;
    std::priority_queue<Step, std::vector<Step>, StepLater> m_Steps;
    long m_StepOrder = 0;
    long m_StepsRun = 0;
    long m_Episodes = 0;
    std::vector<Stray> m_Strays;
    long m_StraysSent = 0;
    std::string m_Failure;         // set once: a simulator command failed
    double m_Start = 0;            // when the timeline started
    double m_Ready = 0;            // when every subsystem had been polled
    std::vector<double> m_ReadyAt; // when each subsystem had been polled

    Child m_Simulator;
    Child m_Monitor;
    std::unique_ptr<raidsim::ControlClient> m_Control;
    std::thread m_Reader;
    std::mutex m_LinesLock;
    std::vector<Observed> m_Lines;                     // guarded by m_LinesLock
    std::vector<std::string> m_Summary;                // guarded by m_LinesLock
    std::map<std::pair<int, std::string>, int> m_Seen; // guarded by m_LinesLock
};

// Builds the simulator's scenario from m_Subs as Prepare left it, so the standing faults of the
// start are in the simulator from the first answer on.
json Soak::Scenario() {
    json subsystems = json::array();
    for (int i = 0; i < m_Options.subsystems; ++i) {
        Subsystem& s = m_Subs[static_cast<std::size_t>(i)];
        json devices = json::array();
        for (int port = 0; port < kPorts; ++port) {
            // Ports 0 to 2 belong to the raid set and port 3 is free; a failed port shows as
            // failed whichever it is.
            const bool member = port < static_cast<int>(kMembers.size());
            devices.push_back({{"port", port},
                               {"serial", Fmt("D%07d", i * kPorts + port)},
                               {"state", s.failed[static_cast<std::size_t>(port)]
                                             ? "failed"
                                             : (member ? "member" : "free")}});
        }
        json fans = json::array();
        json voltages = json::array();
        for (std::size_t k = 0; k < 2; ++k) {
            // A stopped fan reads 0; the others turn at 3000 and 3100.
            fans.push_back(s.fan[k] ? 0 : 3000 + 100 * static_cast<int>(k));
            voltages.push_back(
                {kVoltNominal[k], s.volt[k] ? kVoltNominal[k] * 8 / 10 : kVoltNominal[k]});
        }
        json events = json::array();
        // The log starts with kOldEvents entries named Old0 to Old4; no expectation is recorded
        // for them.
        for (int k = 0; k < kOldEvents; ++k) {
            events.push_back({{"type", 6}, {"code", 8}, {"name", Fmt("Old%d", k)}});
        }
        subsystems.push_back(
            {{"address", s.address},
             {"sysInfo",
              {{"serial", Fmt("SK%06d", i)},
               {"devicePorts", kPorts},
               {"raidSetLimit", 2},
               {"eventCapacity", s.capacity}}},
             {"devices", devices},
             {"raidSets",
              json::array({{{"number", 0}, {"name", kRaidSetName}, {"members", kMembers}}})},
             {"volumeSets", json::array({{{"number", 0},
                                          {"name", kVolumeName},
                                          {"raidSet", 0},
                                          {"capacityGB", 100},
                                          {"level", 3}}})},
             {"hwmon",
              {{"fans", fans},
               {"voltages", voltages},
               {"temperatures", {40, 35}},
               {"power", {true, true}}}},
             {"events", events},
             {"eventIndex", kFirstIndex},
             {"rebuildSeconds", kRebuildSeconds}});
    }
    return {{"timeScale", 1}, {"broadcast", false}, {"subsystems", subsystems}};
}

// Makes the work folder and its three files (scenario, ini, saved agent list) and the model of
// every subsystem; it has to run before Scenario and before either child starts.
bool Soak::Prepare(std::string& error) {
    // mkdtemp fills in the X's of this buffer in place, so the buffer then holds the folder's
    // name.
    char pattern[] = "/tmp/raidmon-soak-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        error = std::string("cannot make a work folder: ") + std::strerror(errno);
        return false;
    }
    m_Work = pattern;
    // The lease is a member, so the prefix stays claimed until the Soak goes.
    if (!m_Prefix.Take(error)) {
        return false;
    }
    const int capacities[] = {256, 512, 1024};
    for (int i = 0; i < m_Options.subsystems; ++i) {
        Subsystem s;
        // Up to 250 hosts per third octet, numbered from 1: subsystem 0 is prefix.0.1, 249 is
        // prefix.0.250, 251 is prefix.1.2.
        s.address =
            m_Prefix.Prefix() + "." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        // One in ten has a larger log than the event index can count.
        s.capacity = i % 10 == 7 ? capacities[1 + (i / 10) % 2] : 256;
        s.capacity = std::min(s.capacity, m_Options.maxCapacity);
        // Faults standing at the start: a failed free device, a stopped fan, a low voltage.
        s.failed[3] = i % 10 == 3;
        s.fan[1] = i % 20 == 9;
        s.volt[1] = i % 25 == 4;
        // One in fifty is away when the monitor starts.
        s.silent = i % 50 == 17;
        // Those away at the start count as not answered, so PlanEpisode leaves them alone until
        // Back.
        s.answered = !s.silent;
        m_ByAddress[s.address] = i;
        m_Subs.push_back(s);
    }
    std::ofstream(m_Work / "scenario.json") << Scenario().dump(1);
    std::ofstream ini(m_Work / "raidmon.ini");
    ini << "[General]\nSaveIpList=1\nLogfilepath=Log.log\n[Network]\nPollInterval="
        << m_Options.pollInterval << "\nPollTimeout=" << m_Options.pollTimeout
        << "\nPollRetries=" << m_Options.pollRetries << "\n";
    // The saved agent list: a multi-controller flag, the address, a system-information record
    // and a description, 520 bytes each.
    std::ofstream agents(m_Work / "AgentInfo.dat", std::ios::binary);
    for (const Subsystem& s : m_Subs) {
        // Only the address is filled in, one octet per byte in bytes 4 to 7; every other byte of
        // the record stays zero.
        std::array<char, 520> record{};
        unsigned octets[4] = {};
        std::sscanf(s.address.c_str(), "%u.%u.%u.%u", &octets[0], &octets[1], &octets[2],
                    &octets[3]);
        for (int k = 0; k < 4; ++k) {
            record[static_cast<std::size_t>(4 + k)] = static_cast<char>(octets[k]);
        }
        agents.write(record.data(), record.size());
    }
    if (!agents || !ini) {
        error = "cannot write the files of the run in " + m_Work.string();
        return false;
    }
    return true;
}

// Sends one command to the simulator for subsystem `s`; any failure is kept in m_Failure, which
// stops RunDueSteps and the main loop.
bool Soak::Inject(int s, json command) {
    command["target"] = m_Subs[static_cast<std::size_t>(s)].address;
    std::string answer;
    std::string error;
    if (!m_Control->Call(command.dump(), answer, error)) {
        m_Failure = "the simulator did not take " + command.dump() + ": " + error;
        return false;
    }
    // Parsed without exceptions; an answer that is not JSON, or has no true "ok", counts as
    // refused.
    const json reply = json::parse(answer, nullptr, false);
    if (reply.is_discarded() || !reply.value("ok", false)) {
        m_Failure = "the simulator refused " + command.dump() + ": " + answer;
        return false;
    }
    return true;
}

bool Soak::WaitUntilPolled(std::string& error) {
    // A subsystem is watched once its monitor has polled the event index after the start-up
    // checks: twice for one that answers.  One that is away has been tried once its attach
    // (probe, name, system information) and two polls with every retry went unanswered, however
    // the monitor spends them; those away get 15 s more than the others.
    const double limit = Now() + 60 + 0.1 * m_Options.subsystems;
    double awayLimit = kNever;
    m_ReadyAt.assign(m_Subs.size(), -1);
    std::set<int> waiting;
    for (int i = 0; i < m_Options.subsystems; ++i) {
        waiting.insert(i);
    }
    while (!waiting.empty()) {
        if (!m_Monitor.Running()) {
            error = "raidmonctl ended during the start";
            return false;
        }
        const double now = Now();
        if (now > std::min(limit, awayLimit)) {
            std::printf("soak: %zu subsystems were not polled within %.0f s of the start\n",
                        waiting.size(), now - m_Start);
            break;
        }
        for (auto it = waiting.begin(); it != waiting.end();) {
            const Subsystem& s = m_Subs[static_cast<std::size_t>(*it)];
            std::string answer;
            json query{{"cmd", "requests"}, {"target", s.address}};
            // For an answering subsystem only requests with command 0x19 count; for one that is
            // away every request counts.
            if (!s.silent) {
                query["command"] = 0x19;
            }
            if (!m_Control->Call(query.dump(), answer, error)) {
                return false;
            }
            const json reply = json::parse(answer, nullptr, false);
            const std::size_t polls =
                reply.is_discarded() ? 0 : reply.value("requests", json::array()).size();
            const std::size_t needed =
                s.silent ? 3 + 2 * static_cast<std::size_t>(m_Options.pollRetries + 1) : 2;
            if (polls >= needed) {
                m_ReadyAt[static_cast<std::size_t>(*it)] = Now();
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        // Set once, when only away subsystems are left, so they wait at most 15 s more.
        if (awayLimit == kNever && std::all_of(waiting.begin(), waiting.end(), [this](int i) {
                return m_Subs[static_cast<std::size_t>(i)].silent;
            })) {
            awayLimit = Now() + 15;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    m_Ready = Now();
    // A subsystem never seen as polled counts as ready when the wait ended.
    for (double& at : m_ReadyAt) {
        at = at < 0 ? m_Ready : at;
    }
    return true;
}

// Runs on the reader thread until the monitor's pipe reports end of file or an error; End closes
// the child's output, which ends it.
void Soak::Read() {
    std::string pending;
    char buffer[65536];
    while (true) {
        const ssize_t n = read(m_Monitor.Output(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Every line completed by this chunk gets the same arrival time.
        const double arrival = Now();
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end = 0;
        // Holds the lock while splitting, so the main thread sees m_Lines, m_Summary and m_Seen
        // change together.
        std::scoped_lock lock(m_LinesLock);
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // The closing "agent …" lines are kept for Finish's check and never judged as events.
            if (line.rfind("agent ", 0) == 0) {
                m_Summary.push_back(line);
                continue;
            }
            // Y/M/D  h:m:s SOURCE TEXT
            Observed seen;
            seen.arrival = arrival;
            // The first double blank ends the date, the next blank after it ends the time, and the
            // next one ends the source; the text is the rest of the line.
            const std::size_t time = line.find("  ");
            const std::size_t source = time == std::string::npos ? time : line.find(' ', time + 2);
            const std::size_t text =
                source == std::string::npos ? source : line.find(' ', source + 1);
            // A line without all three separators is kept whole, with no subsystem set here.
            if (text == std::string::npos) {
                seen.text = line;
            } else {
                const auto found = m_ByAddress.find(line.substr(source + 1, text - source - 1));
                // A source that is not one of the addresses gets subsystem -1.
                seen.subsystem = found == m_ByAddress.end() ? -1 : found->second;
                seen.text = line.substr(text + 1);
            }
            // Counts per subsystem and text, which the drain loop in Run compares with what the
            // oracle expects.
            ++m_Seen[{seen.subsystem, seen.text}];
            m_Lines.push_back(std::move(seen));
        }
    }
}

// The order number grows with each call, so steps for the same time run in the order they were
// scheduled.
void Soak::Schedule(double at, int subsystem, std::function<void()> run, bool fixed) {
    m_Steps.push(Step{at, m_StepOrder++, subsystem, fixed, std::move(run)});
}

// Runs every step whose time has come, stopping at once when a command has failed.
void Soak::RunDueSteps() {
    while (!m_Steps.empty() && m_Steps.top().at <= Now() && m_Failure.empty()) {
        // A copy, since top gives a const reference and the step may be pushed again.
        Step step = m_Steps.top();
        m_Steps.pop();
        // A step that is not fixed waits while its subsystem's revival checks run; it goes back
        // with its old order number and the new time.
        if (step.subsystem >= 0 && !step.fixed) {
            const Subsystem& s = m_Subs[static_cast<std::size_t>(step.subsystem)];
            if (s.quietUntil > Now()) {
                step.at = s.quietUntil; // after the revival's checks
                m_Steps.push(std::move(step));
                continue;
            }
        }
        step.run();
        ++m_StepsRun;
    }
}

// The window starts at the cause itself: from and at are the same.
void Soak::ExpectStatus(int s, const std::string& text, double at, double due, bool startup) {
    Expectation e;
    e.subsystem = s;
    e.chain = Chain::Status;
    e.text = text;
    e.at = at;
    e.from = at;
    e.due = due;
    e.startup = startup;
    m_Oracle.Expect(std::move(e));
}

void Soak::ExpectEvent(int s, const std::string& text, double at, double logged) {
    Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
    Expectation e;
    e.subsystem = s;
    e.chain = Chain::Controller;
    e.text = text;
    e.at = at;
    e.from = logged;
    // Logged while the subsystem is away: due after it comes back.
    e.due = sub.silent ? kNever : logged + EventBound(sub);
    const std::size_t id = m_Oracle.Expect(std::move(e));
    // Forget what was surely read before.
    std::erase_if(sub.unread, [&](std::size_t k) { return m_Oracle[k].due < at; });
    sub.unread.push_back(id);
}

// Expects an alarm for each standing fault of the model, the same set at the start and after a
// revival.
void Soak::ExpectStanding(int s, double at, double due, bool startup) {
    // In the order of the checks: fans, supplies, voltages, volume sets, devices.
    const Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
    for (int k = 0; k < 2; ++k) {
        if (sub.fan[static_cast<std::size_t>(k)]) {
            // Fan index 1 gives "H/W MONITOR Fan#2 Failed".
            ExpectStatus(s, Fmt("H/W MONITOR Fan#%d Failed", k + 1), at, due, startup);
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (sub.power[static_cast<std::size_t>(k)]) {
            ExpectStatus(s, Fmt("H/W MONITOR Power#%d Failed", k + 1), at, due, startup);
        }
    }
    for (std::size_t k = 0; k < 2; ++k) {
        if (sub.volt[k]) {
            ExpectStatus(s, std::string("H/W MONITOR ") + kVoltStanding[k] + " Abnormal", at, due,
                         startup);
        }
    }
    if (sub.volumeDegraded) {
        ExpectStatus(s, "Volume Set # 01  Volume Degraded ", at, due, startup);
    }
    for (int port = 0; port < kPorts; ++port) {
        if (sub.failed[static_cast<std::size_t>(port)]) {
            // Port 3 gives "IDE Channel # 4  Device Failed ", with two blanks and a trailing one.
            ExpectStatus(s, Fmt("IDE Channel # %d  Device Failed ", port + 1), at, due, startup);
        }
    }
}

// Logs one event of `kind` in the simulator and expects its line: a named kind as "Ev00012 HTTP
// Log In", type 3 on a random port as "Device Channel #2 Reading Error", type 4 with "HOST " and
// the rest with "H/W MONITOR ".
void Soak::SendEvent(int s, const EventKind& kind) {
    Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
    json command{{"cmd", "event"}, {"type", kind.type}, {"code", kind.code}};
    std::string text;
    if (kind.named) {
        const std::string name = Fmt("Ev%05d", sub.names++);
        command["name"] = name;
        text = name + " " + kind.text;
    } else if (kind.type == 3) {
        const int port = Between(0, kPorts - 1);
        command["port"] = port;
        text = Fmt("Device Channel #%d ", port + 1) + kind.text;
    } else {
        text = std::string(kind.type == 4 ? "HOST " : "H/W MONITOR ") + kind.text;
    }
    // Taken before the command, so the bound also covers the time the simulator takes to take it.
    const double at = Now();
    if (Inject(s, command)) {
        ExpectEvent(s, text, at, at);
    }
}

// Makes the subsystem fall silent, parks its pending events until it comes back and expects
// "Device Down" within the status bound.
void Soak::Silent(int s) {
    Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
    const double at = Now();
    if (!Inject(s, {{"cmd", "silent"}})) {
        return;
    }
    sub.silent = true;
    // What the monitor may not have read yet waits for the revival.
    for (std::size_t id : sub.unread) {
        if (m_Oracle[id].due > at) {
            m_Oracle[id].due = kNever;
        }
    }
    ExpectStatus(s, "Device Down", at, at + StatusBound());
}

// Makes the subsystem answer again and expects "Device Revived", then the standing faults after
// the checks, then the parked events by RevivalEnd.
void Soak::Back(int s) {
    Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
    const double at = Now();
    if (!Inject(s, {{"cmd", "back"}})) {
        return;
    }
    sub.silent = false;
    sub.answered = true;
    ExpectStatus(s, "Device Revived", at, at + StatusBound());
    ExpectStanding(s, at, at + StatusBound() + CheckSeconds(), false);
    for (std::size_t id : sub.unread) {
        if (m_Oracle[id].due == kNever) {
            // The window of a parked event is moved to start at the revival.
            m_Oracle[id].due = RevivalEnd(sub, at);
            m_Oracle[id].from = at;
        }
    }
    // Half a second past the revival's end, non-fixed steps for this subsystem are held back.
    sub.quietUntil = RevivalEnd(sub, at) + 0.5;
}

// Fails the device on `port`; on a member the raid set and the volume degrade too, and any rebuild
// under way loses its completion.
void Soak::FailDevice(int s, int port) {
    Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
    const double at = Now();
    if (!Inject(s, {{"cmd", "failDevice"}, {"device", port}})) {
        return;
    }
    sub.failed[static_cast<std::size_t>(port)] = true;
    ExpectEvent(s, Fmt("Device Channel #%d Device Failed", port + 1), at, at);
    if (std::find(kMembers.begin(), kMembers.end(), port) != kMembers.end()) {
        sub.volumeDegraded = true;
        sub.rebuild = 0; // a rebuild under way stops
        ExpectEvent(s, std::string(kRaidSetName) + " RaidSet Degraded", at, at);
        ExpectEvent(s, std::string(kVolumeName) + " Volume Degraded", at, at);
    }
}

// Replaces the device on `port`; on a member a rebuild starts whose completion is modelled
// kRebuildSeconds later.
void Soak::ReplaceDevice(int s, int port) {
    Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
    const double at = Now();
    if (!Inject(s, {{"cmd", "replaceDevice"}, {"device", port}})) {
        return;
    }
    sub.failed[static_cast<std::size_t>(port)] = false;
    ExpectEvent(s, Fmt("Device Channel #%d Device Inserted", port + 1), at, at);
    if (std::find(kMembers.begin(), kMembers.end(), port) == kMembers.end()) {
        return;
    }
    ExpectEvent(s, std::string(kVolumeName) + " Start Rebuilding", at, at);
    ExpectEvent(s, std::string(kRaidSetName) + " Rebuild RaidSet", at, at);
    // One counter for every subsystem, so no two rebuilds ever share a number.
    static int generation = 0;
    const int rebuild = ++generation;
    sub.rebuild = rebuild;
    // One second past the rebuild's end, so no episode picks this subsystem meanwhile.
    sub.busyUntil = std::max(sub.busyUntil, at + kRebuildSeconds + 1);
    // The simulator finishes the rebuild by itself: the model follows at the same time.
    Schedule(
        at + kRebuildSeconds, s,
        [this, s, rebuild, at] {
            Subsystem& owner = m_Subs[static_cast<std::size_t>(s)];
            if (owner.rebuild != rebuild) {
                return;
            }
            owner.rebuild = 0;
            owner.volumeDegraded = false;
            const double done = at + kRebuildSeconds;
            // The simulator may log the completion up to one tick late, so the bound counts from
            // done + 0.25 s.
            ExpectEvent(s, std::string(kVolumeName) + " Complete Rebuild", done,
                        done + kSimulatorTick);
        },
        true);
}

// Sets one sensor out of range or back and expects the hardware-monitor event; any kind other than
// fan, power or voltage is taken as a temperature.
void Soak::Sensor(int s, const char* kind, int index, bool fault) {
    Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
    const std::string k = kind;
    const auto i = static_cast<std::size_t>(index);
    int value = 0;
    std::string text;
    if (k == "fan") {
        value = fault ? 0 : 3000;
        text = kFanTexts[i];
        sub.fan[i] = fault;
    } else if (k == "power") {
        value = fault ? 0 : 1;
        text = kPowerTexts[i];
        sub.power[i] = fault;
    } else if (k == "voltage") {
        value = fault ? kVoltNominal[i] * 8 / 10 : kVoltNominal[i];
        text = kVoltTexts[i];
        sub.volt[i] = fault;
    } else {
        value = fault ? 75 : 40;
        text = kHotTexts[i];
        sub.hot[i] = fault;
    }
    if (!fault) {
        // The recovery events drop the blanks that pad the failure texts.
        text = text.substr(0, text.find_last_not_of(' ') + 1) + " Recovered";
    }
    const double at = Now();
    if (Inject(s, {{"cmd", "sensor"}, {"kind", k}, {"index", index}, {"value", value}})) {
        ExpectEvent(s, "H/W MONITOR " + text, at, at);
    }
}

// Starts a stream of answers to the monitor's polling socket from the subsystem's address but
// another port; nothing is done when the monitor has not polled it yet.
void Soak::StartStray(int s) {
    Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
    // Where the monitor polls this subsystem from: the sender of its last request.
    std::string answer;
    std::string error;
    if (!m_Control->Call(
            json{{"cmd", "requests"}, {"target", sub.address}, {"command", 0x19}}.dump(), answer,
            error)) {
        m_Failure = "the simulator did not list the requests of " + sub.address + ": " + error;
        return;
    }
    const json reply = json::parse(answer, nullptr, false);
    const json requests =
        reply.is_discarded() ? json::array() : reply.value("requests", json::array());
    if (requests.empty()) {
        return;
    }
    const std::string sender = requests.back().value("sender", "");
    // The sender comes as address:port, split at the last colon.
    const std::size_t colon = sender.rfind(':');
    Stray stray;
    stray.to.sin_family = AF_INET;
    if (colon == std::string::npos ||
        inet_pton(AF_INET, sender.substr(0, colon).c_str(), &stray.to.sin_addr) != 1) {
        m_Failure = "the simulator names the sender '" + sender + "'";
        return;
    }
    stray.to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(sender.c_str() + colon + 1)));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Port 0 is left in `from`, so the kernel picks a free port, which cannot be the controller's
    // while the simulator holds that one.
    inet_pton(AF_INET, sub.address.c_str(), &from.sin_addr); // any free port but the controller's
    stray.fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (stray.fd < 0 ||
        bind(stray.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        m_Failure = "cannot send from " + sub.address + ": " + std::strerror(errno);
        if (stray.fd >= 0) {
            close(stray.fd);
        }
        return;
    }
    stray.next = Now();
    stray.until = stray.next + kStraySeconds;
    m_Strays.push_back(stray);
}

// Sends each stream's answers that came due, catching up on any missed while the loop slept, and
// closes the streams that are done; with `all` set it sends nothing and closes every stream.
void Soak::SendStrays(bool all) {
    const double now = Now();
    for (Stray& stray : m_Strays) {
        while (!all && stray.next <= now && stray.next < stray.until) {
            // An event-index answer that moves the index: taken, it would make the monitor read
            // the log for events that are not there.
            const std::uint8_t index = static_cast<std::uint8_t>(Between(0, 255));
            // A frame whose payload is the one index byte.
            const std::vector<std::uint8_t> frame = raidsim::EncodeFrame({&index, 1});
            for (auto part : raidsim::SplitDatagrams(frame)) {
                (void)sendto(stray.fd, part.data(), part.size(), 0,
                             reinterpret_cast<const sockaddr*>(&stray.to), sizeof stray.to);
            }
            ++m_StraysSent;
            stray.next += kStrayPeriod;
        }
        if (all || stray.next >= stray.until) {
            close(stray.fd);
            stray.fd = -1;
        }
    }
    std::erase_if(m_Strays, [](const Stray& stray) { return stray.fd < 0; });
}

// Plans one or more outages of `s` from `start`, each with a few faults logged while it is away,
// and keeps the subsystem busy until the last revival is over.
void Soak::Outage(int s, double start, bool warn, int repeats) {
    Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
    double silentAt = start;
    if (warn) {
        // A warning shortly before the outage: its count-down runs out while the subsystem is
        // away.
        const int kind = kWarningKinds[Between(0, std::size(kWarningKinds) - 1)];
        Schedule(start, s, [this, s, kind] { SendEvent(s, kEvents[kind]); });
        // The outage starts 1 to 5 s after the warning.
        silentAt += Uniform(1, 5);
    }
    for (int r = 0; r < repeats; ++r) {
        // With the defaults each outage lasts 4 + 1.5 to 14 s, so it is always longer than the
        // status bound.
        const double length = StatusBound() + Uniform(1.5, 10);
        const double backAt = silentAt + length;
        Schedule(
            silentAt, s, [this, s] { Silent(s); }, true);
        // While it is away the subsystem goes on logging.
        const int inside = Between(0, 3);
        for (int k = 0; k < inside; ++k) {
            // Placed at least half a second inside the outage, so each comes after Silent and
            // before Back.
            const double at = silentAt + Uniform(0.5, length - 0.5);
            switch (Between(0, 2)) {
            case 0:
                Schedule(
                    at, s, [this, s] { SendEvent(s, kEvents[Between(0, 7)]); }, true);
                break;
            case 1:
                Schedule(
                    at, s,
                    [this, s] {
                        const Subsystem& owner = m_Subs[static_cast<std::size_t>(s)];
                        for (int port = 0; port < kPorts; ++port) {
                            if (!owner.failed[static_cast<std::size_t>(port)]) {
                                FailDevice(s, port);
                                return;
                            }
                        }
                    },
                    true);
                break;
            default:
                Schedule(
                    at, s,
                    [this, s] {
                        const bool fault = !m_Subs[static_cast<std::size_t>(s)].fan[0];
                        Sensor(s, "fan", 0, fault);
                    },
                    true);
                break;
            }
        }
        Schedule(
            backAt, s, [this, s] { Back(s); }, true);
        // The next repeat starts after this revival's checks and log read, with 1 to 5 s to spare.
        silentAt = backAt + StatusBound() + CheckSeconds() + LogRead(sub) + 1 + Uniform(0, 4);
    }
    sub.busyUntil = silentAt;
}

// Draws up to 64 subsystems at random and returns the first eligible one; -1 when none of the
// draws was eligible, even if an eligible subsystem exists.
int Soak::Pick(const std::function<bool(const Subsystem&)>& eligible) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int s = Between(0, m_Options.subsystems - 1);
        if (eligible(m_Subs[static_cast<std::size_t>(s)])) {
            return s;
        }
    }
    return -1;
}

// Plans one episode at time `t`: a roll of 0 to 15 gives an outage, 16 to 29 a burst, 30 to 41 a
// device failure, 42 to 51 a replacement, 52 to 73 a sensor change, 74 to 77 a stray stream; 78 to
// 99, or a branch that finds no subsystem, gives a single controller event.
void Soak::PlanEpisode(double t) {
    ++m_Episodes;
    const double end = m_Start + m_Options.seconds;
    // Only an answering subsystem with no outage, burst, rebuild or revival under way at `t` may
    // take a new fault.
    const auto free = [t](const Subsystem& s) {
        return s.answered && !s.silent && s.busyUntil <= t && s.quietUntil <= t;
    };
    const int roll = Between(0, 99);
    if (roll < 16) {
        // An outage, once or twice, half of them after a warning; half on a subsystem with a
        // failed device, whose recheck then meets a silent controller.
        const bool withFailed = Between(0, 1) == 0;
        int s = Pick([&](const Subsystem& sub) {
            return free(sub) && sub.rebuild == 0 &&
                   (!withFailed ||
                    std::any_of(sub.failed.begin(), sub.failed.end(), [](bool f) { return f; }));
        });
        if (s < 0) {
            s = Pick([&](const Subsystem& sub) { return free(sub) && sub.rebuild == 0; });
        }
        const int repeats = Between(0, 9) < 3 ? 2 : 1;
        // Subsystem{} has 256 entries, so with the defaults each repeat reserves 4 + 10 + 8.62 +
        // 10 = 32.62 s, and the outage has to fit before the end.
        const double length = repeats * (StatusBound() + 10 + RevivalEnd(Subsystem{}, 0) + 10);
        if (s >= 0 && t + length <= end) {
            Outage(s, t, Between(0, 1) == 0, repeats);
            return;
        }
    } else if (roll < 30) {
        // A burst: events 0.25 s apart, or all at once; the larger logs take larger bursts.
        const int s = Pick(free);
        if (s >= 0) {
            Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
            const bool spaced = roll < 22;
            // Rolls 16 to 21 space the events 0.25 s apart; the others log them at once, up to 120
            // on a larger log.
            const int count = spaced ? Between(5, 25) : Between(5, sub.capacity > 256 ? 120 : 40);
            for (int k = 0; k < count; ++k) {
                const int kind = Between(0, 7);
                Schedule(t + (spaced ? 0.25 * k : 0), s,
                         [this, s, kind] { SendEvent(s, kEvents[kind]); });
            }
            // Busy for 0.25 s per event plus one, whether or not the events were spaced.
            sub.busyUntil = t + 0.25 * count + 1;
            return;
        }
    } else if (roll < 42) {
        const int s = Pick([&](const Subsystem& sub) {
            return free(sub) &&
                   std::any_of(sub.failed.begin(), sub.failed.end(), [](bool f) { return !f; });
        });
        if (s >= 0) {
            std::vector<int> good;
            for (int port = 0; port < kPorts; ++port) {
                if (!m_Subs[static_cast<std::size_t>(s)].failed[static_cast<std::size_t>(port)]) {
                    good.push_back(port);
                }
            }
            const int port = good[static_cast<std::size_t>(Between(0, int(good.size()) - 1))];
            // Checked again when the step runs, since the state can change before a deferred step
            // runs.
            Schedule(t, s, [this, s, port] {
                if (!m_Subs[static_cast<std::size_t>(s)].failed[static_cast<std::size_t>(port)]) {
                    FailDevice(s, port);
                }
            });
            return;
        }
    } else if (roll < 52) {
        const int s = Pick([&](const Subsystem& sub) {
            return free(sub) &&
                   std::any_of(sub.failed.begin(), sub.failed.end(), [](bool f) { return f; });
        });
        // Replacing needs the rebuild and two seconds more to fit before the end.
        if (s >= 0 && t + kRebuildSeconds + 2 <= end) {
            std::vector<int> failed;
            for (int port = 0; port < kPorts; ++port) {
                if (m_Subs[static_cast<std::size_t>(s)].failed[static_cast<std::size_t>(port)]) {
                    failed.push_back(port);
                }
            }
            const int port = failed[static_cast<std::size_t>(Between(0, int(failed.size()) - 1))];
            m_Subs[static_cast<std::size_t>(s)].busyUntil = t + kRebuildSeconds + 1;
            Schedule(t, s, [this, s, port] {
                if (m_Subs[static_cast<std::size_t>(s)].failed[static_cast<std::size_t>(port)]) {
                    ReplaceDevice(s, port);
                }
            });
            return;
        }
    } else if (roll >= 74 && roll < 78) {
        // Answers from the wrong port.
        const int s = Pick(free);
        if (s >= 0) {
            Schedule(t, s, [this, s] { StartStray(s); });
            return;
        }
    } else if (roll < 78) {
        // A sensor out of range, or back in range.
        static const char* const kinds[] = {"fan", "fan", "power", "voltage", "temperature"};
        const char* kind = kinds[Between(0, 4)];
        const int index = Between(0, 1);
        const int s = Pick(free);
        if (s >= 0) {
            Schedule(t, s, [this, s, kind, index] {
                const Subsystem& sub = m_Subs[static_cast<std::size_t>(s)];
                const auto i = static_cast<std::size_t>(index);
                const std::string k = kind;
                const bool now = k == "fan"       ? sub.fan[i]
                                 : k == "power"   ? sub.power[i]
                                 : k == "voltage" ? sub.volt[i]
                                                  : sub.hot[i];
                Sensor(s, kind, index, !now);
            });
            return;
        }
    }
    // A single controller event.
    const int s = Pick([](const Subsystem& sub) { return sub.answered && !sub.silent; });
    if (s >= 0) {
        const int kind = Between(0, static_cast<int>(std::size(kEvents)) - 1);
        Schedule(t, s, [this, s, kind] { SendEvent(s, kEvents[kind]); });
    }
}

int Soak::Run() {
    std::string error;
    rlimit files{};
    // Raises the soft limit on open files to the hard one.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max; // two sockets per subsystem, and the threads' files
        (void)setrlimit(RLIMIT_NOFILE, &files);
    }
    if (!Prepare(error)) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return 1;
    }
    const fs::path control = m_Work / "ctl.sock";
    if (!m_Simulator.Start(
            {m_Options.raidsim, "--scenario", "scenario.json", "--control", control.string()},
            m_Work, m_Work / "raidsim.out", m_Work / "raidsim.err")) {
        std::fprintf(stderr, "soak: cannot start %s\n", m_Options.raidsim.c_str());
        return 1;
    }
    // Waits up to 600 x 100 ms for the simulator's first line to read "raidsim ready".
    for (int k = 0; k < 600; ++k) {
        std::ifstream out(m_Work / "raidsim.out");
        std::string line;
        if (std::getline(out, line) && line.rfind("raidsim ready", 0) == 0) {
            break;
        }
        if (!m_Simulator.Running()) {
            std::fprintf(stderr, "soak: raidsim ended; see %s\n", (m_Work / "raidsim.err").c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_Control = std::make_unique<raidsim::ControlClient>(control.string());
    for (int i = 0; i < m_Options.subsystems; ++i) {
        // Those away at the start are silenced before the monitor starts, so its first attempts
        // already go unanswered.
        if (m_Subs[static_cast<std::size_t>(i)].silent && !Inject(i, {{"cmd", "silent"}})) {
            std::fprintf(stderr, "soak: %s\n", m_Failure.c_str());
            return 1;
        }
    }

    m_Start = Now();
    // Attached with the poll time-out too: a subsystem away at the start then holds the start
    // no longer than the polls wait for it.
    if (!m_Monitor.Start({m_Options.raidmonctl, "--ini", "raidmon.ini", "--timeout",
                          std::to_string(m_Options.pollTimeout), "monitor"},
                         m_Work, {}, m_Work / "raidmonctl.err")) {
        std::fprintf(stderr, "soak: cannot start %s\n", m_Options.raidmonctl.c_str());
        return 1;
    }
    // The reader has to run before the wait, or the pipe could fill and stall the monitor.
    m_Reader = std::thread([this] { Read(); });
    if (!WaitUntilPolled(error)) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        // End stops the monitor, which lets the reader reach end of file before Finish joins it.
        return Finish(m_Monitor.End());
    }
    // What the start-up finds: the standing faults of those that answer, "Device Down" for
    // those away.
    for (int i = 0; i < m_Options.subsystems; ++i) {
        // The start-up alarms are due a status bound after that subsystem was polled, not after
        // the start.
        const double due = m_ReadyAt[static_cast<std::size_t>(i)] + StatusBound();
        if (m_Subs[static_cast<std::size_t>(i)].silent) {
            ExpectStatus(i, "Device Down", m_Start, due, true);
        } else {
            ExpectStanding(i, m_Start, due, true);
        }
    }
    const double startUp = m_Ready - m_Start;
    // The timeline starts from here; the start-up expectations keep the earlier start.
    m_Start = Now();
    std::printf("soak: %d subsystems polled %.1f s after the start; faults for %.0f s, one every "
                "%.2f s, seed %u\n",
                m_Options.subsystems, startUp, m_Options.seconds, m_Options.faultEvery,
                m_Options.seed);
    std::fflush(stdout);
    // Those away at the start come back during the first third.
    for (int i = 0; i < m_Options.subsystems; ++i) {
        Subsystem& s = m_Subs[static_cast<std::size_t>(i)];
        if (s.silent) {
            // With 60 s: back 2 to 20 s into the timeline; with short runs at least 2 to 3 s.
            const double back = m_Start + Uniform(2, std::max(3.0, m_Options.seconds / 3));
            Schedule(
                back, i, [this, i] { Back(i); }, true);
            s.busyUntil = RevivalEnd(s, back) + 1;
        }
    }

    double nextEpisode = m_Start;
    double nextReport = m_Start + 30;
    while (m_Failure.empty()) {
        const double now = Now();
        // Steps scheduled past the end still run before the loop stops.
        if (now >= m_Start + m_Options.seconds && m_Steps.empty()) {
            break;
        }
        // Episodes are planned at their own times even when the loop fell behind, so the plan
        // depends on the seed rather than the machine's speed.
        while (nextEpisode <= now && nextEpisode < m_Start + m_Options.seconds) {
            PlanEpisode(nextEpisode);
            nextEpisode += m_Options.faultEvery;
        }
        RunDueSteps();
        SendStrays(false);
        if (!m_Monitor.Running()) {
            m_Failure = "raidmonctl ended during the run";
            break;
        }
        if (now >= nextReport) {
            std::size_t lines = 0;
            {
                std::scoped_lock lock(m_LinesLock);
                lines = m_Lines.size();
            }
            std::printf("soak: %.0f s, %ld steps, %zu lines\n", now - m_Start, m_StepsRun, lines);
            std::fflush(stdout);
            nextReport += 30;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Drain: until every expected line came, or the last one is past due; then a moment for
    // copies.
    const double latest = std::min(m_Oracle.LatestDue(), Now() + 600);
    while (m_Failure.empty() && Now() < latest) {
        // Built again on each pass, since each expected text has to be seen as often as it is
        // expected.
        std::map<std::pair<int, std::string>, int> wanted;
        for (std::size_t id = 0; id < m_Oracle.Size(); ++id) {
            ++wanted[{m_Oracle[id].subsystem, m_Oracle[id].text}];
        }
        bool all = true;
        {
            std::scoped_lock lock(m_LinesLock);
            for (const auto& [key, count] : wanted) {
                const auto seen = m_Seen.find(key);
                if (seen == m_Seen.end() || seen->second < count) {
                    all = false;
                    break;
                }
            }
        }
        if (all) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // The streams are closed before the last wait, so no stray answer arrives while the monitor
    // ends.
    SendStrays(true);
    // Time for copies of lines already printed to come in, so that doubles are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return Finish(m_Monitor.End());
}

// Ends both children, judges the collected lines and prints the report; returns 0 only when no
// command failed, the monitor exited with 0, the verdict has no problems and every agent's closing
// line is right.
int Soak::Finish(int monitorStatus) {
    // Once the reader is joined, the lines and the summary are read here without the lock.
    if (m_Reader.joinable()) {
        m_Reader.join();
    }
    (void)m_Simulator.End();
    bool ok = m_Failure.empty() && monitorStatus == 0;
    if (!m_Failure.empty()) {
        std::printf("soak: %s\n", m_Failure.c_str());
    }
    if (monitorStatus != 0) {
        std::printf("soak: raidmonctl exited with status %d; see %s\n", monitorStatus,
                    (m_Work / "raidmonctl.err").c_str());
    }
    const Verdict verdict = m_Oracle.Judge(m_Lines);
    // Every agent closes with a line, and none is left Down: every subsystem answers at the end.
    long wrongAgents = 0;
    for (const Subsystem& s : m_Subs) {
        const std::string head = "agent " + s.address + " state=";
        const auto line = std::find_if(m_Summary.begin(), m_Summary.end(),
                                       [&](const auto& l) { return l.rfind(head, 0) == 0; });
        // A missing line, or "state=Down", counts as wrong for that subsystem.
        if (line == m_Summary.end() || line->compare(head.size(), 4, "Down") == 0) {
            ++wrongAgents;
            std::printf("soak: agent %s closes with \"%s\"\n", s.address.c_str(),
                        line == m_Summary.end() ? "(no line)" : line->c_str());
        }
    }
    for (const std::string& problem : verdict.problems) {
        std::printf("soak: %s\n", problem.c_str());
    }
    long startup = 0;
    for (std::size_t id = 0; id < m_Oracle.Size(); ++id) {
        startup += m_Oracle[id].startup ? 1 : 0;
    }
    std::printf("soak: %zu lines for %zu expected events (%ld at the start), %ld episodes, %ld "
                "steps, %ld answers from wrong ports\n",
                m_Lines.size(), m_Oracle.Size(), startup, m_Episodes, m_StepsRun, m_StraysSent);
    std::printf(
        "soak: bounds: status alarm %.2f s, controller event %.2f s (256 entries) to "
        "%.2f s (%d entries), revival checks %.2f s\n",
        StatusBound(), EventBound(Subsystem{}),
        [&] {
            Subsystem big;
            big.capacity = m_Options.maxCapacity;
            return EventBound(big);
        }(),
        m_Options.maxCapacity, CheckSeconds());
    std::printf("soak: missed %ld, doubled %ld, late %ld, spurious %ld, out of order %ld, wrong "
                "agent lines %ld\n",
                verdict.missed, verdict.doubled, verdict.late, verdict.spurious, verdict.disorder,
                wrongAgents);
    std::printf("soak: latency p50 %.2f s, p99 %.2f s, max %.2f s (%zu events)\n",
                Quantile(verdict.latencies, 0.5), Quantile(verdict.latencies, 0.99),
                Quantile(verdict.latencies, 1.0), verdict.latencies.size());
    ok = ok && verdict.Clean() && wrongAgents == 0;
    std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
    std::fflush(stdout);
    std::error_code ignored;
    // With --keep the work folder stays for inspection; otherwise it is removed and any error is
    // ignored.
    if (m_Options.keep) {
        std::printf("soak: files kept in %s\n", m_Work.c_str());
    } else {
        fs::remove_all(m_Work, ignored);
    }
    return ok ? 0 : 1;
}

} // namespace
} // namespace raidmon::soak

int main(int argc, char** argv) {
    using raidmon::soak::Usage;
    raidmon::soak::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            (void)Usage("runs raidmonctl monitor against a seeded timeline of faults", stdout);
            return 0;
        }
        if (arg == "--keep") {
            options.keep = true;
            continue;
        }
        // Every option but --help and --keep takes a value in the next argument.
        if (i + 1 >= argc) {
            return Usage("unknown option or missing value: " + arg);
        }
        const char* value = argv[++i];
        double number = 0;
        // Parsed for every option; the two path options ignore the result.
        const bool numeric = raidmon::soak::ParseNumber(value, number);
        if (arg == "--raidsim") {
            options.raidsim = value;
        } else if (arg == "--raidmonctl") {
            options.raidmonctl = value;
        } else if (!numeric) {
            return Usage("option " + arg + " needs a number");
        } else if (arg == "--subsystems" && number >= 1 && number <= 60000) {
            options.subsystems = static_cast<int>(number);
        } else if (arg == "--seconds" && number >= 1) {
            options.seconds = number;
        } else if (arg == "--fault-every" && number > 0) {
            options.faultEvery = number;
        } else if (arg == "--seed" && number >= 0) {
            options.seed = static_cast<unsigned>(number);
        } else if (arg == "--slack" && number >= 0) {
            options.slack = number;
        } else if (arg == "--max-capacity" && (number == 256 || number == 512 || number == 1024)) {
            options.maxCapacity = static_cast<int>(number);
        } else {
            return Usage("unknown option or value out of range: " + arg + " " + value);
        }
    }
    // Ignored, so a write to a closed pipe or socket returns an error instead of ending the soak.
    signal(SIGPIPE, SIG_IGN);
    raidmon::soak::Soak soak(options);
    return soak.Run();
}
