#pragma once
// The control interface of a station or a line: newline-delimited JSON over a local socket
// that only the station's user reaches. Requests: status, start (of one unit or all), stop,
// subscribe. Replies and events are the objects --json prints. A request that is not
// understood gets an error object and the connection stays usable; a subscriber that stops
// reading is dropped, never waited for: the station's cycles go on at their own pace.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/Json.h"
#include "cli/LocalIo.h"

namespace ordevan::cli {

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

class ControlServer {
 public:
  struct Limits {
    std::size_t maxRequest = 4096;           // a request line's bytes, its line end excluded
    std::size_t maxPending = 1024 * 1024;  // bytes waiting for one client to read them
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

  // Clients dropped for not reading, and clients refused (of other users, or too many), since
  // the start.
  std::size_t DroppedClients() const;
  std::size_t RefusedClients() const;

 private:
  ControlServer(std::unique_ptr<LocalServerSocket> socket, ControlHandler& handler, Limits limits);
  struct Client {
    std::string input;
    std::string output;
    bool subscribed = false;
    bool discarding = false;  // the rest of an over-long line
  };
  void Serve();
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
  std::vector<std::pair<LocalClient, Client>> clients_;  // the server's thread only
};

}  // namespace ordevan::cli
