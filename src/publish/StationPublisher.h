#pragma once
// The publisher inside a station or a line (--publish): the sinks of the configuration, on a
// thread of their own, following the station's record file; the station's state as the
// broker's retained status.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "station/Production.h"
#include "config/Configuration.h"
#include "publish/PublishCommand.h"
#include "publish/RecordFollower.h"

namespace ordevan::publish {

class MqttSink;
class Publisher;

class StationPublisher final : public station::ProductionPublisher {
 public:
  // Starts at once; none, with `why`, when the settings name no sink or do not fit.
  static std::unique_ptr<StationPublisher> Start(const PublishRequest& request,
                                                 const std::string& recordFile,
                                                 const std::string& station, Report report,
                                                 std::string& why);
  ~StationPublisher() override;

  void SetStatus(const std::string& statusJson) override;
  void Finish(std::chrono::milliseconds grace) override;

 private:
  StationPublisher() = default;
  std::unique_ptr<Publisher> publisher_;
  MqttSink* mqtt_ = nullptr;  // the publisher's
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ordevan::publish
