/*
 * Publishes records and a retained status to an MQTT broker through a libmosquitto client made
 * afresh for a new connection. Make checks the settings without touching the network, Connect
 * waits for the broker's answer, Deliver hands over a batch and counts what was acknowledged, Idle
 * keeps the connection alive, and Close says goodbye. The library's callbacks fire inside
 * mosquitto_loop and leave their findings in State, which the waiting loops read after the pass.
 * Apart from the status fields, which a mutex guards, State belongs to the one thread that drives
 * the sink.
 */
#include "publish/MqttSink.h"

#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "access/Secret.h"
#include "platform/FileCalls.h"

namespace ordevan::publish {
namespace {

using Clock = std::chrono::steady_clock;
// The longest one pass waits for traffic, so a stop request or a passed deadline is noticed within
// about 50 ms.
constexpr int kLoopSliceMs = 50;

// The library must be set up before its first use; a second Make running at the same time waits
// until that is finished.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The password file: a regular file only its owner may read, its first line the password.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = "the MQTT password file " + path + " cannot be read: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "the MQTT password file " + path + " is not a regular file";
    return false;
  }
  // A permission bit for group or others refuses the file: 0640 & 077 leaves 040, while 0600 and
  // 0400 leave 0. The mask 07777 keeps the file type out of the mode shown.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    why = "the MQTT password file " + path + " may be read by others (mode " + mode +
          "): make it 0600 (chmod 600 " + path + ")";
    return false;
  }
  const int fd = platform::OpenFd(path, platform::kOpenRead);
  if (fd < 0) {
    why = "the MQTT password file " + path + " cannot be read: " + std::strerror(errno);
    return false;
  }
  password.clear();
  // More than the 1000 characters accepted below, so the string does not move as it grows and
  // leaves no partial password in freed memory.
  password.reserve(1024);
  char c = 0;
  // Reads byte by byte up to the newline or the end of the file, so later lines stay unread. EINTR
  // repeats the read.
  for (;;) {
    const long long n = platform::ReadFd(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (password.size() >= 1000) {
      platform::CloseFd(fd);
      WipeSecret(password);
      why = "the MQTT password file " + path + " holds a line longer than 1000 characters";
      return false;
    }
    password.push_back(c);
  }
  c = 0;
  platform::CloseFd(fd);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

}  // namespace

std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url, std::string& why) {
  BrokerAddress a;
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    a.tls = true;
    rest = url.substr(8);
  } else {
    why = "the broker URL " + url + " does not start with mqtt:// or mqtts://";
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find_first_of("/?#@ ") != std::string::npos) {
    why = "the broker URL " + url +
          " holds more than a host and a port (the user and the password have options of "
          "their own)";
    return std::nullopt;
  }
  std::string port;
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) {
      why = "the broker URL " + url + " opens an IPv6 address with [ but does not close it";
      return std::nullopt;
    }
    a.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') {
        why = "the broker URL " + url + " has something after its address that is no port";
        return std::nullopt;
      }
      port = rest.substr(close + 2);
    }
  } else {
    // An IPv6 address without brackets is turned down: "fe80::1" splits at its first colon into
    // the host "fe80" and the port ":1", which fails the digit check.
    const std::size_t colon = rest.find(':');
    a.host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  if (a.host.empty()) {
    why = "the broker URL " + url + " names no host";
    return std::nullopt;
  }
  a.port = a.tls ? 8883 : 1883;
  if (!port.empty()) {
    // Length and digits are checked first because std::stoi throws on text that is no number or
    // too large for an int; "99999" gets through to the range check and fails there.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) < 1 || std::stoi(port) > 65535) {
      why = "the broker URL " + url + " has no port number from 1 to 65535";
      return std::nullopt;
    }
    a.port = std::stoi(port);
  }
  return a;
}

std::string TopicLevel(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Unsigned, because a plain char may be negative for the bytes of a UTF-8 letter and would
    // then count as a control character. Such bytes pass unchanged; "$Hall/3" becomes "_Hall_3".
    const auto u = static_cast<unsigned char>(c);
    out += (c == '+' || c == '#' || c == '/' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  if (out.empty()) return "_";
  if (out[0] == '$') out[0] = '_';
  return out;
}

bool IsTopicPrefix(const std::string& prefix) {
  if (prefix.empty() || prefix[0] == '$' || prefix.size() > 200) return false;
  // A slash at either end or two in a row would make an empty level: "plant/line1" passes,
  // "plant//line1" does not.
  if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string::npos) {
    return false;
  }
  for (char c : prefix) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '+' || c == '#' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::string PublisherStatus(const std::string& station, const std::string& state) {
  // The ordered type writes the fields in the order they are set. dump throws on a string that is
  // not valid UTF-8, so the station name has to be.
  nlohmann::ordered_json j;
  j["station"] = station;
  j["state"] = state;
  j["publisher"] = "ordevan-cli publish";
  j["time"] = UtcNow();
  return j.dump();
}

struct MqttSink::State {
  MqttSettings settings;
  BrokerAddress address;
  std::string password;
  // Tells an empty password from none: a file whose first line is empty still hands the library an
  // empty password.
  bool hasPassword = false;
  std::string statusTopic;
  // Set from any thread; sent by the sink's own.
  mutable std::mutex statusMutex;
  std::string status;
  bool statusChanged = false;
  // Written once the library accepts the message, which is before the broker acknowledges it.
  std::string statusSent;

  mosquitto* mosq = nullptr;
  // Set by libmosquitto's callbacks, which run on the sink's thread inside mosquitto_loop.
  bool connackCame = false;
  int connack = -1;
  bool lost = false;
  std::unordered_map<int, bool> waiting;  // message id -> acknowledged
  std::string lastError;                  // the library's last error message (TLS and the like)

  ~State() {
    if (mosq) mosquitto_destroy(mosq);
    WipeSecret(password);
  }
};

namespace {

void OnConnect(mosquitto*, void* obj, int rc) {
  auto* s = static_cast<MqttSink::State*>(obj);
  s->connackCame = true;
  s->connack = rc;
}

// Runs for a wanted disconnect as well as a broken one. It only raises the flag; the client must
// not be destroyed inside its own callback, so that is left to the code after the loop.
void OnDisconnect(mosquitto*, void* obj, int) { static_cast<MqttSink::State*>(obj)->lost = true; }

// Called for a QoS 1 message when its PUBACK arrives. Ids nobody waits for, such as those of
// SendStatus, find no entry and are ignored.
void OnPublish(mosquitto*, void* obj, int mid) {
  auto* s = static_cast<MqttSink::State*>(obj);
  if (auto it = s->waiting.find(mid); it != s->waiting.end()) it->second = true;
}

void OnLog(mosquitto*, void* obj, int level, const char* text) {
  if (level == MOSQ_LOG_ERR && text) static_cast<MqttSink::State*>(obj)->lastError = text;
}

// A broker that writes its acknowledgements with Nagle's algorithm holds each one back until
// our side acknowledges the one before; our delayed acknowledgement would then cost 40 ms per
// wait. Linux forgets the quick mode after a while, so it is asked for before every wait.
void AcknowledgeQuickly(mosquitto* mosq) {
  const int fd = mosquitto_socket(mosq);
  const int on = 1;
  if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// Turns a library code into a short state and a readable text. Call it straight after the failing
// library call: for MOSQ_ERR_ERRNO the cause is in errno, which later calls may overwrite.
Problem LoopProblem(const MqttSink::State& s, int rc) {
  if (rc == MOSQ_ERR_TLS) {
    return {"tls", "the TLS handshake with the broker failed" +
                       (s.lastError.empty() ? std::string() : ": " + s.lastError)};
  }
  if (rc == MOSQ_ERR_ERRNO) return {"errno " + std::to_string(errno), std::strerror(errno)};
  if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN) {
    return {"lost", "the connection to the broker was lost" +
                        (s.lastError.empty() ? std::string() : ": " + s.lastError)};
  }
  return {"mosquitto " + std::to_string(rc), mosquitto_strerror(rc)};
}

}  // namespace

// Checks the settings in turn and stops at the first that does not fit, with the reason in `why`;
// the half-made sink is then released.
std::unique_ptr<MqttSink> MqttSink::Make(const MqttSettings& settings, std::string& why) {
  InitLibrary();
  auto address = ParseBrokerUrl(settings.url, why);
  if (!address) return nullptr;
  if (!IsTopicPrefix(settings.topicPrefix)) {
    why = "the topic prefix \"" + settings.topicPrefix +
          "\" is not one or more topic levels without +, # or a leading $";
    return nullptr;
  }
  std::unique_ptr<MqttSink> sink(new MqttSink());
  sink->s_ = std::make_unique<State>();
  State& s = *sink->s_;
  s.settings = settings;
  s.address = *address;
  if (!settings.passwordFile.empty()) {
    if (settings.user.empty()) {
      why = "an MQTT password file needs the user name it belongs to (--mqtt-user)";
      return nullptr;
    }
    if (!ReadPasswordFile(settings.passwordFile, s.password, why)) return nullptr;
    s.hasPassword = true;
  }
  for (const std::string* file : {&settings.caFile, &settings.certFile, &settings.keyFile}) {
    if (!file->empty() && ::access(file->c_str(), R_OK) != 0) {
      why = "the file " + *file + " cannot be read: " + std::strerror(errno);
      return nullptr;
    }
  }
  if (settings.certFile.empty() != settings.keyFile.empty()) {
    why = "a client certificate needs its key, and a key its certificate";
    return nullptr;
  }
  if (!address->tls && (!settings.caFile.empty() || !settings.certFile.empty())) {
    why = "certificates are for an mqtts:// broker; " + settings.url + " is not one";
    return nullptr;
  }
  if (s.settings.clientId.empty()) {
    // A broker drops the older of two connections with the same client id, so the process id keeps
    // two publishers on one host apart: host "edge1" and process 812 give "ordevan-edge1-812".
    s.settings.clientId = "ordevan-" + TopicLevel(platform::HostName()) + "-" + std::to_string(::getpid());
  }
  // The station is cleaned for the topic but goes unchanged into the JSON: prefix "ordevan" and
  // station "Hall/3" give "ordevan/Hall_3/status".
  s.statusTopic = s.settings.topicPrefix + "/" + TopicLevel(settings.station) + "/status";
  s.status = PublisherStatus(settings.station, "online");
  return sink;
}

MqttSink::~MqttSink() = default;

// Puts back the brackets the parser took from an IPv6 host, so that its colons do not run into the
// port.
std::string MqttSink::Target() const {
  return std::string(s_->address.tls ? "mqtts://" : "mqtt://") +
         (s_->address.host.find(':') != std::string::npos ? "[" + s_->address.host + "]"
                                                          : s_->address.host) +
         ":" + std::to_string(s_->address.port) + "/" + s_->settings.topicPrefix;
}

// Of several statuses set between two sends, the last one goes out.
void MqttSink::SetStatus(std::string statusJson) {
  std::lock_guard<std::mutex> lock(s_->statusMutex);
  s_->status = std::move(statusJson);
  s_->statusChanged = true;
}

std::string MqttSink::StatusSent() const {
  std::lock_guard<std::mutex> lock(s_->statusMutex);
  return s_->statusSent;
}

namespace {

// The status as it stands now, retained by the broker for whoever subscribes later; with
// `always`, also when it did not change (a new connection).
void SendStatus(MqttSink::State& s, bool always) {
  // The text is copied under the lock and published after its release, so SetStatus does not wait
  // for the network.
  std::string status;
  {
    std::lock_guard<std::mutex> lock(s.statusMutex);
    if (!always && !s.statusChanged) return;
    // Cleared in the same locked step as the copy: a status set during the publish raises the flag
    // again and goes out with the next call.
    s.statusChanged = false;
    status = s.status;
  }
  if (!s.mosq) return;
  if (mosquitto_publish(s.mosq, nullptr, s.statusTopic.c_str(), int(status.size()), status.data(),
                        1, true) == MOSQ_ERR_SUCCESS) {
    std::lock_guard<std::mutex> lock(s.statusMutex);
    s.statusSent = status;
  }
}

}  // namespace

// Destroying the client closes the socket without an MQTT DISCONNECT, so a broker that had
// accepted the connection publishes the offline will. Acknowledgements still awaited are
// forgotten; their ids mean nothing to the next client.
void MqttSink::Drop() {
  if (s_->mosq) {
    mosquitto_destroy(s_->mosq);
    s_->mosq = nullptr;
  }
  s_->waiting.clear();
}

bool MqttSink::Connect(Problem& problem, const std::atomic<bool>& stop) {
  State& s = *s_;
  if (s.mosq && !s.lost) return true;
  Drop();
  s.connackCame = false;
  s.connack = -1;
  s.lost = false;
  s.lastError.clear();
  // A fresh client each time: nothing of a broken connection is kept or sent again by the
  // library; the cursor says what is still to go.
  s.mosq = mosquitto_new(s.settings.clientId.c_str(), true, &s);
  if (!s.mosq) {
    problem = {"memory", "the MQTT client could not be made"};
    return false;
  }
  mosquitto_int_option(s.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // Lets a full batch of 100 records be on its way at once, instead of the library holding part of
  // it back until earlier ones are acknowledged.
  mosquitto_max_inflight_messages_set(s.mosq, kBatch);
  // Small packets back to back: Nagle's wait would cost a delayed acknowledgement per batch.
  mosquitto_int_option(s.mosq, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_callback_set(s.mosq, OnConnect);
  mosquitto_disconnect_callback_set(s.mosq, OnDisconnect);
  mosquitto_publish_callback_set(s.mosq, OnPublish);
  mosquitto_log_callback_set(s.mosq, OnLog);
  if (!s.settings.user.empty()) {
    mosquitto_username_pw_set(s.mosq, s.settings.user.c_str(),
                              s.hasPassword ? s.password.c_str() : nullptr);
  }
  const std::string offline = PublisherStatus(s.settings.station, "offline");
  // The will travels in the CONNECT packet, so it must be set before connecting. Its time is
  // therefore that of the connection attempt, not of the loss.
  mosquitto_will_set(s.mosq, s.statusTopic.c_str(), int(offline.size()), offline.data(), 1, true);
  if (s.address.tls) {
    const char* ca = s.settings.caFile.empty() ? nullptr : s.settings.caFile.c_str();
    // Without a CA file, the system's store.
    const int rc = mosquitto_tls_set(s.mosq, ca, ca ? nullptr : "/etc/ssl/certs",
                                     s.settings.certFile.empty() ? nullptr : s.settings.certFile.c_str(),
                                     s.settings.keyFile.empty() ? nullptr : s.settings.keyFile.c_str(),
                                     nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      problem = {"tls-setup", std::string("the TLS settings were not taken: ") + mosquitto_strerror(rc)};
      Drop();
      return false;
    }
    mosquitto_tls_opts_set(s.mosq, 1, nullptr, nullptr);
  }
  int rc = mosquitto_connect_async(s.mosq, s.address.host.c_str(), s.address.port, kKeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    problem = rc == MOSQ_ERR_ERRNO
                  ? Problem{"connect " + std::to_string(errno),
                            "the broker cannot be reached: " + std::string(std::strerror(errno))}
                  : LoopProblem(s, rc);
    Drop();
    return false;
  }
  const auto end = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  while (!s.connackCame) {
    rc = mosquitto_loop(s.mosq, kLoopSliceMs, 1);
    if (rc != MOSQ_ERR_SUCCESS || s.lost) {
      // A refusing broker may close the connection right after its CONNACK; the refusal code then
      // says more than the loss and is left to the check after the loop.
      if (!s.connackCame) {
        problem = LoopProblem(s, rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc);
        if (problem.state == "lost" || problem.state.rfind("errno", 0) == 0) {
          problem.text = "the broker cannot be reached: " + problem.text;
        }
        Drop();
        return false;
      }
    }
    if (stop.load()) {
      problem = {"stopped", "stopped"};
      Drop();
      return false;
    }
    if (Clock::now() > end) {
      problem = {"connect-timeout", "the broker did not answer the connection within " +
                                        std::to_string(kConnectTimeoutMs / 1000) + " s"};
      Drop();
      return false;
    }
  }
  if (s.connack != 0) {
    problem = {"connack " + std::to_string(s.connack),
               std::string("the broker refused the connection: ") + mosquitto_connack_string(s.connack)};
    Drop();
    return false;
  }
  // The station's state, kept by the broker for whoever subscribes later.
  SendStatus(s, true);
  return true;
}

Delivery MqttSink::Deliver(std::span<const OutgoingRecord> records, const std::atomic<bool>& stop) {
  State& s = *s_;
  Delivery d;
  // One entry per record: the message id once handed over, -1 before that, -2 for a record refused
  // here, which needs no acknowledgement.
  std::vector<int> mids(records.size(), -1);
  s.waiting.clear();
  SendStatus(s, false);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const OutgoingRecord& r = records[i];
    const std::string topic = s.settings.topicPrefix + "/" +
                              TopicLevel(r.station.empty() ? s.settings.station : r.station) +
                              "/records";
    const std::string payload = BrokerPayload(r);
    int mid = 0;
    const int rc = mosquitto_publish(s.mosq, &mid, topic.c_str(), int(payload.size()),
                                     payload.data(), 1, false);
    if (rc == MOSQ_ERR_PAYLOAD_SIZE) {
      // Never: a record line is far below the broker's limit. Said and passed over all the same.
      s.waiting[mid] = true;
      d.refused.push_back({i, "too large for the broker"});
      mids[i] = -2;
      continue;
    }
    // No loop pass follows to collect acknowledgements for the records handed over before this
    // one. They may still have reached the broker, so sending them again can produce duplicates,
    // as QoS 1 allows.
    if (rc != MOSQ_ERR_SUCCESS) {
      d.failed = true;
      d.problem = LoopProblem(s, rc);
      break;
    }
    mids[i] = mid;
    s.waiting.emplace(mid, false);
  }
  // One deadline for the whole batch, counted from the end of the handover, not one per record.
  const auto end = Clock::now() + std::chrono::milliseconds(kAckTimeoutMs);
  // Counts finished records from the front and stops at the first gap, so done marks where to go
  // on. With ids 11, 12, 13 and acknowledgements for 11 and 13, the result is 1.
  auto doneCount = [&] {
    std::size_t n = 0;
    while (n < records.size() && (mids[n] == -2 || (mids[n] >= 0 && s.waiting[mids[n]]))) ++n;
    return n;
  };
  while (!d.failed) {
    d.done = doneCount();
    if (d.done == records.size()) break;
    AcknowledgeQuickly(s.mosq);
    const int rc = mosquitto_loop(s.mosq, kLoopSliceMs, 1);
    if (rc != MOSQ_ERR_SUCCESS || s.lost) {
      d.failed = true;
      d.problem = LoopProblem(s, rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc);
      break;
    }
    if (stop.load()) {
      d.failed = true;
      d.problem = {"stopped", "stopped"};
      break;
    }
    if (Clock::now() > end) {
      d.failed = true;
      d.problem = {"ack-timeout", "the broker did not acknowledge the records within " +
                                      std::to_string(kAckTimeoutMs / 1000) + " s"};
      break;
    }
  }
  // Counted again because the last pass may have brought acknowledgements before it failed.
  d.done = doneCount();
  s.waiting.clear();
  return d;
}

// Besides sending a changed status, the pass lets the library send its pings: with a keepalive of
// 30 s, a broker gives the client up after 45 s of silence. Without a client it returns at once,
// without waiting.
bool MqttSink::Idle(int waitMs, Problem& problem) {
  State& s = *s_;
  if (!s.mosq) return true;
  SendStatus(s, false);
  const int rc = mosquitto_loop(s.mosq, waitMs, 1);
  if (rc != MOSQ_ERR_SUCCESS || s.lost) {
    problem = LoopProblem(s, rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc);
    return false;
  }
  return true;
}

void MqttSink::Close() {
  State& s = *s_;
  if (s.mosq && !s.lost) {
    // The station's last state first, so the broker kept it before the goodbye.
    SendStatus(s, false);
    // Leaving on purpose: the status says so, which the will would only say after a while.
    const std::string offline = PublisherStatus(s.settings.station, "offline");
    int mid = 0;
    s.waiting.clear();
    if (mosquitto_publish(s.mosq, &mid, s.statusTopic.c_str(), int(offline.size()), offline.data(),
                          1, true) == MOSQ_ERR_SUCCESS) {
      s.waiting.emplace(mid, false);
      const auto end = Clock::now() + std::chrono::seconds(2);
      // Waits up to 2 s for this one acknowledgement; Drop follows whether or not it came.
      while (!s.waiting[mid] && !s.lost && Clock::now() < end &&
             mosquitto_loop(s.mosq, kLoopSliceMs, 1) == MOSQ_ERR_SUCCESS) {
      }
    }
    // A proper DISCONNECT makes the broker discard the will, so the offline status had to be
    // published first. The loop pass after it gives the library a chance to write the packet.
    mosquitto_disconnect(s.mosq);
    mosquitto_loop(s.mosq, kLoopSliceMs, 1);
  }
  Drop();
}

}  // namespace ordevan::publish
