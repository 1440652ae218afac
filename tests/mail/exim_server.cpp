/*
 * Runs the system's Exim as a child daemon for mail tests. Start checks that the tools exist and
 * calls Launch up to twice; Launch builds a fresh temporary folder with certificates, a sasldb
 * holding both accounts, a SASL config and an Exim configuration, then forks the daemon onto three
 * free loopback ports and returns once all three accept connections. WaitForMessage polls the
 * Maildir Exim delivers into, DeferNextRecipient drops a flag file the RCPT ACL consumes, and the
 * destructor kills the daemon's process group and removes the folder.
 */
#include "exim_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace raidmon::mail::testing {

namespace {

namespace fs = std::filesystem;

constexpr const char* kExim = "/usr/sbin/exim4";
constexpr const char* kSaslPasswd = "/usr/sbin/saslpasswd2";
constexpr const char* kOpenSsl = "/usr/bin/openssl";

// Binding port 0 lets the kernel choose a free port, read back by getsockname; 0 comes back on any
// failure, and the port is free again once the probe closes, so another process can take it first.
std::uint16_t FreeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (probe >= 0) {
        close(probe);
    }
    return port;
}

bool Accepts(std::uint16_t port) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return ok;
}

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0644);
}

// ports[1] gets TLS on connect and ports[2] none at all, because tls_advertise_hosts turns empty
// for connections arriving on it; the placeholders DIR, IMPLICIT, {PLAIN}, USER and PASSWORD are
// replaced below.
std::string Config(const std::string& dir, const std::uint16_t (&ports)[3]) {
    const std::string plain = std::to_string(ports[2]);
    // check_rcpt defers a recipient while flags/defer-once exists, and the ${run} in the same
    // statement deletes that file; the NTLM authenticator has a password only for USER and fails
    // for any other name.
    std::string text = R"(
primary_hostname = raidmon.test
spool_directory = DIR/spool
log_file_path = DIR/log/%slog
pid_file_path = DIR/exim.pid
local_interfaces = 127.0.0.1
daemon_startup_retries = 0
tls_on_connect_ports = IMPLICIT
keep_environment = SASL_CONF_PATH
tls_advertise_hosts = ${if eq{$received_port}{PLAIN}{}{*}}
tls_certificate = DIR/cert.pem
tls_privatekey = DIR/key.pem
auth_advertise_hosts = *
host_lookup =
rfc1413_hosts =
domainlist local_domains = raidmon.test
acl_smtp_rcpt = check_rcpt

begin acl
check_rcpt:
  defer condition = ${if exists{DIR/flags/defer-once}}
        set acl_m_once = ${run{/bin/rm -f DIR/flags/defer-once}{}{}}
        message = try again later
  accept domains = +local_domains
  deny message = relay not permitted

begin routers
local_user:
  driver = accept
  domains = +local_domains
  transport = maildir_delivery

begin transports
maildir_delivery:
  driver = appendfile
  directory = DIR/Maildir
  maildir_format
  envelope_to_add
  return_path_add

begin retry
* * F,1m,1m

begin authenticators
sasl_plain:
  driver = cyrus_sasl
  public_name = PLAIN
  server_mech = plain
  server_realm = raidmon.test
  server_set_id = $auth1
sasl_login:
  driver = cyrus_sasl
  public_name = LOGIN
  server_mech = login
  server_realm = raidmon.test
  server_set_id = $auth1
sasl_cram:
  driver = cyrus_sasl
  public_name = CRAM-MD5
  server_mech = cram-md5
  server_realm = raidmon.test
  server_set_id = $auth1
spa_ntlm:
  driver = spa
  public_name = NTLM
  server_password = ${if eq{$auth1}{USER}{PASSWORD}fail}
  server_set_id = $auth1
)";
    const auto replace = [&text](const std::string& from, const std::string& to) {
        // Searching resumes after the inserted text, so a replacement that itself contains the
        // placeholder, such as a folder name with DIR in it, is not replaced again and the loop
        // ends.
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
            text.replace(at, from.size(), to);
        }
    };
    replace("DIR", dir);
    replace("IMPLICIT", std::to_string(ports[1]));
    // The braces keep this replacement to the port test, leaving "public_name = PLAIN" untouched.
    replace("{PLAIN}", "{" + plain + "}");
    replace("USER", EximServer::kUser);
    replace("PASSWORD", EximServer::kPassword);
    return text;
}

} // namespace

std::unique_ptr<EximServer> EximServer::Start(std::string& whyNot) {
    for (const char* tool : {kExim, kSaslPasswd, kOpenSsl}) {
        if (access(tool, X_OK) != 0) {
            whyNot = std::string(tool) + " is not installed (scripts/deps.sh test installs it)";
            return nullptr;
        }
    }
    std::unique_ptr<EximServer> server(new EximServer);
    // A port taken between the probe and the daemon's bind gets one more try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (server->Launch(whyNot)) {
            return server;
        }
    }
    return nullptr;
}

bool EximServer::Launch(std::string& whyNot) {
    // A second attempt starts from scratch: the folder of the failed one is deleted first.
    if (!m_Dir.empty()) {
        fs::remove_all(m_Dir);
    }
    char pattern[] = "/tmp/raidmon-exim-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        whyNot = "no temporary folder";
        return false;
    }
    m_Dir = pattern;
    // The daemon gives up root for its own user: everything it touches must be open to it.
    chmod(m_Dir.c_str(), 0755);
    for (const char* sub : {"spool", "log", "Maildir", "sasl", "flags"}) {
        fs::create_directory(fs::path(m_Dir) / sub);
        // Every subfolder but sasl is writable by all, since the daemon writes spool, log and mail
        // and deletes the defer flag; sasl only needs reading.
        chmod((m_Dir + "/" + sub).c_str(), sub == std::string("sasl") ? 0755 : 0777);
    }
    const std::string certificate =
        std::string(kOpenSsl) +
        " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=raidmon-test -addext subjectAltName=IP:127.0.0.1";
    if (!Run(certificate + " -keyout " + m_Dir + "/key.pem -out " + m_Dir + "/cert.pem") ||
        !Run(certificate + " -keyout " + m_Dir + "/other.key -out " + m_Dir + "/other.pem")) {
        whyNot = "openssl could not make the test certificate";
        return false;
    }
    chmod((m_Dir + "/key.pem").c_str(), 0644);
    chmod((m_Dir + "/cert.pem").c_str(), 0644);

    const std::string sasldb = m_Dir + "/sasldb2";
    for (const auto& [user, password] :
         {std::pair{kUser, kPassword}, std::pair{kLongUser, kLongPassword}}) {
        // The password goes to saslpasswd2 on its standard input through the pipe, without a
        // trailing newline; -a exim files the entry under the application name the SASL config
        // file below is named after.
        FILE* passwd = popen((std::string(kSaslPasswd) + " -p -c -f " + sasldb + " -a exim -u " +
                              kDomain + " " + user)
                                 .c_str(),
                             "w");
        if (passwd == nullptr) {
            whyNot = "saslpasswd2 did not run";
            return false;
        }
        std::fputs(password, passwd);
        if (pclose(passwd) != 0) {
            whyNot = "saslpasswd2 failed";
            return false;
        }
    }
    chmod(sasldb.c_str(), 0644);
    // Cyrus SASL finds this file through SASL_CONF_PATH and checks passwords against the sasldb
    // written above; NTLM is not listed because Exim's own spa authenticator handles it.
    WriteFile(fs::path(m_Dir) / "sasl" / "exim.conf",
              "pwcheck_method: auxprop\nauxprop_plugin: sasldb\nsasldb_path: " + sasldb +
                  "\nmech_list: PLAIN LOGIN CRAM-MD5\n");

    for (auto& port : m_Ports) {
        port = FreeLoopbackPort();
    }
    WriteFile(fs::path(m_Dir) / "exim.conf", Config(m_Dir, m_Ports));
    // -oX takes the ports as one colon-separated list, in the order of the accessors.
    const std::string portList = std::to_string(m_Ports[0]) + ":" + std::to_string(m_Ports[1]) +
                                 ":" + std::to_string(m_Ports[2]);
    const std::string configPath = m_Dir + "/exim.conf";
    const std::string saslPath = m_Dir + "/sasl";
    const std::string outputPath = m_Dir + "/daemon.out";

    // Everything the child needs is made before the fork: it only opens, duplicates and
    // executes afterwards.
    std::vector<std::string> environment{"SASL_CONF_PATH=" + saslPath};
    // Any inherited SASL_CONF_PATH is dropped so the one above is the only entry the daemon sees.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).rfind("SASL_CONF_PATH=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    // The pointers refer into environment, which is not changed again before execle, so they stay
    // valid; the list ends with the null execle requires.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    m_Pid = fork();
    if (m_Pid < 0) {
        whyNot = "fork failed";
        return false;
    }
    if (m_Pid == 0) {
        // The daemon and the processes it forks form a group of their own that ends as one.
        setpgid(0, 0);
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
        // -bdf keeps the daemon in the foreground, so m_Pid stays the daemon itself and waitpid
        // below notices if it ends.
        execle(kExim, kExim, "-C", configPath.c_str(), "-bdf", "-oX", portList.c_str(), "-odi",
               static_cast<char*>(nullptr), envp.data());
        // Reached only when execle fails; the parent then sees the exit in its wait loop and
        // reports daemon.out.
        _exit(127);
    }
    // The parent sets the group too, so it exists before any kill(-m_Pid) whichever process runs
    // first after the fork.
    setpgid(m_Pid, m_Pid);
    // Up to 100 rounds of 100 ms, about 10 s, for all three ports to accept; a daemon that exits
    // meanwhile is reaped and reported at once.
    for (int wait = 0; wait < 100; ++wait) {
        int status = 0;
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            whyNot = "exim ended at start: " + ReadFile(outputPath) + MainLog();
            return false;
        }
        if (Accepts(m_Ports[0]) && Accepts(m_Ports[1]) && Accepts(m_Ports[2])) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    whyNot = "exim did not start listening: " + ReadFile(outputPath) + MainLog();
    // A negative pid signals the whole group; waitpid then reaps the daemon before any next
    // attempt.
    kill(-m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
    return false;
}

EximServer::~EximServer() {
    if (m_Pid > 0) {
        // The whole group at once: a child still finishing a connection would otherwise
        // write its log line into the folder after it has been removed.
        kill(-m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Setting RAIDMON_KEEP_EXIM keeps the folder, with its logs and Maildir, after the run.
    if (!m_Dir.empty() && std::getenv("RAIDMON_KEEP_EXIM") == nullptr) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }
}

// Rescans Maildir/new every 50 ms until a file contains marker and, when second is not empty,
// second too; the do-while scans once even for a zero limit, and an empty string means no match in
// time.
std::string EximServer::WaitForMessage(const std::string& marker, std::chrono::milliseconds limit,
                                       const std::string& second) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        std::error_code error;
        for (const auto& entry :
             fs::directory_iterator(fs::path(m_Dir) / "Maildir" / "new", error)) {
            std::string text = ReadFile(entry.path());
            if (text.find(marker) != std::string::npos &&
                (second.empty() || text.find(second) != std::string::npos)) {
                return text;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

void EximServer::DeferNextRecipient() const {
    // Only the file's existence matters; the ACL deletes it when it defers, so just the next
    // recipient is affected.
    WriteFile(fs::path(m_Dir) / "flags" / "defer-once", "");
}

std::string EximServer::MainLog() const {
    // log_file_path ends in %slog, so the main log is the file named mainlog.
    return ReadFile(fs::path(m_Dir) / "log" / "mainlog");
}

} // namespace raidmon::mail::testing
