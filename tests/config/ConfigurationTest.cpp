// The workstation's defaults: which source wins, and what a file that cannot be taken says.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <fstream>
#include <map>
#include <string>

#include "config/Configuration.h"
#include "support/TempDir.h"
#ifndef _WIN32
#include "support/AsNobody.h"
#endif

namespace ordevan {
namespace {

// Binary mode keeps CR LF, NUL and stray bytes as given on every platform. The unnamed stream is
// destroyed at the end of its statement, so the text is flushed and the file closed before a test
// reads the path. An existing file of the same name is replaced, and a subfolder in the name, as
// in "home/ordevan.conf", must already exist.
std::string Write(const testing::TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = (dir.Path() / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Stands in for the process environment and the default files. It keeps a reference to the folder,
// and the ConfigSources it makes point back into it, so the folder must outlive this object and
// this object must outlive them.
struct Sources {
  explicit Sources(const testing::TempDir& dir) : dir(dir) {}
  const testing::TempDir& dir;
  // Looked up when a variable is asked for, not when Make runs, so an entry set later still shows.
  // A name that is absent reads as unset.
  std::map<std::string, std::string> environment;
  // Both file names are fixed, so a second Make in the same folder overwrites the texts that
  // earlier sources point to. Use the first result before making the next.
  ConfigSources Make(const std::string& user, const std::string& system) {
    ConfigSources s;
    s.userFile = user.empty() ? "" : Write(dir, "user.conf", user);
    // An empty text writes nothing: the path then names a file that does not exist, which covers
    // the case of a default file that is missing.
    s.systemFile = system.empty() ? (dir.Path() / "no-system.conf").string()
                                  : Write(dir, "system.conf", system);
    s.getenv = [this](const char* name) -> const char* {
      const auto it = environment.find(name);
      // The pointer leads into the map's own string and holds until that entry is changed or
      // erased.
      return it == environment.end() ? nullptr : it->second.c_str();
    };
    return s;
  }
};

TEST(Configuration, TheCommandLineOutranksTheEnvironmentWhichOutranksTheUserWhoOutranksTheSystem) {
  struct Case {
    const char* name;
    std::optional<std::string> commandLine;
    const char* environment;  // ORDEVAN_STATION, "" unset
    const char* user;         // the user's file's station, "" none
    const char* system;
    std::optional<std::string> expected;
  };
  // Each row drops sources from the top to see the next one take over. With "env", "user" and
  // "system" set and no command line, the result is "env"; with nothing set it is no station at
  // all, not an empty one.
  const Case cases[] = {
      {"all four", "cli", "env", "user", "system", "cli"},
      {"no command line", {}, "env", "user", "system", "env"},
      {"files only", {}, "", "user", "system", "user"},
      {"system only", {}, "", "", "system", "system"},
      {"user only", {}, "", "user", "", "user"},
      {"environment over system", {}, "env", "", "system", "env"},
      {"command line alone", "cli", "", "", "", "cli"},
      {"nothing", {}, "", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh folder for each row, so that a user.conf or system.conf of the row before cannot
    // answer for a source this row leaves out.
    testing::TempDir dir;
    Sources sources(dir);
    // An empty table entry means the variable is absent, not that it is set to an empty text.
    if (*c.environment) sources.environment["ORDEVAN_STATION"] = c.environment;
    const auto fileWith = [](const char* station) {
      return *station ? std::string("# a workstation\nstation = ") + station + "\n" : std::string();
    };
    Settings commandLine;
    commandLine.station = c.commandLine;
    std::string error;
    const auto settings = ResolveSettings(commandLine, {},
                                          sources.Make(fileWith(c.user), fileWith(c.system)), error);
    ASSERT_TRUE(settings) << c.name << ": " << error;
    EXPECT_EQ(settings->station, c.expected) << c.name;
  }
}

TEST(Configuration, EachKeyFromItsFileWithPathsFromTheFilesFolder) {
  testing::TempDir dir;
  Sources sources(dir);
  // CR LF line ends, a byte-order mark, comments, blanks around the sign, no final newline.
  const std::string text =
      "\xEF\xBB\xBF; the line's station\r\n"
      "ports = /dev/ttyACM3, /dev/ttyUSB1\r\n"
      "data-dir=data\r\n"
      "record = /var/lib/ordevan/cycles.jsonl\r\n"
      "log-file = logs/console.log ; rotated weekly\r\n"
      "log-timestamps = Yes\r\n"
      "maintenance = never\r\n"
      "station = Line 3 / bench 2\r\n"
      "operator = Dana";
  std::string error;
  // The mark must be skipped before the first line is judged: with it in front, "; the line's
  // station" would not begin with its comment sign. The last line, "operator = Dana", has to count
  // although no line end closes it.
  const auto settings = ResolveSettings({}, {}, sources.Make(text, ""), error);
  ASSERT_TRUE(settings) << error;
  // The list is stored in one form, without the blank that followed the comma in the file.
  EXPECT_EQ(settings->ports, "/dev/ttyACM3,/dev/ttyUSB1");
  // As the system joins them: a rooted path stays on the folder's drive on Windows.
  const auto joined = [&](const char* path) { return (dir.Path() / path).lexically_normal().string(); };
  EXPECT_EQ(settings->dataDir, joined("data"));
  EXPECT_EQ(settings->record, joined("/var/lib/ordevan/cycles.jsonl"));
  // Two steps show here: the trailing "; rotated weekly" is cut off with the blank before it, and
  // the relative rest is joined to the folder of the configuration file, not to the working
  // directory.
  EXPECT_EQ(settings->logFile, joined("logs/console.log"));
  EXPECT_EQ(settings->logTimestamps, true);
  EXPECT_EQ(settings->maintenance, MaintenancePolicy::kNever);
  // The slash and the inner blanks stay as written, since a station is a name and is not joined to
  // the folder.
  EXPECT_EQ(settings->station, "Line 3 / bench 2");
  EXPECT_EQ(settings->operatorName, "Dana");
}

TEST(Configuration, RequireSealedJobsIsASwitchOfItsOwn) {
  testing::TempDir dir;
  std::string error;
  Sources file(dir);
  const auto fromFile = ResolveSettings({}, {}, file.Make("require-sealed-jobs = yes\n", ""), error);
  ASSERT_TRUE(fromFile) << error;
  EXPECT_EQ(fromFile->requireSealedJobs, true);
  EXPECT_EQ(fromFile->logTimestamps, std::nullopt) << "one switch does not set another";
  // The environment over the user's file over the system's.
  Sources env(dir);
  env.environment["ORDEVAN_REQUIRE_SEALED_JOBS"] = "off";
  const auto overridden = ResolveSettings({}, {}, env.Make("require-sealed-jobs = yes\n", ""), error);
  ASSERT_TRUE(overridden) << error;
  EXPECT_EQ(overridden->requireSealedJobs, false);
  // The system's "yes" is the plant's rule: no other source, --config or --no-config lifts it.
  Sources plant(dir);
  plant.environment["ORDEVAN_REQUIRE_SEALED_JOBS"] = "no";
  // The user's file and the environment both say no, and other.conf below says no as well, so a
  // true result can come from the system's file alone.
  const ConfigSources ruled = plant.Make("require-sealed-jobs = no\n", "require-sealed-jobs = yes\n");
  const std::string other = Write(dir, "other.conf", "require-sealed-jobs = no\n");
  for (const ConfigChoice& choice : {ConfigChoice{}, ConfigChoice{other, false},
                                     ConfigChoice{std::nullopt, true}}) {
    // The system's file has to be consulted for this one key even when --config names another file
    // or --no-config asks for none. Its other keys are dropped in those cases, as the next test
    // shows for the station and the operator.
    const auto held = ResolveSettings({}, choice, ruled, error);
    ASSERT_TRUE(held) << error;
    EXPECT_EQ(held->requireSealedJobs, true) << (choice.file ? "--config" : choice.none ? "--no-config" : "the sources");
  }
  // A "no" or nothing there leaves it to the others.
  const auto lifted = ResolveSettings(
      {}, {}, plant.Make("require-sealed-jobs = yes\n", "require-sealed-jobs = no\n"), error);
  // The environment still says "no" here and outranks the user's "yes". The system's "no" does not
  // act as a rule, so the usual order decides.
  ASSERT_TRUE(lifted) << error;
  EXPECT_EQ(lifted->requireSealedJobs, false);
  Sources bad(dir);
  EXPECT_FALSE(ResolveSettings({}, {}, bad.Make("require-sealed-jobs = always\n", ""), error));
  // Searched for as a part of the message, because the text in front of it depends on the
  // temporary folder.
  EXPECT_NE(error.find("key \"require-sealed-jobs\": \"always\" is not yes or no"),
            std::string::npos)
      << error;
}

TEST(Configuration, ConfigNamesTheOnlyFileAndNoConfigReadsNone) {
  testing::TempDir dir;
  Sources sources(dir);
  sources.environment["ORDEVAN_MAINTENANCE"] = "ask";
  const ConfigSources s = sources.Make("station = user\nlog-timestamps = yes\n",
                                       "station = system\noperator = sys-op\n");
  const std::string other = Write(dir, "other.conf", "station = other\n");
  std::string error;
  const auto named = ResolveSettings({}, {other, false}, s, error);
  ASSERT_TRUE(named) << error;
  EXPECT_EQ(named->station, "other");
  // The system's file does set an operator and the user's file does set log-timestamps. Both stay
  // unset because the named file replaces the default files instead of being laid over them.
  EXPECT_EQ(named->operatorName, std::nullopt);
  EXPECT_EQ(named->logTimestamps, std::nullopt);
  EXPECT_EQ(named->maintenance, MaintenancePolicy::kAsk);

  const auto none = ResolveSettings({}, {std::nullopt, true}, s, error);
  ASSERT_TRUE(none) << error;
  EXPECT_EQ(none->station, std::nullopt);
  EXPECT_EQ(none->maintenance, MaintenancePolicy::kAsk);  // the environment still counts

  // A missing file of one's own naming is an error; a missing default file is not.
  const std::string missing = (dir.Path() / "missing.conf").string();
  // The same kind of missing path passes quietly as a default system file elsewhere in these
  // tests; being named by --config is what turns it into an error.
  EXPECT_FALSE(ResolveSettings({}, {missing, false}, s, error));
  EXPECT_EQ(error, "the configuration file " + missing + " does not exist");
}

TEST(Configuration, AnUnknownKeyIsNamedWithItsFileAndLine) {
  testing::TempDir dir;
  const std::string path = Write(dir, "ordevan.conf", "station = A\n\nprots = /dev/ttyACM0\n");
  Settings settings;
  std::string error;
  EXPECT_EQ(ReadConfigFile(path, settings, error), ConfigRead::kError);
  EXPECT_EQ(error, path + ":3: unknown key \"prots\"; the keys are ports, data-dir, record, "
                          "log-file, log-timestamps, maintenance, station, operator, work-order, product, "
                          "require-sealed-jobs, mqtt, mqtt-topic-prefix, mqtt-client-id, "
                          "mqtt-ca-file, mqtt-cert-file, mqtt-key-file, mqtt-user, "
                          "mqtt-password-file, database, socket-life, cycle-key");
  EXPECT_EQ(settings.station, std::nullopt) << "nothing of a file with an error is taken";
}

TEST(Configuration, UnfitFilesAndValuesAreErrorsThatSayWhere) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // after "FILE:"
  };
  // Several rows sit one step past a limit: 65 characters against 64 for a name, and "# " plus
  // 4095, so 4097, against 4096 for a line, which holds for comments too. The binary row gives its
  // length, 14, because the text would otherwise end at the NUL. C0 AF is a two-byte form of "/",
  // which UTF-8 forbids. "ports = , ," has a value but no port in it, so it gets its own message.
  const Case cases[] = {
      {"bad policy", "maintenance = sometimes\n",
       "1: key \"maintenance\": \"sometimes\" is not auto, ask or never"},
      {"bad switch", "\nlog-timestamps = maybe\n", "2: key \"log-timestamps\": \"maybe\" is not yes or no"},
      {"empty value", "record =\n", "1: key \"record\": needs a value"},
      {"no ports", "ports = , ,\n", "1: key \"ports\": names no port"},
      {"long name", "station = " + std::string(65, 'x') + "\n",
       "1: key \"station\": is longer than 64 characters"},
      {"control character", "operator = a\x1b[2Jb\n", "1: key \"operator\": holds a control character"},
      {"twice", "station = a\nstation = b\n",
       "2: key \"station\" is set again (first on line 1); an indented line counts as more of "
       "the value above it"},
      {"not key = value", "station = a\njust words\n", "2: not a line of the form key = value"},
      {"section", "station = a\n[ordevan]\noperator = b\n",
       "2: sections are not used in this file; every key stands on its own line"},
      {"over-long line", "# " + std::string(4095, 'x') + "\n", "1: longer than 4096 characters"},
      {"Latin-1", "station = a\noperator = J\xF6rg\n", "2: not UTF-8 text"},
      {"binary", std::string("station = a\0b\n", 14), "1: not UTF-8 text"},
      {"overlong UTF-8", "station = \xC0\xAF\n", "1: not UTF-8 text"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(dir, "case.conf", c.text);
    Settings settings;
    std::string error;
    EXPECT_EQ(ReadConfigFile(path, settings, error), ConfigRead::kError) << c.name;
    EXPECT_EQ(error, path + ":" + c.expected) << c.name;
  }
}

TEST(Configuration, AFileThatIsNoFileIsAClearError) {
  testing::TempDir dir;
  const std::string directory = (dir.Path() / "ordevan.conf").string();
  ASSERT_TRUE(std::filesystem::create_directory(directory));
  // One byte over the limit and all on one line, which is also far too long for a line. The
  // message expected below is about the size, so the size must be judged before the lines.
  const std::string big = Write(dir, "big.conf", std::string(kMaxConfigFileSize + 1, '#'));
  // A vector rather than an array, since the FIFO is added on POSIX systems only.
  std::vector<std::pair<std::string, std::string>> cases = {
      {directory, "the configuration file " + directory + " is a directory, not a file"},
      {big, "the configuration file " + big + " is larger than 64 KiB"},
  };
#ifndef _WIN32  // no FIFOs on Windows
  // A FIFO would block a plain open until a writer came: it must be refused at once.
  const std::string fifo = (dir.Path() / "fifo.conf").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({fifo, "the configuration file " + fifo + " is not a regular file"});
#endif
  for (const auto& [path, expected] : cases) {
    Settings settings;
    std::string error;
    EXPECT_EQ(ReadConfigFile(path, settings, error), ConfigRead::kError) << path;
    EXPECT_EQ(error, expected);
  }
  // Even as a default location, where a missing file is fine.
  Sources sources(dir);
  ConfigSources s = sources.Make("", "");
  // Set after Make, which can only point the user's file at a regular file or at none.
  s.userFile = directory;
  std::string error;
  EXPECT_FALSE(ResolveSettings({}, {}, s, error));
  EXPECT_EQ(error, "the configuration file " + directory + " is a directory, not a file");
}

#ifndef _WIN32  // folder and file modes, another user: POSIX only
// As a user without root's rights (a child that drops them when the tests run as root): a home
// this user may not search holds nothing to read, a file there that it may not read is an error.
int ReadAsAnotherUser(const std::string& behindClosedFolder, const std::string& unreadable) {
  Settings settings;
  std::string error;
  // Failures are told by number because this may run in a child process, where a failed EXPECT
  // would not reach the parent's test result. Each number marks one step.
  if (ReadConfigFile(behindClosedFolder, settings, error) != ConfigRead::kMissing) return 2;
  ConfigSources s;
  s.userFile = behindClosedFolder;
  s.systemFile = behindClosedFolder;
  // With both default files behind the closed folder, resolving must still succeed, as it does
  // when they are missing.
  if (!ResolveSettings({}, {}, s, error)) return 3;
  if (ReadConfigFile(unreadable, settings, error) != ConfigRead::kError) return 4;
  if (error != "the configuration file " + unreadable + " cannot be read: Permission denied") return 5;
  return 0;
}

TEST(Configuration, AFolderThisUserCannotSearchHoldsNoFileAndAnUnreadableFileIsAnError) {
  testing::TempDir dir;
  // Others must be able to pass through the outer folder, or they would be stopped there and
  // neither of the two cases inside would be reached.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const auto closed = dir.Path() / "home";
  ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
  const std::string behind = Write(dir, "home/ordevan.conf", "station = a\n");
  const std::string unreadable = Write(dir, "locked.conf", "station = a\n");
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  int result = -1;
  // Root is not held back by mode bits, so the check runs as another user. For that user the 0700
  // on root's "home" is closed enough already.
  if (geteuid() == 0) {
    result = testing::RunAsNobody([&] { return ReadAsAnotherUser(behind, unreadable); });
  } else {
    // The owner could still search a 0700 folder, so the mode goes to 0, and only now, after the
    // file inside has been written.
    ASSERT_EQ(chmod(closed.c_str(), 0), 0);
    result = ReadAsAnotherUser(behind, unreadable);
    // Restored before the result is checked, because a folder with mode 0 can be neither listed
    // nor emptied by its owner.
    chmod(closed.c_str(), 0700);
  }
  // A number other than 0 is the step that failed in ReadAsAnotherUser: 4, for example, means that
  // the locked file was not reported as an error.
  EXPECT_EQ(result, 0);
}

#endif

TEST(Configuration, ABadEnvironmentVariableIsNamed) {
  testing::TempDir dir;
  Sources sources(dir);
  sources.environment["ORDEVAN_MAINTENANCE"] = "later";
  std::string error;
  EXPECT_FALSE(ResolveSettings({}, {}, sources.Make("", ""), error));
  // The reason is worded as for a bad value in a file; the variable's name takes the place of the
  // file, line and key.
  EXPECT_EQ(error, "the environment variable ORDEVAN_MAINTENANCE: \"later\" is not auto, ask or never");
}

TEST(Configuration, PortListsTakeBlanksAroundTheirCommas) {
  struct Case {
    const char* text;
    std::vector<std::string> ports;
  };
  // Spaces and tabs around a comma go and empty entries are dropped, so "A,,B," gives A and B. A
  // blank inside a name stays, as in "usb-X Y-if00". A list of blanks and commas gives no ports
  // here, while the same value in a file is an error.
  const Case cases[] = {
      {"A,B", {"A", "B"}},
      {"A, B", {"A", "B"}},
      {" A ,\tB\t, C ", {"A", "B", "C"}},
      {"A,,B,", {"A", "B"}},
      {"COM3, COM7", {"COM3", "COM7"}},
      {"/dev/serial/by-id/usb-X Y-if00, B", {"/dev/serial/by-id/usb-X Y-if00", "B"}},
      {" , ", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitPortList(c.text), c.ports) << c.text;

  // The same from the file and the environment, where the list is kept joined.
  testing::TempDir dir;
  Sources sources(dir);
  sources.environment["ORDEVAN_PORTS"] = "A,  B";
  std::string error;
  const auto fromEnvironment = ResolveSettings({}, {}, sources.Make("", ""), error);
  ASSERT_TRUE(fromEnvironment) << error;
  EXPECT_EQ(fromEnvironment->ports, "A,B");
}

TEST(Configuration, EightPortsByTheirStableNamesFitOnOneLine) {
  testing::TempDir dir;
  std::string ports;
  std::vector<std::string> expected;
  for (int n = 0; n < 8; ++n) {
    expected.push_back("/dev/serial/by-id/usb-Ordevan_Gang_Programmer_Q-8_00000" +
                       std::to_string(40 + n) + "-if00-port0");
    ports += (n ? ", " : "") + expected.back();
  }
  // Eight names of 68 characters and seven separators of two make 558. The check keeps the sample
  // long if the names are ever shortened.
  ASSERT_GT(ports.size(), 500u);
  const std::string path = Write(dir, "line.conf", "ports = " + ports + "\nstation = line 3\n");
  Settings settings;
  std::string error;
  ASSERT_EQ(ReadConfigFile(path, settings, error), ConfigRead::kRead) << error;
  ASSERT_TRUE(settings.ports);
  // The stored list must split back into the same eight names in the same order.
  EXPECT_EQ(SplitPortList(*settings.ports), expected);
  EXPECT_EQ(settings.station, "line 3") << "the line after the long one is read as its own";

  // The longest line taken, and one more character.
  const std::string longest = "station = a ; " + std::string(kMaxConfigLine - 14, 'x');
  ASSERT_EQ(longest.size(), kMaxConfigLine);
  // The CR LF is not counted: the line is at the limit without it and is still taken.
  EXPECT_EQ(ReadConfigFile(Write(dir, "longest.conf", longest + "\r\n"), settings, error),
            ConfigRead::kRead) << error;
  EXPECT_EQ(ReadConfigFile(Write(dir, "longer.conf", longest + "x\n"), settings, error),
            ConfigRead::kError);
}

TEST(Configuration, MaintenancePolicyNames) {
  for (const auto policy :
       {MaintenancePolicy::kAuto, MaintenancePolicy::kAsk, MaintenancePolicy::kNever}) {
    // Name and parser must agree for each policy; a new one belongs in this list as well as in
    // both functions.
    EXPECT_EQ(ParseMaintenancePolicy(MaintenancePolicyName(policy)), policy);
  }
  // Policy names are matched by case, unlike the switches, where "Yes" is taken.
  EXPECT_EQ(ParseMaintenancePolicy("Auto"), std::nullopt);
  EXPECT_EQ(ParseMaintenancePolicy(""), std::nullopt);
}

}  // namespace
}  // namespace ordevan
