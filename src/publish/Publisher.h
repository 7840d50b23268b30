#pragma once
// The publisher: each sink on a thread of its own follows every record file from its own
// cursor, delivers what lies past it, and waits for the files to grow. A sink that is down or
// refuses is retried with backoff, forever; the backlog stays in the files, so memory does not
// grow with an outage. Each change of a sink's state is said once.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "publish/RecordFollower.h"
#include "publish/Sink.h"

namespace ordevan::publish {

struct PublisherOptions {
  std::vector<std::string> files;
  // A batch holds at most the sink's limit of records and, past the first, this many bytes.
  std::size_t maxBatchBytes = 4 << 20;
  // After a failure the sink is tried again after a wait that doubles from the first to the
  // longest, each drawn between half and all of it so that many stations do not come back at
  // once. The longest is short enough that a backlog is delivered within seconds of the sink's
  // return, and long enough that a plant's stations trying an absent server cost it nothing.
  int backoffFirstMs = 500;
  int backoffLongestMs = 5000;
  // With nothing to deliver, the files are looked at again on every change the system reports
  // and at least this often (a file system that reports none).
  int idleLookMs = 1000;
  // Once a file changed, what else is written within this long goes out with it: a station's
  // records of one cycle in one batch, one cursor write per sink, instead of one per line.
  int gatherMs = 100;
  // Stop once every file is delivered to its end to every sink.
  bool drain = false;
  // The sinks' threads give way to everything else of the process (inside a station: its
  // cycles), a lower scheduling priority of their own.
  bool background = false;
};

class Publisher {
 public:
  Publisher(std::vector<std::unique_ptr<Sink>> sinks, PublisherOptions options, Report report);
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Runs until `stop` is set or, with `drain`, every sink has caught up. True when it
  // caught up (with `drain`) or was stopped.
  bool Run(std::atomic<bool>& stop);

  // Records confirmed by each sink so far, in the order of the sinks.
  std::vector<uint64_t> Delivered() const;
  // Every sink has delivered the files to their ends as they were when this was first asked
  // since the last Wake (a look at the files begun after it found nothing more). From any
  // thread.
  bool CaughtUp() const;
  // Ends the wait for the files to change: each sink looks at them at once. From any thread.
  void Wake();
  // Tries that failed (to connect, or to deliver), per sink.
  std::vector<uint64_t> Failures() const;

 private:
  struct Runner;
  std::vector<std::unique_ptr<Runner>> runners_;
  std::atomic<uint64_t> wakes_{0};
  PublisherOptions options_;
  Report report_;
};

}  // namespace ordevan::publish
