// raidmonctl's front door: the global options, the commands and each command's options, with
// the help texts that describe them.  The bash completion (scripts/raidmonctl.bash-completion)
// and the manual page (docs/man/raidmonctl.1) list the same options: change them together
// (tests/cli/options_in_step.sh checks that they do).
#include "cli/front_door.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "settings/locations.h"

namespace raidmon::cli {
namespace {

// A command's help: its argument synopsis, what it does and examples.
struct CommandHelp {
    // The name the parser registers the sub-command under and FindCommand matches exactly.
    const char* name;
    // Printed right after the name, both in the general help and in the command's own help.
    const char* synopsis;
    // Continuation lines begin with six spaces. Both help texts put a line break and six spaces
    // before the first line, so all lines of a summary align.
    const char* summary;
    // Each example line ends with a line break; CommandHelpText adds a blank line before the
    // global options.
    const char* examples;
};

// The sub-commands, in the order the help lists them.
constexpr CommandHelp kCommands[] = {
    {"monitor",
     "[--add ADDR[:PORT]]... [--scan] [--for SECONDS] [--metrics [ADDR:]PORT] [--json-lines]"
     " [--save]",
     "monitor the saved subsystems (SaveIpList), those a scan finds (AutoScan or --scan) and\n"
     "      each --add address (every controller of a multi-controller subsystem as an agent of\n"
     "      its own); print every event as its log-file line, and at the end (SIGINT, SIGTERM or\n"
     "      --for) print one summary line per agent.  SIGHUP reads the ini and data files\n"
     "      again and applies them; neither the ini file nor AgentInfo.dat is written back at\n"
     "      the end.  With no subsystem and no scan: exit 1.  --save: save the agent list,\n"
     "      --add targets included, to AgentInfo.dat at the end (unless it was edited\n"
     "      meanwhile); one such run per data folder at a time.\n"
     "      --metrics: serve Prometheus metrics at http://ADDR:PORT/metrics (127.0.0.1 by\n"
     "      default).  --json-lines: each event, and each summary line, as one JSON object\n"
     "      instead: {\"time\" (ISO 8601), \"level\" (urgent, serious, warning, information),\n"
     "      \"levelCode\" (1-4), \"source\" (the agent, null for the program's own lines),\n"
     "      \"text\"}",
     "  raidmonctl monitor --add 192.168.5.20 --add 192.168.5.21:7891\n"
     "  raidmonctl monitor --scan --for=3600 --metrics 127.0.0.1:9464\n"},
    {"agents", "list | add ADDR[:PORT] [--description TEXT] [--force] | remove ADDR[:PORT]",
     "list or edit the saved subsystems (AgentInfo.dat in the data folder) that monitor and\n"
     "      the service start from (with SaveIpList=1): add probes the address first and saves\n"
     "      each controller that answers (--force: a silent one too, monitored as down);\n"
     "      remove ADDR drops every entry of the address.  A running service reads the list\n"
     "      again on SIGHUP (systemctl reload raidmonctl)",
     "  raidmonctl agents add 192.168.5.20 --description \"Rack 3\"\n"
     "  raidmonctl agents list\n"
     "  raidmonctl agents remove 192.168.5.20\n"},
    {"discover", "[--subnet ADDR/MASK]...",
     "one discovery scan (broadcast, the subnets of Subnet.dat, then each --subnet); print\n"
     "      one line per subsystem found: address, serial number, controller name",
     "  raidmonctl discover --subnet 192.168.5.0/255.255.255.0\n"},
    {"status", "ADDR[:PORT] [--json]",
     "show a subsystem's health (normal, warning or error, with what is wrong), system\n"
     "      information, raid sets, volume sets, devices and hardware monitor, with the\n"
     "      report's names (UDP port 7890 by default; --json: one JSON document).  Raid set\n"
     "      members, device ports, enclosures and slots are numbered from 1, as in the report\n"
     "      and the main window; raid set capacities are raw (members x smallest member).\n"
     "      Exit 0 whenever the subsystem was read, whatever its health",
     "  raidmonctl status 192.168.5.20\n"
     "  raidmonctl status 192.168.5.20:7891 --json\n"},
    {"check", "ADDR[:PORT] [--warning CELSIUS] [--critical CELSIUS]",
     "read a subsystem once and print one line for a monitoring system's plugin runner:\n"
     "      \"RAID OK|WARNING|CRITICAL|UNKNOWN - ... | perfdata\"; exit 0 OK, 1 WARNING,\n"
     "      2 CRITICAL, 3 UNKNOWN (no answer, an enclosure without raid sets, bad arguments);\n"
     "      a temperature above --warning/--critical raises the state",
     "  raidmonctl check 192.168.5.20 --warning 45 --critical 55\n"},
    {"report", "ADDR[:PORT] [--controller K] [-o FILE | --mail]",
     "write a subsystem's full text report to a file and print its path (password from "
     "RAIDMON_PASSWORD)",
     "  raidmonctl report 192.168.5.20 -o rack3.log\n"
     "  raidmonctl report 192.168.5.20:7891 --controller=2 --mail\n"},
    {"configure", "--config FILE [--dry-run] ADDR[:PORT]...",
     "apply the [SETTINGS] of an ini file to each subsystem and write configresult.html\n"
     "      (exit 1 when any step failed; the page tells which).  Every run clears the\n"
     "      event log and replaces or removes the logo; a file with an unknown section, key\n"
     "      or number is refused with file:line.  --dry-run: print what each subsystem would\n"
     "      get and send nothing",
     "  raidmonctl configure --config=batch.ini --dry-run 192.168.5.20\n"
     "  raidmonctl configure --config batch.ini 192.168.5.20 192.168.5.21\n"},
    {"disk-check",
     "ADDR[:PORT]... [--offline] [--self-test short|extended] [--rw-test PCT]\n"
     "      [--volume KEY=VALUE,...]...",
     "test the free disks of each subsystem (S.M.A.R.T. off-line data collection, self-test,\n"
     "      read/write test on PCT percent), then join them into a raid set with each --volume\n"
     "      (name=, capacity=GB, raid=0|1|3|5|6, init=background|foreground,\n"
     "      stripe=4..128, cache=through|back, tcq=on|off, speed=async|20..320, channel=,\n"
     "      id=, lun=); write testresult.html and one page per subsystem here.  Several\n"
     "      ports of one address are the controllers of one subsystem.  Exit 1 when a step\n"
     "      failed, a drive failed a check (test or S.M.A.R.T. thresholds) or a volume set\n"
     "      could not be created; the result line says how many",
     "  raidmonctl disk-check 192.168.5.20 --self-test short --rw-test 10\n"
     "  raidmonctl disk-check 192.168.5.20 --volume capacity=100,raid=5\n"},
    {"mail-test", "[--to ADDR]",
     "send a test alarm mail with the current SMTP settings and show each step (to the\n"
     "      enabled addresses of Mail.dat unless --to is given)",
     "  raidmonctl mail-test --to admin@example.com\n"},
    {"book", "mail|msg list|add|remove|enable|disable ...",
     "list or edit the mail or messenger address book (Mail.dat, Msg.dat in the working\n"
     "      directory): add KEY [--name NAME] [--disabled], remove KEY, enable KEY, disable KEY",
     "  raidmonctl book mail add admin@example.com --name Admin\n"
     "  raidmonctl book msg list\n"},
    {"config", "check",
     "check the ini file against the settings the program knows: print each unknown\n"
     "      section or key, line the reader ignores, and value that is malformed, outside its\n"
     "      range or too long, as FILE:LINE: what is wrong; what is used instead (monitor\n"
     "      logs the same lines as warnings at start and on SIGHUP).  Exit 1 when there is\n"
     "      any; \"no problems\" and exit 0 otherwise.  raidmon.ini(5) lists every key",
     "  raidmonctl config check\n"
     "  raidmonctl --ini /etc/raidmon/raidmon.ini config check\n"},
};

// Shared by the general help and every command's help, so the global options read the same in
// both.
constexpr const char* kGlobalOptionsText =
    "Global options (before or after the command; --opt=value and --opt value alike):\n"
    "  --ini PATH         the ini file (see Files in raidmonctl --help); it must exist,\n"
    "                     but for agents add, which creates it\n"
    "  --data-dir DIR     the folder of the data files and Log.log; it must exist\n"
    "  --trace FILE       write diagnostic trace lines to FILE\n"
    "  --timeout SECONDS  answer time-out of a subsystem (default: 5)\n"
    "  --help             show this help (raidmonctl help COMMAND: a command's own)\n"
    "  --version          show the version\n";

// The text of --help.
std::string HelpText() {
    // The command list follows kCommands in array order, so an entry added there appears in --help
    // without further change.
    std::string text = "Usage: raidmonctl [GLOBAL OPTIONS] COMMAND [ARGUMENTS]\n"
                       "\n"
                       "Watches and maintains RAID subsystems on the network from a terminal.\n"
                       "\n"
                       "Commands:\n";
    for (const CommandHelp& command : kCommands) {
        text += "  ";
        text += command.name;
        text += " ";
        text += command.synopsis;
        text += "\n      ";
        text += command.summary;
        text += "\n";
    }
    text += "\n";
    text += kGlobalOptionsText;
    text += "\n"
            "Addresses: ADDR is a dotted IPv4 address or a host name (looked up once);\n"
            "ADDR:PORT names a controller's UDP port, ADDR:ControllerNN (as discover and\n"
            "monitor print it) one controller of a multi-controller subsystem.\n"
            "\n"
            "Exit status: 0 success, 1 the operation failed, 2 usage error.\n"
            "\n";
    text += settings::LocationOrderText();
    text += "\n"
            "raidmonctl asks for no login: it is run by the host's administrator, like any\n"
            "service, and reads the same settings and data files as the desktop program.\n";
    return text;
}

// A linear search by exact name. It returns nullptr for any name without an entry; help itself has
// none.
const CommandHelp* FindCommand(const std::string& name) {
    for (const CommandHelp& command : kCommands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

// The help of one command: its synopsis, what it does, examples and the global options; false
// for an unknown command.
bool CommandHelpText(const std::string& name, std::string* text) {
    const CommandHelp* command = FindCommand(name);
    if (command == nullptr) {
        return false;
    }
    *text = std::string("Usage: raidmonctl [GLOBAL OPTIONS] ") + command->name + " " +
            command->synopsis + "\n\n      " + command->summary + "\n\nExamples:\n" +
            command->examples + "\n" + kGlobalOptionsText;
    // check's summary lists its own exit statuses 0 to 3, which differ from the shared ones.
    if (name != "check") { // check states its own exit statuses
        *text += "\nExit status: 0 success, 1 the operation failed, 2 usage error.\n";
    }
    return true;
}

// Matches the "from 0 to 3600" wording of the --timeout validator.
constexpr long kMaxTimeoutSeconds = 3600;
// The longest run --for accepts: about ten years.
constexpr long kMaxRunSeconds = 315'360'000;
// The upper bound of --controller, as its validator text states.
constexpr int kMaxControllerNumber = 99;
constexpr int kMaxTemperatureCelsius = 9999;

// A check of an option's value: "needs <what>, not '<value>'" when `accept` refuses it; the
// parser puts the option's name in front.
CLI::Validator Needs(const std::string& what, std::function<bool(const std::string&)> accept) {
    // CLI11 takes an empty returned string as acceptance and any other text as the error message.
    // The value arrives by reference but is not changed here.
    return CLI::Validator(
        [what, accept = std::move(accept)](std::string& value) -> std::string {
            if (accept(value)) {
                return {};
            }
            // For example, "--timeout x" gives "needs a whole number of seconds from 0 to 3600,
            // not 'x'", and an empty value gives only "needs ...".
            return value.empty() ? "needs " + what : "needs " + what + ", not '" + value + "'";
        },
        std::string()); // no description: the help texts above describe each option
}

CLI::Validator WholeNumber(const std::string& what, long low, long high) {
    return Needs(what, [low, high](const std::string& value) {
        // The parsed number is thrown away; only the range test matters here, because CLI11 itself
        // converts the option into its typed member.
        long number = 0;
        return ParseWholeNumber(value, low, high, &number);
    });
}

CLI::Validator NotEmpty(const std::string& what) {
    // Catches --opt= with nothing after the sign, which CLI11 would otherwise store as an empty
    // text.
    return Needs(what, [](const std::string& value) { return !value.empty(); });
}

// The match is exact and case-sensitive against the listed choices.
CLI::Validator OneOf(const std::string& what, std::vector<std::string> choices) {
    return Needs(what, [choices = std::move(choices)](const std::string& value) {
        for (const std::string& choice : choices) {
            if (value == choice) {
                return true;
            }
        }
        return false;
    });
}

// The parser's own complaints in the words of the validators: "--to: needs a value (ADDR)".
std::string ParseErrorText(const CLI::ParseError& error) {
    // Two CLI11 messages are recognised by their text and rewritten; every other error passes
    // through unchanged. An ArgumentMismatch of the form "NAME: ... required TYPE missing" becomes
    // "NAME: needs a value (TYPE)", keeping the text between " required " and the trailing "
    // missing".
    std::string text = error.what();
    const std::string missing = " missing";
    const auto colon = text.find(": ");
    const auto required = text.find(" required ");
    // required must follow colon, so the colon found is the one after the option name, and the
    // message must end in " missing" for the type to be cut out.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        colon != std::string::npos && required != std::string::npos && required > colon &&
        text.size() > missing.size() &&
        text.compare(text.size() - missing.size(), missing.size(), missing) == 0) {
        const auto typeStart = required + std::string(" required ").size();
        const std::string type = text.substr(typeStart, text.size() - missing.size() - typeStart);
        text = text.substr(0, colon) + ": needs a value (" + type + ")";
    }
    // A flag given a value: "Could not convert: --scan = x".
    const std::string convert = "Could not convert: ";
    const auto equals = text.find(" = ");
    // "Could not convert: --scan = x" becomes "--scan: takes no value, not 'x'"; adding 3 skips
    // the " = ".
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr &&
        text.rfind(convert, 0) == 0 && equals != std::string::npos) {
        text = text.substr(convert.size(), equals - convert.size()) + ": takes no value, not '" +
               text.substr(equals + 3) + "'";
    }
    return text;
}

// The options of every command, filled by the parser.
struct AllOptions {
    bool help = false;
    bool version = false;
    // The words after the help command; more than one is refused in ReadCommandLine.
    std::vector<std::string> helpTopics;
    MonitorOptions monitor;
    AgentsOptions agents;
    DiscoverOptions discover;
    StatusOptions status;
    CheckOptions check;
    ReportOptions report;
    ConfigureOptions configure;
    DiskCheckOptions diskCheck;
    MailTestOptions mailTest;
    BookOptions book;
    ConfigOptions config;
};

struct Command {
    CLI::App* app;
    // Empty for help, which ReadCommandLine answers itself.
    std::function<int(const GlobalOptions&)> run;
    // Points into the shared AllOptions, which every run closure keeps alive. nullptr when the
    // command takes no plain words.
    std::vector<std::string>* arguments = nullptr; // its words that are not options
};

CLI::App* AddCommand(CLI::App& app, const char* name) {
    CLI::App* command = app.add_subcommand(name);
    // The global options and --help may follow the command's own.
    command->fallthrough();
    return command;
}

void AddGlobalOptions(CLI::App& app, GlobalOptions& global, AllOptions& all) {
    // An ordinary flag, because set_help_flag() in ReadCommandLine removes CLI11's own help
    // option.
    app.add_flag("-h,--help", all.help);
    app.add_flag("--version", all.version);
    app.add_option("--ini", global.iniPath)->type_name("PATH")->check(NotEmpty("a file name"));
    app.add_option("--data-dir", global.dataDir)
        ->type_name("DIR")
        ->check(NotEmpty("a folder name"));
    app.add_option("--trace", global.traceFile)->type_name("FILE")->check(NotEmpty("a file name"));
    // each() runs for every occurrence, so timeoutGiven tells an explicit --timeout 5 from the
    // default.
    app.add_option("--timeout", global.timeoutSeconds)
        ->each([&global](const std::string&) { global.timeoutGiven = true; })
        ->type_name("SECONDS")
        ->check(WholeNumber("a whole number of seconds from 0 to 3600", 0, kMaxTimeoutSeconds));
}

// Every run closure captures the shared AllOptions, so the option structs outlive this function
// and the parser. The references taken to its members below stay valid as long as that object
// does.
std::vector<Command> AddCommands(CLI::App& app, const std::shared_ptr<AllOptions>& all) {
    std::vector<Command> commands;
    // add appends a Command. words then works on commands.back(), so words must follow the add of
    // the same command.
    const auto add = [&](const char* name, std::function<int(const GlobalOptions&)> run) {
        commands.push_back({AddCommand(app, name), std::move(run)});
        return commands.back().app;
    };
    // The command's words that are not options, named by their synopsis.
    const auto words = [&](std::vector<std::string>& target, const char* synopsis) {
        // A positional option named "arguments" collects every plain word of the command; its type
        // name shows the synopsis.
        commands.back().app->add_option("arguments", target)->type_name(synopsis);
        commands.back().arguments = &target;
    };

    MonitorOptions& monitor = all->monitor;
    CLI::App* command = add(
        "monitor", [all](const GlobalOptions& global) { return RunMonitor(global, all->monitor); });
    command->add_option("--add", monitor.add)->type_name("ADDR[:PORT]");
    command->add_flag("--scan", monitor.scan);
    // Without --for, runSeconds keeps -1, which the options struct reads as running until a
    // signal.
    command->add_option("--for", monitor.runSeconds)
        ->type_name("SECONDS")
        ->check(WholeNumber("a whole number of seconds", 0, kMaxRunSeconds));
    command->add_option("--metrics", monitor.metrics)
        ->type_name("[ADDR:]PORT")
        ->check(NotEmpty("[ADDR:]PORT"));
    command->add_flag("--json-lines", monitor.jsonLines);
    command->add_flag("--save", monitor.save);

    AgentsOptions& agents = all->agents;
    command = add("agents",
                  [all](const GlobalOptions& global) { return RunAgents(global, all->agents); });
    words(agents.words, "ACTION [ADDR[:PORT]]");
    // The callback also sets descriptionGiven, so an explicit empty --description differs from
    // none.
    command
        ->add_option_function<std::string>("--description",
                                           [&agents](const std::string& text) {
                                               agents.description = text;
                                               agents.descriptionGiven = true;
                                           })
        ->type_name("TEXT");
    command->add_flag("--force", agents.force);

    command = add("discover", [all](const GlobalOptions& global) {
        return RunDiscover(global, all->discover);
    });
    command->add_option("--subnet", all->discover.subnets)->type_name("ADDR/MASK");

    command = add("status",
                  [all](const GlobalOptions& global) { return RunStatus(global, all->status); });
    words(all->status.addresses, "ADDR[:PORT]");
    command->add_flag("--json", all->status.json);

    CheckOptions& check = all->check;
    command =
        add("check", [all](const GlobalOptions& global) { return RunCheck(global, all->check); });
    words(check.addresses, "ADDR[:PORT]");
    const auto temperature =
        WholeNumber("a temperature in degrees Celsius", 0, kMaxTemperatureCelsius);
    // The optional is set only when the option appears, so an absent threshold stays empty instead
    // of becoming 0.
    command
        ->add_option_function<int>("-w,--warning",
                                   [&check](const int& celsius) { check.warning = celsius; })
        ->type_name("CELSIUS")
        ->check(temperature);
    command
        ->add_option_function<int>("-c,--critical",
                                   [&check](const int& celsius) { check.critical = celsius; })
        ->type_name("CELSIUS")
        ->check(temperature);

    ReportOptions& report = all->report;
    command = add("report",
                  [all](const GlobalOptions& global) { return RunReport(global, all->report); });
    words(report.addresses, "ADDR[:PORT]");
    command->add_option("--controller", report.controller)
        ->type_name("K")
        ->check(WholeNumber("a number from 1 to 99", 1, kMaxControllerNumber));
    // Registered with only the short name, so there is no long spelling for the output file.
    command->add_option("-o", report.output)->type_name("FILE")->check(NotEmpty("a file name"));
    command->add_flag("--mail", report.mail);

    ConfigureOptions& configure = all->configure;
    command = add("configure", [all](const GlobalOptions& global) {
        return RunConfigure(global, all->configure);
    });
    words(configure.addresses, "ADDR[:PORT]");
    command->add_option("--config", configure.configPath)
        ->type_name("FILE")
        ->check(NotEmpty("a file name"));
    command->add_flag("--dry-run", configure.dryRun);

    DiskCheckOptions& diskCheck = all->diskCheck;
    command = add("disk-check", [all](const GlobalOptions& global) {
        return RunDiskCheck(global, all->diskCheck);
    });
    words(diskCheck.addresses, "ADDR[:PORT]");
    command->add_flag("--offline", diskCheck.offline);
    command->add_option("--self-test", diskCheck.selfTest)
        ->type_name("KIND")
        ->check(OneOf("short or extended", {"short", "extended"}));
    command->add_option("--rw-test", diskCheck.readWritePercent)
        ->type_name("PCT")
        ->check(WholeNumber("a percentage from 0 to 100", 0, 100));
    command->add_option("--volume", diskCheck.volumes)
        ->type_name("KEY=VALUE,...")
        ->check(NotEmpty("KEY=VALUE,..."));

    command = add("mail-test", [all](const GlobalOptions& global) {
        return RunMailTestCommand(global, all->mailTest);
    });
    // Left empty when not given, which mail-test reads as using the enabled addresses of the mail
    // book.
    command->add_option("--to", all->mailTest.to)->type_name("ADDR")->check(NotEmpty("an address"));

    BookOptions& book = all->book;
    command =
        add("book", [all](const GlobalOptions& global) { return RunBook(global, all->book); });
    words(book.words, "BOOK ACTION [KEY]");
    command
        ->add_option_function<std::string>("--name",
                                           [&book](const std::string& name) {
                                               book.name = name;
                                               book.nameGiven = true;
                                           })
        ->type_name("NAME");
    command->add_flag("--disabled", book.disabled);

    // config has no options, only its action word.
    add("config", [all](const GlobalOptions& global) { return RunConfig(global, all->config); });
    words(all->config.words, "ACTION");

    add("help", nullptr); // answered before any command runs
    // help has no run of its own; its words only name the topic.
    words(all->helpTopics, "COMMAND");
    return commands;
}

// Used for every outcome settled here (help, version and errors), whose messages have already been
// printed.
Invocation Done(int exitStatus) {
    Invocation done;
    done.exitStatus = exitStatus;
    return done;
}

// A usage error in the form of its command: check answers as a monitoring plugin.
Invocation Refuse(const std::string& command, const std::string& text) {
    // CheckUsageError prints the "RAID UNKNOWN" line and returns 3; every other command gets
    // status 2.
    return Done(command == "check" ? CheckUsageError(text) : UsageError(text));
}

// The command the parser met (the last one), or "".
std::string ChosenCommand(const CLI::App& app) {
    // The parser's list of parsed sub-commands; back() is the one reported, or an empty name when
    // there is none.
    const auto chosen = app.get_subcommands();
    return chosen.empty() ? std::string() : chosen.back()->get_name();
}

} // namespace

Invocation ReadCommandLine(int argc, const char* const* argv) {
    CLI::App app("", "raidmonctl");
    app.set_help_flag(); // the help is printed from the texts above
    app.allow_extras();  // unknown words are reported below, in this program's own words
    // Zero or one command. With none, only --help or --version avoid the "no command given" error
    // at the end.
    app.require_subcommand(0, 1);
    // A repeated single-value option keeps its last value; for example, --timeout 3 --timeout 9
    // gives 9.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    Invocation invocation;
    auto all = std::make_shared<AllOptions>();
    AddGlobalOptions(app, invocation.global, *all);
    const std::vector<Command> commands = AddCommands(app, all);

    // The words after "--" are the command's arguments even when they start with '-'; they
    // are kept from the parser, which would take them for options after a command.
    std::vector<const char*> options(argv, argv + argc);
    std::vector<std::string> afterMark;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            options.resize(static_cast<std::size_t>(i));
            afterMark.assign(argv + i + 1, argv + argc);
            break;
        }
    }
    try {
        // A throw can happen midway; ChosenCommand then still reports a command already met, so a
        // check error takes the plugin form.
        app.parse(static_cast<int>(options.size()), options.data());
    } catch (const CLI::ParseError& error) {
        return Refuse(ChosenCommand(app), ParseErrorText(error));
    }
    std::string chosen = ChosenCommand(app);
    const std::string seeHelp =
        chosen.empty() || chosen == "help" ? "raidmonctl --help" : "raidmonctl help " + chosen;
    // Collects the words that allow_extras left unparsed, from the app and its sub-commands alike.
    const std::vector<std::string> unknown = app.remaining(true);
    // Only the first leftover word decides the message: starting with '-', it is an unknown
    // option; otherwise it is treated as a stray word below.
    if (!unknown.empty() && unknown.front().rfind('-', 0) == 0) {
        return Refuse(chosen, "unknown option '" + unknown.front() + "' (see " + seeHelp + ")");
    }
    std::vector<std::string> stray = unknown;
    // Words after "--" join the chosen command's plain words when it takes any. Otherwise they
    // stay and are reported as stray; for example, "discover -- x" gives "unexpected argument
    // 'x'".
    for (const Command& command : commands) {
        if (command.app->get_name() == chosen && command.arguments != nullptr) {
            command.arguments->insert(command.arguments->end(), afterMark.begin(), afterMark.end());
            afterMark.clear();
        }
    }
    stray.insert(stray.end(), afterMark.begin(), afterMark.end());
    if (!stray.empty()) {
        // With no command chosen, the first stray word is what was meant as a command, so the
        // message calls it an unknown command.
        return Refuse(chosen, (chosen.empty() ? "unknown command '" : "unexpected argument '") +
                                  stray.front() + "' (see " + seeHelp + ")");
    }

    // "help [COMMAND]", "COMMAND --help", "--help [COMMAND]": the command's own help; alone,
    // the whole help.
    if (chosen == "help") {
        if (all->helpTopics.size() > 1) {
            return Done(UsageError("help takes at most one command (see raidmonctl help)"));
        }
        // "help TOPIC" is turned into the same path as --help, with the topic as the chosen
        // command.
        all->help = true;
        chosen = all->helpTopics.empty() ? "" : all->helpTopics.front();
    }
    // Help is answered before version, so giving both prints the help.
    if (all->help) {
        if (chosen.empty()) {
            std::fputs(HelpText().c_str(), stdout);
            return Done(kExitSuccess);
        }
        std::string text;
        if (!CommandHelpText(chosen, &text)) {
            return Done(UsageError("unknown command '" + chosen + "' (see raidmonctl --help)"));
        }
        std::fputs(text.c_str(), stdout);
        return Done(kExitSuccess);
    }
    if (all->version) {
        std::printf("raidmonctl %s\n", RAIDMON_VERSION);
        return Done(kExitSuccess);
    }
    // The global options were already filled into the invocation during parsing; only the run, the
    // command name and the ini flag are added here.
    for (const Command& command : commands) {
        if (command.app->get_name() == chosen) {
            invocation.run = command.run;
            invocation.command = chosen;
            // The words are checked for emptiness first because the action is read from the first
            // word. Only "agents add" may run without an existing ini file.
            invocation.createsIni =
                chosen == "agents" && !all->agents.words.empty() && all->agents.words[0] == "add";
            return invocation;
        }
    }
    // Reached only when no command was chosen and neither help nor version was asked for.
    return Done(UsageError("no command given (see raidmonctl --help)"));
}

} // namespace raidmon::cli
