// `stats --html`: the page opened in a real browser (headless Chromium, no network) renders
// without a script error, and its charts carry the table's figures.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>

#include "CliSupport.h"
#include "support/RecordMaker.h"

namespace ordevan::clitest {
namespace {

// Tries two fixed paths and does not search PATH, so a browser installed elsewhere counts as
// absent. An empty result makes the test skip, and it has to be checked before RenderedDom, which
// puts the path into its command unchecked.
std::string Chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Every match of `pattern` in `text`, each as its groups.
std::vector<std::vector<std::string>> Matches(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  std::vector<std::vector<std::string>> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    std::vector<std::string> groups;
    // Group 0, the whole match, is left out, so a caller's m[0] is the pattern's first bracket:
    // for data-count="(\d+)" it holds just the digits.
    for (std::size_t i = 1; i < it->size(); ++i) groups.push_back((*it)[i]);
    out.push_back(groups);
  }
  return out;
}

// The page's document after its scripts ran, as the browser holds it.
std::string RenderedDom(const testing::TempDir& dir, const std::filesystem::path& page) {
  // A profile folder inside the test's own directory keeps the run apart from the user's browser
  // settings and from a browser that is already open.
  const std::string profile = (dir.Path() / "profile").string();
  std::string command = Quoted(Chromium()) +
                        " --headless --disable-gpu --no-first-run --disable-background-networking"
                        " --disable-component-update --disable-sync --disable-extensions"
                        " --proxy-server=127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND'"
                        " --user-data-dir=" + Quoted(profile);
  // Chromium's sandbox refuses to start as root; the users of the page are not root.
  if (geteuid() == 0) command += " --no-sandbox";
  // The dump is the document serialised after loading, with what the scripts added, and not the
  // file's source. Only standard output is handed back: a browser that fails to start shows up in
  // the caller as a document without the data-rendered mark.
  command += " --dump-dom " + Quoted("file://" + page.string());
  return Shell(command, dir).out;
}

TEST(StatsPage, TheBrowserDrawsTheTablesFiguresWithNoScriptError) {
  if (Chromium().empty()) GTEST_SKIP() << "no chromium (scripts/install-deps.sh installs it)";
  testing::TempDir dir;
  const auto records = dir.Path() / "cycles.jsonl";
  {
    benchrecords::MakerOptions o;
    o.cycles = 1200;
    o.stations = 2;
    o.wearing = 3;
    o.secondsPerCycle = 600;  // several days
    // The stream is closed at the end of this block, which flushes the records; the program
    // started below would otherwise read a file that may lack its last lines.
    std::ofstream out(records);
    benchrecords::MakeRecords(o, [&](const std::string& line) { out << line << "\n"; });
    // Text that must not break the page.
    nlohmann::json odd{{"operation", "program"}, {"outcome", "ok"}, {"device", "<b>\"&'</b>"},
                       {"sockets", std::vector<std::string>(8, "Success")}};
    // This record names no station, unlike the made ones, so it makes up a third group whose
    // station is "". dump() escapes the quote in the device name and keeps the record on one line.
    out << odd.dump() << "\n";
  }
  const auto page = dir.Path() / "report.html";
  // One run gives both sides of the comparison: the JSON report on standard output, which the test
  // takes as the reference, and the page in the file.
  const Result made = Shell(Cli(dir, "--no-config --json", "stats --html " + Quoted(page.string()) +
                                                                " " + Quoted(records.string())),
                            dir);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const auto report = nlohmann::json::parse(made.out);
  const std::string html = ReadAll(page);
  // Nothing in it can ask for anything from outside.
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
  // The blank in front ties the search to an attribute of a tag; the policy's own "default-src"
  // does not match.
  EXPECT_EQ(html.find(" src="), std::string::npos);
  EXPECT_EQ(html.find(" href="), std::string::npos);
  // The SVG namespace is an identifier that browsers do not fetch, so it is taken out before the
  // search for "://", which would catch an address of whatever scheme.
  EXPECT_EQ(std::regex_replace(html, std::regex("http://www.w3.org/2000/svg"), "").find("://"),
            std::string::npos);

  const std::string dom = RenderedDom(dir, page);
  // The checks below read what the script drew, so without this mark the test stops here instead
  // of failing once for each figure.
  ASSERT_NE(dom.find("data-rendered=\"yes\""), std::string::npos) << dom.substr(0, 2000);
  EXPECT_EQ(dom.find("data-script-error=\""), std::string::npos) << dom.substr(0, 2000);
  // In the dump a "<" inside text is written as &lt;, so a literal <b> would mean that the device
  // name had been turned into an element.
  EXPECT_EQ(dom.find("<b>"), std::string::npos) << "text from the records is text";

  ASSERT_EQ(report["groups"].size(), 3u);
  // Each group's section, cut out of the document.
  for (std::size_t g = 0; g < report["groups"].size(); ++g) {
    SCOPED_TRACE(g);
    const std::string start = "data-group=\"" + std::to_string(g) + "\"";
    const std::size_t from = dom.find(start);
    ASSERT_NE(from, std::string::npos);
    // A section ends where the next group's mark begins. For the last group, g = 2, there is no
    // data-group="3", and the section runs to the end of the document.
    const std::size_t to = dom.find("data-group=\"" + std::to_string(g + 1) + "\"", from);
    const std::string section = dom.substr(from, to == std::string::npos ? std::string::npos : to - from);
    // Reading a socket that was not found gives "" or 0. A missing cell or label therefore fails
    // against its figure, while a socket without heat cells counts as 0 failures, which is right
    // if the report says 0 too.
    std::map<int, std::string> cell, label;
    std::map<int, long long> heat;
    for (const auto& m : Matches(section, "<td class=\"yield\" data-socket=\"(\\d)\">([0-9.]+)%</td>")) {
      cell[std::stoi(m[0])] = m[1];
    }
    for (const auto& m : Matches(section, "class=\"bar-label\" data-socket=\"(\\d)\">([0-9.]+)%<")) {
      label[std::stoi(m[0])] = m[1];
    }
    // The heat chart has a cell per socket and day, so the days are added up to compare with the
    // report's one total for the socket.
    for (const auto& m : Matches(section, "data-socket=\"(\\d)\" data-day=\"[0-9-]+\" data-fails=\"(\\d+)\" class=\"cell\"")) {
      heat[std::stoi(m[0])] += std::stoll(m[1]);
    }
    long long timed = 0;
    for (const auto& m : Matches(section, "data-count=\"(\\d+)\"")) timed += std::stoll(m[0]);
    const auto& sockets = report["groups"][g]["sockets"];
    const bool hasTimes = report["groups"][g]["station"] != "";
    for (int n = 1; n <= 8; ++n) {
      const auto& s = sockets[std::size_t(n - 1)];
      // The same form as the page's, without the percent sign: 100 becomes "100.0".
      char figure[16];
      std::snprintf(figure, sizeof figure, "%.1f", s["yield"].get<double>());
      EXPECT_EQ(cell[n], figure) << n;
      EXPECT_EQ(label[n], figure) << n;
      if (hasTimes) EXPECT_EQ(heat[n], s["fails"].get<long long>()) << n;
    }
    if (hasTimes) EXPECT_EQ(timed, sockets[0]["cycles"].get<long long>());
  }
  // The worn socket is named among the flagged ones.
  EXPECT_TRUE(report["groups"][0]["sockets"][2]["flagged"]);
  // The worn socket was chosen by o.wearing = 3: index 2 in the report's array, number 3 on the
  // page.
  EXPECT_NE(dom.find("<li data-socket=\"3\">station line 3:/dev/ttyACM0"), std::string::npos);
}

}  // namespace
}  // namespace ordevan::clitest
