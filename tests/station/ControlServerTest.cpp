// The control interface's server on a real local socket: its answers to requests good and bad,
// a subscriber that stops reading, the socket file's mode and who may connect.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/LocalIo.h"
#include "station/ControlServer.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"

namespace ordevan::station {
namespace {

using platform::CloseLocal;
using platform::ConnectLocal;
using platform::ReceiveLocal;
using platform::SendLocal;

// Answers as a station of two units would; counts what it was asked.
class TwoUnits final : public ControlHandler {
 public:
  Json Units() override {
    Json units = Json::array();
    units.push_back({{"unit", "A"}, {"state", stopped ? "stopping" : "ready"}});
    units.push_back({{"unit", "B"}, {"state", "running"}});
    return units;
  }
  Json Start(const std::optional<std::string>& unit) override {
    starts.push_back(unit.value_or("*"));
    return {{"ok", unit == "A"}};
  }
  void Stop() override { stopped = true; }

  std::vector<std::string> starts;
  std::atomic<bool> stopped{false};
};

// A client that reads whole lines.
class Client {
 public:
  explicit Client(const std::string& path) {
    std::string error;
    fd_ = ConnectLocal(path, error);
    EXPECT_GE(fd_, 0) << error;
  }
  ~Client() {
    if (fd_ >= 0) CloseLocal(fd_);
  }
  bool Send(const std::string& bytes) { return SendLocal(fd_, bytes); }
  // The next line, within a generous bound; empty when none came.
  std::string Line() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (buffer_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      bool closed = false;
      buffer_ += ReceiveLocal(fd_, 100, &closed);
      if (closed) break;
    }
    const auto at = buffer_.find('\n');
    if (at == std::string::npos) return {};
    std::string line = buffer_.substr(0, at);
    buffer_.erase(0, at + 1);
    return line;
  }
  nlohmann::json Object() { return nlohmann::json::parse(Line()); }
  // Whether the server has closed the connection (all it sent read first).
  bool Closed() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      bool closed = false;
      ReceiveLocal(fd_, 100, &closed);
      if (closed) return true;
    }
    return false;
  }
  LocalClient Fd() const { return fd_; }

 private:
  LocalClient fd_ = -1;
  std::string buffer_;
};

std::string SocketPath(const testing::TempDir& dir) { return (dir.Path() / "control.sock").string(); }

TEST(ControlServer, AnswersRequestsAndStaysUsableAfterBadOnes) {
  testing::TempDir dir;
  TwoUnits units;
  std::string error;
  ControlServer::Limits limits;
  limits.maxRequest = 64;
  auto server = ControlServer::Open(SocketPath(dir), units, limits, error);
  ASSERT_TRUE(server) << error;
  Client client(SocketPath(dir));

  struct Case {
    std::string request;
    const char* key;    // "reply" or "error"
    const char* value;  // its value
  };
  const Case cases[] = {
      {"{\"request\":\"status\",\"id\":7}", "reply", "status"},
      {"garbage", "error", "malformed"},
      {"[1,2]", "error", "malformed"},
      {"{\"request\":5}", "error", "malformed"},
      {"{\"request\":\"reboot\"}", "error", "unknown-request"},
      {"{\"request\":\"start\",\"unit\":3}", "error", "malformed"},
      {std::string(200, 'x'), "error", "too-long"},
      {"{\"request\":\"start\",\"unit\":\"A\"}\r", "reply", "start"},
      {"{\"request\":\"start\"}", "reply", "start"},
      {"{\"request\":\"start\",\"unit\":\"all\"}", "reply", "start"},
      {"{\"request\":\"stop\"}", "reply", "stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(client.Send(c.request + "\n"));
    const nlohmann::json answer = client.Object();
    EXPECT_EQ(answer.value(c.key, ""), c.value) << answer.dump();
    // Every object the interface sends says its schema.
    EXPECT_EQ(answer.value("schema", 0), 1) << answer.dump();
  }
  // A request split over several writes and one that shares a write with the next.
  ASSERT_TRUE(client.Send("{\"request\":"));
  ASSERT_TRUE(client.Send("\"status\",\"id\":\"x\"}\n{\"request\":\"status\"}\n"));
  const nlohmann::json status = client.Object();
  EXPECT_EQ(status["id"], "x");
  EXPECT_EQ(status["units"][1]["state"], "running");
  EXPECT_EQ(client.Object()["reply"], "status");
  EXPECT_EQ(units.starts, (std::vector<std::string>{"A", "*", "*"}));
  EXPECT_TRUE(units.stopped);
}

TEST(ControlServer, ASubscriberThatStopsReadingIsDroppedAndTheOthersGetEveryEvent) {
  testing::TempDir dir;
  TwoUnits units;
  std::string error;
  ControlServer::Limits limits;
  limits.maxPending = 64 * 1024;
  auto server = ControlServer::Open(SocketPath(dir), units, limits, error);
  ASSERT_TRUE(server) << error;
  Client stalled(SocketPath(dir));
  Client reader(SocketPath(dir));
  for (Client* c : {&stalled, &reader}) {
    ASSERT_TRUE(c->Send("{\"request\":\"subscribe\"}\n"));
  }
  ASSERT_EQ(reader.Object()["reply"], "subscribe");

  // Far more than the socket's buffer and the cap together.
  constexpr int kEvents = 4000;
  std::atomic<int> received{0};
  std::atomic<bool> inOrder{true};
  std::thread reading([&] {
    for (int n = 0; n < kEvents; ++n) {
      const std::string line = reader.Line();
      if (line.empty()) break;
      if (nlohmann::json::parse(line)["n"] != n) inOrder = false;
      ++received;
    }
  });
  // Events at the pace a reading client keeps up with; the stalled one falls further behind.
  const std::string padding(1000, 'p');
  for (int n = 0; n < kEvents; ++n) {
    while (received < n - 16) std::this_thread::yield();
    server->Publish({{"n", n}, {"padding", padding}});
  }
  reading.join();
  EXPECT_EQ(received, kEvents);
  EXPECT_TRUE(inOrder);
  // Counted before it is closed.
  EXPECT_TRUE(stalled.Closed());
  EXPECT_EQ(server->DroppedClients(), 1u);
}

// At the client limit a newcomer is let in: a client that never subscribed goes first, the
// longest idle of them, then the longest idle subscriber; what each sent before is answered.
TEST(ControlServer, ANewClientAtTheLimitTakesThePlaceOfTheOneIdleLongest) {
  testing::TempDir dir;
  TwoUnits units;
  std::string error;
  ControlServer::Limits limits;
  limits.maxClients = 3;
  auto server = ControlServer::Open(SocketPath(dir), units, limits, error);
  ASSERT_TRUE(server) << error;
  Client subscriber(SocketPath(dir));
  ASSERT_TRUE(subscriber.Send("{\"request\":\"subscribe\"}\n"));
  ASSERT_EQ(subscriber.Object()["reply"], "subscribe");
  Client asker(SocketPath(dir));
  ASSERT_TRUE(asker.Send("{\"request\":\"status\"}\n"));
  ASSERT_EQ(asker.Object()["reply"], "status");
  Client silent(SocketPath(dir));
  // The subscriber and the asker are idler than the silent one, which only connected.
  Client fourth(SocketPath(dir));
  ASSERT_TRUE(fourth.Send("{\"request\":\"status\"}\n"));
  ASSERT_EQ(fourth.Object()["reply"], "status");
  EXPECT_EQ(asker.Object()["error"], "too-many-clients");
  EXPECT_TRUE(asker.Closed());
  Client fifth(SocketPath(dir));
  ASSERT_TRUE(fifth.Send("{\"request\":\"stop\"}\n"));
  ASSERT_EQ(fifth.Object()["reply"], "stop");
  EXPECT_EQ(silent.Object()["error"], "too-many-clients");
  // Only subscribers and the newest left: the subscriber idle longest goes, after its events.
  ASSERT_TRUE(fifth.Send("{\"request\":\"subscribe\"}\n"));
  ASSERT_EQ(fifth.Object()["reply"], "subscribe");
  ASSERT_TRUE(fourth.Send("{\"request\":\"subscribe\"}\n"));
  ASSERT_EQ(fourth.Object()["reply"], "subscribe");
  server->Publish({{"n", 1}});
  EXPECT_EQ(subscriber.Object()["n"], 1);
  Client sixth(SocketPath(dir));
  ASSERT_TRUE(sixth.Send("{\"request\":\"status\"}\n"));
  ASSERT_EQ(sixth.Object()["reply"], "status");
  EXPECT_EQ(subscriber.Object()["error"], "too-many-clients");
  EXPECT_TRUE(subscriber.Closed());
  EXPECT_EQ(fourth.Object()["n"], 1);
  EXPECT_EQ(server->EvictedClients(), 3u);
  EXPECT_TRUE(units.stopped);
}

TEST(ControlServer, TheSocketIsTheUsersAloneAndNoOtherFileIsTakenOver) {
  testing::TempDir dir;
  TwoUnits units;
  std::string error;
  const std::string path = SocketPath(dir);
  {
    auto server = ControlServer::Open(path, units, error);
    ASSERT_TRUE(server) << error;
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second station on the same path is refused while the first listens.
    EXPECT_FALSE(ControlServer::Open(path, units, error));
    EXPECT_NE(error.find("another station listens"), std::string::npos) << error;
  }
  EXPECT_FALSE(std::filesystem::exists(path));  // removed at the end

  // A file that is no socket is never replaced.
  std::ofstream(path) << "notes";
  EXPECT_FALSE(ControlServer::Open(path, units, error));
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  std::filesystem::remove(path);

  // A socket file a station left behind (it died without removing it) is replaced.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto server = ControlServer::Open(path, units, error);
  ASSERT_TRUE(server) << error;
  Client client(path);
  ASSERT_TRUE(client.Send("{\"request\":\"status\"}\n"));
  EXPECT_EQ(client.Object()["reply"], "status");
}

TEST(ControlServer, AClientOfAnotherUserIsRefusedEvenWhenTheFileLetsItIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  testing::TempDir dir;
  TwoUnits units;
  std::string error;
  const std::string path = SocketPath(dir);
  auto server = ControlServer::Open(path, units, error);
  ASSERT_TRUE(server) << error;
  // The file's mode opened by hand: the credentials still keep the other user out.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  const int refused = testing::RunAsNobody([&] {
    std::string why;
    const LocalClient fd = ConnectLocal(path, why);
    if (fd < 0) return 4;
    SendLocal(fd, "{\"request\":\"stop\"}\n");
    bool closed = false;
    const std::string answer = ReceiveLocal(fd, 10000, &closed);
    return closed && answer.empty() ? 0 : 5;
  });
  EXPECT_EQ(refused, 0);
  // The server counts the refusal once it has closed the connection.
  for (int i = 0; i < 1000 && server->RefusedClients() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server->RefusedClients(), 1u);
  EXPECT_FALSE(units.stopped);
}

}  // namespace
}  // namespace ordevan::station
