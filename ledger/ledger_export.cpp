// The export formats of the ledger.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "ledger/ledger.h"

namespace {

QJsonValue Text(const std::string& text) {
    if (text.empty()) {
        return QJsonValue::Null;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One field of a CSV row, quoted when it holds a comma, a quote or a line end (RFC 4180).
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string Identity(const std::string& before, const std::string& after) {
    if (before == after) {
        return before.empty() ? "-" : before;
    }
    return (before.empty() ? "?" : before) + ">" + (after.empty() ? "?" : after);
}

}  // namespace

std::string LedgerJsonLines(const std::vector<LedgerRecord>& records) {
    std::string out;
    for (const LedgerRecord& record : records) {
        QJsonArray writes;
        for (const LedgerWrite& write : record.writes) {
            writes.append(QJsonObject{{"key", Text(write.key)},
                                      {"command", Text(write.command)},
                                      {"value", QString::fromStdString(write.value)},
                                      {"outcome", Text(write.outcome)}});
        }
        const QJsonObject object{
            {"uid", Text(record.uid)},
            {"recorded_at", Text(record.recordedAt)},
            {"start", Text(record.startedAt)},
            {"end", Text(record.endedAt)},
            {"station", Text(record.station)},
            {"operator", Text(record.operatorName)},
            {"command", Text(record.command)},
            {"port", Text(record.port)},
            {"name", Text(record.name)},
            {"adapter", Text(record.adapter)},
            {"before", QJsonObject{{"Device Type", Text(record.deviceTypeBefore)},
                                   {"Modem's ID number", Text(record.modemIdBefore)}}},
            {"after", QJsonObject{{"Device Type", Text(record.deviceTypeAfter)},
                                  {"Modem's ID number", Text(record.modemIdAfter)}}},
            {"firmware", Text(record.firmware)},
            {"base", Text(record.baseFile)},
            {"base_sha256", Text(record.baseSha256)},
            {"status", record.status},
            {"error", Text(record.error)},
            {"writes", writes},
            {"readout_before", Text(record.readoutBefore)},
            {"readout_after", Text(record.readoutAfter)},
        };
        out += QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
    }
    return out;
}

std::string LedgerCsv(const std::vector<LedgerRecord>& records) {
    std::string out =
        "end,start,station,operator,command,port,name,adapter,device_type_before,"
        "modem_id_before,device_type_after,modem_id_after,firmware,base,base_sha256,status,"
        "error,writes\r\n";
    for (const LedgerRecord& record : records) {
        std::string writes;
        for (const LedgerWrite& write : record.writes) {
            writes += (writes.empty() ? "" : "; ") + write.key + "=" + write.value + " (" +
                      write.outcome + ")";
        }
        for (const std::string* field :
             {&record.endedAt, &record.startedAt, &record.station, &record.operatorName,
              &record.command, &record.port, &record.name, &record.adapter,
              &record.deviceTypeBefore, &record.modemIdBefore, &record.deviceTypeAfter,
              &record.modemIdAfter, &record.firmware, &record.baseFile, &record.baseSha256}) {
            out += CsvField(*field) + ",";
        }
        out += std::to_string(record.status) + "," + CsvField(record.error) + "," +
               CsvField(writes) + "\r\n";
    }
    return out;
}

std::string LedgerTable(const std::vector<LedgerRecord>& records) {
    std::string out = Padded("END (UTC)", 25) + Padded("STATION", 12) + Padded("PORT", 14) +
                      Padded("MODEM ID", 24) + Padded("ST", 3) + "WRITES\n";
    for (const LedgerRecord& record : records) {
        std::size_t ok = 0;
        for (const LedgerWrite& write : record.writes) {
            ok += write.outcome == "ok" ? 1 : 0;
        }
        std::string writes =
            std::to_string(ok) + "/" + std::to_string(record.writes.size()) + " ok";
        if (!record.error.empty()) {
            writes += "; " + record.error;
        }
        out += Padded(record.endedAt, 25) + Padded(record.station, 12) +
               Padded(record.name.empty() ? record.port : record.name, 14) +
               Padded(Identity(record.modemIdBefore, record.modemIdAfter), 24) +
               Padded(std::to_string(record.status), 3) + writes + "\n";
    }
    return out;
}
