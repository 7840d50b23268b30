#pragma once
// The control interface of a station or a line: newline-delimited JSON over a local socket
// that only the station's user reaches. Requests: status, start (of one unit or all), stop,
// subscribe. Replies and events are the objects --json prints. A request that is not
// understood gets an error object and the connection stays usable; a subscriber that stops
// reading is dropped, never waited for: the station's cycles go on at their own pace.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "station/Json.h"
#include "platform/LocalIo.h"

namespace ordevan::station {

using platform::LocalClient;
using platform::LocalServerSocket;

// What answers the requests; called on the server's thread.
class ControlHandler {
 public:
  virtual ~ControlHandler() = default;
  // Every unit's state object.
  virtual Json Units() = 0;
  // Starts a cycle on the unit named (none: every unit); the reply's "ok" and details.
  virtual Json Start(const std::optional<std::string>& unit) = 0;
  // Asks every unit to stop after its current cycle.
  virtual void Stop() = 0;
};

// The clients served at once: each holds a descriptor, and a line controller needs a few. A
// client beyond them is still let in: the one idle longest (one that never subscribed before a
// subscriber) is told why and closed, so a stop from a line controller always gets through.
inline constexpr std::size_t kMaxClients = 64;

class ControlServer {
 public:
  struct Limits {
    std::size_t maxRequest = 4096;           // a request line's bytes, its line end excluded
    std::size_t maxPending = 1024 * 1024;  // bytes waiting for one client to read them
    std::size_t maxClients = kMaxClients;
  };

  // Listens at `path` and serves on a thread of its own; nothing with `error` set.
  static std::unique_ptr<ControlServer> Open(const std::string& path, ControlHandler& handler,
                                             std::string& error);
  static std::unique_ptr<ControlServer> Open(const std::string& path, ControlHandler& handler,
                                             Limits limits, std::string& error);
  ~ControlServer();  // ends the thread, closes every connection, removes the socket file
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // An event for every subscriber. From any thread; never blocks on a client.
  void Publish(const Json& event);
  const std::string& Path() const;

  // Clients dropped for not reading, clients refused (of other users), and clients closed to
  // make room for newer ones, since the start.
  std::size_t DroppedClients() const;
  std::size_t RefusedClients() const;
  std::size_t EvictedClients() const;

 private:
  ControlServer(std::unique_ptr<LocalServerSocket> socket, ControlHandler& handler, Limits limits);
  struct Client {
    std::string input;
    std::string output;
    bool subscribed = false;
    bool discarding = false;  // the rest of an over-long line
    uint64_t lastActive = 0;  // when it connected or last sent something, in the server's count
  };
  void Serve();
  // Room for one more client: the one idle longest is told why and closed.
  void Evict();
  void Received(LocalClient id, Client& client, const std::string& bytes);
  void Answer(Client& client, const std::string& line);
  void Queue(Client& client, const Json& object);
  enum class Flushed { kOk, kGone, kTooSlow };
  Flushed Flush(LocalClient id, Client& client);

  std::unique_ptr<LocalServerSocket> socket_;
  ControlHandler& handler_;
  Limits limits_;
  std::thread thread_;
  mutable std::mutex mutex_;  // events_, stopping_ and the counts
  std::vector<std::string> events_;
  bool stopping_ = false;
  std::size_t dropped_ = 0;
  std::size_t refused_ = 0;
  std::size_t evicted_ = 0;
  uint64_t activity_ = 0;  // the server's thread only
  std::vector<std::pair<LocalClient, Client>> clients_;  // the server's thread only
};

}  // namespace ordevan::station
