#pragma once
// The plant's PostgreSQL database (libpq): each batch of records goes in with one statement,
// ordevan.ingest($1, ...), whose transaction commits before the answer comes back; a record
// already there (same record_id) is passed over. The connection comes from a libpq
// connection string or service, with libpq's own password file and TLS settings: our
// configuration never holds a password.
#include <memory>
#include <string>

#include "publish/Sink.h"

namespace ordevan::publish {

// The schema, views and functions in resources/sql/, carried in the program.
const std::string& DatabaseSchemaSql();

class PostgresSink : public Sink {
 public:
  // Nothing, with `why`, for a connection string libpq cannot read, or one with a password.
  static std::unique_ptr<PostgresSink> Make(const std::string& conninfo, std::string& why);
  ~PostgresSink() override;

  std::string Name() const override { return "postgresql"; }
  std::string Target() const override { return target_; }
  bool Connect(Problem& problem, const std::atomic<bool>& stop) override;
  Delivery Deliver(std::span<const OutgoingRecord> records, const std::atomic<bool>& stop) override;
  bool Idle(int waitMs, Problem& problem) override;
  std::size_t BatchLimit() const override { return kBatch; }
  void Drop() override;
  void Close() override { Drop(); }

  static constexpr std::size_t kBatch = 2000;
  static constexpr int kConnectTimeoutSeconds = 10;
  static constexpr int kQueryTimeoutMs = 60000;

 private:
  PostgresSink() = default;
  struct Pg;
  std::unique_ptr<Pg> pg_;
  std::string conninfo_;
  std::string target_;
};

// Creates or brings up to date the schema in the database the connection string names, in one
// transaction. False with `why`.
bool InitDatabase(const std::string& conninfo, std::string& why);

// What is wrong with a connection string: libpq cannot read it, or it holds a password.
std::optional<std::string> ConninfoProblem(const std::string& conninfo);

}  // namespace ordevan::publish
