/*
 * Delivers record files to several sinks at once, one thread per sink. Each thread has its sink
 * and one follower per file, and repeats the same round: connect if needed, take a batch from each
 * follower, deliver it, confirm what was done, and wait for a change once a round finds nothing. A
 * failure drops the connection and waits with backoff, so a sink that is down does not hold up the
 * others. Callers on other threads read the progress through atomics.
 */
#include "publish/Publisher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

namespace ordevan::publish {
namespace {

constexpr int kSliceMs = 100;

using Clock = std::chrono::steady_clock;

// Waits `ms`, in slices, until `stop`.
void Pause(int ms, const std::atomic<bool>& stop) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!stop.load() && Clock::now() < end) {
    // The remaining time is cut to whole milliseconds, so one is added: with 0.4 ms left the sleep
    // would otherwise be 0 and the loop would spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(
        std::min<long long>(kSliceMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          end - Clock::now()).count() + 1)));
  }
}

}  // namespace

// One sink's thread and what it works on. The publisher holds it by pointer, so its address stays
// the same while the thread uses it.
struct Publisher::Runner {
  std::unique_ptr<Sink> sink;
  std::vector<std::unique_ptr<RecordFollower>> followers;
  std::atomic<uint64_t> delivered{0};
  std::atomic<uint64_t> failures{0};
  std::thread thread;
  // Not atomic: the thread writes it before it ends, and Run reads it after the join.
  bool caughtUp = false;
  // The wake asked for that the last look began after, and whether that look found the files
  // delivered to their ends.
  std::atomic<uint64_t> lookedAfter{0};
  std::atomic<bool> atEnd{false};
  int watch = -1;  // inotify on the files' folders

  ~Runner() {
    if (watch >= 0) ::close(watch);
  }
};

Publisher::Publisher(std::vector<std::unique_ptr<Sink>> sinks, PublisherOptions options,
                     Report report)
    : options_(std::move(options)), report_(std::move(report)) {
  for (auto& sink : sinks) {
    auto r = std::make_unique<Runner>();
    // Followers are per sink as well as per file, since each sink has its own cursor. They take
    // the sink's name and target, so they are made before the sink is moved away.
    for (const std::string& file : options_.files) {
      r->followers.push_back(
          std::make_unique<RecordFollower>(file, sink->Name(), sink->Target(), report_));
    }
    r->sink = std::move(sink);
    r->watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (r->watch >= 0) {
      // Folders are watched, not files, so that a new file under a rotated name is noticed. The
      // set gives a folder shared by several files one watch.
      std::set<std::string> folders;
      for (const std::string& file : options_.files) {
        const auto folder = std::filesystem::path(file).parent_path();
        folders.insert(folder.empty() ? std::string(".") : folder.string());
      }
      for (const std::string& folder : folders) {
        ::inotify_add_watch(r->watch, folder.c_str(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                                IN_DELETE | IN_ATTRIB);
      }
    }
    runners_.push_back(std::move(r));
  }
}

Publisher::~Publisher() {
  for (auto& r : runners_) {
    if (r->thread.joinable()) r->thread.join();
  }
}

std::vector<uint64_t> Publisher::Failures() const {
  std::vector<uint64_t> out;
  for (const auto& r : runners_) out.push_back(r->failures.load());
  return out;
}

// After a third Wake `wakes_` is 3: a sink whose last look began after wake 2 makes this false,
// even if that look found the end.
bool Publisher::CaughtUp() const {
  const uint64_t asked = wakes_.load();
  for (const auto& r : runners_) {
    if (r->lookedAfter.load() < asked || !r->atEnd.load()) return false;
  }
  return true;
}

void Publisher::Wake() { ++wakes_; }

std::vector<uint64_t> Publisher::Delivered() const {
  std::vector<uint64_t> out;
  for (const auto& r : runners_) out.push_back(r->delivered.load());
  return out;
}

bool Publisher::Run(std::atomic<bool>& stop) {
  // With `drain`, the sinks that caught up wait for the others only through this flag.
  for (auto& r : runners_) {
    Runner* runner = r.get();
    runner->thread = std::thread([this, runner, &stop] {
      // Linux keeps a nice value per thread: this one's alone.
      if (options_.background) ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
      Sink& sink = *runner->sink;
      const std::string label = sink.Name() + " " + sink.Target();
      std::minstd_rand random(unsigned(std::chrono::system_clock::now().time_since_epoch().count()) ^
                              unsigned(reinterpret_cast<uintptr_t>(runner)));
      int backoff = options_.backoffFirstMs;
      bool connected = false;
      std::string state;  // what was last said: "up", or a problem's state
      auto trouble = [&](const Problem& p) {
        if (p.state != state) {
          report_(label + ": " + p.text + "; trying again, at longest every " +
                  std::to_string(options_.backoffLongestMs / 1000) + " s, until it works");
        }
        state = p.state;
        connected = false;
        ++runner->failures;
        // With the defaults the waits are drawn from 250-500, 500-1000, 1000-2000, 2000-4000 and
        // from then on 2500-5000 ms.
        std::uniform_int_distribution<int> wait(backoff / 2, backoff);
        Pause(wait(random), stop);
        backoff = std::min(backoff * 2, options_.backoffLongestMs);
      };
      std::vector<OutgoingRecord> batch;
      while (!stop.load()) {
        if (!connected) {
          Problem p;
          if (!sink.Connect(p, stop)) {
            if (stop.load()) break;
            trouble(p);
            continue;
          }
          connected = true;
          if (state != "up") report_(label + ": " + (state.empty() ? "connected" : "connected again; delivering"));
          state = "up";
        }
        bool any = false;
        bool failed = false;
        // Read before the files are: a Wake during the look then differs from this value and ends
        // the wait below at once.
        const uint64_t wake = wakes_.load();
        for (auto& f : runner->followers) {
          batch.clear();
          f->Fill(batch, sink.BatchLimit(), options_.maxBatchBytes);
          if (batch.empty()) {
            f->Confirm(0);  // past damaged lines
            continue;
          }
          any = true;
          const Delivery d = sink.Deliver(batch, stop);
          for (const auto& [index, why] : d.refused) {
            const OutgoingRecord& rec = batch[index];
            report_(rec.file + ":" + std::to_string(rec.lineNumber) + " (record " + rec.recordId +
                    "): refused by " + label + " and skipped: " + why);
          }
          // The result is not needed: if the cursor file could not be written, the follower's next
          // Confirm tries again.
          f->Confirm(d.done);
          runner->delivered += d.done;
          // Reset by a delivery, not by a connection: a server that accepts connections and then
          // fails each batch is still tried more and more slowly.
          if (d.done > 0) backoff = options_.backoffFirstMs;
          if (d.failed) {
            sink.Drop();
            failed = true;
            if (!stop.load()) trouble(d.problem);
            break;
          }
        }
        if (failed || stop.load()) {
          runner->atEnd = false;
          continue;
        }
        if (any) {
          runner->atEnd = false;
          continue;
        }
        bool allAtEnd = true;
        for (auto& f : runner->followers) allAtEnd = allAtEnd && f->AtEnd();
        // Stored before lookedAfter, and CaughtUp reads the two in the reverse order, so a caller
        // that sees the new wake count does not get an older look's atEnd.
        runner->atEnd = allAtEnd;
        runner->lookedAfter = wake;
        if (options_.drain && allAtEnd) {
          runner->caughtUp = true;
          break;
        }
        // Nothing to deliver: wait for the files to change, keeping the connection alive.
        const auto end = Clock::now() + std::chrono::milliseconds(options_.idleLookMs);
        bool changed = false;
        while (!changed && !stop.load() && Clock::now() < end && wakes_.load() == wake) {
          if (runner->watch >= 0) {
            pollfd pfd{runner->watch, POLLIN, 0};
            if (::poll(&pfd, 1, kSliceMs) > 0) {
              char events[4096];
              // What the events say does not matter. The descriptor is non-blocking, so the read
              // fails once the queue is empty and the loop ends.
              while (::read(runner->watch, events, sizeof events) > 0) {
              }
              changed = true;
              const auto gathered = Clock::now() + std::chrono::milliseconds(options_.gatherMs);
              while (!stop.load() && wakes_.load() == wake && Clock::now() < gathered) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
            }
          } else {
            Pause(kSliceMs, stop);
          }
          Problem p;
          if (!sink.Idle(0, p)) {
            sink.Drop();
            trouble(p);
            break;
          }
        }
      }
      sink.Close();
    });
  }
  bool all = true;
  for (auto& r : runners_) {
    r->thread.join();
    all = all && (r->caughtUp || stop.load());
  }
  return all;
}

}  // namespace ordevan::publish
