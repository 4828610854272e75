#include "ledger/ledger.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "ledger/ledger_schema.h"

namespace {

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text) {
    return text.toStdString();
}

std::string ErrorText(const QSqlError& error) {
    std::string text = S(error.databaseText().trimmed());
    if (text.empty()) {
        text = S(error.driverText().trimmed());
    }
    // libpq's messages run over several lines, indented with tabs.
    std::string line;
    for (const char c : text) {
        const bool blank = c == '\n' || c == '\t' || c == ' ';
        if (!blank || (!line.empty() && line.back() != ' ')) {
            line += blank ? ' ' : c;
        }
    }
    text = line;
    return text.empty() ? std::string("no reason given") : text;
}

// The libpq connection options a URL may carry and this program hands on. A password is not
// among them, on purpose.
const std::set<std::string, std::less<>> LIBPQ_OPTIONS = {
    "sslmode",
    "sslrootcert",
    "sslcert",
    "sslkey",
    "sslcrl",
    "sslcompression",
    "sslsni",
    "requiressl",
    "gssencmode",
    "channel_binding",
    "service",
    "connect_timeout",
    "application_name",
    "target_session_attrs",
    "keepalives",
    "keepalives_idle",
    "keepalives_interval",
    "keepalives_count",
    "tcp_user_timeout",
    "krbsrvname",
    "passfile",
    "hostaddr",
    "load_balance_hosts",
    "require_auth",
};

const std::string PASSWORD_ADVICE =
    "give it through libpq instead: a service file (?service=NAME), ~/.pgpass, or the "
    "PGPASSWORD variable";

std::atomic<int> gConnectionNumber{0};

}  // namespace

std::string LedgerDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return std::string(data) + "/m3q27-config";
    }
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
        home = env;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) {
        home = entry->pw_dir;
    }
    return home + "/.local/share/m3q27-config";
}

LedgerLocationParse ParseLedgerLocation(const std::string& text) {
    LedgerLocation location;
    if (text.empty()) {
        location.path = LedgerDataFolder() + "/ledger.sqlite";
        location.shown = location.path;
        return {location, {}};
    }
    const bool postgresql = text.starts_with("postgresql://") || text.starts_with("postgres://");
    if (!postgresql) {
        if (text.find("://") != std::string::npos && !text.starts_with("sqlite:")) {
            return {std::nullopt,
                    "the ledger " + text + " is neither postgresql://... nor an SQLite file"};
        }
        location.path = text.starts_with("sqlite:") ? text.substr(7) : text;
        if (location.path.starts_with("//")) {
            location.path = location.path.substr(2);
        }
        if (location.path.empty()) {
            return {std::nullopt, "the ledger " + text + " names no file"};
        }
        location.shown = location.path;
        return {location, {}};
    }
    // Said before anything else, so that the advice is given even for a URL that is wrong in
    // other ways as well. The password itself is never repeated.
    const std::size_t authority = text.find("://") + 3;
    const std::size_t at = text.find('@', authority);
    const std::size_t slash = text.find('/', authority);
    if (at != std::string::npos && (slash == std::string::npos || at < slash) &&
        text.substr(authority, at - authority).find(':') != std::string::npos) {
        return {std::nullopt,
                "the ledger URL holds a password, which would show in `ps` and "
                "in logs; remove it and " +
                    PASSWORD_ADVICE};
    }
    const QUrl url(Q(text), QUrl::StrictMode);
    if (!url.isValid()) {
        return {std::nullopt, "the ledger URL is not valid: " + S(url.errorString())};
    }
    location.kind = LedgerLocation::Kind::POSTGRESQL;
    location.host = S(url.host());
    location.port = url.port(-1);
    location.database = S(url.path(QUrl::FullyDecoded)).substr(url.path().isEmpty() ? 0 : 1);
    location.user = S(url.userName(QUrl::FullyDecoded));
    std::string options;
    bool timeout = false;
    for (const auto& [qname, qvalue] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        const std::string name = S(qname);
        const std::string value = S(qvalue);
        if (name == "password") {
            return {std::nullopt,
                    "the ledger URL holds a password, which would show in `ps` and "
                    "in logs; remove it and " +
                        PASSWORD_ADVICE};
        }
        if (name == "host") {
            location.host = value;
            continue;
        }
        if (name == "port") {
            location.port = std::atoi(value.c_str());
            continue;
        }
        if (name == "dbname") {
            location.database = value;
            continue;
        }
        if (name == "user") {
            location.user = value;
            continue;
        }
        if (!LIBPQ_OPTIONS.contains(name)) {
            return {std::nullopt, "the ledger URL's option \"" + name +
                                      "\" is not a libpq connection option this program passes "
                                      "on (sslmode, service, connect_timeout, ...)"};
        }
        // Qt hands the options to libpq separated by ';' and libpq splits them at blanks.
        if (value.empty() || value.find_first_of("; '\\") != std::string::npos) {
            return {std::nullopt, "the ledger URL's option \"" + name +
                                      "\" needs a value without blanks, quotes or ';'"};
        }
        timeout = timeout || name == "connect_timeout";
        options += (options.empty() ? "" : ";") + name + "=" + value;
    }
    // An unreachable server is said in seconds, not after the kernel's minutes.
    if (!timeout) {
        options += std::string(options.empty() ? "" : ";") + "connect_timeout=10";
    }
    location.options = options;
    // Rebuilt from the parts: what the user typed may carry things the parts do not.
    location.shown =
        "postgresql://" + (location.user.empty() ? "" : location.user + "@") + location.host +
        (location.port > 0 ? ":" + std::to_string(location.port) : "") + "/" + location.database;
    std::string query = options;
    for (char& c : query) {
        c = c == ';' ? '&' : c;
    }
    location.shown += "?" + query;
    return {location, {}};
}

std::optional<std::string> LedgerTimeProblem(std::string& since) {
    static const std::regex TIME(
        R"(\d{4}-\d{2}-\d{2}([T ]\d{2}(:\d{2}(:\d{2}(\.\d{1,3})?)?)?)?Z?)");
    if (!std::regex_match(since, TIME)) {
        return "--since " + since +
               " is not a UTC time such as 2027-01-05 or 2027-01-05T06:30 (ISO 8601)";
    }
    // Stored times read 2027-01-05T06:30:00.000Z: a prefix of that form compares as wanted.
    if (since.ends_with('Z')) {
        since.pop_back();
    }
    if (since.size() > 10) {
        since[10] = 'T';
    }
    return std::nullopt;
}

std::string NewLedgerUid() {
    return S(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::string FileSha256(const std::string& path) {
    QFile file(Q(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return {};
    }
    return S(QString::fromLatin1(hash.result().toHex()));
}

std::vector<LedgerWrite> WritesOfSessionJson(const std::string& json) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    std::vector<LedgerWrite> writes;
    for (const auto& value : document.object().value("writes").toArray()) {
        const QJsonObject write = value.toObject();
        writes.push_back({S(write.value("key").toString()), S(write.value("command").toString()),
                          S(write.value("value").toString()),
                          S(write.value("outcome").toString())});
    }
    return writes;
}

// One connection to one database, with the schema brought to the newest version.
class Ledger::Impl {
public:
    explicit Impl(const LedgerLocation& location)
        : location_(location),
          postgresql_(location.kind == LedgerLocation::Kind::POSTGRESQL),
          name_(QStringLiteral("m3q-ledger-%1").arg(++gConnectionNumber)) {}

    ~Impl() {
        if (db_.isValid()) {
            db_.close();
        }
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool Connect(std::string& problem) {
        const QString driver = postgresql_ ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
        if (!QSqlDatabase::isDriverAvailable(driver)) {
            problem = std::string("Qt's ") + (postgresql_ ? "PostgreSQL" : "SQLite") +
                      " driver is not installed (Debian package " +
                      (postgresql_ ? "libqt6sql6-psql" : "libqt6sql6-sqlite") + ")";
            return false;
        }
        db_ = QSqlDatabase::addDatabase(driver, name_);
        if (postgresql_) {
            db_.setHostName(Q(location_.host));
            if (location_.port > 0) {
                db_.setPort(location_.port);
            }
            db_.setDatabaseName(Q(location_.database));
            db_.setUserName(Q(location_.user));
            db_.setConnectOptions(Q(location_.options));
        } else {
            std::error_code error;
            const std::filesystem::path folder =
                std::filesystem::path(location_.path).parent_path();
            if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
                std::filesystem::create_directories(folder, error);
                // The ledger names operators and terminals: the station's user only.
                ::chmod(folder.c_str(), 0700);
            }
            db_.setDatabaseName(Q(location_.path));
            // Several stations on one file wait for each other's short transactions.
            db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        }
        if (!db_.open()) {
            problem =
                "cannot open the ledger " + location_.shown + ": " + ErrorText(db_.lastError());
            return false;
        }
        return Migrate(problem);
    }

    bool Exec(const std::string& statement, std::string& problem) {
        QSqlQuery query(db_);
        if (!query.exec(Q(statement))) {
            problem = ErrorText(query.lastError());
            return false;
        }
        return true;
    }

    bool Begin(std::string& problem) {
        // SQLite: take the write lock at once, so that two stations never both read the
        // version and then both migrate.
        return Exec(postgresql_ ? "BEGIN" : "BEGIN IMMEDIATE", problem);
    }

    void Rollback() {
        std::string ignored;
        Exec("ROLLBACK", ignored);
    }

    bool Migrate(std::string& problem) {
        if (!Begin(problem)) {
            problem = "cannot use the ledger " + location_.shown + ": " + problem;
            return false;
        }
        // PostgreSQL: stations that start together take turns here, until the commit.
        if (postgresql_ && !Exec("SELECT pg_advisory_xact_lock(2927)", problem)) {
            Rollback();
            problem = "cannot lock the ledger " + location_.shown + ": " + problem;
            return false;
        }
        int version = 0;
        QSqlQuery probe(db_);
        const QString exists = postgresql_
                                   ? QStringLiteral(
                                         "SELECT 1 FROM pg_tables WHERE tablename = "
                                         "'ledger_schema' AND schemaname = current_schema()")
                                   : QStringLiteral(
                                         "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                         "name = 'ledger_schema'");
        if (!probe.exec(exists)) {
            problem =
                "cannot read the ledger " + location_.shown + ": " + ErrorText(probe.lastError());
            Rollback();
            return false;
        }
        if (probe.next()) {
            QSqlQuery read(db_);
            if (!read.exec(QStringLiteral("SELECT max(version) FROM ledger_schema")) ||
                !read.next()) {
                problem = "cannot read the ledger's schema version: " + ErrorText(read.lastError());
                Rollback();
                return false;
            }
            version = read.value(0).toInt();
        }
        versionFound_ = version;
        if (version > LEDGER_SCHEMA_VERSION) {
            Rollback();
            problem = "the ledger " + location_.shown + " has schema version " +
                      std::to_string(version) + ", newer than this program's " +
                      std::to_string(LEDGER_SCHEMA_VERSION) + "; update m3q27-config";
            return false;
        }
        for (const LedgerSchemaStep& step : LedgerSchemaSteps()) {
            if (step.version <= version) {
                continue;
            }
            for (const std::string& statement : step.statements) {
                if (!Exec(LedgerStatementFor(statement, postgresql_), problem)) {
                    Rollback();
                    problem = "cannot bring the ledger " + location_.shown + " to version " +
                              std::to_string(step.version) + ": " + problem;
                    return false;
                }
            }
        }
        if (!Exec("COMMIT", problem)) {
            problem = "cannot bring the ledger " + location_.shown + " up to date: " + problem;
            return false;
        }
        return true;
    }

    // One record in one transaction; true when it is in (also when it was in already).
    bool Insert(const LedgerRecord& record, std::string& problem) {
        if (!Begin(problem)) {
            return false;
        }
        QSqlQuery insert(db_);
        insert.prepare(QStringLiteral(
            "INSERT INTO terminal_record (uid, recorded_at, started_at, ended_at, station, "
            "operator, command, port, name, adapter, device_type_before, modem_id_before, "
            "device_type_after, modem_id_after, firmware, base_file, base_sha256, status, error, "
            "readout_before, readout_after) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?) ON CONFLICT (uid) DO NOTHING RETURNING id"));
        for (const std::string* text :
             {&record.uid, &record.recordedAt, &record.startedAt, &record.endedAt, &record.station,
              &record.operatorName, &record.command, &record.port, &record.name, &record.adapter,
              &record.deviceTypeBefore, &record.modemIdBefore, &record.deviceTypeAfter,
              &record.modemIdAfter, &record.firmware, &record.baseFile, &record.baseSha256}) {
            insert.addBindValue(Q(*text));
        }
        insert.addBindValue(record.status);
        insert.addBindValue(Q(record.error));
        insert.addBindValue(QByteArray::fromStdString(record.readoutBefore));
        insert.addBindValue(QByteArray::fromStdString(record.readoutAfter));
        if (!insert.exec()) {
            problem = ErrorText(insert.lastError());
            Rollback();
            return false;
        }
        if (insert.next()) {
            const qlonglong id = insert.value(0).toLongLong();
            insert.finish();
            for (std::size_t i = 0; i < record.writes.size(); ++i) {
                const LedgerWrite& write = record.writes[i];
                QSqlQuery row(db_);
                row.prepare(QStringLiteral(
                    "INSERT INTO terminal_write (record_id, position, key, command, value, "
                    "outcome) VALUES (?, ?, ?, ?, ?, ?)"));
                row.addBindValue(id);
                row.addBindValue(static_cast<int>(i));
                row.addBindValue(Q(write.key));
                row.addBindValue(Q(write.command));
                row.addBindValue(Q(write.value));
                row.addBindValue(Q(write.outcome));
                if (!row.exec()) {
                    problem = ErrorText(row.lastError());
                    Rollback();
                    return false;
                }
            }
        }
        insert.finish();
        return Exec("COMMIT", problem);
    }

    std::vector<LedgerRecord> Select(const LedgerFilter& filter, std::string& problem) {
        const QString where = QStringLiteral(
            " WHERE (? = '' OR r.modem_id_before = ? OR r.modem_id_after = ? OR r.port = ? OR "
            "r.name = ? OR r.adapter = ?) AND (? = '' OR r.ended_at >= ?)");
        const auto bind = [&](QSqlQuery& query) {
            for (int i = 0; i < 6; ++i) {
                query.addBindValue(Q(filter.terminal));
            }
            query.addBindValue(Q(filter.since));
            query.addBindValue(Q(filter.since));
        };
        QSqlQuery rows(db_);
        rows.setForwardOnly(true);
        rows.prepare(QStringLiteral(
                         "SELECT r.id, r.uid, r.recorded_at, r.started_at, r.ended_at, r.station, "
                         "r.operator, r.command, r.port, r.name, r.adapter, r.device_type_before, "
                         "r.modem_id_before, r.device_type_after, r.modem_id_after, r.firmware, "
                         "r.base_file, r.base_sha256, r.status, r.error, r.readout_before, "
                         "r.readout_after FROM terminal_record r") +
                     where + QStringLiteral(" ORDER BY r.ended_at, r.id"));
        bind(rows);
        if (!rows.exec()) {
            problem =
                "cannot read the ledger " + location_.shown + ": " + ErrorText(rows.lastError());
            return {};
        }
        std::vector<LedgerRecord> records;
        std::map<qlonglong, std::size_t> byId;
        while (rows.next()) {
            LedgerRecord record;
            int column = 1;
            for (std::string* text :
                 {&record.uid, &record.recordedAt, &record.startedAt, &record.endedAt,
                  &record.station, &record.operatorName, &record.command, &record.port,
                  &record.name, &record.adapter, &record.deviceTypeBefore, &record.modemIdBefore,
                  &record.deviceTypeAfter, &record.modemIdAfter, &record.firmware, &record.baseFile,
                  &record.baseSha256}) {
                *text = S(rows.value(column++).toString());
            }
            record.status = rows.value(column++).toInt();
            record.error = S(rows.value(column++).toString());
            record.readoutBefore = rows.value(column++).toByteArray().toStdString();
            record.readoutAfter = rows.value(column++).toByteArray().toStdString();
            byId[rows.value(0).toLongLong()] = records.size();
            records.push_back(std::move(record));
        }
        QSqlQuery writes(db_);
        writes.setForwardOnly(true);
        writes.prepare(QStringLiteral("SELECT w.record_id, w.key, w.command, w.value, w.outcome "
                                      "FROM terminal_write w JOIN terminal_record r ON r.id = "
                                      "w.record_id") +
                       where + QStringLiteral(" ORDER BY w.record_id, w.position"));
        bind(writes);
        if (!writes.exec()) {
            problem = "cannot read the ledger's writes: " + ErrorText(writes.lastError());
            return {};
        }
        while (writes.next()) {
            const auto found = byId.find(writes.value(0).toLongLong());
            if (found != byId.end()) {
                records[found->second].writes.push_back(
                    {S(writes.value(1).toString()), S(writes.value(2).toString()),
                     S(writes.value(3).toString()), S(writes.value(4).toString())});
            }
        }
        return records;
    }

    // The records with the given ids removed, after they were sent elsewhere.
    bool Remove(const std::vector<std::string>& uids, std::string& problem) {
        if (!Begin(problem)) {
            return false;
        }
        for (const std::string& uid : uids) {
            for (const char* statement :
                 {"DELETE FROM terminal_write WHERE record_id IN (SELECT id FROM terminal_record "
                  "WHERE uid = ?)",
                  "DELETE FROM terminal_record WHERE uid = ?"}) {
                QSqlQuery query(db_);
                query.prepare(QString::fromLatin1(statement));
                query.addBindValue(Q(uid));
                if (!query.exec()) {
                    problem = ErrorText(query.lastError());
                    Rollback();
                    return false;
                }
            }
        }
        return Exec("COMMIT", problem);
    }

    [[nodiscard]] const LedgerLocation& Location() const { return location_; }
    [[nodiscard]] int VersionFound() const { return versionFound_; }

    // Where this ledger's spool is: one SQLite file per ledger, named after its location.
    [[nodiscard]] std::string SpoolPath() const {
        const QByteArray key = QCryptographicHash::hash(QByteArray::fromStdString(location_.shown),
                                                        QCryptographicHash::Sha256)
                                   .toHex()
                                   .left(16);
        return LedgerDataFolder() + "/spool/" + key.toStdString() + ".sqlite";
    }

    std::unique_ptr<Impl> spool;
    bool lost = false;
    int sentFromSpool = 0;

private:
    LedgerLocation location_;
    bool postgresql_;
    QString name_;
    QSqlDatabase db_;
    int versionFound_ = 0;
};

namespace {

std::unique_ptr<Ledger::Impl> OpenSqlite(const std::string& path, std::string& problem) {
    LedgerLocation location;
    location.path = path;
    location.shown = path;
    auto impl = std::make_unique<Ledger::Impl>(location);
    if (!impl->Connect(problem)) {
        return nullptr;
    }
    return impl;
}

}  // namespace

Ledger::Ledger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Ledger::~Ledger() = default;

std::unique_ptr<Ledger> Ledger::Open(const LedgerLocation& location, std::string& problem) {
    auto impl = std::make_unique<Impl>(location);
    if (!impl->Connect(problem)) {
        return nullptr;
    }
    // What an earlier run could not send goes first, so that the ledger's order is kept.
    const std::string spoolPath = impl->SpoolPath();
    if (std::filesystem::exists(spoolPath)) {
        std::string spoolProblem;
        std::unique_ptr<Impl> spool = OpenSqlite(spoolPath, spoolProblem);
        if (!spool) {
            problem =
                "cannot read the spool " + spoolPath + " of records not yet sent: " + spoolProblem;
            return nullptr;
        }
        const std::vector<LedgerRecord> records = spool->Select({}, spoolProblem);
        std::vector<std::string> sent;
        for (const LedgerRecord& record : records) {
            if (!impl->Insert(record, spoolProblem)) {
                problem = "cannot send the spooled records of " + spoolPath + " to the ledger " +
                          location.shown + ": " + spoolProblem;
                return nullptr;
            }
            sent.push_back(record.uid);
        }
        if (!spoolProblem.empty() || !spool->Remove(sent, spoolProblem)) {
            problem = "the spool " + spoolPath + " was sent but cannot be emptied: " + spoolProblem;
            return nullptr;
        }
        impl->sentFromSpool = static_cast<int>(sent.size());
    }
    return std::unique_ptr<Ledger>(new Ledger(std::move(impl)));
}

bool Ledger::Record(const LedgerRecord& record, std::string& problem) {
    std::string reason;
    if (!impl_->lost && impl_->Insert(record, reason)) {
        return true;
    }
    const bool first = !impl_->lost;
    impl_->lost = true;
    std::string spoolProblem;
    if (!impl_->spool) {
        impl_->spool = OpenSqlite(impl_->SpoolPath(), spoolProblem);
    }
    const bool spooled = impl_->spool && impl_->spool->Insert(record, spoolProblem);
    if (!spooled) {
        problem = "the record of " + record.port + " is lost: the ledger " +
                  impl_->Location().shown + " cannot take it" +
                  (reason.empty() ? "" : " (" + reason + ")") + " and the spool " +
                  impl_->SpoolPath() + " cannot either: " + spoolProblem;
        return false;
    }
    problem = first ? "the ledger " + impl_->Location().shown + " cannot take records (" + reason +
                          "); this run's records are kept in " + impl_->SpoolPath() +
                          " and sent on the next run"
                    : std::string();
    return false;
}

std::vector<LedgerRecord> Ledger::Records(const LedgerFilter& filter, std::string& problem) {
    return impl_->Select(filter, problem);
}

int Ledger::SentFromSpool() const {
    return impl_->sentFromSpool;
}

std::string Ledger::SentFromSpoolNote() const {
    const int sent = impl_->sentFromSpool;
    if (sent == 0) {
        return {};
    }
    return "sent " + std::to_string(sent) + " record" + (sent == 1 ? "" : "s") +
           " that an earlier run kept in its spool to the ledger " + impl_->Location().shown;
}

int Ledger::VersionFound() const {
    return impl_->VersionFound();
}
