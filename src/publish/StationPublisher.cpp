/*
 * Runs a Publisher on a background thread for as long as the StationPublisher lives, or until
 * Finish ends it; the flag stop_ is how the owner's side asks that thread to return.
 */
#include "publish/StationPublisher.h"

#include <chrono>

#include "publish/MqttSink.h"
#include "publish/Publisher.h"

namespace ordevan::publish {

std::unique_ptr<StationPublisher> StationPublisher::Start(const PublishRequest& request,
                                                          const std::string& recordFile,
                                                          const std::string& station,
                                                          Report report, std::string& why) {
  std::unique_ptr<StationPublisher> p(new StationPublisher());
  std::vector<std::unique_ptr<Sink>> sinks = MakeSinks(request, station, why, &p->mqtt_);
  if (sinks.empty()) return nullptr;
  PublisherOptions options;
  options.files = {recordFile};
  options.background = true;
  p->publisher_ = std::make_unique<Publisher>(std::move(sinks), options, std::move(report));
  // The thread keeps the bare address, which stays good when the unique_ptr is moved to the
  // caller. The destructor joins before the members go.
  p->thread_ = std::thread([raw = p.get()] { raw->publisher_->Run(raw->stop_); });
  return p;
}

StationPublisher::~StationPublisher() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void StationPublisher::SetStatus(const std::string& statusJson) {
  if (mqtt_) mqtt_->SetStatus(statusJson);
}

// `grace` bounds only the wait for catching up, looked at every 20 ms; the join after it lasts
// until Run returns. The destructor then finds nothing to join.
void StationPublisher::Finish(std::chrono::milliseconds grace) {
  const auto end = std::chrono::steady_clock::now() + grace;
  publisher_->Wake();
  while (!publisher_->CaughtUp() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace ordevan::publish
