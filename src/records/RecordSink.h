#pragma once
// Where records go. The JSON-lines file (RecordFile) is the one sink a console writes to; the
// plant's broker and database take the records from that file, which is their outbox.
#include <string>

#include "records/Records.h"

namespace ordevan {

class RecordSink {
 public:
  virtual ~RecordSink() = default;

  // Writes one record whole, or not at all. True once it is kept (on the disk, for a file);
  // false when it is not, LastError saying why. The first failure is reported once.
  virtual bool Write(const Record& record) = 0;
  // Everything written so far is kept. False when it could not be made so.
  virtual bool Flush() = 0;

  // No write has failed.
  virtual bool Healthy() const = 0;
  // Why the last write failed.
  virtual std::string LastError() const = 0;
  // Where the records go, for messages: a path.
  virtual std::string Where() const = 0;
  // What the operator is to be told once (a file opened anew since the last call); empty when
  // nothing changed.
  virtual std::string TakeNotice() { return {}; }
};

}  // namespace ordevan
