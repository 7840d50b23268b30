#pragma once
// `ordevan-cli publish`: follows record files and delivers every line to the plant's broker
// and database; `publish --init-db` creates the database's schema.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "config/Configuration.h"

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

// The subcommand, its options stored into `request`.
CLI::App* AddPublishCommand(CLI::App& app, PublishRequest& request);

// The command line's options over the configuration's. The exit code: 0 stopped by a signal
// or, with --drain, every record delivered; 1 the database's schema could not be made;
// 2 a usage error (nothing is sent).
int RunPublish(PublishRequest request, const Settings& settings, std::atomic<bool>& stop);

}  // namespace ordevan::publish
