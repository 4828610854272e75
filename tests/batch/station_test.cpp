// The parts of a provisioning station that need no terminal: the manifest, the values put into
// a listing, the order of exit statuses, and the run of several child processes with its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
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

const std::string LISTING = (fs::path(M3Q_TEST_DATA) / "settings_listing.cfg").string();

class ManifestTest : public testing::Test {
protected:
    void SetUp() override { fs::copy_file(LISTING, folder_.File("site.cfg")); }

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
    EXPECT_EQ(manifest.rows[0].base, folder_.Path().string() + "/site.cfg");
    EXPECT_EQ(
        manifest.rows[0].values,
        (std::vector<ParameterValue>{{"LORA ID", "00A7"}, {"Access Point Name", "iot,example"}}));
    EXPECT_EQ(manifest.rows[1].line, 5);
    EXPECT_EQ(manifest.rows[1].port, "/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0");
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
        ASSERT_EQ(manifest.problems.size(), 1U);
        EXPECT_EQ(manifest.problems.front().rfind("station.csv line 3: ", 0), 0U)
            << manifest.problems.front();
        EXPECT_NE(manifest.problems.front().find(c.problem), std::string::npos)
            << manifest.problems.front();
        EXPECT_EQ(manifest.rows.size(), 1U);
    }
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
    EXPECT_EQ(changed.substr(0, changed.find("Server's Port")),
              "AT+SHOW\r\nAccess Point Name:cmnet\r\nLORA ID:00A7\r\nOK\r\n\r\n");
}

TEST(ParameterValues, AreRefusedWhenTheyCannotBeWritten) {
    EXPECT_EQ(SplitParameterValue("LORA ID=00=A7"), (ParameterValue{"LORA ID", "00=A7"}));
    EXPECT_EQ(SplitParameterValue("=1"), std::nullopt);
    EXPECT_EQ(ParameterValueProblem({"Server's Port", "6001"}), std::nullopt);
    EXPECT_NE(ParameterValueProblem({"Server's Port", std::string(100, '1')}), std::nullopt);
    EXPECT_NE(ParameterValueProblem({"Server's Port", "60\r01"}), std::nullopt);
}

TEST(WorseStatus, OrdersUsageOverWritesOverTerminalOverSkippedOverDone) {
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
    EXPECT_EQ(jobs[0].name, "pts-3");
    EXPECT_EQ(jobs[1].name, "usb-FTDI_A10K_port0");
    EXPECT_EQ(jobs[2].name, "pts-3-2");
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
        jobs_, BatchStreams{out, err, false}, true, BATCH_CLI_PATH, [&](const TerminalEnd& end) {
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
