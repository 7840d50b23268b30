#pragma once
// The plant's servers for the publisher's tests, the real ones: a mosquitto broker and a
// PostgreSQL server (initdb in a temporary folder), each on a loopback port chosen free, run
// as an unprivileged user when the tests run as root, and stopped by their process ids.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FileText.h"
#include "support/TempDir.h"

namespace ordevan::plant {

// Waits until `done` holds, looking every 10 ms, at most `limit`.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(s);
  return ntohs(a.sin_port);
}

inline bool Listening(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Root runs the servers as "nobody": neither initdb nor postgres starts as root.
struct Unprivileged {
  bool needed = ::geteuid() == 0;
  uid_t uid = 65534;
  gid_t gid = 65534;
  Unprivileged() {
    if (const passwd* p = ::getpwnam("nobody")) {
      uid = p->pw_uid;
      gid = p->pw_gid;
    }
  }
  // The folder becomes theirs, and the folders above it may be passed through.
  void Own(const std::filesystem::path& path) const {
    if (!needed) return;
    [[maybe_unused]] int rc = ::chown(path.c_str(), uid, gid);
    for (auto p = path.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
      struct stat st {};
      if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
        rc = ::chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH);
      }
    }
  }
};

// A program of the test's own, its pid kept; stopped with `signal` and waited for.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::string& log, bool unprivileged) {
    Start(argv, log, unprivileged);
  }
  ~Child() { Stop(SIGTERM); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Start(const std::vector<std::string>& argv, const std::string& log, bool unprivileged) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const Unprivileged who;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      if (unprivileged && who.needed) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0) _exit(126);
      }
      // A test that dies takes its servers with it (set after the change of user, which
      // clears it).
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::execv(args[0], args.data());
      _exit(127);
    }
  }
  // True when it ended by itself or by the signal.
  void Stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Waits for the end; its exit code, or -1 when a signal ended it.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

struct BrokerOptions {
  std::string passwordFile;  // mosquitto's password file: no anonymous clients then
  std::string certFile, keyFile;  // a TLS listener
  bool persist = false;           // keeps sessions and messages across a restart
};

class Broker {
 public:
  using Options = BrokerOptions;
  explicit Broker(const testing::TempDir& dir, Options options = {})
      : dir_(dir.Path() / ("broker-" + std::to_string(FreePort()))), options_(std::move(options)) {
    std::filesystem::create_directories(dir_);
    Unprivileged().Own(dir_);
    port_ = FreePort();
  }
  ~Broker() { Stop(); }

  bool Start() {
    const auto conf = dir_ / "mosquitto.conf";
    std::ofstream out(conf);
    out << "listener " << port_ << " 127.0.0.1\n";
    if (options_.passwordFile.empty()) {
      out << "allow_anonymous true\n";
    } else {
      out << "allow_anonymous false\npassword_file " << options_.passwordFile << "\n";
    }
    if (options_.persist) {
      out << "persistence true\npersistence_location " << dir_.string()
          << "/\nautosave_interval 1\nautosave_on_changes true\n";
    }
    if (!options_.certFile.empty()) {
      out << "certfile " << options_.certFile << "\nkeyfile " << options_.keyFile << "\n";
    }
    out.close();
    child_.Start({"/usr/sbin/mosquitto", "-c", conf.string()}, (dir_ / "mosquitto.log").string(), true);
    return WaitFor([&] { return Listening(port_); });
  }
  void Stop() { child_.Stop(SIGTERM); }
  void Kill() { child_.Stop(SIGKILL); }
  int Port() const { return port_; }
  std::string Url() const {
    return std::string(options_.certFile.empty() ? "mqtt" : "mqtts") + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string Log() const { return testing::ReadAll(dir_ / "mosquitto.log"); }

 private:
  std::filesystem::path dir_;
  Options options_;
  int port_ = 0;
  Child child_;
};

inline std::string PostgresBin(const std::string& program) {
  for (const char* dir : {ORDEVAN_PG_BINDIR, "/usr/lib/postgresql/15/bin"}) {
    const std::string path = std::string(dir) + "/" + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return program;
}

class Database {
 public:
  explicit Database(const testing::TempDir& dir) : dir_(dir.Path() / "postgres") {
    std::filesystem::create_directories(dir_);
    const Unprivileged who;
    who.Own(dir_);
    port_ = FreePort();
    // initdb takes a moment; one cluster serves every test of a program.
    Child init({PostgresBin("initdb"), "-D", (dir_ / "data").string(), "-A", "trust", "-U",
                "ordevan", "--no-sync", "-E", "UTF8", "--locale=C"},
               (dir_ / "initdb.log").string(), true);
    WaitFor([&] { return !init.Running(); }, std::chrono::seconds(60));
  }
  ~Database() { Stop(); }

  bool Start() {
    child_.Start({PostgresBin("postgres"), "-D", (dir_ / "data").string(), "-k", dir_.string(),
                  "-p", std::to_string(port_), "-c", "listen_addresses=127.0.0.1", "-c",
                  "fsync=off", "-c", "full_page_writes=off"},
                 (dir_ / "server.log").string(), true);
    return WaitFor([&] { return PQping(Conninfo().c_str()) == PQPING_OK; });
  }
  // SIGINT: the fast shutdown, which ends every session.
  void Stop() { child_.Stop(SIGINT); }
  void Kill() { child_.Stop(SIGKILL); }
  std::string Conninfo(const std::string& user = "ordevan") const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=" + user + " dbname=postgres";
  }
  // Runs SQL as the superuser; the first field of the first row, or "ERROR: ..." on failure.
  std::string Query(const std::string& sql) const {
    PGconn* c = PQconnectdb(Conninfo().c_str());
    std::string out;
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) {
      out = PQgetvalue(r, 0, 0);
    } else if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
      out = std::string("ERROR: ") + PQresultErrorMessage(r);
    }
    PQclear(r);
    PQfinish(c);
    return out;
  }
  long long Count(const std::string& sql) const { return std::atoll(Query(sql).c_str()); }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  Child child_;
};

// A subscriber that keeps every message it is given.
class Subscriber {
 public:
  Subscriber(int port, const std::string& topic) {
    mosquitto_lib_init();
    m_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
      auto* s = static_cast<Subscriber*>(self);
      std::lock_guard<std::mutex> lock(s->mutex_);
      s->messages_.push_back({msg->topic, std::string(static_cast<const char*>(msg->payload),
                                                      std::size_t(msg->payloadlen)),
                              msg->retain});
    });
    mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
      auto* s = static_cast<Subscriber*>(self);
      if (rc == 0) mosquitto_subscribe(m, nullptr, s->topic_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
      auto* s = static_cast<Subscriber*>(self);
      std::lock_guard<std::mutex> lock(s->mutex_);
      s->connected_ = true;
    });
    topic_ = topic;
    mosquitto_connect(m_, "127.0.0.1", port, 30);
    mosquitto_loop_start(m_);
  }
  ~Subscriber() {
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    mosquitto_destroy(m_);
  }
  struct Message {
    std::string topic, payload;
    bool retained;
  };
  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // Once the broker has taken the subscription.
  bool Subscribed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
  }

 private:
  mosquitto* m_ = nullptr;
  std::string topic_;
  std::mutex mutex_;
  std::vector<Message> messages_;
  bool connected_ = false;
};

// A database and a broker for the whole test program, started at the first use: initdb costs
// most of a second.
struct Servers {
  testing::TempDir dir;
  Database database{dir};
  Broker broker{dir};
  Servers() {
    database.Start();
    broker.Start();
  }
};
inline Servers& SharedServers() {
  static Servers servers;
  return servers;
}

}  // namespace ordevan::plant
