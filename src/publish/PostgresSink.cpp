/*
 * Writes records into PostgreSQL through libpq, handing them to one prepared call of
 * ordevan.ingest. Connect opens the connection without blocking, checks that the schema is there
 * and prepares the statement; Deliver sends a whole batch and, when its data is refused, goes
 * through it record by record. The sink's queries pass through Await, which waits in short slices
 * so that a stop request or a timeout can end them. InitDatabase stands apart: it makes a blocking
 * connection of its own to create the schema.
 */
#include "publish/PostgresSink.h"

#include <libpq-fe.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

namespace ordevan::publish {

// resources/sql/ordevan-schema.sql, carried in the program (a generated source).
extern const char* const kDatabaseSchemaSql;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 100;
constexpr const char* kIngest = "ordevan_ingest";

std::string FirstLine(const char* text) {
  std::string s = text ? text : "";
  const std::size_t nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string Json(const std::string& text) { return nlohmann::json(text).dump(); }

// Owns the list PQconninfoParse allocates; a copy would free it twice. Get gives "" for a keyword
// the string does not set, and also when the parse failed and the list is null.
struct Options {
  PQconninfoOption* options = nullptr;
  ~Options() {
    if (options) PQconninfoFree(options);
  }
  std::string Get(const char* keyword) const {
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
      if (std::strcmp(o->keyword, keyword) == 0 && o->val) return o->val;
    }
    return "";
  }
};

// Waits until the connection's socket is ready, in slices; false on stop or at `end`.
bool WaitSocket(PGconn* conn, bool write, Clock::time_point end, const std::atomic<bool>& stop) {
  for (;;) {
    pollfd pfd{PQsocket(conn), short(write ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&pfd, 1, kSliceMs);
    // Ready also covers a socket error or hang-up. Stop and deadline are looked at after a slice
    // without traffic, so arriving data is taken first.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the next libpq call says what broke
    if (stop.load() || Clock::now() > end) return false;
  }
}

}  // namespace

const std::string& DatabaseSchemaSql() {
  static const std::string sql = kDatabaseSchemaSql;
  return sql;
}

std::optional<std::string> ConninfoProblem(const std::string& conninfo) {
  char* error = nullptr;
  Options o;
  o.options = PQconninfoParse(conninfo.c_str(), &error);
  if (!o.options) {
    std::string why = "the database connection string cannot be read: " + FirstLine(error);
    if (error) PQfreemem(error);
    return why;
  }
  if (!o.Get("password").empty()) {
    return std::string("the database connection string holds a password: keep it in libpq's "
                       "password file instead (~/.pgpass, or the file PGPASSFILE names, mode "
                       "0600), or use a client certificate");
  }
  return std::nullopt;
}

struct PostgresSink::Pg {
  PGconn* conn = nullptr;
  ~Pg() {
    if (conn) PQfinish(conn);
  }
};

std::unique_ptr<PostgresSink> PostgresSink::Make(const std::string& conninfo, std::string& why) {
  if (auto problem = ConninfoProblem(conninfo)) {
    why = *problem;
    return nullptr;
  }
  std::unique_ptr<PostgresSink> sink(new PostgresSink());
  sink->conninfo_ = conninfo;
  sink->pg_ = std::make_unique<Pg>();
  Options o;
  o.options = PQconninfoParse(conninfo.c_str(), nullptr);
  const std::string service = o.Get("service");
  if (!service.empty()) {
    sink->target_ = "service=" + service;
  } else {
    const std::string host = o.Get("host").empty() ? o.Get("hostaddr") : o.Get("host");
    const std::string user = o.Get("user");
    sink->target_ = "postgresql://" + (user.empty() ? "" : user + "@") + host +
                    (o.Get("port").empty() ? "" : ":" + o.Get("port")) + "/" + o.Get("dbname");
  }
  return sink;
}

PostgresSink::~PostgresSink() = default;

void PostgresSink::Drop() {
  if (pg_->conn) {
    PQfinish(pg_->conn);
    pg_->conn = nullptr;
  }
}

namespace {

// kData concerns a record's content and lets Deliver look for the record to pass over; kConnection
// and kOther end the delivery.
enum class Trouble { kNone, kData, kConnection, kOther };

Trouble Classify(PGconn* conn, const PGresult* result) {
  if (PQstatus(conn) != CONNECTION_OK) return Trouble::kConnection;
  // An error without an SQLSTATE comes from libpq itself, not from the server, and is taken as a
  // broken connection.
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (!state) return Trouble::kConnection;
  // Class 22 is bad data and 23 a violated constraint, such as 22P02 or 23505. A server shutting
  // down sends 57P01 and counts as a lost connection; a cancelled query, 57014, does not match 57P
  // and falls to kOther.
  if (std::strncmp(state, "22", 2) == 0 || std::strncmp(state, "23", 2) == 0) return Trouble::kData;
  if (std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P", 3) == 0) {
    return Trouble::kConnection;
  }
  return Trouble::kOther;
}

// Sends with `send`, then waits for the results; the last one is kept in `out`. False on a
// stop, a timeout (the query is cancelled) or a broken connection.
bool Await(PGconn* conn, bool sent, PGresult*& out, const std::atomic<bool>& stop, Problem& problem) {
  // `sent` is what the PQsend call returned, so the query is already with libpq. On true the
  // caller owns `out`, which may be null, and must clear it. On false `out` is null and results
  // may still be pending, so the connection has to be dropped before another query, as Connect
  // does.
  out = nullptr;
  if (!sent) {
    problem = {"send", "the database cannot be reached: " + FirstLine(PQerrorMessage(conn))};
    return false;
  }
  const auto end = Clock::now() + std::chrono::milliseconds(PostgresSink::kQueryTimeoutMs);
  // On a non-blocking connection part of the query may still sit in libpq's buffer; 1 means there
  // is more to write.
  while (PQflush(conn) == 1) {
    if (!WaitSocket(conn, true, end, stop)) break;
  }
  for (;;) {
    while (PQisBusy(conn)) {
      if (!WaitSocket(conn, false, end, stop)) {
        // Asks the server to stop the query, which could otherwise go on working after we have
        // given up.
        if (PGcancel* cancel = PQgetCancel(conn)) {
          char error[256];
          PQcancel(cancel, error, sizeof error);
          PQfreeCancel(cancel);
        }
        problem = stop.load() ? Problem{"stopped", "stopped"}
                              : Problem{"timeout", "the database did not answer within " +
                                                       std::to_string(PostgresSink::kQueryTimeoutMs / 1000) +
                                                       " s"};
        if (out) PQclear(out);
        out = nullptr;
        return false;
      }
      if (!PQconsumeInput(conn)) {
        problem = {"lost", "the connection to the database was lost: " +
                               FirstLine(PQerrorMessage(conn))};
        if (out) PQclear(out);
        out = nullptr;
        return false;
      }
    }
    // libpq takes the next query only after PQgetResult has returned null, so the results are
    // drawn to the end and the last is kept.
    PGresult* r = PQgetResult(conn);
    if (!r) return true;
    if (out) PQclear(out);
    out = r;
  }
}

}  // namespace

bool PostgresSink::Connect(Problem& problem, const std::atomic<bool>& stop) {
  if (pg_->conn && PQstatus(pg_->conn) == CONNECTION_OK) return true;
  Drop();
  // The connection string's own settings come after ours, so they win.
  const std::string timeout = std::to_string(kConnectTimeoutSeconds);
  const char* keys[] = {"application_name", "connect_timeout", "dbname", nullptr};
  const char* values[] = {"ordevan-publish", timeout.c_str(), conninfo_.c_str(), nullptr};
  // The 1 makes libpq expand the dbname entry as a whole connection string instead of taking it as
  // a database name.
  pg_->conn = PQconnectStartParams(keys, values, 1);
  if (!pg_->conn) {
    problem = {"memory", "the database connection could not be made"};
    return false;
  }
  const auto end = Clock::now() + std::chrono::seconds(kConnectTimeoutSeconds + 2);
  // libpq wants the first wait to be for writing, before PQconnectPoll has been called.
  PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
  while (poll != PGRES_POLLING_OK && poll != PGRES_POLLING_FAILED &&
         PQstatus(pg_->conn) != CONNECTION_BAD) {
    // The socket may change between polls, for instance when libpq tries the next address;
    // WaitSocket therefore asks for it anew.
    if (!WaitSocket(pg_->conn, poll == PGRES_POLLING_WRITING, end, stop)) {
      problem = stop.load() ? Problem{"stopped", "stopped"}
                            : Problem{"connect-timeout", "the database did not answer the connection within " +
                                                             std::to_string(kConnectTimeoutSeconds) + " s"};
      Drop();
      return false;
    }
    poll = PQconnectPoll(pg_->conn);
  }
  if (PQstatus(pg_->conn) != CONNECTION_OK) {
    const std::string why = FirstLine(PQerrorMessage(pg_->conn));
    problem = {"connect: " + why, "the database refused or cannot be reached: " + why};
    Drop();
    return false;
  }
  PQsetnonblocking(pg_->conn, 1);
  PGresult* r = nullptr;
  if (!Await(pg_->conn, PQsendQuery(pg_->conn, "SELECT version FROM ordevan.schema_info"), r, stop,
             problem)) {
    Drop();
    return false;
  }
  // A missing schema and a missing right to read it both give an error result here. A table
  // without exactly one row is turned down too, with an empty reason.
  const bool schemaThere = r && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
  const std::string why = r ? FirstLine(PQresultErrorMessage(r)) : std::string();
  if (r) PQclear(r);
  if (!schemaThere) {
    problem = {"schema", "the database holds no ordevan schema that can be read (" + why +
                             "): create it with ordevan-cli publish --init-db, and let this "
                             "user insert into it"};
    Drop();
    return false;
  }
  // A prepared statement lives as long as its connection, so a new connection has to prepare it
  // again. The parameter types come from the casts in the text.
  if (!Await(pg_->conn, PQsendPrepare(pg_->conn, kIngest,
                           "SELECT ordevan.ingest($1::jsonb, $2::jsonb, $3::jsonb, $4::jsonb)", 4, nullptr),
             r, stop, problem) ||
      !r || PQresultStatus(r) != PGRES_COMMAND_OK) {
    if (r) {
      problem = {"prepare", "the database does not take the records: " + FirstLine(PQresultErrorMessage(r))};
      PQclear(r);
    }
    Drop();
    return false;
  }
  PQclear(r);
  return true;
}

Delivery PostgresSink::Deliver(std::span<const OutgoingRecord> records, const std::atomic<bool>& stop) {
  Delivery d;
  // One array per kind, as ordevan.ingest takes them.
  auto batchTexts = [&](std::size_t from, std::size_t to) {
    std::array<std::string, 4> texts;
    for (std::size_t i = from; i < to; ++i) {
      const OutgoingRecord& r = records[i];
      // Kinds other than the three named go into the fourth array. Two cycles a and b and one
      // access c give "[a,b]", "[]", "[c]" and "[]".
      const std::size_t k = r.kind == "cycle" ? 0 : r.kind == "operation" ? 1 : r.kind == "access" ? 2 : 3;
      std::string& text = texts[k];
      text += text.empty() ? "[" : ",";
      // kind and file are escaped; recordId and lineSha256 go in as they are and must hold nothing
      // JSON would escape. line is itself JSON and is nested as a value: if it does not parse, the
      // jsonb cast fails with class 22 and the record ends up refused.
      text += "{\"record_id\":\"" + r.recordId + "\",\"kind\":" + Json(r.kind) +
              ",\"line_sha256\":\"" + r.lineSha256 + "\",\"source_file\":" + Json(r.file) +
              ",\"source_line\":" + std::to_string(r.lineNumber) + ",\"line\":" + r.line + "}";
    }
    for (std::string& text : texts) text += text.empty() ? "[]" : "]";
    return texts;
  };
  // One batch; kNone when it went in.
  auto send = [&](std::size_t from, std::size_t to, std::string& why) {
    const std::array<std::string, 4> texts = batchTexts(from, to);
    const char* values[] = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str()};
    PGresult* r = nullptr;
    // A statement sent alone is a transaction of its own, so a batch that fails leaves no rows and
    // its records can go again one by one. The null lengths and formats mean text parameters.
    if (!Await(pg_->conn, PQsendQueryPrepared(pg_->conn, kIngest, 4, values, nullptr, nullptr, 0),
               r, stop, d.problem)) {
      return Trouble::kConnection;
    }
    if (r && PQresultStatus(r) == PGRES_TUPLES_OK) {
      PQclear(r);
      return Trouble::kNone;
    }
    const Trouble t = Classify(pg_->conn, r);
    why = r ? FirstLine(PQresultErrorMessage(r)) : FirstLine(PQerrorMessage(pg_->conn));
    if (r) PQclear(r);
    // kData leaves the problem alone; its reason reaches the refused record through `why`.
    if (t == Trouble::kConnection) {
      d.problem = {"lost", "the connection to the database was lost: " + why};
    } else if (t == Trouble::kOther) {
      d.problem = {"refused: " + why, "the database refused the records: " + why};
    }
    return t;
  };
  if (!pg_->conn) {
    d.failed = true;
    d.problem = {"lost", "not connected"};
    return d;
  }
  std::string why;
  const Trouble whole = send(0, records.size(), why);
  if (whole == Trouble::kNone) {
    d.done = records.size();
    return d;
  }
  if (whole != Trouble::kData) {
    d.failed = true;
    return d;
  }
  // A record the database cannot take: find it, one record at a time, and pass over it.
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A refused record still counts as done. With five records and a bad one at index 2, refused
    // holds index 2 and done is 5; if the connection breaks at index 3 instead, done stays 3.
    const Trouble t = send(i, i + 1, why);
    if (t == Trouble::kData) {
      d.refused.push_back({i, why});
    } else if (t != Trouble::kNone) {
      d.failed = true;
      return d;
    }
    d.done = i + 1;
  }
  return d;
}

bool PostgresSink::Idle(int waitMs, Problem& problem) {
  if (!pg_->conn) return true;
  pollfd pfd{PQsocket(pg_->conn), POLLIN, 0};
  if (::poll(&pfd, 1, waitMs) <= 0) return true;
  // Nothing is asked while idle: what comes is the server ending the connection.
  if (!PQconsumeInput(pg_->conn) || PQstatus(pg_->conn) != CONNECTION_OK || (pfd.revents & (POLLHUP | POLLERR))) {
    problem = {"lost", "the connection to the database was lost: " + FirstLine(PQerrorMessage(pg_->conn))};
    return false;
  }
  return true;
}

bool InitDatabase(const std::string& conninfo, std::string& why) {
  if (auto problem = ConninfoProblem(conninfo)) {
    why = *problem;
    return false;
  }
  const char* keys[] = {"application_name", "connect_timeout", "dbname", nullptr};
  const std::string timeout = std::to_string(PostgresSink::kConnectTimeoutSeconds);
  const char* values[] = {"ordevan-publish", timeout.c_str(), conninfo.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  // Closes the connection on every return; libpq accepts a null pointer here and reports it as a
  // bad connection below.
  struct Finish {
    PGconn* c;
    ~Finish() { PQfinish(c); }
  } finish{conn};
  if (PQstatus(conn) != CONNECTION_OK) {
    why = "the database cannot be reached: " + FirstLine(PQerrorMessage(conn));
    return false;
  }
  // "already exists, skipping" for everything a second run finds: nothing to say.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  // One transaction: the schema is there whole or not at all. Concurrent runs wait for each
  // other on the lock.
  const std::string sql = "BEGIN;\nSELECT pg_advisory_xact_lock(7402026);\n" + DatabaseSchemaSql() + "\nCOMMIT;\n";
  // PQexec gives back the result of the last command, or of the first that fails, after which the
  // rest is not run, so one status speaks for the whole script. After a failure, closing the
  // connection rolls back the open transaction and releases the lock.
  PGresult* r = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) why = "the schema could not be created: " + FirstLine(PQresultErrorMessage(r));
  PQclear(r);
  return ok;
}

}  // namespace ordevan::publish
