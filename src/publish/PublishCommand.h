#pragma once
// `ordevan-cli publish`: follows record files and delivers every line to the plant's broker
// and database; `publish --init-db` creates the database's schema.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "publish/Sink.h"

namespace CLI {
class App;
}

namespace ordevan::publish {

struct PublishRequest {
  std::vector<std::string> records;
  std::optional<std::string> mqtt, topicPrefix, clientId, caFile, certFile, keyFile, user,
      passwordFile, database;
  bool initDb = false;
  bool drain = false;
};

class MqttSink;

// The subcommand, its options stored into `request`.
CLI::App* AddPublishCommand(CLI::App& app, PublishRequest& request);

// The request's options over the configuration's.
PublishRequest WithSettings(PublishRequest request, const Settings& settings);
// The sinks the request names (its options taken over the configuration's already), the
// broker's status kept for `station`; the broker's sink also into `mqtt` when asked. None,
// with `why`, for settings that do not fit or name no sink: a usage error.
std::vector<std::unique_ptr<Sink>> MakeSinks(const PublishRequest& request,
                                             const std::string& station, std::string& why,
                                             MqttSink** mqtt = nullptr);

// The command line's options over the configuration's. The exit code: 0 stopped by a signal
// or, with --drain, every record delivered; 1 the database's schema could not be made;
// 2 a usage error (nothing is sent).
int RunPublish(PublishRequest request, const Settings& settings, std::atomic<bool>& stop);

}  // namespace ordevan::publish
