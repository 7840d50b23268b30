// The publisher against the real servers: every record into the broker and the database once,
// through outages, refusals and restarts, with each change of state said once.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "PlantServers.h"
#include "publish/MqttSink.h"
#include "publish/PostgresSink.h"
#include "publish/Publisher.h"
#include "support/FileText.h"
#include "records/RecordId.h"
#include "records/RecordJson.h"
#include "records/StationCycle.h"
#include "support/RecordMaker.h"

namespace ordevan::publish {
namespace {

using plant::WaitFor;

// One database server for the whole program (initdb costs most of a second); brokers are
// cheap and each test that stops one has its own.
struct Servers {
  // Declared first because both servers take their folders from it; members are destroyed in
  // reverse, so the servers stop before the folder object goes.
  testing::TempDir dir;
  plant::Database database{dir};
  plant::Broker broker{dir};
  Servers() {
    database.Start();
    broker.Start();
    std::string why;
    // Needs the server to be answering already, hence after Start(); the tests query the `ordevan`
    // tables right away.
    InitDatabase(database.Conninfo(), why);
  }
};
Servers& Shared() {
  // Built at the first call and kept until the program ends, so rows of earlier tests stay in the
  // database. Each test therefore uses station names of its own and counts only those.
  static Servers servers;
  return servers;
}

// A record file of `cycles` station cycles (three lines each), from cycle `first` on.
void WriteCycles(const std::filesystem::path& file, uint64_t cycles, uint64_t first = 1,
                 const std::string& station = "") {
  benchrecords::MakerOptions o;
  o.cycles = cycles;
  o.firstCycle = first;
  std::ofstream out(file, std::ios::app | std::ios::binary);
  benchrecords::MakeRecords(o, [&](const std::string& line) {
    // Without a station the maker's line goes out untouched; with one it is parsed, and
    // ordered_json keeps the fields in their order when it is written again.
    if (station.empty()) {
      out << line << "\n";
      return;
    }
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
    j["station"] = station;
    out << j.dump() << "\n";
  });
}

// The publisher on a thread of the test, with short waits between tries.
class Running {
 public:
  Running(std::vector<std::unique_ptr<Sink>> sinks, std::vector<std::string> files) {
    PublisherOptions o;
    o.files = std::move(files);
    // With waits of 20 to 100 ms between tries, several failed tries fit well within WaitFor's 20
    // seconds.
    o.backoffFirstMs = 20;
    o.backoffLongestMs = 100;
    o.idleLookMs = 200;
    // The callback may run on the publisher's thread while the test reads `said_`, so both sides
    // take the mutex.
    publisher_ = std::make_unique<Publisher>(std::move(sinks), o, [this](const std::string& t) {
      std::lock_guard<std::mutex> lock(mutex_);
      said_.push_back(t);
    });
    // Started last, when `publisher_` is set; the thread uses it and `stop_` at once.
    thread_ = std::thread([this] { publisher_->Run(stop_); });
  }
  // Joins before any member is destroyed: `said_` and `mutex_` go first, and a thread still
  // running would write into them.
  ~Running() { Stop(); }
  void Stop() {
    stop_ = true;
    // Stop may be called by hand and again by the destructor; a thread already joined is no longer
    // joinable and is left alone.
    if (thread_.joinable()) thread_.join();
  }
  // `sink` is the position in the vector given to the constructor: with {Mqtt, Postgres}, 0 is the
  // broker and 1 the database.
  uint64_t Delivered(std::size_t sink = 0) const { return publisher_->Delivered()[sink]; }
  // Waits until the sink failed `more` times beyond now: it was tried again that often.
  bool TriedAgain(std::size_t sink, uint64_t more = 3) {
    // Counting from the present number makes the wait cover new failures only. Tests use it before
    // checking that a message was still said once: by then the sink has failed at least three more
    // times.
    const uint64_t now = publisher_->Failures()[sink];
    return WaitFor([&] { return publisher_->Failures()[sink] >= now + more; });
  }
  int Said(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // A message counts once even if it holds the text twice; the comparison adds 0 or 1.
    for (const std::string& s : said_) n += s.find(part) != std::string::npos;
    return n;
  }
  std::string All() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const std::string& s : said_) out += s + "\n";
    return out;
  }

 private:
  // Written by the test's thread and watched by the publisher's through the reference given to
  // Run, hence atomic.
  std::atomic<bool> stop_{false};
  std::unique_ptr<Publisher> publisher_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> said_;
};

// `settings` carries what a test needs beyond the defaults, such as a user or a CA file; its url,
// prefix and station are overwritten here.
std::unique_ptr<Sink> Mqtt(const std::string& url, const std::string& prefix,
                           MqttSettings settings = {}) {
  settings.url = url;
  settings.topicPrefix = prefix;
  settings.station = "publisher-pc";
  std::string why;
  auto sink = MqttSink::Make(settings, why);
  // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
  // functions. On failure the caller gets a null sink.
  EXPECT_TRUE(sink) << why;
  return sink;
}

std::unique_ptr<Sink> Postgres(const std::string& conninfo) {
  std::string why;
  auto sink = PostgresSink::Make(conninfo, why);
  EXPECT_TRUE(sink) << why;
  return sink;
}

// The station is pasted into the SQL as it is, so it must hold no quote. Count reads the text with
// atoll, and a query that fails gives 0.
long long Cycles(const std::string& station) {
  return Shared().database.Count("SELECT count(*) FROM ordevan.cycles WHERE station = '" + station + "'");
}

// The file has 40 cycles of three lines and one Program run by itself: 121 records. Each cycle
// gives one row in `cycles` and two in `operations`, so 40 and 2 x 40 + 1 = 81 rows are expected.
TEST(Publisher, EveryRecordReachesTheBrokerAndTheDatabaseOnceEvenWhenSentAgain) {
  Servers& s = Shared();
  testing::TempDir dir;
  const auto file = dir.Path() / "cycles.jsonl";
  WriteCycles(file, 40, 1, "once");
  // This line has neither a record_id nor a schema, and its fifth socket fails. It checks that
  // such a line is given an id on the way and is counted under socket 5 with no device.
  std::ofstream(file, std::ios::app) << "{\"operation\":\"program\",\"outcome\":\"ok\",\"sockets\":"
                                        "[\"Success\",\"Success\",\"Success\",\"Success\",\"Fail\","
                                        "\"Success\",\"Success\",\"Success\"],\"station\":\"once\"}\n";
  // Records are counted from this subscriber, so it has to be in place before the publisher sends
  // the first one.
  plant::Subscriber subscriber(s.broker.Port(), "once-test/#");
  ASSERT_TRUE(WaitFor([&] { return subscriber.Subscribed(); }));
  {
    std::vector<std::unique_ptr<Sink>> sinks;
    sinks.push_back(Mqtt(s.broker.Url(), "once-test"));
    sinks.push_back(Postgres(s.database.Conninfo()));
    Running run(std::move(sinks), {file.string()});
    ASSERT_TRUE(WaitFor([&] { return run.Delivered(0) == 121 && run.Delivered(1) == 121; }))
        << run.All();
  }
  EXPECT_EQ(Cycles("once"), 40);
  EXPECT_EQ(s.database.Count("SELECT count(*) FROM ordevan.operations WHERE station = 'once'"), 81);
  // Eight socket rows per cycle and for the Program of its own, none for a cycle's operations.
  EXPECT_EQ(s.database.Count("SELECT count(*) FROM ordevan.socket_results r JOIN ordevan.operations o "
                             "USING (record_id) WHERE o.station = 'once'"),
            8);
  EXPECT_EQ(s.database.Count("SELECT insertions FROM ordevan.socket_yield WHERE station = 'once' "
                             "AND socket = 5 AND device IS NULL"),
            1);
  // The subscriber saw each record once, under the station's topic, with its record_id.
  ASSERT_TRUE(WaitFor([&] {
    int records = 0;
    // The wildcard also brings in other topics under the prefix, so only the records topic is
    // counted.
    for (const auto& m : subscriber.Messages()) records += m.topic == "once-test/once/records";
    return records == 121;
  }));
  // 121 messages alone could hold a repeated record; 121 distinct ids rule that out.
  std::set<std::string> ids;
  for (const auto& m : subscriber.Messages()) {
    if (m.topic == "once-test/once/records") ids.insert(nlohmann::json::parse(m.payload)["record_id"]);
  }
  EXPECT_EQ(ids.size(), 121u);
  // The smallest and the largest id may each be a cycle or an operation, so both tables are asked
  // and the counts added: each id found once gives 2.
  EXPECT_EQ(s.database.Count("SELECT count(*) FROM ordevan.cycles WHERE station = 'once' AND "
                             "record_id::text IN ('" + *ids.begin() + "', '" + *ids.rbegin() + "')") +
                s.database.Count("SELECT count(*) FROM ordevan.operations WHERE station = 'once' AND "
                                 "record_id::text IN ('" + *ids.begin() + "', '" + *ids.rbegin() + "')"),
            2)
      << "the broker and the database know a record by the same id";

  // Without the cursors everything goes again: the database takes none of it twice.
  std::filesystem::remove(file.string() + ".postgresql.cursor");
  {
    std::vector<std::unique_ptr<Sink>> sinks;
    sinks.push_back(Postgres(s.database.Conninfo()));
    Running run(std::move(sinks), {file.string()});
    // Delivered reaches 121 again although the rows are already there: a record the database
    // already has still counts as delivered.
    ASSERT_TRUE(WaitFor([&] { return run.Delivered() == 121; })) << run.All();
  }
  EXPECT_EQ(Cycles("once"), 40);
  // 40 cycles with eight sockets each make 320 rows; sending them again must not add to them.
  EXPECT_EQ(s.database.Count("SELECT count(*) FROM ordevan.socket_results r JOIN ordevan.cycles c "
                             "USING (record_id) WHERE c.station = 'once'"),
            320);
}

TEST(Publisher, ASinkDownAtStartOrGoingAwayIsRetriedAndGetsEverythingAfter) {
  Servers& s = Shared();
  testing::TempDir dir;
  const auto file = dir.Path() / "cycles.jsonl";
  WriteCycles(file, 20, 1, "outage");
  // The constructor already picks the port, so Url() is valid for a broker that does not run yet.
  plant::Broker broker(dir);  // not started yet
  std::vector<std::unique_ptr<Sink>> sinks;
  sinks.push_back(Mqtt(broker.Url(), "outage-test"));
  sinks.push_back(Postgres(s.database.Conninfo()));
  Running run(std::move(sinks), {file.string()});
  // All 60 lines of the 20 cycles reach the database while the broker is down: one sink's outage
  // must not hold up the other.
  ASSERT_TRUE(WaitFor([&] { return run.Delivered(1) == 60; })) << run.All();
  // The broker is down: said once, however often it is tried.
  ASSERT_TRUE(WaitFor([&] { return run.Said("mqtt://127.0.0.1") >= 1; }));
  ASSERT_TRUE(WaitFor([&] { return run.Said("cannot be reached") == 1; })) << run.All();
  // Three more failed tries have to pass first; otherwise the next check could succeed merely
  // because nothing was tried again.
  ASSERT_TRUE(run.TriedAgain(0));
  EXPECT_EQ(run.Said("cannot be reached"), 1) << run.All();
  EXPECT_EQ(run.Delivered(0), 0u);

  plant::Subscriber* late = nullptr;
  ASSERT_TRUE(broker.Start());
  plant::Subscriber subscriber(broker.Port(), "outage-test/#");
  late = &subscriber;
  ASSERT_TRUE(WaitFor([&] { return run.Delivered(0) == 60; })) << run.All();
  EXPECT_EQ(run.Said("connected again"), 1) << run.All();

  // Both go away; the line writes on; both come back.
  broker.Kill();
  // This is the server all tests share, so it has to be started again below.
  s.database.Stop();
  // Cycles 21 to 30 are appended to the same file while both servers are gone: 30 more lines, 90
  // in all.
  WriteCycles(file, 10, 21, "outage");
  // One "cannot be reached" is left from the start of the test, so a sum of 3 asks for two new
  // messages after the servers went away.
  ASSERT_TRUE(WaitFor([&] { return run.Said("lost") + run.Said("cannot be reached") >= 3; })) << run.All();
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(s.database.Start());
  ASSERT_TRUE(WaitFor([&] { return run.Delivered(0) == 90 && run.Delivered(1) == 90; })) << run.All();
  // With the two checks below, 30 rows, 30 distinct cycles and a highest cycle of 30 leave no room
  // for a gap or a double.
  EXPECT_EQ(Cycles("outage"), 30);
  EXPECT_EQ(s.database.Count("SELECT count(DISTINCT cycle) FROM ordevan.cycles WHERE station = 'outage'"), 30);
  EXPECT_EQ(s.database.Count("SELECT max(cycle) FROM ordevan.cycles WHERE station = 'outage'"), 30);
  (void)late;
}

TEST(Publisher, ALoginTheBrokerOrTheDatabaseRefusesIsSaidOnce) {
  Servers& s = Shared();
  testing::TempDir dir;
  const auto file = dir.Path() / "cycles.jsonl";
  WriteCycles(file, 2, 1, "refused");
  // A broker that knows one user, whose password file mosquitto_passwd would write.
  const auto users = dir.Path() / "users";
  {
    // With -c the tool creates the file and with -b it takes the password from the command line,
    // so it asks nothing. The broker reads the file at its start, hence the wait for the end.
    plant::Child make({"/usr/bin/mosquitto_passwd", "-b", "-c", users.string(), "line3", "right"},
                      (dir.Path() / "passwd.log").string(), false);
    ASSERT_TRUE(WaitFor([&] { return !make.Running(); }));
  }
  // When the tests run as root the broker runs as nobody, and mode 0600 would shut it out of a
  // file owned by root. Otherwise both are the same user and Own does nothing.
  plant::Unprivileged().Own(users);
  ::chmod(users.c_str(), 0600);
  plant::Broker broker(dir, {users.string(), "", ""});
  ASSERT_TRUE(broker.Start()) << broker.Log();
  const auto wrong = dir.Path() / "wrong";
  // The mode is narrowed to 0600 below because a password file others may read is itself refused,
  // which would hide the refusal by the broker that is wanted here.
  std::ofstream(wrong) << "wrong\n";
  ::chmod(wrong.c_str(), 0600);
  MqttSettings m;
  m.user = "line3";
  m.passwordFile = wrong.string();
  std::vector<std::unique_ptr<Sink>> sinks;
  sinks.push_back(Mqtt(broker.Url(), "refused-test", m));
  // The cluster trusts local logins without a password, so it is the missing role that makes the
  // server refuse.
  sinks.push_back(Postgres(s.database.Conninfo("stranger")));
  Running run(std::move(sinks), {file.string()});
  ASSERT_TRUE(WaitFor([&] { return run.Said("refused the connection") == 1 && run.Said("role \"stranger\"") == 1; }))
      << run.All();
  // Both sinks must have been refused several more times before the counts below mean anything.
  ASSERT_TRUE(run.TriedAgain(0) && run.TriedAgain(1));
  EXPECT_EQ(run.Said("refused the connection"), 1) << run.All();
  EXPECT_EQ(run.Said("role \"stranger\""), 1) << run.All();
  // The password file has the same name, so this also fails if its path is said.
  EXPECT_EQ(run.Said("wrong"), 0) << "the password is never said";
  EXPECT_EQ(run.Delivered(0) + run.Delivered(1), 0u);
}

// A station's state reaches the broker's retained status while the sink is connected, not
// only at its next connect; the goodbye comes after the last state.
TEST(Publisher, TheStatusIsRetainedAsItChangesWhileConnected) {
  Servers& s = Shared();
  testing::TempDir dir;
  const auto file = dir.Path() / "cycles.jsonl";
  // The file exists but is empty: with no records to send, only the status messages are at work.
  std::ofstream(file).close();
  std::string why;
  MqttSettings m;
  m.url = s.broker.Url();
  m.topicPrefix = "status-test";
  m.station = "line 3";
  // Made directly and not through Mqtt(), which would set its own station and return the base
  // type, while SetStatus is called on MqttSink.
  auto sink = MqttSink::Make(m, why);
  ASSERT_TRUE(sink) << why;
  // Ownership moves to the publisher below; the bare pointer may be used only while `run` lives.
  MqttSink* mqtt = sink.get();
  std::vector<std::unique_ptr<Sink>> sinks;
  sinks.push_back(std::move(sink));
  plant::Subscriber status(s.broker.Port(), "status-test/line 3/status");
  ASSERT_TRUE(WaitFor([&] { return status.Subscribed(); }));
  {
    Running run(std::move(sinks), {file.string()});
    ASSERT_TRUE(WaitFor([&] { return run.Said("connected") == 1; })) << run.All();
    // Each state is awaited before the next is set, so that none can be replaced before it was
    // sent. The second "ready" differs from the "running" before it, so an old message cannot
    // satisfy the wait.
    for (const char* state : {"ready", "running", "ready"}) {
      const std::string text = std::string("{\"station\":\"line 3\",\"state\":\"") + state + "\"}";
      mqtt->SetStatus(text);
      ASSERT_TRUE(WaitFor([&] {
        const auto got = status.Messages();
        return !got.empty() && got.back().payload == text;
      })) << state;
    }
  }
  // `run` has been destroyed by now, so its thread has ended and the goodbye has been seen to come
  // after the last state.
  const auto got = status.Messages();
  ASSERT_GE(got.size(), 5u);  // online, the three states, offline
  EXPECT_EQ(nlohmann::json::parse(got[got.size() - 2].payload)["state"], "ready");
  EXPECT_EQ(nlohmann::json::parse(got.back().payload)["state"], "offline");
  // Retained: a subscriber that comes later is told the last.
  plant::Subscriber later(s.broker.Port(), "status-test/line 3/status");
  ASSERT_TRUE(WaitFor([&] { return !later.Messages().empty(); }));
  // A broker sets this flag on a message it hands over from its store to a new subscription, so it
  // tells a kept status from a live one.
  EXPECT_TRUE(later.Messages().back().retained);
  EXPECT_EQ(nlohmann::json::parse(later.Messages().back().payload)["state"], "offline");
}

TEST(Publisher, ASealedJobsRecordsNameItsPackageAndSignerInTheDatabase) {
  Servers& s = Shared();
  testing::TempDir dir;
  const auto plain = dir.Path() / "plain.jsonl";
  WriteCycles(plain, 2, 1, "sealed");
  // Made-up values in the plain form of hex text; the queries below look for exactly these.
  const std::string package(64, 'a'), signer(32, 'b');
  std::ofstream file(dir.Path() / "cycles.jsonl", std::ios::binary);
  std::istringstream lines(ordevan::testing::ReadAll(plain));
  // The maker writes no such fields here, so each line is parsed and written again with both
  // added.
  for (std::string line; std::getline(lines, line);) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
    j["package_sha256"] = package;
    j["signer_key_id"] = signer;
    file << j.dump() << "\n";
  }
  file << "{\"schema\":3,\"record\":\"access\",\"record_id\":\"0190b2d0-3c5a-7cc4-8a1e-7d0f2a9b3c4d\","
          "\"time\":\"2024-05-06T12:03:27.118Z\",\"station\":\"sealed\",\"operation\":\"clear-count\","
          "\"outcome\":\"ok\",\"status\":\"ok\",\"package_sha256\":\"" << package
       << "\",\"signer_key_id\":\"" << signer << "\"}\n";
  // Closed before the publisher starts, so that no line is left in the stream's buffer and
  // Delivered can reach 7: six lines of two cycles and the access record.
  file.close();
  {
    std::vector<std::unique_ptr<Sink>> sinks;
    sinks.push_back(Postgres(s.database.Conninfo()));
    Running run(std::move(sinks), {(dir.Path() / "cycles.jsonl").string()});
    ASSERT_TRUE(WaitFor([&] { return run.Delivered() == 7; })) << run.All();
  }
  // Two cycles give 2 rows in `cycles` and 4 in `operations`; the access line gives 1. Query
  // returns text, so the numbers are compared as strings.
  for (const char* table : {"cycles", "operations", "access_events"}) {
    EXPECT_EQ(s.database.Query(std::string("SELECT count(*) FROM ordevan.") + table +
                               " WHERE station = 'sealed' AND package_sha256 = '" + package +
                               "' AND signer_key_id = '" + signer + "'"),
              std::string(table) == "cycles" ? "2" : std::string(table) == "operations" ? "4" : "1")
        << table;
  }
}

TEST(Publisher, ABrokerWhoseCertificateDoesNotVerifyIsNeverGivenARecord) {
  testing::TempDir dir;
  // A broker with a certificate of its own making, and a client that trusts another one.
  auto cert = [&](const std::string& name) {
    plant::Child make({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                       (dir.Path() / (name + ".key")).string(), "-out",
                       (dir.Path() / (name + ".crt")).string()},
                      (dir.Path() / "openssl.log").string(), false);
    WaitFor([&] { return !make.Running(); });
    // A broker running as nobody must be able to read its private key.
    plant::Unprivileged().Own(dir.Path() / (name + ".key"));
  };
  cert("broker");
  cert("stranger");
  plant::Broker broker(dir, {"", (dir.Path() / "broker.crt").string(), (dir.Path() / "broker.key").string()});
  ASSERT_TRUE(broker.Start()) << broker.Log();
  const auto file = dir.Path() / "cycles.jsonl";
  WriteCycles(file, 2, 1, "tls");
  {
    MqttSettings m;
    m.caFile = (dir.Path() / "stranger.crt").string();
    std::vector<std::unique_ptr<Sink>> sinks;
    sinks.push_back(Mqtt(broker.Url(), "tls-test", m));
    Running run(std::move(sinks), {file.string()});
    ASSERT_TRUE(WaitFor([&] { return run.Said("TLS") >= 1; })) << run.All();
    EXPECT_GE(run.Said("certificate verify failed"), 1) << run.All();
    // Further tries must fail as well, without a second message and without a record delivered.
    ASSERT_TRUE(run.TriedAgain(0));
    EXPECT_EQ(run.Said("TLS"), 1) << run.All();
    EXPECT_EQ(run.Delivered(), 0u);
  }
  // The right CA: everything goes.
  MqttSettings m;
  // The certificate is signed with its own key, so it serves as its own CA. The first publisher
  // ended with its block, so the two never work on the same file at once.
  m.caFile = (dir.Path() / "broker.crt").string();
  std::vector<std::unique_ptr<Sink>> sinks;
  sinks.push_back(Mqtt(broker.Url(), "tls-test", m));
  Running run(std::move(sinks), {file.string()});
  // All six lines of the two cycles arrive, so the failed tries did not move past any of them.
  ASSERT_TRUE(WaitFor([&] { return run.Delivered() == 6; })) << run.All();
}

TEST(Publisher, ARecordTheDatabaseRefusesIsSkippedAndTheRestGoIn) {
  Servers& s = Shared();
  testing::TempDir dir;
  const auto file = dir.Path() / "cycles.jsonl";
  WriteCycles(file, 3, 1, "picky");
  WriteCycles(file, 1, 4, "picky refused");
  WriteCycles(file, 3, 5, "picky");
  // NOT VALID leaves the rows of earlier tests unchecked but still holds for each new row. A
  // command that succeeds returns no row, so Query gives an empty string.
  ASSERT_EQ(s.database.Query("ALTER TABLE ordevan.cycles ADD CONSTRAINT no_refused "
                             "CHECK (station <> 'picky refused') NOT VALID"),
            "");
  {
    std::vector<std::unique_ptr<Sink>> sinks;
    sinks.push_back(Postgres(s.database.Conninfo()));
    Running run(std::move(sinks), {file.string()});
    // All 21 lines count, the refused one too: a skipped record is done with and does not block
    // those behind it.
    ASSERT_TRUE(WaitFor([&] { return run.Delivered() == 21; })) << run.All();
    // Only `cycles` has the constraint, so the two operations of that cycle are accepted and one
    // refusal is said.
    EXPECT_EQ(run.Said("refused by postgresql"), 1) << run.All();
    EXPECT_EQ(run.Said(file.string() + ":12 "), 1) << run.All();
  }
  // The database is shared, so the constraint must not outlive this test.
  s.database.Query("ALTER TABLE ordevan.cycles DROP CONSTRAINT no_refused");
  EXPECT_EQ(Cycles("picky"), 6);
  EXPECT_EQ(Cycles("picky refused"), 0);
}

TEST(Publisher, TheDatabaseViewsJudgeSocketsAsStatsDoes) {
  Servers& s = Shared();
  testing::TempDir dir;
  const auto file = dir.Path() / "cycles.jsonl";
  // Sockets 3 and 6 fail every one of 60 cycles.
  benchrecords::MakerOptions o;
  o.cycles = 60;
  // With a pass rate of 1.0 for the others, sockets 3 and 6 are the only ones that fail, so each
  // figure below can be worked out exactly.
  o.weak = {3, 6};
  o.passRate = 1.0;
  {
    std::ofstream out(file);
    bool alone = false;
    benchrecords::MakeRecords(o, [&](const std::string& line) {
      nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
      j["station"] = "views";
      j["lot"] = "views-lot";
      out << j.dump() << "\n";
      if (!alone && j["record"] == "operation" && j["operation"] == "program") {
        // The same Program run on its own, in the words of schema 4 (pass, fail): its sockets
        // count as the Success and Fail of the lines before it do.
        alone = true;
        // Without a cycle number the line stands as a Program of its own, and with another station
        // and lot it stays out of the figures for `views`.
        j.erase("cycle");
        j["station"] = "views-alone";
        j["lot"] = "views-alone-lot";
        std::string id = j["record_id"];
        // Changing the last digit makes a new id; with the old one the database would take this
        // line for the record it already has.
        id.back() = id.back() == '0' ? '1' : '0';
        j["record_id"] = id;
        // Index 0 is socket 1. With the weak sockets 3 and 6 this gives the expected false for 1,
        // 3 and 6.
        j["sockets"][0] = "fail";
        out << j.dump() << "\n";
      }
    });
    // A station's socket counts, as its socket-counts step reads them.
    nlohmann::ordered_json counts = {{"schema", 2}, {"record", "cycle"}, {"time", "2024-05-07T12:00:00Z"},
                                     {"station", "views-counts"}, {"cycle", 1}, {"outcome", "failed"}};
    counts["steps"] = {{{"step", "socket-counts"}, {"outcome", "ok"},
                        {"readings", {"1", "2", "91000", "4", "5", "6", "7", "8"}}}};
    out << counts.dump() << "\n";
    // A cycle with socket 4 marked empty for the shift: no part, no row.
    CycleRecord empty;
    empty.head.recordId = NewRecordId(RecordClockMs());
    empty.head.time = RecordTimeText(RecordClockMs());
    empty.head.who.station = "views-empty";
    empty.head.who.cycle = 1;
    CycleStep program;
    program.name = "program";
    program.verdict = Verdict::kSocketFailed;
    // Sockets 4 and 7 are given as failed, but 4 is marked empty below, so only 7 may show up as a
    // failure.
    program.sockets = SocketResults{Operation::kProgram, SocketMask().With(4).With(7)};
    empty.steps.push_back(program);
    empty.empty = SocketMask().With(4);
    // Judged once the steps and the empty sockets are filled in, and before the line is written,
    // so that the line carries the result.
    JudgeCycle(empty, true);
    out << RecordLine(empty) << "\n";
  }
  std::vector<std::unique_ptr<Sink>> sinks;
  sinks.push_back(Postgres(s.database.Conninfo()));
  Running run(std::move(sinks), {file.string()});
  // 60 cycles make 180 lines; the Program alone, the socket counts and the cycle with an empty
  // socket make 183.
  ASSERT_TRUE(WaitFor([&] { return run.Delivered() == 183; })) << run.All();
  // Seven rows: socket 4 is missing altogether and does not appear as false.
  EXPECT_EQ(s.database.Query("SELECT string_agg(socket || ':' || passed, ',' ORDER BY socket) FROM "
                             "ordevan.insertions WHERE station = 'views-empty'"),
            "1:true,2:true,3:true,5:true,6:true,7:false,8:true");
  EXPECT_EQ(s.database.Count("SELECT count(*) FROM ordevan.cycles WHERE station = 'views-empty' "
                             "AND schema = 4 AND sockets[4] = 'empty'"),
            1);
  EXPECT_EQ(s.database.Query("SELECT string_agg(passed::text, ',' ORDER BY socket) FROM "
                             "ordevan.socket_results JOIN ordevan.operations USING (record_id) "
                             "WHERE station = 'views-alone'"),
            "false,true,false,true,true,false,true,true");
  // PostgreSQL arrays start at 1, so counts[3] is the third reading, 91000.
  EXPECT_EQ(s.database.Count("SELECT counts[3] FROM ordevan.socket_counts WHERE station = 'views-counts'"),
            91000);
  // The fields of schema 3 as columns: the image's format, the unit's own checksum beside the
  // file's.
  EXPECT_EQ(s.database.Count("SELECT count(*) FROM ordevan.cycles WHERE station = 'views' AND "
                             "data_format = 'binary' AND unit_checksum = 'FE00' AND NOT image_mismatch "
                             "AND record_id::text = line->>'record_id' AND schema = 4"),
            60);
  EXPECT_EQ(s.database.Query("SELECT string_agg(socket::text, ',' ORDER BY socket) FROM "
                             "ordevan.sockets_behind WHERE station = 'views'"),
            "3,6");
  // A bare boolean comes back from libpq as `t` or `f`; the query further up casts to text and so
  // gets `true` and `false`.
  EXPECT_EQ(s.database.Query("SELECT weak AND run_flagged FROM ordevan.socket_health WHERE "
                             "station = 'views' AND socket = 3"),
            "t");
  // The socket failed in each of the 60 cycles, so the run of failures is as long as the whole
  // record.
  EXPECT_EQ(s.database.Count("SELECT fail_run FROM ordevan.socket_health WHERE station = 'views' AND socket = 6"), 60);
  EXPECT_EQ(s.database.Query("SELECT yield FROM ordevan.socket_yield_daily WHERE station = 'views' AND socket = 1"),
            "100.0");
  // 60 cycles x 8 sockets = 480 parts; the two weak sockets fail 2 x 60 = 120 of them, which
  // leaves 360 passes, all from one station.
  EXPECT_EQ(s.database.Query("SELECT parts || ' ' || passes || ' ' || stations FROM "
                             "ordevan.yield_by_lot WHERE lot = 'views-lot'"),
            "480 360 1");
}

}  // namespace
}  // namespace ordevan::publish
