// The parts of a provisioning station that need no terminal: the manifest, the values put into
// a listing, the order of exit statuses, and the run of several child processes with its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/manifest.h"
#include "batch/overrides.h"
#include "batch/parallel_run.h"
#include "model/parameter_table.h"
#include "model/readout_parse.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Both fixtures take their input from this file and write only to copies in their own temporary
// folder, so one test cannot change what another reads.
const std::string LISTING = (fs::path(M3Q_TEST_DATA) / "settings_listing.cfg").string();

class ManifestTest : public testing::Test {
protected:
    // The rows below name their base file as plain "site.cfg". A base file that cannot be read is
    // itself a problem, so without this copy every row would be rejected.
    void SetUp() override { fs::copy_file(LISTING, folder_.File("site.cfg")); }

    // "station.csv" is only the label that starts each problem text; no such file is written. The
    // last argument is the folder against which a relative base file is looked up.
    [[nodiscard]] Manifest Parse(const std::string& text) const {
        return ParseManifest("station.csv", text, folder_.Path().string());
    }

    TempDir folder_{"manifest"};
};

TEST_F(ManifestTest, RowsGiveThePortTheBaseFileAndTheValues) {
    const Manifest manifest = Parse(
        "port,base,overrides\r\n"
        "# rack 1, left\r\n"
        "/dev/ttyUSB0, site.cfg ,LORA ID=00A7,\"Access Point Name=iot,example\"\r\n"
        "\r\n"
        "usb-FTDI_FT232R_A10K-if00-port0," +
        folder_.File("site.cfg") + ",\"LORA ID=\"\"7\"\"\"\n");
    EXPECT_EQ(manifest.problems, std::vector<std::string>{});
    ASSERT_EQ(manifest.rows.size(), 2U);
    EXPECT_EQ(manifest.rows[0].line, 3);
    EXPECT_EQ(manifest.rows[0].port, "/dev/ttyUSB0");
    // The blanks around " site.cfg " are dropped before the name is joined to the folder.
    EXPECT_EQ(manifest.rows[0].base, folder_.Path().string() + "/site.cfg");
    // Quoting the field keeps its comma in the value instead of starting another field. The
    // leading zeros of 00A7 stay because values are text.
    EXPECT_EQ(
        manifest.rows[0].values,
        (std::vector<ParameterValue>{{"LORA ID", "00A7"}, {"Access Point Name", "iot,example"}}));
    EXPECT_EQ(manifest.rows[1].line, 5);
    // A port given without any slash is taken as a name below /dev/serial/by-id/.
    EXPECT_EQ(manifest.rows[1].port, "/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0");
    // Inside a quoted field a doubled quote stands for one quote, so the field reads LORA ID="7"
    // with the quotes as part of the value.
    EXPECT_EQ(manifest.rows[1].values, (std::vector<ParameterValue>{{"LORA ID", "\"7\""}}));
}

TEST_F(ManifestTest, EveryBadRowIsNamedWithItsLine) {
    struct Case {
        std::string row;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"/dev/ttyUSB1,site.cfg,LORA Identity=1", "\"LORA Identity\" is not a parameter key"},
        {"/dev/ttyUSB1,site.cfg,\"LORA ID=00\r\nA7\"", "holds a line break or NUL"},
        {"/dev/ttyUSB1,site.cfg,\"LORA ID=00\nA7\"", "holds a line break or NUL"},
        {std::string("/dev/ttyUSB1,site.cfg,LORA ID=00\0A7", 34), "holds a line break or NUL"},
        {"/dev/ttyUSB1,missing.cfg", "cannot read " + folder_.File("missing.cfg")},
        {"/dev/ttyUSB1", "no base configuration file"},
        {",site.cfg", "no port"},
        {"/dev/ttyUSB1,site.cfg,LORA ID", "\"LORA ID\" is not KEY=VALUE"},
        {"/dev/ttyUSB1,site.cfg,Device Type=M3Q27-X", "cannot be written"},
        {"/dev/ttyUSB1,site.cfg,LORA ID=1,LORA ID=2", "\"LORA ID\" is given twice"},
        {"/dev/ttyUSB0,site.cfg", "the port /dev/ttyUSB0 is already used on line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const Manifest manifest = Parse("/dev/ttyUSB0,site.cfg\n\n" + c.row + "\n");
        // This must stop the test on failure, because front() on an empty list is undefined.
        ASSERT_EQ(manifest.problems.size(), 1U);
        // rfind with start position 0 can match only at the beginning, so this checks a prefix.
        EXPECT_EQ(manifest.problems.front().rfind("station.csv line 3: ", 0), 0U)
            << manifest.problems.front();
        EXPECT_NE(manifest.problems.front().find(c.problem), std::string::npos)
            << manifest.problems.front();
        EXPECT_EQ(manifest.rows.size(), 1U);
    }
    // This problem concerns the whole manifest, so it carries no line number.
    EXPECT_EQ(Parse("port,base\n# nothing yet\n").problems,
              std::vector<std::string>{"station.csv names no terminal"});
}

TEST(ListingWithValues, ReplacesTheListedValueAndAddsAMissingOne) {
    const std::string listing = "AT+SHOW\r\nAccess Point Name:cmnet\r\nLORA ID: 1234\r\nOK\r\n";
    const std::string changed =
        ListingWithValues(listing, {{"LORA ID", "00A7"}, {"Server's Port", "6001"}});
    ParameterTable table = MakeTerminalParameterTable();
    const KeySet keys = parseReadout(table, changed);
    EXPECT_EQ(keys, (KeySet{"Access Point Name", "LORA ID", "Server's Port"}));
    EXPECT_EQ(table.findRow("LORA ID")->value, "00A7");
    EXPECT_EQ(table.findRow("Server's Port")->value, "6001");
    EXPECT_EQ(table.findRow("Access Point Name")->value, "cmnet");
    // The missing one goes right after the first line, where a load reads it however long the
    // rest of the file is.
    EXPECT_EQ(changed,
              "AT+SHOW\r\nAccess Point Name:cmnet\r\nServer's Port:6001\r\nLORA ID:00A7\r\nOK\r\n");
    const std::string longListing =
        "AT+SHOW\r\nAccess Point Name:cmnet\r\n" + std::string(9000, 'x') + "\r\nOK\r\n";
    ParameterTable longTable = MakeTerminalParameterTable();
    (void)parseReadout(longTable, ListingWithValues(longListing, {{"Server's Port", "6001"}}));
    EXPECT_EQ(longTable.findRow("Server's Port")->value, "6001");
}

TEST(ParameterValues, AreRefusedWhenTheyCannotBeWritten) {
    // Only the first equals sign separates key from value, so later ones belong to the value.
    EXPECT_EQ(SplitParameterValue("LORA ID=00=A7"), (ParameterValue{"LORA ID", "00=A7"}));
    EXPECT_EQ(SplitParameterValue("=1"), std::nullopt);
    EXPECT_EQ(ParameterValueProblem({"Server's Port", "6001"}), std::nullopt);
    EXPECT_NE(ParameterValueProblem({"Server's Port", std::string(100, '1')}), std::nullopt);
    EXPECT_NE(ParameterValueProblem({"Server's Port", "60\r01"}), std::nullopt);
}

TEST(WorseStatus, OrdersUsageOverWritesOverTerminalOverSkippedOverDone) {
    // Listed from best to worst, which is not numeric order: 4 against 1 gives 1, and 3 against 2
    // gives 2. The loops try each pair both ways round, equal ones included.
    const std::vector<int> order = {0, 4, 1, 3, 2};
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (std::size_t j = 0; j < order.size(); ++j) {
            EXPECT_EQ(WorseStatus(order[i], order[j]), order[std::max(i, j)])
                << order[i] << " and " << order[j];
        }
    }
}

TEST(TerminalNames, ComeFromThePortAndAreUnique) {
    std::vector<TerminalJob> jobs(3);
    jobs[0].port = "/dev/pts/3";
    jobs[1].port = "/dev/serial/by-id/usb-FTDI A10K:port0";
    jobs[2].port = "/tmp/other/pts/3";
    EXPECT_EQ(NameTerminals(jobs), std::nullopt);
    // The last path part alone would be just "3", so the folder name is put before it.
    EXPECT_EQ(jobs[0].name, "pts-3");
    EXPECT_EQ(jobs[1].name, "usb-FTDI_A10K_port0");
    // A different device that leads to the same name gets a number appended.
    EXPECT_EQ(jobs[2].name, "pts-3-2");
    // Once the ".." is resolved this is the port of the first job. One device cannot serve two
    // jobs, so naming fails instead of adding a number.
    jobs[2].port = "/dev/pts/../pts/3";
    EXPECT_NE(NameTerminals(jobs), std::nullopt);
}

// Child processes of the batch entry point: each ends with its own status, the run with the
// worst, and each gets its own line in the table and its own JSON object.
class TerminalJobs : public testing::Test {
protected:
    void SetUp() override {
        jobs_.resize(3);
        jobs_[0] = {"/dev/ttyS10", "", {"show", LISTING}, "", ""};
        jobs_[1] = {"/dev/ttyS11", "", {"show", folder_.File("missing.cfg")}, "", ""};
        jobs_[2] = {"/dev/ttyS12", "", {"diff", LISTING, folder_.File("other.cfg")}, "", ""};
        std::string other = ReadFile(LISTING);
        const std::size_t apn = other.find("cmnet");
        ASSERT_NE(apn, std::string::npos);
        WriteFile(folder_.File("other.cfg"), other.replace(apn, 5, "iot.example"));
        ASSERT_EQ(NameTerminals(jobs_), std::nullopt);
    }

    TempDir folder_{"terminal-jobs"};
    std::vector<TerminalJob> jobs_;
};

TEST_F(TerminalJobs, ATableOnATerminalPlainLinesOtherwise) {
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "plain");
        std::ostringstream out;
        std::ostringstream err;
        const int status =
            RunTerminalJobs(jobs_, BatchStreams{out, err, terminal}, true, BATCH_CLI_PATH);
        EXPECT_EQ(status, 2);
        const std::string text = err.str();
        EXPECT_NE(text.find("m3q27-config: 1 of 3 terminals done; exit status 2\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("  ttyS10  0  done\n"), std::string::npos) << text;
        EXPECT_NE(text.find("  ttyS12  1  "), std::string::npos) << text;
        // The table is redrawn over itself; plain lines carry the terminal's name.
        EXPECT_EQ(text.find("\033[3A") != std::string::npos, terminal) << text;
        EXPECT_EQ(text.find("ttyS11: m3q27-config: cannot read ") != std::string::npos, !terminal)
            << text;
        if (terminal) {
            EXPECT_NE(text.find("\r\033[KttyS11  failed (status 2)"), std::string::npos) << text;
        }
        const std::string json = out.str();
        // One line per terminal, in the order they ended.
        EXPECT_NE(("\n" + json).find("\n{\"port\": \"/dev/ttyS10\", \"name\": \"ttyS10\", "),
                  std::string::npos)
            << json;
        EXPECT_NE(json.find("\"status\": 2, \"session\": null}\n"), std::string::npos) << json;
        EXPECT_NE(json.find("\"status\": 1, \"session\": null}\n"), std::string::npos) << json;
    }
}

TEST_F(TerminalJobs, EachTerminalIsToldAndReportedTheMomentItEnds) {
    std::ostringstream out;
    std::ostringstream err;
    std::vector<TerminalEnd> ends;
    std::vector<std::string> reportedBefore;
    const int status = RunTerminalJobs(
        jobs_, BatchStreams{out, err, false}, true, BATCH_CLI_PATH, 0, [&](const TerminalEnd& end) {
            ends.push_back(end);
            // What the report held when this terminal ended: the lines of those before it, and
            // no summary yet.
            reportedBefore.push_back(out.str());
            EXPECT_EQ(err.str().find("terminals done"), std::string::npos);
        });
    EXPECT_EQ(status, 2);
    ASSERT_EQ(ends.size(), 3U);
    std::map<std::string, int> statuses;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const TerminalEnd& end = ends[i];
        statuses[end.job->name] = end.status;
        EXPECT_EQ(std::count(reportedBefore[i].begin(), reportedBefore[i].end(), '\n'),
                  static_cast<long>(i))
            << reportedBefore[i];
        EXPECT_LE(end.start, end.end);
        EXPECT_EQ(end.end.size(), 24U) << end.end;
    }
    EXPECT_EQ(statuses, (std::map<std::string, int>{{"ttyS10", 0}, {"ttyS11", 2}, {"ttyS12", 1}}));
    // A child that gave no summary still says why it failed.
    for (const TerminalEnd& end : ends) {
        if (end.job->name == "ttyS11") {
            EXPECT_NE(end.error.find("cannot read "), std::string::npos) << end.error;
            EXPECT_EQ(end.session, "null");
        }
    }
}

}  // namespace

TEST_F(TerminalJobs, TheTableFitsEightyColumnsAndTheCapHoldsTerminalsBack) {
    // Names as long as a by-id adapter's; one terminal in flight at a time.
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        jobs_[i].name = "usb-FTDI_FT232R_USB_UART_A10K3XY" + std::to_string(i) + "-if00-port0";
    }
    std::ostringstream out;
    std::ostringstream err;
    (void)RunTerminalJobs(jobs_, BatchStreams{out, err, true}, true, BATCH_CLI_PATH, 1);
    const std::string text = err.str();
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = text.find("\r\033[K", at)) != std::string::npos;) {
        at += 4;
        const std::string row = text.substr(at, text.find('\n', at) - at);
        EXPECT_LE(row.size(), 79U) << row;
        ++rows;
    }
    EXPECT_GE(rows, jobs_.size());
    // The shortened names keep the end, where the adapters differ.
    EXPECT_NE(text.find("\r\033[K~A10K3XY1-if00-port0  "), std::string::npos) << text;
    // The summary keeps the whole name.
    EXPECT_NE(text.find("  usb-FTDI_FT232R_USB_UART_A10K3XY0-if00-port0  0  done\n"),
              std::string::npos)
        << text;
    // Each terminal starts only once the one before it has ended.
    std::vector<std::string> starts;
    std::vector<std::string> ends;
    const std::string json = out.str();
    for (std::size_t at = 0; (at = json.find("\"start\": \"", at)) != std::string::npos;) {
        at += 10;
        starts.push_back(json.substr(at, 24));
        const std::size_t end = json.find("\"end\": \"", at) + 8;
        ends.push_back(json.substr(end, 24));
    }
    ASSERT_EQ(starts.size(), jobs_.size()) << json;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i], ends[i - 1]) << json;
    }
}

TEST_F(TerminalJobs, ATerminalThatCannotBeStartedSaysWhy) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunTerminalJobs(jobs_, BatchStreams{out, err, false}, false,
                                       folder_.File("no-such-program"));
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.str().find("  ttyS10  1  cannot start the terminal's process: No such file"),
              std::string::npos)
        << err.str();
}

TEST_F(ManifestTest, NamedColumnsGiveEachRowItsUnitBaudAndLogin) {
    const auto parse = [&](const std::string& text) { return Parse(text); };
    // A spreadsheet's UTF-8 byte order mark does not hide the header.
    const Manifest good = parse(
        "\xEF\xBB\xBFport,modem-id,base,baud,login,overrides\n"
        "/dev/ttyUSB0,13800000001,site.cfg,9600,yes,LORA ID=00A7\n"
        ",13800000002,site.cfg,,no\n");
    ASSERT_EQ(good.problems, std::vector<std::string>{});
    ASSERT_EQ(good.rows.size(), 2U);
    EXPECT_EQ(good.rows[0].port, "/dev/ttyUSB0");
    EXPECT_EQ(good.rows[0].unit, "13800000001");
    EXPECT_EQ(good.rows[0].baud, 9600);
    EXPECT_EQ(good.rows[0].login, std::optional<bool>(true));
    EXPECT_EQ(good.rows[0].values, (std::vector<ParameterValue>{{"LORA ID", "00A7"}}));
    EXPECT_EQ(good.rows[1].port, "");
    EXPECT_EQ(good.rows[1].login, std::optional<bool>(false));

    struct Case {
        std::string row;
        std::string problem;
    };
    for (const Case& c : {Case{"/dev/ttyUSB0,1,site.cfg,fast,yes", "is not a baud rate"},
                          Case{"/dev/ttyUSB0,1,site.cfg,9600,maybe", "is neither yes nor no"},
                          Case{",,site.cfg,,", "no port and no modem-id"}}) {
        SCOPED_TRACE(c.row);
        const Manifest bad = parse("port,modem-id,base,baud,login\n" + c.row + "\n");
        ASSERT_EQ(bad.problems.size(), 1U);
        EXPECT_NE(bad.problems.front().find(c.problem), std::string::npos) << bad.problems.front();
    }
    const Manifest twice =
        parse("port,modem-id,base\n/dev/ttyUSB0,7,site.cfg\n/dev/ttyUSB1,7,site.cfg\n");
    ASSERT_EQ(twice.problems.size(), 1U);
    EXPECT_NE(twice.problems.front().find("the modem-id 7 is already used on line 2"),
              std::string::npos);
}

TEST_F(ManifestTest, AnOverrideOnAPageTheBasesDeviceTypeDoesNotUseIsRefused) {
    std::ifstream in(LISTING, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = "Device Type:M3Q27-L";
    text.replace(text.find(from), from.size(), "Device Type:M3Q27-Z");
    std::ofstream(folder_.File("zigbee.cfg"), std::ios::binary) << text;
    const Manifest manifest =
        Parse("/dev/ttyUSB0,zigbee.cfg,LORA ID=00A7\n/dev/ttyUSB1,zigbee.cfg,ZigBee_NetworkID=7\n");
    EXPECT_EQ(manifest.problems,
              std::vector<std::string>{"station.csv line 1: \"LORA ID\" cannot be written: it is "
                                       "on the LoRa page, which the base's Device Type "
                                       "\"M3Q27-Z\" does not use"});
    EXPECT_EQ(manifest.rows.size(), 1U);
}
