// get, set, several terminals at once and provision, end to end: the real program as a child
// process against several terminal simulators on pseudo-terminals at the same time.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_run.h"
#include "tests/support/logging_simulator.h"
#include "tests/support/program_folder.h"
#include "tests/support/program_run.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/silent_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_text.h"

namespace fs = std::filesystem;

namespace {

using m3qtest::CountOf;
using m3qtest::SilentTerminal;
using m3qtest::SimulatorDataWith;
using m3qtest::WritesIn;

const std::string PROGRAM_DIR = M3Q_PROGRAM_DIR;
const std::string PROGRAM = PROGRAM_DIR + "/m3q27-config";

using Exit = m3qtest::ProgramExit;

// The name a terminal's files and lines carry: "/dev/pts/3" is "pts-3".
std::string NameOf(const std::string& device) {
    const fs::path path(device);
    return path.parent_path().filename().string() + "-" + path.filename().string();
}

// The lines of `text` that hold `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

class Station : public testing::Test {
protected:
    void SetUp() override {
        if (!m3qtest::ProgramIsBuilt()) {
            GTEST_SKIP() << "needs m3q27-config, dtu-sim and the skin in " << PROGRAM_DIR;
        }
        // A server-connected protocol, so that the server and network pages are shown.
        const std::string data = SimulatorDataWith("Protocol model:", "DCTCP");
        ASSERT_FALSE(data.empty());
        WriteFile(dataFile_, data);
    }

    m3qtest::LoggingSimulator& Simulator(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--data", dataFile_});
        sims_.push_back(std::make_unique<m3qtest::LoggingSimulator>(options));
        EXPECT_FALSE(sims_.back()->Device().empty());
        return *sims_.back();
    }

    Exit Run(const std::vector<std::string>& args) { return runner_.Run(args); }

    // A backup of `sim` into `name`; its path.
    std::string Backup(const m3qtest::LoggingSimulator& sim, const std::string& name) {
        std::string path = folder_.File(name);
        const Exit exit = Run({"backup", "--port", sim.Device(), path});
        EXPECT_EQ(exit.status, 0) << exit.err;
        return path;
    }

    // A simulator with an identity of its own, keeping what it stores in a state file.
    struct Unit {
        std::string id;
        std::string phone;
        std::string lora;
        std::string state;
        m3qtest::LoggingSimulator* sim = nullptr;

        // Command to the value the simulator holds now.
        [[nodiscard]] std::map<std::string, std::string> Stored() const {
            std::map<std::string, std::string> values;
            const std::string text = ReadFile(state);
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = std::min(text.find('\n', start), text.size());
                const std::string line = text.substr(start, end - start);
                const std::size_t equals = line.find('=');
                if (equals != std::string::npos) {
                    values[line.substr(0, equals)] = line.substr(equals + 1);
                }
                start = end + 1;
            }
            return values;
        }
        [[nodiscard]] const std::string& Device() const { return sim->Device(); }
    };

    Unit MakeUnit(const std::string& suffix, std::vector<std::string> options = {}) {
        Unit unit{"1380000" + suffix, "1390000" + suffix, "0" + suffix.substr(1),
                  folder_.File("state-" + suffix), nullptr};
        options.insert(options.end(), {"--modem-id", unit.id, "--phone", unit.phone, "--lora-id",
                                       unit.lora, "--state", unit.state});
        unit.sim = &Simulator(options);
        return unit;
    }

    // Each unit holds its own identity.
    static void ExpectOwnIdentity(const Unit& unit, const std::string& lora) {
        const auto stored = unit.Stored();
        EXPECT_EQ(stored.at("AT+IDNT"), unit.id);
        EXPECT_EQ(stored.at("AT+PHON"), unit.phone);
        EXPECT_EQ(stored.at("AT+LID"), lora);
    }

    // A backup of `unit` with the server's port changed to 6001: a site file.
    std::string SiteFileFrom(const Unit& unit, const std::string& name) {
        std::string text = ReadFile(Backup(*unit.sim, name));
        const std::string from = "\r\r\nServer's Port:5001\r\r\n";
        text.replace(text.find(from), from.size(), "\r\r\nServer's Port:6001\r\r\n");
        WriteFile(folder_.File(name), text);
        return folder_.File(name);
    }

    TempDir folder_{"station"};
    const std::string dataFile_ = folder_.File("parameters.tsv");
    std::vector<std::unique_ptr<m3qtest::LoggingSimulator>> sims_;
    // Several terminals one after the other take longer than one.
    m3qtest::ProgramRun runner_{folder_.Path(), std::chrono::minutes(4)};
};

TEST_F(Station, GetPrintsTheNamedParametersOrAll) {
    const m3qtest::LoggingSimulator& sim = Simulator();
    const Exit named = Run({"get", "--port", sim.Device(), "LORA ID", "Server's Port"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "LORA ID = 1234\nServer's Port = 5001\n");
    EXPECT_EQ(WritesIn(sim.Received()), std::vector<std::string>{});
    EXPECT_EQ(CountOf(sim.Received(), "at+quit"), 1);

    const Exit json =
        Run({"get", "--login", "--json", "--port", sim.Device(), "LORA ID", "Server's Port"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "{\"command\": \"get\", \"port\": \"" + sim.Device() +
                            "\", \"status\": 0, \"parameters\": {\"LORA ID\": \"1234\", "
                            "\"Server's Port\": \"5001\"}, \"missing\": []}\n");

    const Exit all = Run({"get", "--login", "--port", sim.Device()});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("\nAccess Point Name = cmnet\n"), std::string::npos) << all.out;
    EXPECT_GT(CountOf(all.out, " = "), 100);

    // An unknown key costs no terminal session.
    const std::size_t mark = sim.Received().size();
    const Exit unknown = Run({"get", "--login", "--port", sim.Device(), "LORA Identity"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("\"LORA Identity\" is not a parameter key"), std::string::npos)
        << unknown.err;
    EXPECT_EQ(sim.Received().size(), mark);
}

TEST_F(Station, GetOnATerminalShowsTheControlCharactersOfAValueEscaped) {
    // A terminal's value that would clear the technician's screen and retitle the window.
    const std::string data = SimulatorDataWith("LORA ID:",
                                               "\x1b[2J\x1b]0;owned\x07"
                                               "1234");
    ASSERT_FALSE(data.empty());
    WriteFile(dataFile_, data);
    const m3qtest::LoggingSimulator& sim = Simulator();
    std::string screen;
    const int master = m3qtest::OpenRawPseudoTerminal(screen);
    ASSERT_GE(master, 0);
    const Exit got = runner_.Run({"get", "--port", sim.Device(), "LORA ID"}, screen);
    const std::string shown = m3qtest::ReadAll(master);
    ::close(master);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(shown, "LORA ID = \\x1b[2J\\x1b]0;owned\\x071234\n");
}

TEST_F(Station, SetWritesExactlyTheGivenValuesThroughTheFormRules) {
    const m3qtest::LoggingSimulator& sim = Simulator();
    const std::string readout = folder_.File("before.cfg");
    const Exit set = Run({"set", "--port", sim.Device(), "--keep-readout", readout, "LORA ID=00A7",
                          "Server's Port=6001"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(WritesIn(sim.Received()), (std::vector<std::string>{"AT+LID=00A7", "AT+PORT=6001"}));
    // The readout before the writes holds the old values.
    EXPECT_NE(ReadFile(readout).find("\r\r\nLORA ID:1234\r\r\n"), std::string::npos);

    const Exit got = Run({"get", "--login", "--port", sim.Device(), "LORA ID", "Server's Port"});
    EXPECT_EQ(got.out, "LORA ID = 00A7\nServer's Port = 6001\n") << got.err;

    // A value the terminal already holds is not written again.
    std::size_t mark = sim.Received().size();
    const Exit same = Run({"set", "--login", "--port", sim.Device(), "LORA ID=00A7"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(WritesIn(sim.Received(), mark), std::vector<std::string>{});

    // With the work mode set to TRNS the server pages are not used: the port asked for cannot
    // be written, which fails the terminal with its reason, and no value is sent at all.
    mark = sim.Received().size();
    const Exit hidden =
        Run({"set", "--login", "--port", sim.Device(), "Protocolmodel=TRNS", "Server's Port=7001"});
    EXPECT_EQ(hidden.status, 3) << hidden.err;
    EXPECT_EQ(WritesIn(sim.Received(), mark), std::vector<std::string>{});
    EXPECT_EQ(LinesWith(hidden.err, "Server's Port = 7001"),
              std::vector<std::string>{"m3q27-config: cannot write Server's Port = 7001: on a "
                                       "page this terminal does not use"})
        << hidden.err;

    // A dry run lists the write and sends none; its summary names the command as typed.
    mark = sim.Received().size();
    const Exit dry =
        Run({"set", "--login", "--dry-run", "--json", "--port", sim.Device(), "LORA ID=00B1"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(WritesIn(sim.Received(), mark), std::vector<std::string>{});
    // Standard output holds the JSON summary only.
    EXPECT_EQ(dry.out.rfind("{\"command\": \"set\", ", 0), 0U) << dry.out;
    EXPECT_TRUE(dry.out.ends_with("}\n")) << dry.out;
    EXPECT_NE(dry.out.find("\"value\": \"00B1\", \"outcome\": \"listed\"}"), std::string::npos)
        << dry.out;
}

TEST_F(Station, SetRefusesBadKeysAndValuesBeforeTheTerminalIsTouched) {
    const m3qtest::LoggingSimulator& sim = Simulator();
    struct Case {
        std::string given;
        std::string reason;
    };
    for (const Case& c : {Case{"LORA Identity=1", "is not a parameter key"},
                          Case{"Device Type=M3Q27-X", "cannot be written"},
                          Case{"LORA ID=00\r\nAT+FACTORY", "holds a line break or NUL"},
                          Case{std::string("LORA ID=00\0A7", 13), "holds a line break or NUL"},
                          Case{"LORA ID", "is not KEY=VALUE"}}) {
        SCOPED_TRACE(c.given);
        if (c.given.find('\0') != std::string::npos) {
            continue;  // a command line cannot carry a NUL byte; the manifest test has it
        }
        const Exit exit = Run({"set", "--port", sim.Device(), c.given});
        EXPECT_EQ(exit.status, 2);
        EXPECT_NE(exit.err.find(c.reason), std::string::npos) << exit.err;
    }
    EXPECT_EQ(sim.Received(), "");
}

TEST_F(Station, SeveralTerminalsAtOnceEachGiveTheirOwnStatusWhileTheOthersFinish) {
    // One good terminal, one that never answers the readout, one that refuses the port's
    // write and one whose pseudo-terminal disappears in the middle of the session.
    const m3qtest::LoggingSimulator& good = Simulator();
    const m3qtest::LoggingSimulator& silent = Simulator({"--fault", "no-answer:AT+SHOW"});
    const m3qtest::LoggingSimulator& refusing = Simulator({"--fault", "error:AT+PORT"});
    const m3qtest::LoggingSimulator& unplugged = Simulator({"--fault", "hangup-after:1"});
    const std::string site = folder_.File("site.cfg");
    WriteFile(site, ReadFile(Backup(*sims_.front(), "good-before.cfg")));
    {
        std::string text = ReadFile(site);
        const std::string from = "\r\r\nServer's Port:5001\r\r\n";
        text.replace(text.find(from), from.size(), "\r\r\nServer's Port:6001\r\r\n");
        WriteFile(site, text);
    }
    const Exit exit =
        Run({"apply", "--login", "--timeout", "20", "--json", "--port", good.Device(), "--port",
             silent.Device(), "--port", refusing.Device(), "--port", unplugged.Device(), site});
    // The worst of 0, 1, 3 and 3.
    EXPECT_EQ(exit.status, 3) << exit.err;
    const std::vector<std::pair<const m3qtest::LoggingSimulator*, int>> expected = {
        {&good, 0}, {&silent, 1}, {&refusing, 3}, {&unplugged, 3}};
    // The lines come as the terminals end; here in the order of the ports.
    std::vector<std::string> objects;
    ASSERT_EQ(LinesWith(exit.out, "{\"port\": ").size(), 4U) << exit.out;
    for (const auto& [sim, status] : expected) {
        const std::vector<std::string> lines =
            LinesWith(exit.out, "{\"port\": \"" + sim->Device() + "\"");
        ASSERT_EQ(lines.size(), 1U) << exit.out;
        objects.push_back(lines.front());
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& object = objects[i];
        EXPECT_NE(object.find("\"port\": \"" + expected[i].first->Device() + "\""),
                  std::string::npos)
            << object;
        EXPECT_NE(
            object.find(", \"status\": " + std::to_string(expected[i].second) + ", \"session\": {"),
            std::string::npos)
            << object;
        EXPECT_NE(object.find("\"start\": \""), std::string::npos) << object;
    }
    EXPECT_NE(objects[0].find("{\"key\": \"Server's Port\", \"command\": \"AT+PORT\", \"value\": "
                              "\"6001\", \"outcome\": \"ok\"}"),
              std::string::npos)
        << objects[0];
    EXPECT_NE(objects[2].find("\"value\": \"6001\", \"outcome\": \"error\"}"), std::string::npos)
        << objects[2];
    // The unplugged terminal hangs up after the readout: its write either went out before the
    // loss was seen (and whether it was taken is not known) or found the port gone and was not
    // sent. Which one depends on how fast the loss is seen; never is it taken for written.
    EXPECT_TRUE(
        objects[3].find("\"value\": \"6001\", \"outcome\": \"port lost\"}") != std::string::npos ||
        objects[3].find("\"value\": \"6001\", \"outcome\": \"not sent\"}") != std::string::npos)
        << objects[3];
    EXPECT_EQ(WritesIn(good.Received()), std::vector<std::string>{"AT+PORT=6001"});
    EXPECT_EQ(WritesIn(silent.Received()), std::vector<std::string>{});
    // Each terminal's lines carry its name; the summary has one line per terminal.
    EXPECT_NE(exit.err.find("m3q27-config: 1 of 4 terminals done; exit status 3\n"),
              std::string::npos)
        << exit.err;
    const std::string goodName = NameOf(good.Device());
    EXPECT_NE(exit.err.find(goodName + ": [1/1] Server's Port = 6001: OK\n"), std::string::npos)
        << exit.err;
}

TEST_F(Station, BackupOfSeveralTerminalsWritesOneFilePerPort) {
    const m3qtest::LoggingSimulator& first = Simulator();
    const m3qtest::LoggingSimulator& second = Simulator({"--fault", "no-answer:AT+SHOW"});
    const std::string out = folder_.File("backups");
    fs::create_directory(out);
    const Exit exit = Run({"backup", "--timeout", "20", "--port", first.Device(), "--port",
                           second.Device(), "--out-dir", out});
    EXPECT_EQ(exit.status, 1) << exit.err;
    const std::string saved = out + "/" + NameOf(first.Device()) + ".cfg";
    EXPECT_NE(ReadFile(saved).find("\r\r\nLORA ID:1234\r\r\n"), std::string::npos) << exit.err;
    EXPECT_FALSE(fs::exists(out + "/" + NameOf(second.Device()) + ".cfg"));

    // A missing file is said once, before any terminal is touched.
    const Exit missing = Run({"apply", "--port", first.Device(), "--port", second.Device(),
                              folder_.File("missing.cfg")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(CountOf(missing.err, "missing.cfg"), 1) << missing.err;

    // The same port twice is refused before any terminal is touched.
    const std::size_t mark = first.Received().size();
    const Exit twice =
        Run({"backup", "--port", first.Device(), "--port", first.Device(), "--out-dir", out});
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("is given twice"), std::string::npos) << twice.err;
    EXPECT_EQ(first.Received().size(), mark);
}

TEST_F(Station, ProvisionChecksEveryRowFirstThenGivesEachTerminalItsOwnValues) {
    const m3qtest::LoggingSimulator& first = Simulator();
    const m3qtest::LoggingSimulator& second = Simulator();
    const std::string site = Backup(first, "site.cfg");
    const std::string manifest = folder_.File("station.csv");

    // Bad rows: each named with its line, and no terminal is touched.
    WriteFile(manifest, "port,base,overrides\n" + first.Device() + ",site.cfg,LORA Identity=1\n" +
                            second.Device() + ",missing.cfg\n" + "\n" + second.Device() +
                            ",site.cfg,\"LORA ID=00\nA7\"\n" + first.Device() +
                            ",site.cfg,LORA ID=0001\n");
    const std::size_t firstMark = first.Received().size();
    const Exit bad = Run({"provision", manifest});
    EXPECT_EQ(bad.status, 2);
    for (const std::string& line : std::vector<std::string>{
             "station.csv line 2: \"LORA Identity\" is not a parameter key",
             "station.csv line 3: cannot read " + folder_.File("missing.cfg"),
             "station.csv line 5: the value of \"LORA ID\" holds a line break",
             "station.csv line 7: the port " + first.Device() + " is already used on line 2"}) {
        EXPECT_NE(bad.err.find(manifest.substr(0, manifest.rfind('/') + 1) + line),
                  std::string::npos)
            << line << " in\n"
            << bad.err;
    }
    EXPECT_EQ(first.Received().size(), firstMark);
    EXPECT_EQ(second.Received(), "");

    WriteFile(manifest, "# rack 1\n" + first.Device() + ",site.cfg,LORA ID=00A7\n" +
                            second.Device() + ",site.cfg,LORA ID=00A8,Server's Port=6001\n");
    const std::string reports = folder_.File("reports");
    fs::create_directory(reports);
    const Exit good = Run({"provision", "--login", "--json", "--out-dir", reports, manifest});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(WritesIn(first.Received(), firstMark), std::vector<std::string>{"AT+LID=00A7"});
    EXPECT_EQ(WritesIn(second.Received()),
              (std::vector<std::string>{"AT+LID=00A8", "AT+PORT=6001"}));
    // The readouts before the writes are kept, one per terminal, and name the terminal.
    const std::string secondName = NameOf(second.Device());
    EXPECT_NE(ReadFile(reports + "/" + secondName + ".before.cfg").find("\r\r\nLORA ID:1234\r\r\n"),
              std::string::npos);
    // So is what each was brought to: the base file with its own values.
    EXPECT_NE(
        ReadFile(reports + "/" + secondName + ".applied.cfg").find("\r\r\nLORA ID:00A8\r\r\n"),
        std::string::npos);
    ASSERT_EQ(LinesWith(good.out, "{\"port\": ").size(), 2U) << good.out;
    const std::vector<std::string> objects =
        LinesWith(good.out, "{\"port\": \"" + second.Device() + "\"");
    ASSERT_EQ(objects.size(), 1U) << good.out;
    EXPECT_NE(
        objects[0].find("\"terminal\": {\"Device Type\": \"M3Q27-L\", \"Dtu manage id\": "
                        "\"M3Q27000001\", \"GPS euipment ID\": \"GPS0001\", \"LORA ID\": \"1234\", "
                        "\"Modem'sID number\": \"13800000001\", \"PhoneNO.\": \"13800000001\"}"),
        std::string::npos)
        << objects[0];
    EXPECT_NE(objects[0].find("\"command\": \"set\""), std::string::npos) << objects[0];
}

TEST_F(Station, AStopSignalIsPassedOnToEveryTerminalAndTheRunEnds) {
    // Terminals that never enter settings mode: each session would wait for ten minutes.
    const SilentTerminal first;
    const SilentTerminal second;
    ASSERT_FALSE(first.Device().empty());
    ASSERT_FALSE(second.Device().empty());
    const std::string site = folder_.File("site.cfg");
    WriteFile(site, ReadFile(Backup(Simulator(), "site.cfg")));

    const std::string errPath = folder_.File("stop-stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{PROGRAM,        "apply",  "--timeout",     "600", "--port",
                                  first.Device(), "--port", second.Device(), site};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, PROGRAM.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Both sessions are under way once both terminals hear the settings-mode key.
    const auto until = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (;;) {
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    bool firstHeard = false;
    bool secondHeard = false;
    EXPECT_TRUE(until([&] {
        firstHeard = firstHeard || !first.Drain().empty();
        secondHeard = secondHeard || !second.Drain().empty();
        return firstHeard && secondHeard;
    }));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    const bool ended = until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the run did not end after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string err = ReadFile(errPath);
    EXPECT_NE(err.find("m3q27-config: 0 of 2 terminals done"), std::string::npos) << err;
    EXPECT_NE(err.find("  " + NameOf(first.Device()) + "  "), std::string::npos) << err;
    EXPECT_NE(err.find("  " + NameOf(second.Device()) + "  "), std::string::npos) << err;
}

TEST_F(Station, NoUnitEndsWithAnothersIdentity) {
    const Unit a = MakeUnit("0001");
    const Unit b = MakeUnit("0002");
    const Unit c = MakeUnit("0003");
    const std::string site = SiteFileFrom(a, "site.cfg");

    // A station run from unit A's backup: B keeps all of its own, C gets the LoRa ID its row
    // gives it and keeps the rest.
    const std::string manifest = folder_.File("station.csv");
    WriteFile(manifest, "port,base,overrides\n" + b.Device() + ",site.cfg\n" + c.Device() +
                            ",site.cfg,LORA ID=00C9\n");
    const Exit provisioned = Run({"provision", "--login", manifest});
    EXPECT_EQ(provisioned.status, 0) << provisioned.err;
    EXPECT_EQ(CountOf(provisioned.err, "belong to each unit"), 1) << provisioned.err;
    EXPECT_EQ(CountOf(provisioned.err, "not written"), 0) << provisioned.err;
    ExpectOwnIdentity(b, b.lora);
    ExpectOwnIdentity(c, "00C9");
    EXPECT_EQ(b.Stored().at("AT+PORT"), "6001");
    EXPECT_EQ(c.Stored().at("AT+PORT"), "6001");

    // The same file to several ports at once, and to one.
    const Unit d = MakeUnit("0004");
    const Unit e = MakeUnit("0005");
    const Exit several =
        Run({"apply", "--login", "--port", d.Device(), "--port", e.Device(), site});
    EXPECT_EQ(several.status, 0) << several.err;
    ExpectOwnIdentity(d, d.lora);
    ExpectOwnIdentity(e, e.lora);
    EXPECT_EQ(e.Stored().at("AT+PORT"), "6001");

    const Unit f = MakeUnit("0006");
    const Exit one = Run({"apply", "--login", "--json", "--port", f.Device(), site});
    EXPECT_EQ(one.status, 0) << one.err;
    // The object is a station's terminal's, with the unit named as there.
    EXPECT_EQ(one.out.rfind("{\"port\": \"" + f.Device() + "\", \"name\": \"" + NameOf(f.Device()) +
                                "\", \"adapter\": null, \"terminal\": {",
                            0),
              0U)
        << one.out;
    EXPECT_NE(one.out.find("\"readout\": null, \"start\": \""), std::string::npos) << one.out;
    EXPECT_NE(one.out.find(", \"status\": 0, \"session\": {\"command\": \"apply\", "),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("\"terminal\": {\"Device Type\": \"M3Q27-L\", \"Dtu manage id\": "
                           "\"M3Q27000001\", \"GPS euipment ID\": \"GPS0001\", \"LORA ID\": "
                           "\"0006\", \"Modem'sID number\": \"13800000006\", \"PhoneNO.\": "
                           "\"13900000006\"}}"),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.err.find("the file is of another unit (Modem's ID number 13800000001, this "
                           "terminal's 13800000006): the terminal keeps its own"),
              std::string::npos)
        << one.err;
    ExpectOwnIdentity(f, f.lora);
    EXPECT_EQ(f.Stored().at("AT+PORT"), "6001");

    // Cloning on purpose, and a unit's own backup restored whole.
    const std::string own = Backup(*f.sim, "f.cfg");
    // (DCTCP hides the Modem's ID number: that one stays a difference not written.)
    const Exit cloned = Run({"apply", "--login", "--clone-identity", "--port", f.Device(), site});
    EXPECT_EQ(cloned.status, 4) << cloned.err;
    EXPECT_EQ(f.Stored().at("AT+PHON"), a.phone);
    EXPECT_EQ(f.Stored().at("AT+LID"), a.lora);
    const Exit refused = Run(
        {"apply", "--login", "--clone-identity", "--port", d.Device(), "--port", e.Device(), site});
    EXPECT_EQ(refused.status, 2) << refused.err;
    const Exit restored = Run({"apply", "--login", "--port", f.Device(), own});
    EXPECT_EQ(restored.status, 0) << restored.err;
    ExpectOwnIdentity(f, f.lora);
}

TEST_F(Station, AnOverrideThatIsNotWrittenFailsTheTerminalWithItsReason) {
    const Unit a = MakeUnit("0001");
    const std::string site = SiteFileFrom(a, "site.cfg");

    // Refused by the terminal.
    const Unit refusing = MakeUnit("0002", {"--fault", "error:AT+LID"});
    const Exit refused =
        Run({"set", "--login", "--port", refusing.Device(), "--base", site, "LORA ID=00A9"});
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_NE(refused.err.find("LORA ID = 00A9: ERROR"), std::string::npos) << refused.err;

    // A base without a Device Type line: the terminal's own pages decide, so its LoRa ID is
    // written.
    std::string text = ReadFile(site);
    const std::size_t type = text.find("\r\r\nDevice Type:");
    ASSERT_NE(type, std::string::npos);
    text.erase(type, text.find("\r\r\n", type + 3) - type);
    WriteFile(folder_.File("untyped.cfg"), text);
    const Unit b = MakeUnit("0003");
    const Exit untyped = Run({"set", "--login", "--port", b.Device(), "--base",
                              folder_.File("untyped.cfg"), "LORA ID=00B9"});
    EXPECT_EQ(untyped.status, 0) << untyped.err;
    ExpectOwnIdentity(b, "00B9");

    // A base whose Device Type has no LoRa page: refused before any terminal is touched.
    WriteFile(folder_.File("zigbee.cfg"),
              std::string(ReadFile(site))
                  .replace(ReadFile(site).find("Device Type:M3Q27-L"), 19, "Device Type:M3Q27-Z"));
    WriteFile(folder_.File("zigbee.csv"), b.Device() + ",zigbee.cfg,LORA ID=00B8\n");
    const std::size_t mark = b.sim->Received().size();
    const Exit early = Run({"provision", "--login", folder_.File("zigbee.csv")});
    EXPECT_EQ(early.status, 2) << early.err;
    EXPECT_NE(early.err.find("\"LORA ID\" cannot be written: it is on the LoRa page"),
              std::string::npos)
        << early.err;
    EXPECT_EQ(b.sim->Received().size(), mark);
}

TEST_F(Station, RowsAreMatchedToTheirUnits) {
    const Unit a = MakeUnit("0001");
    const Unit b = MakeUnit("0002");
    (void)SiteFileFrom(a, "site.cfg");
    const std::string manifest = folder_.File("units.csv");
    // The rows name the other unit's port.
    WriteFile(manifest, "port,modem-id,base,baud,overrides\n" + a.Device() + "," + b.id +
                            ",site.cfg,57600,LORA ID=00B7\n" + b.Device() + "," + a.id +
                            ",site.cfg,,LORA ID=00A7\n");
    const Exit crossed = Run({"provision", "--login", manifest});
    EXPECT_EQ(crossed.status, 2) << crossed.err;
    EXPECT_NE(crossed.err.find("the unit on " + a.Device() + " is Modem's ID number \"" + a.id +
                               "\" (M3Q27-L), not Modem's ID number \"" + b.id + "\""),
              std::string::npos)
        << crossed.err;
    EXPECT_NE(crossed.err.find("opening " + a.Device() + " at 57600 8N1"), std::string::npos)
        << crossed.err;
    EXPECT_EQ(WritesIn(a.sim->Received()), std::vector<std::string>{});
    EXPECT_EQ(WritesIn(b.sim->Received()), std::vector<std::string>{});

    // Matched by identity, each unit gets its own row wherever it is plugged in.
    const Exit matched = Run({"provision", "--login", "--match-by-identity", manifest});
    EXPECT_EQ(matched.status, 0) << matched.err;
    ExpectOwnIdentity(a, "00A7");
    ExpectOwnIdentity(b, "00B7");

    // A unit that was given A's identity earlier: only one of the two takes A's row.
    Unit twin{a.id, "13900009999", "0999", folder_.File("state-twin"), nullptr};
    twin.sim = &Simulator({"--modem-id", twin.id, "--phone", twin.phone, "--lora-id", twin.lora,
                           "--state", twin.state});
    WriteFile(manifest, "port,modem-id,base,overrides\n" + a.Device() + "," + a.id +
                            ",site.cfg,LORA ID=00A6\n" + twin.Device() + ",13800009999" +
                            ",site.cfg\n");
    const Exit shared = Run({"provision", "--login", "--match-by-identity", manifest});
    EXPECT_EQ(shared.status, 2) << shared.err;
    EXPECT_NE(shared.err.find("two units share one Modem's ID number; nothing was written to "
                              "this one"),
              std::string::npos)
        << shared.err;
    EXPECT_EQ(CountOf(shared.err, "the unit 13800009999 was found on none of the ports"), 1)
        << shared.err;
    const std::string aLora = a.Stored().at("AT+LID");
    const std::string twinLora = twin.Stored().at("AT+LID");
    EXPECT_TRUE((aLora == "00A6" && twinLora == "0999") || (aLora == "00A7" && twinLora == "00A6"))
        << aLora << " " << twinLora;
}

TEST_F(Station, APortThatDoesNotExistIsRefusedBeforeAnyTerminalIsTouched) {
    const Unit a = MakeUnit("0001");
    const std::string site = SiteFileFrom(a, "site.cfg");
    const std::size_t mark = a.sim->Received().size();
    const Exit missing =
        Run({"apply", "--port", a.Device(), "--port", folder_.File("ttyUSB9"), site});
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_NE(missing.err.find("the port " + folder_.File("ttyUSB9") + " does not exist"),
              std::string::npos)
        << missing.err;
    EXPECT_EQ(a.sim->Received().size(), mark);
    // One terminal at a time still brings every terminal to its end.
    const Unit b = MakeUnit("0002");
    const Exit capped =
        Run({"apply", "--login", "--jobs", "1", "--port", a.Device(), "--port", b.Device(), site});
    EXPECT_EQ(capped.status, 0) << capped.err;
    EXPECT_EQ(b.Stored().at("AT+PORT"), "6001");
}

}  // namespace
