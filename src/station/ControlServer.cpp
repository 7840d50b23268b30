/*
 * Serves a local control socket on which clients send one JSON request a line and get one JSON
 * line back, with published events added for subscribers. A single thread runs Serve, which alone
 * touches the clients while it runs; other threads reach it through Publish and the destructor.
 * Each turn hands out events, flushes output, waits for activity, then reads requests and admits
 * newcomers. Replies are only queued while reading and normally go out in the next turn's flush.
 * The mutex covers what is shared between threads: the stop flag, the event queue and the
 * counters.
 */
#include "station/ControlServer.h"

#include <algorithm>

namespace ordevan::station {
namespace {

// The longest one Wait may last, in milliseconds, when nothing happens.
constexpr int kIdleWaitMs = 1000;

Json Error(const std::string& error, const std::string& detail) {
  Json e = JsonObject();
  e["error"] = error;
  e["detail"] = JsonText(detail);
  return e;
}

}  // namespace

std::unique_ptr<ControlServer> ControlServer::Open(const std::string& path, ControlHandler& handler,
                                                   std::string& error) {
  return Open(path, handler, Limits{}, error);
}

// Returns null with `error` left to Listen when the socket cannot be set up; no thread has been
// started by then.
std::unique_ptr<ControlServer> ControlServer::Open(const std::string& path, ControlHandler& handler,
                                                   Limits limits, std::string& error) {
  auto socket = LocalServerSocket::Listen(path, error);
  if (!socket) return nullptr;
  return std::unique_ptr<ControlServer>(new ControlServer(std::move(socket), handler, limits));
}

// The thread starts in the body, after the socket, handler and limits are set, because Serve uses
// them at once. The handler is held by reference and must outlive the server.
ControlServer::ControlServer(std::unique_ptr<LocalServerSocket> socket, ControlHandler& handler,
                             Limits limits)
    : socket_(std::move(socket)), handler_(handler), limits_(limits) {
  thread_ = std::thread([this] { Serve(); });
}

// The flag is set before the wake, so the thread finds it when it comes round. Clients are closed
// only after the join, when nothing else uses them. Events still queued at that point are not
// delivered.
ControlServer::~ControlServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  socket_->Wake();
  thread_.join();
  for (auto& [id, client] : clients_) socket_->Close(id);
}

const std::string& ControlServer::Path() const { return socket_->Path(); }

// The serving thread changes this count, so even a plain read takes the lock; the other two
// counters work the same way.
std::size_t ControlServer::DroppedClients() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

std::size_t ControlServer::RefusedClients() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refused_;
}

std::size_t ControlServer::EvictedClients() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return evicted_;
}

// Callable from any thread. The event is turned into text before the lock is taken, which keeps
// the lock short, and the wake spares subscribers the rest of the wait.
void ControlServer::Publish(const Json& event) {
  std::string line = DumpJson(event) + "\n";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(line));
  }
  socket_->Wake();
}

// Only appends to the client's buffer; Flush does the writing.
void ControlServer::Queue(Client& client, const Json& object) {
  client.output += DumpJson(object);
  client.output += '\n';
}

// Runs on the serving thread without the mutex held, so a handler may call Publish from inside a
// request. A slow handler delays every client.
void ControlServer::Answer(Client& client, const std::string& line) {
  // With exceptions off, bad JSON comes back as a discarded value, so a malformed line costs the
  // client an error reply and not the serving thread.
  const Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) {
    Queue(client, Error("malformed", "a request is one JSON object a line, e.g. "
                                     "{\"request\":\"status\"}"));
    return;
  }
  Json reply = JsonObject();
  const auto name = request.find("request");
  if (name == request.end() || !name->is_string()) {
    reply = Error("malformed", "the request has no \"request\" text");
  } else if (*name == "status") {
    reply["reply"] = "status";
    reply["ok"] = true;
    reply["units"] = handler_.Units();
  } else if (*name == "start") {
    const auto unit = request.find("unit");
    if (unit != request.end() && !unit->is_string()) {
      reply = Error("malformed", "\"unit\" names a unit as text, or \"all\"");
    } else {
      // An empty `which` stands for all units, and is what a missing "unit" and the text "all"
      // both lead to.
      std::optional<std::string> which;
      if (unit != request.end() && *unit != "all") which = unit->get<std::string>();
      reply["reply"] = "start";
      const Json answer = handler_.Start(which);
      // The handler's fields are merged into the reply, and one with the same key replaces what is
      // already there.
      for (const auto& [key, value] : answer.items()) reply[key] = value;
    }
  } else if (*name == "stop") {
    handler_.Stop();
    reply["reply"] = "stop";
    reply["ok"] = true;
    reply["units"] = handler_.Units();
  } else if (*name == "subscribe") {
    // Events are handed out at the start of a turn, so those published from now on are queued
    // behind this reply and its list of units.
    client.subscribed = true;
    reply["reply"] = "subscribe";
    reply["ok"] = true;
    reply["units"] = handler_.Units();
  } else {
    reply = Error("unknown-request", "the requests are status, start, stop and subscribe, not \"" +
                                         name->get<std::string>() + "\"");
  }
  // Echoed on error replies too, with its JSON type unchanged, so a client can match answers to
  // requests. A line that is not a JSON object has no id to return.
  if (const auto id = request.find("id"); id != request.end()) reply["id"] = *id;
  Queue(client, reply);
}

// Reads need not match lines: an unfinished line stays in client.input until a later call brings
// its newline, and one call may answer several requests.
void ControlServer::Received(LocalClient, Client& client, const std::string& bytes) {
  if (!bytes.empty()) client.lastActive = ++activity_;
  for (const char c : bytes) {
    if (c == '\n') {
      std::string line;
      line.swap(client.input);
      // This newline ends the line that was too long; its error is already queued, so reading
      // resumes with the next line.
      if (client.discarding) {
        client.discarding = false;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      Answer(client, line);
      continue;
    }
    if (client.discarding) continue;
    // Checked before the byte is added, so a line of exactly maxRequest bytes passes: with a limit
    // of 4, "abcd" is answered and the "e" of "abcde" triggers the error. Discarding then gives
    // one error for the line, however long it runs.
    if (client.input.size() == limits_.maxRequest) {
      client.input.clear();
      client.discarding = true;
      Queue(client, Error("too-long", "a request is at most " + std::to_string(limits_.maxRequest) +
                                          " bytes; this one was passed over"));
      continue;
    }
    client.input += c;
  }
}

// Writes until the buffer is empty or the socket takes nothing more, and keeps the rest for a
// later turn. The limit applies to what is left over, so a large reply that the socket accepts is
// no reason to drop the client.
ControlServer::Flushed ControlServer::Flush(LocalClient id, Client& client) {
  while (!client.output.empty()) {
    const long n = socket_->Write(id, client.output);
    if (n < 0) return Flushed::kGone;
    if (n == 0) break;
    client.output.erase(0, std::size_t(n));
  }
  // A client that does not read what it asked for must not grow the station's memory.
  return client.output.size() <= limits_.maxPending ? Flushed::kOk : Flushed::kTooSlow;
}

// Makes room by closing one client. With a subscriber last active at 2 and two others at 5 and 9,
// the one at 5 goes; subscribers are chosen only when no other client is left.
void ControlServer::Evict() {
  // A client that never subscribed goes before a subscriber, which waits for events by design.
  const auto idlest = std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
    if (a.second.subscribed != b.second.subscribed) return !a.second.subscribed;
    return a.second.lastActive < b.second.lastActive;
  });
  if (idlest == clients_.end()) return;
  auto& [id, client] = *idlest;
  // What it sent meanwhile is still answered: a stop on its way is never lost.
  bool closed = false;
  Received(id, client, socket_->Read(id, closed));
  Queue(client, Error("too-many-clients",
                      "the control socket serves at most " + std::to_string(limits_.maxClients) +
                          " clients at once; this one, idle longest, is closed to let a newer "
                          "one in"));
  // The result does not matter, since the client is closed next whether or not the notice got
  // through.
  Flush(id, client);
  socket_->Close(id);
  clients_.erase(idlest);
  std::lock_guard<std::mutex> lock(mutex_);
  ++evicted_;
}

void ControlServer::Serve() {
  for (;;) {
    std::vector<std::string> events;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      // Swapping empties the shared queue in one step, so publishers are not held up while the
      // events are copied to the clients.
      events.swap(events_);
    }
    for (auto& [id, client] : clients_) {
      if (!client.subscribed) continue;
      for (const std::string& e : events) client.output += e;
    }
    std::vector<LocalClient> ids, wantWrite;
    // Erasing yields the next position, so the loop advances by itself only for clients it keeps.
    // Only slow clients count as dropped, not those that went away.
    for (auto at = clients_.begin(); at != clients_.end();) {
      const Flushed flushed = Flush(at->first, at->second);
      if (flushed != Flushed::kOk) {
        if (flushed == Flushed::kTooSlow) {
          std::lock_guard<std::mutex> lock(mutex_);
          ++dropped_;
        }
        socket_->Close(at->first);
        at = clients_.erase(at);
        continue;
      }
      ids.push_back(at->first);
      // Only clients with output left are watched for writing; an idle socket is nearly always
      // writable and would end each wait at once.
      if (!at->second.output.empty()) wantWrite.push_back(at->first);
      ++at;
    }
    const LocalServerSocket::Activity activity = socket_->Wait(ids, wantWrite, kIdleWaitMs);
    if (activity.refused) {
      std::lock_guard<std::mutex> lock(mutex_);
      refused_ += std::size_t(activity.refused);
    }
    // What the clients sent comes before the newcomers, so a request counts as activity before
    // one of them needs room.
    for (const LocalClient id : activity.readable) {
      const auto at = std::find_if(clients_.begin(), clients_.end(),
                                   [&](const auto& c) { return c.first == id; });
      if (at == clients_.end()) continue;
      bool closed = false;
      const std::string bytes = socket_->Read(id, closed);
      // Bytes that arrive together with the close are handled first, so a stop sent just before
      // hanging up still reaches the handler.
      Received(id, at->second, bytes);
      if (closed) {
        socket_->Close(id);
        clients_.erase(at);
      }
    }
    for (const LocalClient id : activity.accepted) {
      while (!clients_.empty() && clients_.size() >= limits_.maxClients) Evict();
      Client client;
      // A newcomer starts as the most recently active, so among clients that have not subscribed
      // the older ones are evicted before it.
      client.lastActive = ++activity_;
      clients_.emplace_back(id, std::move(client));
    }
  }
}

}  // namespace ordevan::station
