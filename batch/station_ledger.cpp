#include "batch/station_ledger.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "batch/overrides.h"
#include "files/config_file.h"
#include "files/config_flows.h"
#include "ledger/ledger.h"
#include "model/parameter_table.h"
#include "model/readout_parse.h"

namespace {

constexpr std::string_view PROGRAM = "m3q27-config: ";

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

struct Identity {
    std::string deviceType;
    std::string modemId;
};

Identity IdentityOf(const std::string& listing) {
    Identity identity;
    ParameterTable table = MakeTerminalParameterTable();
    const KeySet keys = KeysInListing(table, listing);
    parseReadout(table, listing);
    for (const auto& [key, row] : table) {
        if (!keys.contains(key)) {
            continue;
        }
        if (key == "Device Type") {
            identity.deviceType = row.value;
        } else if (key == "Modem'sID number") {
            identity.modemId = row.value;
        }
    }
    return identity;
}

}  // namespace

StationLedger::StationLedger(std::unique_ptr<Ledger> ledger, StationLedgerSettings settings)
    : ledger_(std::move(ledger)), settings_(std::move(settings)), station_(HostName()) {
    if (settings_.operatorName.empty()) {
        const char* user = std::getenv("USER");
        if (user != nullptr && *user != '\0') {
            settings_.operatorName = user;
        } else {
            passwd entry{};
            passwd* found = nullptr;
            std::vector<char> buffer(16384);
            if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
                found != nullptr) {
                settings_.operatorName = found->pw_name;
            }
        }
    }
}

StationLedger::~StationLedger() = default;

std::unique_ptr<StationLedger> StationLedger::Open(const StationLedgerSettings& settings,
                                                   std::ostream& err, std::string& problem) {
    const LedgerLocationParse parsed = ParseLedgerLocation(settings.location);
    if (!parsed.location) {
        problem = parsed.problem;
        return nullptr;
    }
    std::unique_ptr<Ledger> ledger = Ledger::Open(*parsed.location, problem);
    if (!ledger) {
        return nullptr;
    }
    if (const std::string note = ledger->SentFromSpoolNote(); !note.empty()) {
        err << PROGRAM << note << '\n';
        err.flush();
    }
    return std::unique_ptr<StationLedger>(new StationLedger(std::move(ledger), settings));
}

void StationLedger::Ended(const TerminalEnd& end, std::ostream& err) {
    const TerminalJob& job = *end.job;
    LedgerRecord record;
    record.uid = NewLedgerUid();
    record.recordedAt = UtcTimeText(std::chrono::system_clock::now());
    record.startedAt = end.start;
    record.endedAt = end.end;
    record.station = station_;
    record.operatorName = settings_.operatorName;
    record.command = settings_.command;
    record.port = job.port;
    record.name = job.name;
    record.adapter = end.adapter;
    std::error_code ignored;
    record.baseFile =
        job.base.empty() ? std::string()
                         : std::filesystem::absolute(job.base, ignored).lexically_normal().string();
    record.baseSha256 = job.base.empty() ? std::string() : FileSha256(job.base);
    record.writes = WritesOfSessionJson(end.session);
    record.status = end.status;
    record.error = end.error;
    if (!end.readout.empty()) {
        if (const std::optional<std::string> before = ReadConfigurationFile(end.readout)) {
            record.readoutBefore = *before;
            // After: the readout with each write the terminal confirmed, which is what it
            // holds as far as this station knows; a write not confirmed is not assumed.
            std::vector<ParameterValue> confirmed;
            for (const LedgerWrite& write : record.writes) {
                if (write.outcome == "ok") {
                    confirmed.push_back({write.key, write.value});
                }
            }
            record.readoutAfter = confirmed.empty() || settings_.command == "backup"
                                      ? *before
                                      : ListingWithValues(*before, confirmed);
            const Identity read = IdentityOf(record.readoutBefore);
            const Identity after = IdentityOf(record.readoutAfter);
            record.deviceTypeBefore = read.deviceType;
            record.modemIdBefore = read.modemId;
            record.deviceTypeAfter = after.deviceType;
            record.modemIdAfter = after.modemId;
        }
    }
    std::string problem;
    if (!ledger_->Record(record, problem) && !problem.empty()) {
        err << PROGRAM << problem << '\n';
        err.flush();
    }
}
