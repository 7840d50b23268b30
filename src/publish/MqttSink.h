#pragma once
// The plant's MQTT broker (libmosquitto): every record at QoS 1 to
// <prefix>/<station>/records, a retained <prefix>/<station>/status with the station's state,
// and a last will that marks it offline. A record counts as delivered once the broker's PUBACK
// for it came.
#include <memory>
#include <optional>
#include <string>

#include "publish/Sink.h"

namespace ordevan::publish {

struct MqttSettings {
  std::string url;          // mqtt://host[:port] or mqtts://host[:port]
  std::string topicPrefix = "ordevan";
  std::string clientId;     // empty: made from the host's name and the process id
  std::string caFile, certFile, keyFile;
  std::string user;
  std::string passwordFile;  // mode 0600; read once, when the sink is made
  std::string station;       // whose status topic this publisher keeps
};

struct BrokerAddress {
  bool tls = false;
  std::string host;
  int port = 0;
};

// "mqtt://broker:1883", "mqtts://[::1]:8883", "mqtt://broker" (1883; mqtts 8883). Nothing, with
// `why`, for anything else (a path, a user, another scheme).
std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url, std::string& why);
// A station's name as one topic level: '+', '#', '/', a leading '$' and control characters
// become '_'; an empty name is "_".
std::string TopicLevel(const std::string& text);
// A prefix of one or more levels, none empty, without a wildcard or a leading '$'.
bool IsTopicPrefix(const std::string& prefix);

// The status object of a publisher that runs alone; a station passes its own state instead.
std::string PublisherStatus(const std::string& station, const std::string& state);

class MqttSink : public Sink {
 public:
  // Nothing, with `why`, when the settings are unfit (a bad URL, a password file others may
  // read or that cannot be read): a usage error.
  static std::unique_ptr<MqttSink> Make(const MqttSettings& settings, std::string& why);
  ~MqttSink() override;

  std::string Name() const override { return "mqtt"; }
  std::string Target() const override;
  bool Connect(Problem& problem, const std::atomic<bool>& stop) override;
  Delivery Deliver(std::span<const OutgoingRecord> records, const std::atomic<bool>& stop) override;
  bool Idle(int waitMs, Problem& problem) override;
  std::size_t BatchLimit() const override { return kBatch; }
  void Drop() override;
  void Close() override;

  // The retained status message from now on (a JSON object): sent at the next connect and,
  // while connected, within a slice of the sink's loop. From any thread; it never waits.
  void SetStatus(std::string statusJson);
  // The status the broker was last handed (for the tests).
  std::string StatusSent() const;

  static constexpr std::size_t kBatch = 100;
  static constexpr int kConnectTimeoutMs = 10000;
  static constexpr int kAckTimeoutMs = 30000;
  static constexpr int kKeepAliveSeconds = 30;

  struct State;

 private:
  MqttSink() = default;
  std::unique_ptr<State> s_;
};

}  // namespace ordevan::publish
