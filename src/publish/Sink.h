#pragma once
// A place the records go: the plant's broker or its database. A sink delivers a batch in order
// and says how far it got; the publisher moves the cursor that far only.
#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "publish/RecordLine.h"

namespace ordevan::publish {

// What is wrong with a sink. `state` names the kind of trouble ("connect", "login", "tls",
// "timeout", ...) so that the publisher says it once per change, not once per retry; `text`
// says it for a person, without a secret.
struct Problem {
  std::string state;
  std::string text;
};

struct Delivery {
  // Records from the front of the batch that are done with: confirmed by the sink, or refused
  // by it for good (each of those in `refused`, with why). The cursor moves past them.
  std::size_t done = 0;
  std::vector<std::pair<std::size_t, std::string>> refused;
  // The rest were not delivered: the connection is dropped and tried again after a while.
  bool failed = false;
  Problem problem;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // "mqtt", "postgresql": also the cursor's name.
  virtual std::string Name() const = 0;
  // Where the records go, for the messages and the cursor; never a secret.
  virtual std::string Target() const = 0;
  // Makes sure the connection is up (a bounded wait). False with `problem`.
  virtual bool Connect(Problem& problem, const std::atomic<bool>& stop) = 0;
  virtual Delivery Deliver(std::span<const OutgoingRecord> records, const std::atomic<bool>& stop) = 0;
  // While there is nothing to deliver: keeps the connection alive. False when it was lost.
  virtual bool Idle(int waitMs, Problem& problem) = 0;
  // The largest batch the sink takes at once.
  virtual std::size_t BatchLimit() const = 0;
  // Drops the connection (after a failure: the next Connect starts afresh).
  virtual void Drop() = 0;
  // The end of the run: a clean goodbye where the sink has one.
  virtual void Close() = 0;
};

}  // namespace ordevan::publish
