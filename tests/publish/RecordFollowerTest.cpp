// The publisher's side of the record file: the ids records travel under, the lines it refuses
// and where, and the cursor that survives restarts, rotation, truncation and replacement.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "publish/MqttSink.h"
#include "publish/PostgresSink.h"
#include "publish/RecordFollower.h"
#include "publish/RecordLine.h"
#include "support/TempDir.h"

namespace ordevan::publish {
namespace {

// Tests how one line of the record file becomes a checked record, how the settings of the broker
// and database sinks are judged, and how a follower hands out a growing file in batches. Cycle
// makes a whole schema 2 line with no id and no line end, and Append adds text as another writer
// would, so the tests decide where a line stops. The follower tests go through Following: Fill
// gives a batch, Confirm says how much the sink took, and a second follower over the same file
// stands for a restart. Messages collect in said and are searched by their parts.
std::string Cycle(int n, const std::string& station = "line 3") {
  return nlohmann::json{{"schema", 2}, {"record", "cycle"}, {"time", "2024-05-06T12:00:00Z"},
                        {"station", station}, {"cycle", n}, {"outcome", "ok"},
                        {"sockets", std::vector<std::string>(8, "pass")}}
      .dump();
}

void Append(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

TEST(RecordLine, OlderLinesGetAStableIdAndNewerOnesMustBringTheirOwn) {
  std::string why;
  const auto a = ReadRecordLine(Cycle(1), why);
  ASSERT_TRUE(a) << why;
  EXPECT_FALSE(a->ownId);
  EXPECT_TRUE(IsUuidText(a->recordId));
  // Index 14 is the first digit of the third group, after eight digits, a dash, four digits and a
  // dash. That is where a UUID's text holds its version.
  EXPECT_EQ(a->recordId[14], '8') << "a name-based UUID, version 8";
  // Reading the same text again has to give the same id, so that a line delivered twice can be
  // recognised as one record.
  EXPECT_EQ(ReadRecordLine(Cycle(1), why)->recordId, a->recordId);
  EXPECT_NE(ReadRecordLine(Cycle(2), why)->recordId, a->recordId);
  EXPECT_EQ(a->kind, "cycle");
  EXPECT_EQ(a->station, "line 3");

  // The broker gets the derived id in front of the line's own fields.
  const auto sent = nlohmann::json::parse(BrokerPayload(*a));
  EXPECT_EQ(sent["record_id"], a->recordId);
  EXPECT_EQ(sent["cycle"], 1);

  nlohmann::json v3 = nlohmann::json::parse(Cycle(3));
  v3["schema"] = 3;
  EXPECT_FALSE(ReadRecordLine(v3.dump(), why));
  EXPECT_NE(why.find("without its \"record_id\""), std::string::npos) << why;
  // The id goes in with capital letters and is expected back in small ones in recordId, while the
  // line itself keeps its spelling.
  v3["record_id"] = "0190F3A2-7C1B-7A3E-9C4D-5E6F708192A3";
  const auto own = ReadRecordLine(v3.dump(), why);
  ASSERT_TRUE(own) << why;
  EXPECT_TRUE(own->ownId);
  EXPECT_EQ(own->recordId, "0190f3a2-7c1b-7a3e-9c4d-5e6f708192a3");
  EXPECT_EQ(BrokerPayload(*own), own->line) << "a line with its own id goes out as it is";
}

TEST(RecordLine, DamagedLinesAreRefusedWithTheReason) {
  // Starts from a whole line and sets one field, so a refusal can only come from that field.
  auto with = [](const char* field, const nlohmann::json& value) {
    nlohmann::json r = nlohmann::json::parse(Cycle(1));
    r[field] = value;
    return r.dump();
  };
  // The large cycle number is 2^64 - 1, one that no signed 64-bit integer holds. The station text
  // is built with its length of 3, because a plain literal would end at the NUL and pass as "a".
  const struct {
    std::string line;
    const char* why;
  } cases[] = {
      {Cycle(1).substr(0, 30), "not JSON"},
      {"[1,2]", "not a JSON object"},
      {with("cycle", "seven"), "\"cycle\" is not a whole number"},
      {with("cycle", 18446744073709551615ull), "\"cycle\" is not a whole number"},
      {with("time", "2024-02-30T12:00:00Z"), "\"time\" is not a time"},
      {with("time", "yesterday"), "\"time\" is not a time"},
      {with("sockets", {"pass", 1}), "\"sockets\" is not a list of texts"},
      {with("counters_after", {{"success", "many"}, {"fail", 0}}), "\"counters_after\""},
      {with("station", std::string("a\0b", 3)), "NUL"},
      {with("record_id", "not-a-uuid"), "\"record_id\" is not a UUID"},
      {with("schema", 0), "\"schema\" is not a schema number"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(ReadRecordLine(c.line, why)) << c.line;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.line << ": " << why;
  }
  std::string why;
  // The other side of the refusals: a fraction of a second, an offset other than Z and a null
  // "counters_after" are all accepted.
  EXPECT_TRUE(ReadRecordLine(with("time", "2024-05-06T12:03:27.118+02:00"), why)) << why;
  EXPECT_TRUE(ReadRecordLine(with("counters_after", nullptr), why)) << why;
}

TEST(MqttSettings, UrlsTopicsAndThePasswordFile) {
  std::string why;
  // Without a port the scheme decides it: 1883 for mqtt, 8883 for mqtts. The brackets of an IPv6
  // address are taken off the host, and a lone slash at the end is no topic.
  const struct {
    const char* url;
    bool tls;
    const char* host;
    int port;
  } good[] = {{"mqtt://broker", false, "broker", 1883},
              {"mqtts://broker.plant:8884", true, "broker.plant", 8884},
              {"mqtt://[::1]:1884/", false, "::1", 1884},
              {"mqtts://10.0.0.5", true, "10.0.0.5", 8883}};
  for (const auto& g : good) {
    const auto a = ParseBrokerUrl(g.url, why);
    ASSERT_TRUE(a) << g.url << ": " << why;
    EXPECT_EQ(a->tls, g.tls);
    EXPECT_EQ(a->host, g.host);
    EXPECT_EQ(a->port, g.port);
  }
  for (const char* bad : {"tcp://broker", "mqtt://", "mqtt://user:pw@broker", "mqtt://broker:0",
                          "mqtt://broker:70000", "mqtt://broker/topic", "mqtt://[::1"}) {
    EXPECT_FALSE(ParseBrokerUrl(bad, why)) << bad;
  }
  // A station name has to stay a single topic level, so the separator "/" and the wildcards "#"
  // and "+" each become "_", while spaces stay. A leading "$" marks the broker's own topics, and
  // an empty name still needs a level.
  EXPECT_EQ(TopicLevel("line 3/bench #2+x"), "line 3_bench _2_x");
  EXPECT_EQ(TopicLevel("$SYS"), "_SYS");
  EXPECT_EQ(TopicLevel(""), "_");
  EXPECT_TRUE(IsTopicPrefix("plant/hall-2"));
  // A prefix may span several levels, but none may be empty, hold a wildcard or start the topic
  // with "$".
  for (const char* bad : {"", "/plant", "plant/", "a//b", "plant/#", "+", "$SYS"}) {
    EXPECT_FALSE(IsTopicPrefix(bad)) << bad;
  }

  testing::TempDir dir;
  const auto file = dir.Path() / "password";
  std::ofstream(file) << "s3cret\n";
  ::chmod(file.c_str(), 0644);
  MqttSettings s;
  s.url = "mqtt://127.0.0.1:1";
  s.user = "line3";
  s.passwordFile = file.string();
  EXPECT_FALSE(MqttSink::Make(s, why));
  EXPECT_NE(why.find("may be read by others (mode 0644)"), std::string::npos) << why;
  // The reason is text meant to be shown, so the password must not appear in it.
  EXPECT_EQ(why.find("s3cret"), std::string::npos);
  ::chmod(file.c_str(), 0600);
  EXPECT_TRUE(MqttSink::Make(s, why)) << why;
  // The password file is still set here, which leaves a password without a user.
  s.user.clear();
  EXPECT_FALSE(MqttSink::Make(s, why)) << "a password needs its user";
}

TEST(DatabaseSettings, APasswordInTheConnectionStringIsRefused) {
  // ConninfoProblem gives back nothing when the string is acceptable and the reason otherwise, so
  // false means accepted.
  EXPECT_FALSE(ConninfoProblem("host=db dbname=plant user=line3"));
  EXPECT_FALSE(ConninfoProblem("service=plant"));
  // A password can stand as a keyword or inside the URL form, and both have to be found.
  for (const char* withPassword : {"host=db password=secret", "postgresql://line3:secret@db/plant"}) {
    const auto problem = ConninfoProblem(withPassword);
    ASSERT_TRUE(problem) << withPassword;
    EXPECT_NE(problem->find("password file"), std::string::npos);
    EXPECT_EQ(problem->find("secret"), std::string::npos);
  }
  EXPECT_TRUE(ConninfoProblem("host=db bogus_keyword=1"));
}

// One sink's follower over a file, with what it said.
struct Following {
  testing::TempDir dir;
  std::filesystem::path file = dir.Path() / "cycles.jsonl";
  std::vector<std::string> said;
  // Stays the last member: Make needs file and said to exist already, and the follower is
  // destroyed before them and the directory. Its callback holds this, so a Following must not
  // move.
  std::unique_ptr<RecordFollower> follower = Make();

  // Assigning the result to follower builds the new one while the old still exists. Tests that
  // change the file during an absence therefore reset follower first.
  std::unique_ptr<RecordFollower> Make(const std::string& target = "mqtt://broker:1883/ordevan") {
    return std::make_unique<RecordFollower>(file.string(), "mqtt", target,
                                            [this](const std::string& t) { said.push_back(t); });
  }
  // Every record up to the end, each batch confirmed.
  std::vector<OutgoingRecord> Drain(std::size_t batch = 2) {
    std::vector<OutgoingRecord> all, some;
    // An empty batch ends the loop, and the guard keeps a follower that never runs dry from
    // hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
      some.clear();
      follower->Fill(some, batch, 1 << 20);
      follower->Confirm(some.size());
      all.insert(all.end(), some.begin(), some.end());
      if (some.empty()) break;
    }
    return all;
  }
  bool Said(const std::string& part) const {
    for (const std::string& s : said) {
      if (s.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(RecordFollower, ResumesAfterTheLastConfirmedRecordAcrossRestarts) {
  Following f;
  Append(f.file, Cycle(1) + "\n" + Cycle(2) + "\n" + Cycle(3) + "\n");
  std::vector<OutgoingRecord> batch;
  f.follower->Fill(batch, 10, 1 << 20);
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[2].lineNumber, 3u);
  f.follower->Confirm(2);  // the sink took two
  f.follower = f.Make();   // a restart
  Append(f.file, Cycle(4) + "\n" + Cycle(5).substr(0, 20));  // the last line still being written
  auto rest = f.Drain();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].lineNumber, 3u);
  EXPECT_EQ(rest[1].lineNumber, 4u);
  Append(f.file, Cycle(5).substr(20) + "\n");
  rest = f.Drain();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(rest[0].line)["cycle"], 5);
  EXPECT_TRUE(f.Said("no cursor yet"));
  EXPECT_FALSE(f.Said("again from its start"));
}

TEST(RecordFollower, ADamagedLineIsToldWithItsPlaceOnceAndPassedOver) {
  Following f;
  const std::string bad = "{\"schema\":2,\"record\":\"cycle\",\"cyc";
  Append(f.file, Cycle(1) + "\n" + bad + "\n" + Cycle(2) + "\n");
  const auto all = f.Drain(1);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].lineNumber, 3u);
  // The byte is the offset at which the bad line starts, counted from 0: the length of the first
  // line plus 1 for its line end.
  const std::string place = f.file.string() + ":2 (byte " + std::to_string(Cycle(1).size() + 1) + ")";
  EXPECT_TRUE(f.Said(place + ": a damaged line is skipped: not JSON")) << f.said.back();
  int told = 0;
  // Drain with batches of one calls Fill several times over the same file, and still only one
  // message may speak of the damage.
  for (const std::string& s : f.said) told += s.find("damaged") != std::string::npos;
  EXPECT_EQ(told, 1);
  f.follower = f.Make();
  EXPECT_TRUE(f.Drain().empty());
}

TEST(RecordFollower, LinesTooLongToBeRecordsArePassedOverWhole) {
  Following f;
  // One longer than a record may be, one longer than a read takes at once.
  Append(f.file, Cycle(1) + "\n" + std::string(100 * 1024, 'x') + "\n" + Cycle(2) + "\n" +
                     std::string(300 * 1024, 'y') + "\n" + Cycle(3) + "\n");
  const auto all = f.Drain();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].lineNumber, 5u);
  EXPECT_TRUE(f.Said(f.file.string() + ":2 (byte " + std::to_string(Cycle(1).size() + 1) +
                     "): a damaged line is skipped: longer than 64 KiB"));
  EXPECT_TRUE(f.Said(f.file.string() + ":4 "));
  f.follower = f.Make();
  EXPECT_TRUE(f.Drain().empty()) << "the cursor after them holds";
}

TEST(RecordFollower, AFileTruncatedOrReplacedBehindTheCursorIsSaidAndReadAgain) {
  struct Case {
    const char* name;
    std::function<void(Following&)> change;
    const char* said;
    std::size_t again;  // records given out afterwards
  };
  const Case cases[] = {
      {"truncated while followed",
       [](Following& f) { std::filesystem::resize_file(f.file, Cycle(1).size() + 1); },
       "truncated behind the cursor", 1},
      {"truncated while the publisher was away",
       [](Following& f) {
         f.follower.reset();
         std::filesystem::resize_file(f.file, Cycle(1).size() + 1);
         f.follower = f.Make();
       },
       "truncated behind the cursor", 1},
      {"rewritten in place with other lines",
       [](Following& f) {
         f.follower.reset();
         // Truncating in place keeps the file's identity, and one-digit cycle numbers keep the
         // lines as long as before. The file even ends up longer than the cursor's position, so
         // only the content behind the cursor can show the change.
         std::ofstream(f.file, std::ios::trunc) << Cycle(7) << "\n" << Cycle(8) << "\n" << Cycle(9) << "\n";
         f.follower = f.Make();
       },
       "changed behind the cursor", 3},
      {"replaced by another file while the publisher was away",
       [](Following& f) {
         f.follower.reset();
         // Written under another name and renamed over the old file, so the path leads to a
         // different file.
         Append(f.file.string() + ".new", Cycle(7) + "\n");
         std::filesystem::rename(f.file.string() + ".new", f.file);
         f.follower = f.Make();
       },
       "was replaced since the cursor was written", 1},
      {"kept for another sink",
       [](Following& f) { f.follower = f.Make("mqtt://other:1883/ordevan"); },
       "the cursor was kept for mqtt://broker:1883/ordevan", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Following f;
    Append(f.file, Cycle(1) + "\n" + Cycle(2) + "\n");
    // Both records are confirmed before the change, so whatever the second Drain returns was given
    // out because of it. Cutting the file to one line gives 1, another target gives both again.
    ASSERT_EQ(f.Drain().size(), 2u);
    c.change(f);
    EXPECT_EQ(f.Drain().size(), c.again);
    EXPECT_TRUE(f.Said(c.said)) << (f.said.empty() ? "" : f.said.back());
  }
}

TEST(RecordFollower, ARotatedFileIsReadToItsEndBeforeTheNewOne) {
  // While followed: the rest of the old file, then the new one from its start.
  Following f;
  Append(f.file, Cycle(1) + "\n");
  ASSERT_EQ(f.Drain().size(), 1u);
  Append(f.file, Cycle(2) + "\n");
  // The rename leaves the unread cycle 2 in the old file, and the next Append creates a new file
  // at the path.
  std::filesystem::rename(f.file, f.file.string() + ".1");
  Append(f.file, Cycle(3) + "\n");
  auto rest = f.Drain();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(rest[0].line)["cycle"], 2);
  EXPECT_EQ(nlohmann::json::parse(rest[1].line)["cycle"], 3);
  EXPECT_TRUE(f.Said("a new file took the name"));

  // While the publisher was away: found beside it by the cursor's file identity.
  Append(f.file, Cycle(4) + "\n");
  f.follower.reset();
  // The earlier ".1" still lies beside this one, so the follower has to pick the right file of the
  // two. Cycle 3 was confirmed in it and must not come back.
  std::filesystem::rename(f.file, f.file.string() + ".2");
  Append(f.file, Cycle(5) + "\n");
  f.follower = f.Make();
  rest = f.Drain();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(rest[0].line)["cycle"], 4);
  EXPECT_EQ(nlohmann::json::parse(rest[1].line)["cycle"], 5);
  EXPECT_TRUE(f.Said("the file was rotated to " + f.file.string() + ".2"));
}

TEST(RecordFollower, ADamagedCursorStartsOverAndSaysSo) {
  Following f;
  Append(f.file, Cycle(1) + "\n");
  ASSERT_EQ(f.Drain().size(), 1u);
  f.follower.reset();
  // The cursor file is named after the record file and the sink, here "mqtt". Its JSON breaks off,
  // so the position is lost and the confirmed record is delivered a second time.
  std::ofstream(f.file.string() + ".mqtt.cursor", std::ios::trunc) << "{\"target\":";
  f.follower = f.Make();
  EXPECT_EQ(f.Drain().size(), 1u);
  EXPECT_TRUE(f.Said("is damaged: delivering the file again from its start"));
}

}  // namespace
}  // namespace ordevan::publish
