// The station, the line and list as a line's tooling runs them: the real program against
// simulated units in their own processes, triggered by --cycles, the control socket and the
// terminal's Enter, stopped by requests and signals.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "CliSupport.h"
#include "platform/FileLock.h"

namespace ordevan::clitest {
namespace {

// A station's job file in the test's directory.
std::string JobFile(const testing::TempDir& dir, const std::string& body,
                    const std::string& name = "station.job") {
  // Writes the file anew on each call and closes it at the end of the statement, so the program
  // started next reads it whole.
  const auto path = dir.Path() / name;
  std::ofstream(path) << body;
  return path.string();
}

// Of these steps program and verify make up the cycle, and those before them the setup. That is
// why a passing cycle has two steps in its record, and why DOWNLOAD is counted per start and not
// per cycle.
std::string DemoJob(const testing::TempDir& dir) {
  return JobFile(dir, "connect\ndevice S3F94C8\nopen " + DemoHex() +
                          "\nexpect-checksum FE00\ndownload\nprogram\nverify\ndisconnect\n");
}

// A line that was cut off makes parse throw, so callers also learn from this that the text holds
// whole lines.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

// Operation records lie in the same file, such as those of program and verify, so the file can
// have more lines than this returns.
std::vector<nlohmann::json> CycleRecords(const std::filesystem::path& file) {
  std::vector<nlohmann::json> cycles;
  for (const auto& line : JsonLines(ReadAll(file))) {
    if (line.value("record", "") == "cycle") cycles.push_back(line);
  }
  return cycles;
}

// A line controller on the station's control socket.
class Controller {
 public:
  // The station may still be starting, so the constructor first waits for the socket file. Neither
  // a timeout of that wait nor a failed connect is reported here; Connected tells the caller.
  // snprintf cuts a path that does not fit sun_path and ends it with a null.
  explicit Controller(const std::string& path) {
    WaitUntil([&] { return access(path.c_str(), F_OK) == 0; });
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Controller() { close(fd_); }
  bool Connected() const { return connected_; }
  // MSG_NOSIGNAL turns a write to a station that has gone into an error instead of a SIGPIPE that
  // would end the test program. The result is ignored, and the lack of a reply shows the failure.
  void Send(const std::string& line) {
    const std::string bytes = line + "\n";
    [[maybe_unused]] ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // The next object the station sends that `matches`, within a generous bound.
  std::optional<nlohmann::json> Next(const std::function<bool(const nlohmann::json&)>& matches) {
    // Objects that do not match are dropped, so a test must wait for events in the order they
    // come; asking for a cycle first and for an earlier state afterwards would miss that state.
    // What follows the match stays in the buffer for the next call. The result is empty after 30
    // seconds or when the station closes the connection.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      // The buffer is drained before the socket is polled, since one recv can bring several
      // objects. If it holds two whole lines and the start of a third, the loop takes the two, and
      // the rest waits for its newline.
      for (std::size_t at; (at = buffer_.find('\n')) != std::string::npos;) {
        const nlohmann::json object = nlohmann::json::parse(buffer_.substr(0, at));
        buffer_.erase(0, at + 1);
        if (matches(object)) return object;
      }
      // A short poll lets the deadline be checked about ten times a second even when the station
      // is silent.
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, std::size_t(n));
    }
    return std::nullopt;
  }
  // An object with an error key ends the wait as well, whatever name was asked for. Tests use that
  // with a name that no reply bears, to fetch the error itself.
  std::optional<nlohmann::json> Reply(const std::string& name) {
    return Next([&](const nlohmann::json& o) { return o.value("reply", "") == name || o.contains("error"); });
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// unit is captured by value because the returned function outlives the call. An empty unit accepts
// a cycle from whichever unit sent it.
auto IsCycle(const std::string& unit = {}) {
  return [unit](const nlohmann::json& o) {
    return o.value("record", "") == "cycle" && (unit.empty() || o.value("unit", "") == unit);
  };
}

auto IsState(const std::string& state) {
  return [state](const nlohmann::json& o) { return o.value("state", "") == state; };
}

// Three runs on one unit: two cycles after a download, one on a changed buffer taken on its sums,
// one after a fresh download. That makes two DOWNLOAD packets and four cycles.
TEST(StationProcess, CyclesFromTheCommandLineAndTheNextRunsTrustTheUnitsSumsOnlyWhenTold) {
  testing::TempDir dir;
  UnitProcess unit(dir, {"--same-sum-change", "0x10"});
  const auto records = dir.Path() / "cycles.jsonl";
  const std::string options = "--ports " + Quoted(unit.Port()) + " --station 'line 3' --operator ana "
                              "--lot L-17 --record " + Quoted(records.string());
  Result r = Shell(Cli(dir, options + " --cycles 2", "station --job " + Quoted(DemoJob(dir))), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("cycle 2: PASS: all 8 sockets passed"), std::string::npos) << r.out;
  // Another PC leaves an image with the same 16-bit sums in the unit.
  unit.Signal(SIGUSR1);
  ASSERT_TRUE(unit.WaitForFrame("buffer changed behind the console"));
  // Told to trust the sums, the next run takes the buffer as it is: that is all they tell.
  r = Shell(Cli(dir, options + " --cycles 1 --reuse-unit-buffer",
                "station --job " + Quoted(DemoJob(dir))),
            dir);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("download: skipped: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("trusting its 16-bit sums"), std::string::npos) << r.out;
  // Otherwise every start downloads.
  r = Shell(Cli(dir, options + " --cycles 1", "station --job " + Quoted(DemoJob(dir))), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("download: the setup downloads the image"), std::string::npos) << r.out;
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(Count(unit.Received(), "packet DOWNLOAD"), 2u) << unit.Received();

  const auto cycles = CycleRecords(records);
  ASSERT_EQ(cycles.size(), 4u);
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    // The numbers run from 1 to 4 across three separate processes, so the count is kept on disk
    // between runs.
    EXPECT_EQ(cycles[i]["cycle"], i + 1);
    EXPECT_EQ(cycles[i]["station"], "line 3");
    EXPECT_EQ(cycles[i]["lot"], "L-17");
    EXPECT_EQ(cycles[i]["outcome"], "ok");
  }
  // Program and Verify of one insertion are one cycle for yield.
  const Result stats = Shell(std::string(ORDEVAN_CLI) + " stats " + Quoted(records.string()), dir);
  EXPECT_EQ(stats.exitCode, 0) << stats.err;
  EXPECT_NE(stats.out.find("4 records (4 of them station cycles)"), std::string::npos) << stats.out;
}

TEST(StationProcess, TheControlSocketStartsReportsAndStopsAndShrugsOffGarbage) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const auto records = dir.Path() / "cycles.jsonl";
  CliProcess station(dir, Cli(dir, "--json --ports " + Quoted(unit.Port()),
                              "station --job " + Quoted(DemoJob(dir))));
  const std::string socketPath = (dir.Path() / "control.sock").string();
  Controller control(socketPath);
  ASSERT_TRUE(control.Connected());
  // lstat looks at the path itself and would not follow a link. Mode 0600 leaves the socket to its
  // owner.
  struct stat st {};
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Subscribing comes before the wait for ready, so that the change of state is pushed to this
  // connection.
  control.Send("{\"request\":\"subscribe\"}");
  ASSERT_TRUE(control.Reply("subscribe"));
  // A request before the setup ended is refused, and the connection stays.
  control.Send("not json at all");
  // value_or supplies a null object when no answer came, so the lookup yields null and the check
  // fails without a crash.
  EXPECT_EQ(control.Reply("none").value_or(nlohmann::json())["error"], "malformed");
  // With the newline that Send adds, the line is 10001 bytes. It is refused for its length, not as
  // bad JSON, and the same connection is used on for the start below.
  control.Send(std::string(10000, '{'));
  EXPECT_EQ(control.Reply("none").value_or(nlohmann::json())["error"], "too-long");
  ASSERT_TRUE(control.Next(IsState("ready")));

  control.Send("{\"request\":\"start\",\"id\":1}");
  const auto started = control.Reply("start");
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["ok"], true) << started->dump();
  EXPECT_EQ((*started)["id"], 1);
  const auto cycle = control.Next(IsCycle());
  ASSERT_TRUE(cycle);
  EXPECT_EQ((*cycle)["outcome"], "ok");
  EXPECT_EQ((*cycle)["unit"], unit.Port());
  ASSERT_TRUE(control.Next(IsState("ready")));

  control.Send("{\"request\":\"status\"}");
  const auto status = control.Reply("status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["units"][0]["last_cycle"], 1);
  EXPECT_EQ((*status)["units"][0]["state"], "ready");
  control.Send("{\"request\":\"stop\"}");
  ASSERT_TRUE(control.Reply("stop"));
  const Result r = station.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(CycleRecords(records).size(), 1u);
  // --json prints the same objects the socket sent.
  const auto printed = JsonLines(r.out);
  // Compared as whole objects, so a field that differed or was missing in the printed line would
  // fail this.
  EXPECT_TRUE(std::any_of(printed.begin(), printed.end(),
                          [&](const nlohmann::json& o) { return o == *cycle; }));
  EXPECT_FALSE(std::filesystem::exists(socketPath));
}

// The record file renamed away by a rotation (with or without a new file in its place, with
// or without SIGHUP) or deleted while the station runs: the next record goes to the path again,
// and the station says so once, on standard error and in its log.
TEST(StationProcess, ARecordFileRotatedOrDeletedIsOpenedAnewAtItsPath) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const auto records = dir.Path() / "cycles.jsonl";
  const auto log = dir.Path() / "console.log";
  CliProcess station(dir, Cli(dir, "--ports " + Quoted(unit.Port()) + " --log-file " + Quoted(log.string()),
                              "station --job " + Quoted(DemoJob(dir))));
  Controller control((dir.Path() / "control.sock").string());
  ASSERT_TRUE(control.Connected());
  control.Send("{\"request\":\"subscribe\"}");
  ASSERT_TRUE(control.Next(IsState("ready")));
  // Waits for the cycle's record and then for ready: by then the file is complete and can be
  // moved, and the station can take the next start.
  const auto cycle = [&] {
    control.Send("{\"request\":\"start\"}");
    return control.Next(IsCycle()).has_value() && control.Next(IsState("ready")).has_value();
  };
  const auto path = [&](const char* suffix) { return std::filesystem::path(records.string() + suffix); };
  // Five cycles run while the file is renamed, replaced and deleted under the running station.
  // Which cycle numbers end up in which file shows where each record was written.
  ASSERT_TRUE(cycle());
  std::filesystem::rename(records, path(".1"));  // renamed away, nothing new in its place
  ASSERT_TRUE(cycle());
  std::filesystem::rename(records, path(".2"));  // logrotate's way: a new file, then SIGHUP
  // The station now finds another file at its path instead of none, which it reports in different
  // words.
  std::ofstream(records).close();
  station.Signal(SIGHUP);
  ASSERT_TRUE(cycle());
  std::filesystem::remove(records);  // deleted
  ASSERT_TRUE(cycle());
  ASSERT_TRUE(cycle());  // and nothing more to notice
  control.Send("{\"request\":\"stop\"}");
  const Result r = station.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;

  // Each file holds its cycles whole, the operation records with them: the setup's download
  // (no cycle), then each cycle's program, verify and cycle lines.
  const auto cyclesOf = [](const std::filesystem::path& file) {
    std::vector<int> numbers;
    for (const auto& line : JsonLines(ReadAll(file))) numbers.push_back(line.value("cycle", 0));
    return numbers;
  };
  // The download's record has no cycle key and reads as 0; the three lines after it are cycle 1's
  // program, verify and cycle record. Cycle 3 went to the new file that was then deleted, so no
  // list holds a 3.
  EXPECT_EQ(cyclesOf(path(".1")), (std::vector<int>{0, 1, 1, 1}));
  EXPECT_EQ(cyclesOf(path(".2")), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(cyclesOf(records), (std::vector<int>{4, 4, 4, 5, 5, 5}));
  const std::string renamed = "the record file " + records.string() + " was deleted or renamed away";
  const std::string replaced = "the record file " + records.string() + " was replaced (rotated)";
  // The first rename and the deletion both leave nothing at the path and are reported alike, hence
  // 2; the rotation with a new file counts once. The fifth cycle adds no message.
  EXPECT_EQ(Count(r.err, renamed), 2u) << r.err;
  EXPECT_EQ(Count(r.err, replaced), 1u) << r.err;
  const std::string logged = ReadAll(log);
  EXPECT_EQ(Count(logged, renamed), 2u) << logged;
  EXPECT_EQ(Count(logged, replaced), 1u) << logged;
}

// Connections left open and idle (a controller that leaks them) never lock the line out: a new
// client is let in and the one idle longest is told why and closed.
TEST(StationProcess, IdleConnectionsAtTheClientLimitNeverKeepAStopFromGettingThrough) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  CliProcess station(dir, Cli(dir, "--ports " + Quoted(unit.Port()), "station --job " + Quoted(DemoJob(dir))));
  const std::string socketPath = (dir.Path() / "control.sock").string();
  // A subscriber, as a line controller keeps one, and 63 connections that say nothing.
  Controller watcher(socketPath);
  watcher.Send("{\"request\":\"subscribe\"}");
  ASSERT_TRUE(watcher.Next(IsState("ready")));
  std::vector<std::unique_ptr<Controller>> idle;
  // The watcher and the 63 idle connections make 64, the limit, so the next one needs a place. The
  // watcher is older than the rest but subscribed, and it must not be the one to go.
  for (int i = 0; i < 63; ++i) {
    idle.push_back(std::make_unique<Controller>(socketPath));
    ASSERT_TRUE(idle.back()->Connected());
  }
  // Each of these is answered, so the station has taken every idle one before.
  idle.back()->Send("{\"request\":\"status\"}");
  ASSERT_TRUE(idle.back()->Reply("status"));
  // Each newcomer stays: every one of them needs room.
  std::vector<std::unique_ptr<Controller>> newcomers;
  // The newcomers are held open in the vector. If they closed, the first would leave its place to
  // the second and a single idle connection would have to go; held, newcomer 0 displaces idle[0],
  // 1 displaces idle[1] and 2 displaces idle[2].
  for (int i = 0; i < 3; ++i) {
    newcomers.push_back(std::make_unique<Controller>(socketPath));
    Controller& line = *newcomers.back();
    ASSERT_TRUE(line.Connected());
    line.Send("{\"request\":\"status\",\"id\":" + std::to_string(i) + "}");
    const auto status = line.Reply("status");
    ASSERT_TRUE(status) << "client " << i << " beyond the limit";
    EXPECT_EQ((*status)["id"], i);
    // The connection idle longest made room, and was told so.
    const auto told = idle[std::size_t(i)]->Next([](const nlohmann::json& o) { return o.contains("error"); });
    ASSERT_TRUE(told);
    EXPECT_EQ((*told)["error"], "too-many-clients") << told->dump();
    EXPECT_NE((*told)["detail"].get<std::string>().find("at most 64 clients"), std::string::npos);
  }
  // A fourth newcomer at the full limit must still get its stop through.
  Controller line(socketPath);
  line.Send("{\"request\":\"stop\"}");
  ASSERT_TRUE(line.Reply("stop"));
  // The subscriber, older than all of them, was kept and sees the station stop.
  EXPECT_TRUE(watcher.Next(IsState("stopped")));
  const Result r = station.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(StationProcess, EnterOnTheTerminalStartsACycleAndCtrlCEndsTheStation) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  TerminalProcess terminal(Cli(dir, "--ports " + Quoted(unit.Port()), "station --job " + Quoted(DemoJob(dir))));
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitForOutput("ready for cycle 1; press Enter to start it"));
  terminal.Type("\r");  // the terminal makes it a line end, as for a foot switch
  ASSERT_TRUE(terminal.WaitForOutput("cycle 1: PASS"));
  ASSERT_TRUE(terminal.WaitForOutput("ready for cycle 2"));
  // The terminal driver turns this byte into SIGINT for the program in the foreground, so the
  // station sees a signal and not input.
  terminal.Type("\x03");  // Ctrl-C
  const Result r = terminal.Wait();
  EXPECT_EQ(r.exitCode, 0) << "a stop after the cycles that passed is a clean one\n" << r.out;
  EXPECT_EQ(CycleRecords(dir.Path() / "cycles.jsonl").size(), 1u);
}

TEST(StationProcess, ASignalDuringACycleLetsItEndWithItsRecord) {
  testing::TempDir dir;
  UnitProcess unit(dir, {"--stage-gap", "300"});
  const auto records = dir.Path() / "cycles.jsonl";
  CliProcess station(dir, Cli(dir, "--ports " + Quoted(unit.Port()) + " --cycles 5",
                              "station --job " + Quoted(DemoJob(dir))));
  ASSERT_TRUE(unit.WaitForFrame("packet PROGRAM"));
  // PROGRAM has reached the unit, so cycle 1 is under way and --cycles 5 leaves four more to come.
  // The station must still send that cycle's Verify and write its record, and begin no second
  // cycle.
  station.Signal(SIGTERM);
  const Result r = station.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("stopping after the current cycle"), std::string::npos) << r.err;
  const auto cycles = CycleRecords(records);
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0]["outcome"], "ok");
  EXPECT_EQ(cycles[0]["steps"].size(), 2u);
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(Count(unit.Received(), "packet PROGRAM"), 1u);
  EXPECT_EQ(Count(unit.Received(), "packet VERIFY"), 1u);
}

// The notification socket of a service manager, as systemd listens on it for a Type=notify
// service: one datagram a message.
class NotifySocket {
 public:
  // Binding creates the socket file, so the object has to exist before the station starts and
  // sends to it. A failed bind shows in Bound.
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() { close(fd_); }
  bool Bound() const { return bound_; }
  const std::string& Path() const { return path_; }
  // Every message until one holds `text`, within a generous bound; false when none did.
  bool ReadUntil(const std::string& text) {
    // Messages are kept whether or not they match, which leaves the full order for Find. Messages
    // read by an earlier call are not looked at again. recv takes one datagram at a time, so
    // messages do not run together; one longer than 4096 bytes would be cut.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char message[4096];
      const ssize_t n = recv(fd_, message, sizeof message, 0);
      if (n <= 0) return false;
      messages.emplace_back(message, std::size_t(n));
      if (messages.back().find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The first message from `from` on that holds `text`; messages.size() when none does.
  std::size_t Find(const std::string& text, std::size_t from = 0) const {
    // The not-found result is larger than every valid index, so a caller that compares positions
    // has to check for messages.size() as well.
    for (std::size_t i = from; i < messages.size(); ++i) {
      if (messages[i].find(text) != std::string::npos) return i;
    }
    return messages.size();
  }
  std::vector<std::string> messages;

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::string path_;
};

TEST(StationProcess, UnderAServiceManagerItSaysReadyItsStatesAndStoppingAndASignalIsACleanStop) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  NotifySocket manager((dir.Path() / "notify").string());
  ASSERT_TRUE(manager.Bound());
  // env sets the variable for the station alone. The cycle limit is far above what runs before the
  // signal, so the station ends by the signal and not by its count.
  CliProcess station(dir, "env NOTIFY_SOCKET=" + Quoted(manager.Path()) + " " +
                              Cli(dir, "--ports " + Quoted(unit.Port()) + " --cycles 100000",
                                  "station --job " + Quoted(DemoJob(dir))));
  ASSERT_TRUE(manager.ReadUntil("2 cycles, 2 passed")) << station.Err();
  station.Signal(SIGTERM);
  ASSERT_TRUE(manager.ReadUntil("STATUS=stopped")) << station.Err();
  const Result r = station.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;

  std::string all;
  for (const std::string& m : manager.messages) all += m + "\n---\n";
  const std::size_t end = manager.messages.size();
  const std::size_t setup = manager.Find("STATUS=setup; 0 cycles");
  const std::size_t ready = manager.Find("READY=1");
  const std::size_t stopping = manager.Find("STOPPING=1");
  // The messages must come in this order: setup first, ready once, running, stopping once, stopped
  // last. A message that did not come has the position end, which fails the comparisons below.
  EXPECT_EQ(setup, 0u) << all;
  ASSERT_LT(ready, end) << all;
  EXPECT_LT(setup, ready) << all;
  EXPECT_NE(manager.messages[ready].find("STATUS=ready; 0 cycles, 0 passed"), std::string::npos) << all;
  EXPECT_EQ(manager.Find("READY=1", ready + 1), end) << "ready once\n" << all;
  EXPECT_LT(manager.Find("STATUS=running", ready), stopping) << all;
  ASSERT_LT(stopping, end) << all;
  EXPECT_EQ(manager.Find("STOPPING=1", stopping + 1), end) << "stopping once\n" << all;
  EXPECT_EQ(manager.Find("STATUS=stopped"), end - 1) << all;
  // Every cycle it ran passed and is recorded.
  const auto cycles = CycleRecords(dir.Path() / "cycles.jsonl");
  // How many cycles ran before the signal took hold is open, so the test asks for at least two and
  // then holds the number in the last message against the number of records.
  ASSERT_GE(cycles.size(), 2u);
  for (const auto& c : cycles) EXPECT_EQ(c["outcome"], "ok");
  EXPECT_NE(manager.messages.back().find(std::to_string(cycles.size()) + " cycles, " +
                                         std::to_string(cycles.size()) + " passed"),
            std::string::npos) << all;
}

// A file-size limit (RLIMIT_FSIZE, as prlimit or ulimit -f set it) reached during a cycle is a
// record refused, as on a full disk: the part written is cut off again and the station stops
// with the reason before its next cycle, instead of being ended by SIGXFSZ mid-line.
TEST(StationProcess, AFileSizeLimitStopsTheStationLikeAFullDiskWithNoHalfLine) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  // The limit holds for every file the station writes: the record file, with the records of
  // earlier runs, is the largest by far.
  const auto records = dir.Path() / "cycles.jsonl";
  {
    // Each line is 515 bytes with its newline, so 200 of them make 103000 bytes, and the limit set
    // below is one that the station's smaller files stay under.
    std::ofstream earlier(records);
    for (int i = 0; i < 200; ++i) earlier << "{\"earlier\":\"" << std::string(500, 'x') << "\"}\n";
  }
  CliProcess station(dir, Cli(dir, "--ports " + Quoted(unit.Port()), "station --job " + Quoted(DemoJob(dir))));
  Controller control((dir.Path() / "control.sock").string());
  ASSERT_TRUE(control.Connected());
  control.Send("{\"request\":\"subscribe\"}");
  ASSERT_TRUE(control.Next(IsState("ready")));
  control.Send("{\"request\":\"start\"}");
  ASSERT_TRUE(control.Next(IsCycle()));
  // At ready the records of cycle 1 are written, so the size measured next does not change until
  // the next start.
  ASSERT_TRUE(control.Next(IsState("ready")));
  // Room for the next Program's record (as long as cycle 1's, give or take a few digits), not
  // for its Verify's.
  const auto size = std::filesystem::file_size(records);
  std::size_t programLine = 0;
  {
    std::istringstream lines(ReadAll(records));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"operation\":\"program\"") != std::string::npos) programLine = line.size() + 1;
    }
  }
  ASSERT_GT(programLine, 0u);
  // The 40 spare bytes take up a few digits more in cycle 2, and Verify's record does not fit into
  // what Program's leaves over. The limit is put on the running station from outside, after its
  // setup and first cycle went through without one.
  const rlimit limit{rlim_t(size + programLine + 40), RLIM_INFINITY};
  ASSERT_EQ(prlimit(station.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
  control.Send("{\"request\":\"start\"}");
  const Result r = station.Wait();
  // SIGXFSZ ends a process that does not handle it, so a signal of 0 shows that the station met
  // the limit as a failed write instead.
  EXPECT_EQ(r.signal, 0) << "ended by a signal";
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("the records of cycle 2 could not be written to " + records.string() +
                       " (File too large after "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no cycle runs without its record"), std::string::npos) << r.err;
  // Whole lines only: cycle 1 and the Program of cycle 2.
  const std::string file = ReadAll(records);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back(), '\n');
  const auto lines = JsonLines(file);
  // Cycle 2 has no cycle record because the station stopped at its Verify record, although the
  // unit received both Programs.
  EXPECT_EQ(CycleRecords(records).size(), 1u);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["operation"], "program");
  EXPECT_EQ(lines.back()["cycle"], 2);
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(Count(unit.Received(), "packet PROGRAM"), 2u);
}

TEST(StationProcess, ASecondSignalDuringTheDownloadSendsTheStopBlock) {
  testing::TempDir dir;
  UnitProcess unit(dir, {"--baud", "57600"});
  // The range 0 to FFFF spans 65536 bytes, so blocks are still to come after the second one and
  // both signals fall inside the download.
  const std::string job = JobFile(dir, "device MB9AF132K/L\nopen " + DemoHex() + "\nrange 0 FFFF\nprogram\n");
  CliProcess station(dir, Cli(dir, "--ports " + Quoted(unit.Port()), "station --job " + Quoted(job)));
  ASSERT_TRUE(unit.WaitForFrame("block DOWNLOAD #2"));
  station.Signal(SIGINT);
  // Two SIGINTs sent back to back can merge into one while the first is pending. Waiting for the
  // message of the first makes the second count.
  ASSERT_TRUE(WaitUntil([&] { return station.Err().find("again to stop at the next safe point") != std::string::npos; }));
  station.Signal(SIGINT);
  const Result r = station.Wait();
  // 130 is 128 + 2, the shell's way to tell of SIGINT. The download belongs to the setup, so no
  // Program was sent and no cycle has a record.
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_TRUE(unit.WaitForFrame("stop block DOWNLOAD"));
  EXPECT_EQ(unit.Received().find("packet PROGRAM"), std::string::npos);
  EXPECT_TRUE(CycleRecords(dir.Path() / "cycles.jsonl").empty());
}

// A station ended at once (a third SIGINT) or killed while the unit programs: the cycle that
// began has no record of its own; the next start records it as interrupted, before anything
// is sent, and tells which parts to check.
TEST(StationProcess, ACycleCutShortByTheEndOfTheConsoleIsRecordedAtTheNextStart) {
  struct Case {
    const char* name;
    bool killed;  // kill -9, else three SIGINTs
  };
  // The same expectations hold for a third signal and for a kill that the program cannot catch, so
  // the note of the cycle must be on disk by the time the unit has its Program.
  for (const Case& c : {Case{"a third SIGINT", false}, Case{"kill -9", true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    UnitProcess unit(dir, {"--stage-gap", "100"});
    const auto records = dir.Path() / "cycles.jsonl";
    const auto log = dir.Path() / "console.log";
    // The starts share the directory, the station name and the lot, so the later ones find what
    // the first left. port takes the place of the unit's own port, which the second start uses to
    // look where nothing is.
    const auto command = [&](const std::string& more, const std::string& port = {}) {
      return Cli(dir, "--ports " + Quoted(port.empty() ? unit.Port() : port) +
                          " --station 'line 3' --lot L-9 " + more,
                 "station --job " + Quoted(DemoJob(dir)));
    };
    CliProcess station(dir, command("--cycles 3"));
    ASSERT_TRUE(unit.WaitForFrame("packet PROGRAM"));
    if (c.killed) {
      station.Signal(SIGKILL);
    } else {
      // Each of the first two signals is answered before the next is sent, so that none is lost
      // and the third counts as a third.
      for (const char* said : {"again to stop at the next safe point", "again to stop at once"}) {
        station.Signal(SIGINT);
        ASSERT_TRUE(WaitUntil([&] { return station.Err().find(said) != std::string::npos; }));
      }
      station.Signal(SIGINT);
    }
    const Result ended = station.Wait();
    // A kill shows as the signal that ended the process, the third SIGINT as exit code 130; the
    // comparison picks the field that applies.
    EXPECT_EQ(c.killed ? ended.signal : ended.exitCode, c.killed ? SIGKILL : 130) << ended.err;
    EXPECT_TRUE(CycleRecords(records).empty());
    ASSERT_TRUE(unit.Settle());  // the unit has finished the Program it was given

    // Recorded before anything is sent: even a start that finds no unit records it.
    Result r = Shell(command("--log-file " + Quoted(log.string()) + " --cycles 1",
                             (dir.Path() / "gone").string()),
                     dir);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("no unit answered"), std::string::npos) << r.err;
    const std::string told = "cycle 1 of station line 3, begun ";
    EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("was cut short during program"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("check the parts of that cycle in sockets 1 to 8 by hand"), std::string::npos);
    EXPECT_NE(ReadAll(log).find(told), std::string::npos) << ReadAll(log);
    // With the record written the note is gone, so the start after this one says nothing and adds
    // no second record.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "CycleJournal.json"));
    // Once.
    r = Shell(command("--cycles 1"), dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find(told), std::string::npos) << r.err;
    const auto cycles = CycleRecords(records);
    // The interrupted cycle keeps number 1 and the next one gets 2, although the start between
    // them ran no cycle.
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles[0]["cycle"], 1);
    EXPECT_EQ(cycles[0]["outcome"], "interrupted");
    EXPECT_EQ(cycles[0]["lot"], "L-9");
    // How the parts fared is unknown: there is no socket list, the counters are null, and the one
    // step named is the program during which the console ended. Verify had not begun.
    EXPECT_FALSE(cycles[0].contains("sockets"));
    EXPECT_TRUE(cycles[0]["counters_after"].is_null());
    ASSERT_EQ(cycles[0]["steps"].size(), 1u);
    EXPECT_EQ(cycles[0]["steps"][0]["step"], "program");
    EXPECT_EQ(cycles[1]["cycle"], 2);
    EXPECT_EQ(cycles[1]["outcome"], "ok");
  }
}

// A console that ended after the cycle's record was out, before its note was removed: the
// note's record is the one in the file already (one id for both), and is not written again.
TEST(StationProcess, ANoteOfACycleWhoseRecordIsOutIsRemovedNotRecordedAgain) {
  testing::TempDir dir;
  const std::string id = "0190a0b4-8f2e-7c1a-9d3b-5e6f7a8b9c0d";
  // The nested braces under steps build an array with one object: the pairs that begin with a
  // string become an object, and the list around it stays an array.
  const nlohmann::json note = {{"schema", 3}, {"record", "cycle"}, {"record_id", id},
                               {"time", "2024-05-06T12:03:27.118Z"}, {"station", "line 3"},
                               {"cycle", 7}, {"port", "/dev/ttyACM0"},
                               {"steps", {{{"step", "verify"}, {"outcome", "interrupted"}}}},
                               {"outcome", "interrupted"}};
  std::ofstream(dir.Path() / "CycleJournal.json") << note.dump() << "\n";
  nlohmann::json recorded = note;
  // The note and the record share the id but differ in outcome, so a record written from the note
  // would show as a second line, or as interrupted in place of ok.
  recorded["outcome"] = "ok";
  const auto records = dir.Path() / "cycles.jsonl";
  std::ofstream(records) << recorded.dump() << "\n";
  // A port where nothing answers is enough, since the note is dealt with before a unit is needed.
  const Result r = Shell(Cli(dir, "--ports " + Quoted((dir.Path() / "gone").string()) + " --cycles 1",
                             "station --job " + Quoted(DemoJob(dir))),
                         dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("the record of cycle 7 of station line 3 is in " + records.string() +
                       " already"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("was cut short"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "CycleJournal.json"));
  EXPECT_EQ(ReadAll(records), recorded.dump() + "\n");
}

// The cycle numbers go on from the file a run left; one that cannot be gone on from stops the
// start before anything is sent.
TEST(StationProcess, ADamagedCycleNumberFileIsRefusedBeforeAnythingIsSent) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  // The station's own file, and the one of the line's unit in its folder.
  std::string folder = unit.Port().substr(1);
  // The folder is named after the port: the leading slash goes and the others become underscores,
  // so /dev/pts/3 gives dev_pts_3.
  std::replace(folder.begin(), folder.end(), '/', '_');
  std::filesystem::create_directory(dir.Path() / folder);
  const std::pair<const char*, std::filesystem::path> runs[] = {
      {"station", dir.Path() / "StationCycles.json"},
      {"line", dir.Path() / folder / "StationCycles.json"}};
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* why;
  };
  // 18446744073709551615 is 2^64 - 1; one more would wrap a 64-bit count to 0. A key given twice
  // leaves open whether 7 or 3 holds. Opening a FIFO to read normally waits for a writer, so the
  // start has to find out the file's type without such a wait.
  const Case cases[] = {
      {"the last number there is",
       [](const auto& file) { std::ofstream(file) << "{\"last_cycle\":18446744073709551615}\n"; },
       "leaves no number for the next"},
      {"a key twice",
       [](const auto& file) { std::ofstream(file) << "{\"last_cycle\":7,\"last_cycle\":3}\n"; },
       "holds \"last_cycle\" twice"},
      {"a FIFO", [](const auto& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
       "not a regular file"},
      {"a directory", [](const auto& file) { std::filesystem::create_directory(file); },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    for (const auto& [command, file] : runs) {
      SCOPED_TRACE(std::string(c.name) + ", " + command);
      // remove_all takes a file, a FIFO or a directory and accepts a path where nothing is, so
      // make starts with a free path whatever stood there.
      std::filesystem::remove_all(file);
      c.make(file);
      // Bounded: a start that waited on the FIFO would hang the suite.
      const Result r = Shell("timeout -s KILL 60 " +
                                 Cli(dir, "--cycles 1 --ports " + Quoted(unit.Port()),
                                     std::string(command) + " --job " + Quoted(DemoJob(dir))),
                             dir);
      std::filesystem::remove_all(file);
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_NE(r.err.find(file.string() + " is damaged: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    }
  }
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(unit.Received().find("packet GETINFO"), std::string::npos) << unit.Received();
}

TEST(StationProcess, AJobThatChangesTheUnitInItsCycleIsRefusedBeforeAnythingIsSent) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  // vpp stands between program and verify as the third step, and so inside the cycle, where it
  // would change the unit again with each insertion.
  const std::string job = JobFile(dir, "open " + DemoHex() + "\nprogram\nvpp 12.0\nverify\n");
  for (const char* command : {"station", "line"}) {
    const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()), std::string(command) + " --job " + Quoted(job)), dir);
    EXPECT_EQ(r.exitCode, 2) << command << r.err;
    EXPECT_NE(r.err.find("step 3 (vpp): a station's cycle holds socket operations"), std::string::npos) << r.err;
  }
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(unit.Received().find("packet GETINFO"), std::string::npos) << unit.Received();
}

// A name goes into the records, onto the terminal and out of the control socket: no control
// character (C0, DEL, C1, so no escape sequence), UTF-8 only, at most 64 characters.
TEST(StationProcess, ANameWithControlCharactersOrTooManyCharactersIsAUsageErrorAndSendsNothing) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const std::string job = DemoJob(dir);
  // Each é is one character in two bytes, so this name has 65 characters in 130 bytes. A limit
  // counted in bytes would be caught by the accepted 64-character name further down, which has
  // 128.
  std::string e65;
  for (int i = 0; i < 65; ++i) e65 += "\xC3\xA9";  // é
  const std::string config = (dir.Path() / "station.conf").string();
  struct Case {
    const char* what;
    std::string environment, options, configText, message;
  };
  // The bytes C2 9B are U+009B, a C1 control in UTF-8. The literals are split after \x9B because a
  // hex escape takes in the hex digits that follow, here the 17 or the 2. F6 cannot begin a
  // character in UTF-8, which makes that name invalid text.
  const Case cases[] = {
      {"an escape sequence in --station", "", "--station " + Quoted("line\x1b[2J3"), "",
       "--station: the name holds a control character"},
      {"a newline in --operator", "", "--operator " + Quoted("ana\n{\"record\":\"cycle\"}"), "",
       "--operator: the name holds a control character"},
      {"a C1 control in --lot", "", "--lot " + Quoted("L\xC2\x9B" "17"), "",
       "--lot: the name holds a control character"},
      {"DEL in --lot", "", "--lot " + Quoted("L\x7F"), "", "--lot: the name holds a control character"},
      {"not UTF-8", "", "--operator " + Quoted("J\xF6rg"), "", "--operator: the name is not UTF-8 text"},
      {"65 characters", "", "--station " + Quoted(e65), "",
       "--station: the name is longer than 64 characters"},
      {"ORDEVAN_STATION", "ORDEVAN_STATION=" + Quoted("a\xC2\x9B" "2Jb") + " ", "", "",
       "the environment variable ORDEVAN_STATION: holds a control character"},
      {"the configuration's operator", "", "--config " + Quoted(config),
       "operator = a\xC2\x9B" "2Jb\n", config + ":1: key \"operator\": holds a control character"},
      {"the configuration's station, 65 characters", "", "--config " + Quoted(config),
       "station = " + e65 + "\n", config + ":1: key \"station\": is longer than 64 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is rewritten for each case. Where a case uses it, the key stands on its first line,
    // which is why the expected messages have :1: after the path.
    std::ofstream(config, std::ios::trunc) << c.configText;
    const Result r = Shell(c.environment + Cli(dir, "--ports " + Quoted(unit.Port()) + " --cycles 1 " + c.options,
                                               "station --job " + Quoted(job)),
                           dir);
    EXPECT_EQ(r.exitCode, 2) << r.err << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  ASSERT_TRUE(unit.Settle());
  // The whole log is compared, so a packet of whatever kind from one of the refused starts would
  // show.
  EXPECT_EQ(unit.Received(), "packet SOCKET CNT\n") << "the unit heard only the test's own packet";

  // 64 characters are 64 characters, whatever their bytes; the record keeps them as they are.
  const std::string e64 = e65.substr(2);
  const auto records = dir.Path() / "cycles.jsonl";
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " --record " + Quoted(records.string()) +
                                      " --station " + Quoted("B\xC3\xBCro 3") + " --operator " + Quoted(e64),
                             "connect device S3F94C8 open " + Quoted(DemoHex()) + " download"),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto lines = JsonLines(ReadAll(records));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["station"], "B\xC3\xBCro 3");
  EXPECT_EQ(lines[0]["operator"], e64);
}

// What a station or a line needs besides its unit is found before any port is opened: each
// missing piece is a usage error, and the unit hears nothing, not even GETINFO.
TEST(StationProcess, AMissingFileOrControlPathIsAUsageErrorBeforeAnyPortIsOpened) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const std::string job = DemoJob(dir);
  const std::string noData = JobFile(dir, "connect\ndevice S3F94C8\nopen images/missing.hex\nprogram\n",
                                     "no-data.job");
  const std::string noBinary = JobFile(
      dir, "connect\ndevice S3F94C8\nopen-binary images/missing.bin\nprogram\n", "no-binary.job");
  const std::string plainFile = JobFile(dir, "not a socket", "plain-file");
  const std::string missing = (dir.Path() / "missing").string();
  struct Case {
    const char* what;
    std::string command;
    int exitCode;
    std::string message;
  };
  // The dry run of list is the one entry that succeeds; it stands here because it must leave the
  // unit alone as the refused starts do.
  const Case cases[] = {
      {"a record file in a missing folder", "--record " + Quoted(missing + "/cycles.jsonl") + " station --job " + Quoted(job), 2,
       "cannot write the cycle record file " + missing + "/cycles.jsonl"},
      {"a directory as the record file", "--record " + Quoted(dir.Path().string()) + " station --job " + Quoted(job), 2,
       "cannot write the cycle record file"},
      {"a control path that is no socket", "--control " + Quoted(plainFile) + " station --job " + Quoted(job), 2,
       "the control interface cannot listen: " + plainFile + " exists and is not a socket"},
      {"a control path in a missing folder", "--control " + Quoted(missing + "/control.sock") + " station --job " + Quoted(job), 2,
       "the control interface cannot listen"},
      {"a log file in a missing folder", "--log-file " + Quoted(missing + "/console.log") + " station --job " + Quoted(job), 2,
       "cannot write the log file"},
      {"a station whose data file is missing", "station --job " + Quoted(noData), 2,
       "the data file " + (dir.Path() / "images" / "missing.hex").string() + " cannot be read"},
      {"a line whose data file is missing", "line --job " + Quoted(noData), 2, "the data file "},
      {"a station whose binary data file is missing", "station --job " + Quoted(noBinary), 2,
       "the data file " + (dir.Path() / "images" / "missing.bin").string() + " cannot be read"},
      {"list in a dry run", "--dry-run list", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The unit's log grows through all cases, so the length before the run marks where this case's
    // part begins.
    const std::size_t before = unit.Received().size();
    const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()), c.command), dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    ASSERT_TRUE(unit.Settle());
    EXPECT_EQ(unit.Received().substr(before), "packet SOCKET CNT\n")
        << "the unit heard only the test's own packet";
  }
  const Result dry = Shell(Cli(dir, "--ports " + Quoted(unit.Port()), "--dry-run list"), dir);
  EXPECT_EQ(dry.out, "dry run: no port is opened and nothing is sent\n"
                     "list: would ask for GETINFO on " + unit.Port() + "\n");
}

TEST(StationProcess, AUnitUnpluggedAndPluggedInAgainMidCycleIsFoundAgainWithReconnect) {
  struct Case {
    const char* name;
    std::vector<std::string> comesBack;  // how the unit comes back
    int exitCode;
  };
  const Case cases[] = {
      {"as it was", {}, 0},
      // Reset to its own values: the job's are sent again before anything else.
      {"with other settings", {"--replug-settings", "vpp=125,options=0x09"}, 0},
      // A spare: the station is set up anew, not on the trust of its setup.
      {"another unit", {"--replug-other-unit"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // Unplugged after its Program's RESULT, before Verify, and plugged in again.
    std::vector<std::string> args = {"--replug", "--fault", "PROGRAM:hangup-after=150"};
    // The extra options decide in what state, or as which unit, the simulated one returns.
    args.insert(args.end(), c.comesBack.begin(), c.comesBack.end());
    UnitProcess unit(dir, args);
    const auto records = dir.Path() / "cycles.jsonl";
    const auto log = dir.Path() / "console.log";
    const Result r = Shell(Cli(dir, "--reconnect --cycles 2 --ports " + Quoted(unit.Port()) +
                                        " --log-file " + Quoted(log.string()),
                               "station --job " + Quoted(DemoJob(dir))),
                           dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err << r.out;
    EXPECT_NE(r.out.find("reconnect: found the unit on " + unit.Port()), std::string::npos) << r.out;
    const auto cycles = CycleRecords(records);
    ASSERT_TRUE(unit.Settle());
    // The buffer survived the replug, so no second download; PROGRAM once per cycle.
    EXPECT_EQ(Count(unit.Received(), "packet DOWNLOAD"), 1u);
    if (c.exitCode == 0) {
      ASSERT_EQ(cycles.size(), 2u);
      EXPECT_EQ(Count(unit.Received(), "packet PROGRAM"), 2u) << unit.Received();
      for (const auto& cycle : cycles) {
        EXPECT_EQ(cycle["outcome"], "ok") << cycle.dump();
        EXPECT_EQ(cycle["steps"].size(), 2u);
        // The job's settings, as the unit reported them after each cycle.
        EXPECT_EQ(cycle["vpp"], "11.0") << cycle.dump();
        EXPECT_EQ(cycle["option_bits"], "03") << cycle.dump();
      }
      // The unit was away between Program and Verify, so the second step of the first cycle is the
      // one that had to restore settings.
      const auto& verify = cycles[0]["steps"][1];
      if (c.comesBack.empty()) {
        EXPECT_FALSE(verify.contains("settings_restored")) << verify.dump();
      } else {
        EXPECT_EQ(verify.value("settings_restored", nlohmann::json()),
                  (nlohmann::json{"vpp", "options"}));
        EXPECT_NE(ReadAll(log).find("reconnect: the unit came back holding other settings: VPP "
                                    "12.5 V"),
                  std::string::npos)
            << ReadAll(log);
      }
    } else {
      // The cycle ends there, recorded, and the station with it.
      ASSERT_EQ(cycles.size(), 1u);
      EXPECT_EQ(Count(unit.Received(), "packet PROGRAM"), 1u);
      EXPECT_EQ(Count(unit.Received(), "packet VERIFY"), 0u);
      EXPECT_EQ(cycles[0]["outcome"], "failed");
      // Program had run on the first unit. The VERIFY count of 0 shows that the spare was not
      // asked to check parts it had not programmed.
      EXPECT_EQ(cycles[0]["steps"][1].value("other_unit", false), true) << cycles[0].dump();
      EXPECT_NE(r.err.find("another unit answered on " + unit.Port()), std::string::npos) << r.err;
      EXPECT_NE(ReadAll(log).find("reconnect: another unit answered on " + unit.Port() +
                                  ": its socket ids are SPARE1 SPARE2"),
                std::string::npos)
          << ReadAll(log);
      // Nothing remembered vouches for the other unit's buffer.
      EXPECT_EQ(ReadAll(dir.Path() / "UnitBuffers.json").find(unit.Port()), std::string::npos);
    }
  }
}

TEST(StationProcess, AMissingUnitOrOneAnotherStationHoldsDoesNotStart) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const std::string job = DemoJob(dir);
  Result r = Shell(Cli(dir, "--ports " + Quoted((dir.Path() / "gone").string()), "station --job " + Quoted(job)), dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("no unit answered on any port"), std::string::npos) << r.err;

  // A second station on the same port, from its own directory: the port is the first's.
  testing::TempDir other;
  // The two stations have separate directories, which rules out the lock on the program directory
  // as the cause and leaves the port.
  CliProcess first(dir, Cli(dir, "--ports " + Quoted(unit.Port()), "station --job " + Quoted(job)));
  // The first station must hold the port before the second tries it; its ready line shows that the
  // setup is through.
  ASSERT_TRUE(WaitUntil([&] { return first.Out().find("ready for cycle") != std::string::npos; }));
  r = Shell(Cli(other, "--ports " + Quoted(unit.Port()), "station --job " + Quoted(job)), other);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("the port " + unit.Port() + " is in use"), std::string::npos) << r.err;
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait().exitCode, 0);
}

TEST(LineProcess, FourUnitsOneWithAFailingSocketOneUnpluggedTheOthersGoOn) {
  testing::TempDir dir;
  UnitProcess good1(dir, {}, "unit1");
  // Mask 0x04 is bit 2 and so socket 3: index 2 of this unit's socket lists fails and index 3
  // passes.
  UnitProcess weak(dir, {"--fault", "PROGRAM:mask=0x04"}, "unit2");
  // Unplugged while its Program waits to read the counters: the parts are done, Verify is not.
  UnitProcess pulled(dir, {"--fault", "PROGRAM:hangup-after=150"}, "unit3");
  UnitProcess good2(dir, {}, "unit4");
  const std::string ports = good1.Port() + "," + weak.Port() + "," + pulled.Port() + "," + good2.Port();
  const Result r = Shell(Cli(dir, "--json --cycles 2 --ports " + Quoted(ports), "line --job " + Quoted(DemoJob(dir))), dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;

  // Grouping by port is needed because the units' cycles mix in one file. A unit without a record
  // gets an empty list from operator[] and fails the size check.
  std::map<std::string, std::vector<nlohmann::json>> byUnit;
  for (const auto& c : CycleRecords(dir.Path() / "cycles.jsonl")) byUnit[c["port"]].push_back(c);
  for (const UnitProcess* u : {&good1, &good2}) {
    ASSERT_EQ(byUnit[u->Port()].size(), 2u) << u->Port();
    for (const auto& c : byUnit[u->Port()]) EXPECT_EQ(c["outcome"], "ok");
  }
  ASSERT_EQ(byUnit[weak.Port()].size(), 2u);
  for (const auto& c : byUnit[weak.Port()]) {
    EXPECT_EQ(c["outcome"], "socket-failed");
    EXPECT_EQ(c["sockets"][2], "fail");
    EXPECT_EQ(c["sockets"][3], "pass");
  }
  ASSERT_EQ(byUnit[pulled.Port()].size(), 1u);
  // The pulled unit has one cycle instead of two: its Program passed before the plug was drawn,
  // its Verify failed, and the unit went no further.
  const auto& cut = byUnit[pulled.Port()][0];
  EXPECT_EQ(cut["outcome"], "failed");
  EXPECT_EQ(cut["steps"][0]["outcome"], "ok");
  EXPECT_EQ(cut["steps"][1]["outcome"], "failed");
  // The unplugged unit faulted; every other one stopped after its cycles.
  std::map<std::string, std::string> lastState;
  for (const auto& o : JsonLines(r.out)) {
    // Later states overwrite earlier ones, so each unit is left with the last state printed for
    // it.
    if (o.contains("state")) lastState[o["unit"]] = o["state"];
  }
  EXPECT_EQ(lastState[pulled.Port()], "faulted");
  EXPECT_EQ(lastState[good1.Port()], "stopped");
  EXPECT_EQ(lastState[weak.Port()], "stopped");
  // Each unit keeps its files in a folder of its own.
  for (const UnitProcess* u : {&good1, &weak, &pulled, &good2}) {
    std::string name = u->Port().substr(1);
    std::replace(name.begin(), name.end(), '/', '_');
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / name / "UnitBuffers.json")) << name;
  }
}

TEST(LineProcess, TheControlSocketShowsEveryUnitAndStartsOneOrAll) {
  testing::TempDir dir;
  UnitProcess a(dir, {}, "unitA");
  UnitProcess b(dir, {}, "unitB");
  CliProcess line(dir, Cli(dir, "--ports " + Quoted(a.Port() + "," + b.Port()), "line --job " + Quoted(DemoJob(dir))));
  Controller control((dir.Path() / "control.sock").string());
  ASSERT_TRUE(control.Connected());
  control.Send("{\"request\":\"subscribe\"}");
  ASSERT_TRUE(control.Reply("subscribe"));
  // Counts ready states in whichever order the units reach them. The test of ready < 2 comes
  // first, so no further Next waits out its 30 seconds once two are in.
  int ready = 0;
  while (ready < 2 && control.Next(IsState("ready"))) ++ready;
  ASSERT_EQ(ready, 2);

  // Naming a unit starts that one, and the reply lists what was started. Unit b thus gets a cycle
  // more than a, which the status below shows as 2 against 1.
  control.Send("{\"request\":\"start\",\"unit\":\"" + b.Port() + "\"}");
  auto reply = control.Reply("start");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["started"], nlohmann::json::array({b.Port()})) << reply->dump();
  ASSERT_TRUE(control.Next(IsCycle(b.Port())));
  // b has to be ready again before the start without a unit, which expects both units in its list
  // of started ones.
  ASSERT_TRUE(control.Next([&](const nlohmann::json& o) {
    return o.value("unit", "") == b.Port() && o.value("state", "") == "ready";
  }));
  // A request for an unknown unit gets a reply with ok false on the same connection, and the cycle
  // counts at the end show that it started nothing.
  control.Send("{\"request\":\"start\",\"unit\":\"/dev/none\"}");
  reply = control.Reply("start");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], false);
  control.Send("{\"request\":\"start\"}");
  reply = control.Reply("start");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["started"].size(), 2u) << reply->dump();
  int cycles = 0;
  while (cycles < 2 && control.Next(IsCycle())) ++cycles;
  EXPECT_EQ(cycles, 2);

  control.Send("{\"request\":\"status\"}");
  const auto status = control.Reply("status");
  ASSERT_TRUE(status);
  ASSERT_EQ((*status)["units"].size(), 2u);
  std::map<std::string, int> cyclesOf;
  for (const auto& u : (*status)["units"]) cyclesOf[u["unit"]] = u["cycles"];
  EXPECT_EQ(cyclesOf[a.Port()], 1);
  EXPECT_EQ(cyclesOf[b.Port()], 2);
  control.Send("{\"request\":\"stop\"}");
  ASSERT_TRUE(control.Reply("stop"));
  EXPECT_EQ(line.Wait().exitCode, 0);
}

TEST(LineProcess, ASignalStopsEveryUnitAfterItsCurrentCycle) {
  testing::TempDir dir;
  UnitProcess a(dir, {"--stage-gap", "150"}, "unitA");
  UnitProcess b(dir, {"--stage-gap", "150"}, "unitB");
  CliProcess line(dir, Cli(dir, "--cycles 50 --ports " + Quoted(a.Port() + "," + b.Port()),
                           "line --job " + Quoted(DemoJob(dir))));
  // Both units must have begun a cycle when the signal comes, or one of them could stop with none.
  // Fifty cycles are asked for, so one each is the signal's doing.
  ASSERT_TRUE(a.WaitForFrame("packet PROGRAM"));
  ASSERT_TRUE(b.WaitForFrame("packet PROGRAM"));
  line.Signal(SIGTERM);
  const Result r = line.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, int> cycles;
  for (const auto& c : CycleRecords(dir.Path() / "cycles.jsonl")) {
    EXPECT_EQ(c["outcome"], "ok");
    ++cycles[c["port"]];
  }
  EXPECT_EQ(cycles[a.Port()], 1);
  EXPECT_EQ(cycles[b.Port()], 1);
}

TEST(LineProcess, ARefusedLineSendsNothing) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const std::string job = DemoJob(dir);
  struct Case {
    std::string what, ports;
    int exitCode;
    const char* message;
  };
  // A repeated port and a lack of ports are usage errors with exit code 2; a port that does not
  // exist gives 1. The second entry lists the working unit too, and that one must hear nothing
  // although its own port is in order.
  const Case cases[] = {
      {"the same port twice", unit.Port() + "," + unit.Port(), 2, "given the same port"},
      {"a port that is not there", unit.Port() + "," + (dir.Path() / "gone").string(), 1,
       "there is no port"},
      {"no ports", "", 2, "needs its units' ports"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Shell(Cli(dir, "--ports " + Quoted(c.ports), "line --job " + Quoted(job)), dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  {
    // Another console holds the program directory.
    platform::FileLock held((dir.Path() / "ordevan.lock").string());
    // The lock lasts as long as this block, and both commands have to meet it. Asserted first,
    // since without the lock both starts would go ahead and reach the unit.
    ASSERT_TRUE(held.Held());
    for (const char* command : {"station", "line"}) {
      const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()), std::string(command) + " --job " + Quoted(job)), dir);
      EXPECT_EQ(r.exitCode, 2) << command << r.err;
      EXPECT_NE(r.err.find("--data-dir"), std::string::npos) << r.err;
    }
  }
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(unit.Received().find("packet GETINFO"), std::string::npos) << unit.Received();
}

TEST(List, EveryUnitThatAnswersWithItsSettings) {
  testing::TempDir dir;
  UnitProcess a(dir, {"--key-lock"}, "unitA");
  UnitProcess b(dir, {}, "unitB");
  UnitProcess held(dir, {}, "unitC");
  // Another program has the third port.
  const int fd = open(held.Port().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the call fail at once instead of waiting if the port is taken. The descriptor
  // stays open until the list has run, since closing it gives the lock up.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  // Four ports, one missing and one held: the list must go past both and still name the two others
  // in the order given.
  const std::string ports = a.Port() + "," + (dir.Path() / "gone").string() + "," + held.Port() + "," + b.Port();
  const Result r = Shell(Cli(dir, "--json --ports " + Quoted(ports), "list"), dir);
  close(fd);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json list = nlohmann::json::parse(r.out);
  ASSERT_EQ(list["units"].size(), 2u) << r.out;
  EXPECT_EQ(list["units"][0]["port"], a.Port());
  EXPECT_EQ(list["units"][0]["firmware"], "1.22");
  EXPECT_EQ(list["units"][0]["key_lock"], true);
  EXPECT_TRUE(list["units"][0]["stable_name"].is_null());
  EXPECT_EQ(list["units"][1]["port"], b.Port());
  EXPECT_EQ(list["units"][1]["key_lock"], false);
  EXPECT_NE(r.err.find("the port " + held.Port() + " is in use"), std::string::npos) << r.err;
  // Nothing but the question: no settings, no maintenance.
  ASSERT_TRUE(a.Settle());
  const std::string received = a.Received();
  // The sum must account for every packet: GETINFO or the harness's own SOCKET CNT. A settings
  // packet would raise the left side and leave the right one.
  EXPECT_EQ(Count(received, "packet "), Count(received, "packet GETINFO") + Count(received, "packet SOCKET CNT"));

  const Result none = Shell(Cli(dir, "--ports " + Quoted((dir.Path() / "gone").string()), "list"), dir);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no unit answered"), std::string::npos);
}

// "--ports 'A, B'" as a shell user writes it: the blank after the comma is no part of B.
TEST(List, APortListWithBlanksAfterItsCommasFindsEveryPort) {
  testing::TempDir dir;
  UnitProcess a(dir, {}, "unitA");
  UnitProcess b(dir, {}, "unitB");
  // Blanks stand after one comma and on both sides of the other, a tab among them. The port that
  // is gone comes first and is passed over.
  const std::string ports = (dir.Path() / "gone").string() + ", " + a.Port() + " ,\t" + b.Port();
  const Result r = Shell(Cli(dir, "--json --ports " + Quoted(ports), "list"), dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json list = nlohmann::json::parse(r.out);
  ASSERT_EQ(list["units"].size(), 2u) << r.out;
  EXPECT_EQ(list["units"][0]["port"], a.Port());
  EXPECT_EQ(list["units"][1]["port"], b.Port());
}

TEST(AccessRecords, PasswordCountersAndKeyLockAreRecordedWithoutThePassword) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const auto records = dir.Path() / "cycles.jsonl";
  const auto passwords = dir.Path() / "pw";
  // Both words are searched for in the raw text of the record file later, so a password would be
  // found there under whatever key it stood.
  std::ofstream(passwords) << "SIMTEST\nNEWPASS\n";
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " --station 'bench 4' --record " +
                                      Quoted(records.string()) + " --password-file " +
                                      Quoted(passwords.string()),
                             "connect change-password clear-count key-lock on key-lock off"),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string file = ReadAll(records);
  EXPECT_EQ(file.find("SIMTEST"), std::string::npos);
  EXPECT_EQ(file.find("NEWPASS"), std::string::npos);
  const auto lines = JsonLines(file);
  // Five steps leave four records, as connect is no access operation.
  ASSERT_EQ(lines.size(), 4u) << file;
  const char* operations[] = {"change-password", "clear-count", "key-lock", "key-lock"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["record"], "access");
    EXPECT_EQ(lines[i]["operation"], operations[i]);
    EXPECT_EQ(lines[i]["outcome"], "ok");
    EXPECT_EQ(lines[i]["station"], "bench 4");
    EXPECT_TRUE(lines[i]["time"].is_string());
  }
  EXPECT_EQ(lines[2]["key_lock"], "on");
  EXPECT_EQ(lines[3]["key_lock"], "off");

  // A refusal is recorded as one.
  std::ofstream(passwords, std::ios::trunc) << "WRONG\n";
  // The password file now holds a word that the unit refuses. The record file is the same as
  // before, so the refusal becomes its fifth line, index 4.
  const Result refused = Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " --record " +
                                            Quoted(records.string()) + " --password-file " +
                                            Quoted(passwords.string()),
                                   "connect clear-count"),
                               dir);
  EXPECT_EQ(refused.exitCode, 1);
  const auto after = JsonLines(ReadAll(records));
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[4]["outcome"], "failed");
  EXPECT_EQ(after[4]["status"], "refused");
}

}  // namespace
}  // namespace ordevan::clitest
