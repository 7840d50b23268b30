// The yield report as one web page that needs nothing but itself: the figures travel in the
// page as JSON, a small script draws the charts from them as SVG, and the page's policy
// forbids every request, so opening it on a line PC with no network shows everything.
#include <nlohmann/json.hpp>

#include "console/Console.h"
#include "platform/ReplacementFile.h"
#include "records/SocketYield.h"

namespace ordevan {
namespace {

// Makes text fit for element content and for quoted attributes. It replaces character by character
// in one pass, so the ampersands it writes are not replaced again; bytes of multi-byte UTF-8
// characters match no case and pass unchanged. Text that is already escaped would be escaped
// twice, so call it once, where the text enters the page.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The table and the script's data both take the yield from here, so a bar's label matches its
// table cell. 2 passes of 3 cycles give 66.7, no cycles give 0.0, and 9999 of 10000 round up to
// 100.0 although one insertion failed.
std::string YieldFigure(const SocketTally& t) { return FormatText("%.1f", t.Yield()); }

// Returns plain text: the page passes it through Escape, while PageData hands it to the JSON
// writer, which does its own quoting. An empty station drops its part of the title, but an empty
// device or checksum is shown as (none).
std::string GroupTitle(const YieldGroup& g) {
  std::string title;
  if (!g.station.empty()) title += "station " + g.station + ", ";
  title += "device " + (g.device.empty() ? std::string("(none)") : g.device) + ", image checksum " +
           (g.fileChecksum.empty() ? std::string("(none)") : g.fileChecksum);
  return title;
}

// Puts the reasons for a flag into words, from the fields FlagWeakSockets sets. A socket flagged
// on both counts gets both, joined by a semicolon; one with neither gets an empty string.
std::string FlagWords(const SocketTally& t) {
  std::string out;
  if (t.weak) {
    // The parenthesis opened here is closed by whichever p-value text follows, so both branches
    // must end with it. Below 1e-12 only the bound is printed, not the figure.
    out += FormatText("well below the others (%.1f %% against %.1f %%, ", t.Yield(), t.othersYield);
    out += t.pValue < 1e-12 ? std::string("p < 1e-12)") : FormatText("p = %.2g)", t.pValue);
  }
  if (t.runFlagged) {
    if (!out.empty()) out += "; ";
    // Uses the run still going at the end of the records, not longestFailRun, which may be long
    // over.
    out += FormatText("failed the last %lld insertions in a row", t.failRun);
  }
  return out;
}

// The figures the script draws, as JSON that cannot end the script element it sits in.
std::string PageData(const YieldReport& report) {
  // The ordered variant keeps the keys in the order they are added here instead of sorting them by
  // name.
  nlohmann::ordered_json j;
  j["groups"] = nlohmann::ordered_json::array();
  for (const YieldGroup& g : report.groups) {
    nlohmann::ordered_json group;
    group["title"] = GroupTitle(g);
    group["sockets"] = nlohmann::ordered_json::array();
    for (std::size_t n = 0; n < 8; ++n) {
      const SocketTally& t = g.sockets[n];
      // A braced list of pairs that each start with a string becomes an object. The yield goes in
      // as YieldFigure's text, which the script prints as it is and parses back only for the bar's
      // height. Sockets count from 1 on the page but from 0 in the array, hence n + 1.
      group["sockets"].push_back({{"socket", n + 1}, {"cycles", t.cycles}, {"passes", t.passes},
                                  {"fails", t.fails}, {"yield", YieldFigure(t)},
                                  {"flagged", t.flagged}});
    }
    group["days"] = nlohmann::ordered_json::array();
    // The map is sorted by its text key, and year-month-day text sorts by date. The script relies
    // on this: it labels the ends of the time axis with the first and last entries.
    for (const auto& [day, sockets] : g.days) {
      nlohmann::ordered_json d;
      d["day"] = day;
      d["cycles"] = nlohmann::ordered_json::array();
      d["fails"] = nlohmann::ordered_json::array();
      // Both lists hold eight entries in socket order, with zeros for a socket that had no
      // insertions that day, because the script looks sockets up by position.
      for (const SocketDay& s : sockets) {
        d["cycles"].push_back(s.cycles);
        d["fails"].push_back(s.fails);
      }
      group["days"].push_back(d);
    }
    group["cycle_times"] = nlohmann::ordered_json::array();
    // Here the pair starts with a number, so it becomes a two-element array: 12 insertions in the
    // bucket starting at 3100 ms are sent as [3100,12]. Buckets come in ascending order and empty
    // ones are absent; the script works out the gaps from bucket_ms, so 3000 and 3200 alone span
    // three slots with the middle one blank.
    for (const auto& [bucket, count] : g.cycleTimes) group["cycle_times"].push_back({bucket, count});
    group["bucket_ms"] = kCycleTimeBucketMs;
    j["groups"].push_back(group);
  }
  // Station, device and checksum must be valid UTF-8, as dump throws on anything else in its
  // default mode.
  std::string text = j.dump(-1, ' ', /*ensure_ascii=*/true);
  // In JSON these three characters can occur only inside strings, so swapping them for their
  // unicode escapes in the finished text leaves its structure intact, and JSON.parse gives the
  // same strings back.
  std::string safe;
  for (char c : text) {
    if (c == '<') safe += "\\u003c";
    else if (c == '>') safe += "\\u003e";
    else if (c == '&') safe += "\\u0026";
    else safe += c;
  }
  return safe;
}

// The class names must match those written by YieldHtml and by the script, which creates the chart
// boxes. The fill set for chart text overrides an SVG fill attribute, so the script colours its
// socket names through a style attribute instead.
constexpr const char* kStyle = R"css(
body { font: 14px/1.4 system-ui, sans-serif; margin: 24px; color: #1d2328; background: #fbfbfa; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; }
h3 { font-size: 14px; margin: 16px 0 4px; color: #4a5560; }
.summary { color: #4a5560; }
table.yield { border-collapse: collapse; margin: 8px 0; }
table.yield th, table.yield td { padding: 3px 12px; text-align: right; border-bottom: 1px solid #dde1e4; }
table.yield tr.flagged td { background: #fde2e0; font-weight: 600; }
ul.flags li { color: #a3130b; }
.charts { display: flex; flex-wrap: wrap; gap: 24px; }
.chart svg { background: #fff; border: 1px solid #dde1e4; }
.chart text { font-size: 11px; fill: #4a5560; }
)css";

// Draws each group's charts from the page's data. Everything is made with DOM calls (no
// markup from text), and a script error marks the page, for whoever checks it.
constexpr const char* kScript = R"js(
(function () {
  'use strict';
  var SVG = 'http://www.w3.org/2000/svg';
  var data = JSON.parse(document.getElementById('yield-data').textContent);
  function el(name, attrs, parent, text) {
    var e = document.createElementNS(SVG, name);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function svg(parent, w, h, label) {
    var s = el('svg', {width: w, height: h, viewBox: '0 0 ' + w + ' ' + h, role: 'img', 'aria-label': label});
    parent.appendChild(s);
    return s;
  }
  function title(e, text) { el('title', {}, e, text); }
  var colours = ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728', '#9467bd', '#8c564b', '#e377c2', '#17becf'];

  // Each socket's yield, as the table gives it.
  function bars(parent, g) {
    var w = 360, h = 200, left = 36, bottom = 24, top = 16, bw = (w - left - 8) / 8;
    var s = svg(parent, w, h, 'yield per socket');
    s.setAttribute('data-chart', 'yield-bars');
    for (var p = 0; p <= 100; p += 25) {
      var y = top + (h - top - bottom) * (1 - p / 100);
      el('line', {x1: left, x2: w - 8, y1: y, y2: y, stroke: '#eceff1'}, s);
      el('text', {x: left - 4, y: y + 4, 'text-anchor': 'end'}, s, p + '%');
    }
    g.sockets.forEach(function (k, i) {
      var v = parseFloat(k.yield), bh = (h - top - bottom) * v / 100, x = left + i * bw + 4;
      var r = el('rect', {x: x, y: h - bottom - bh, width: bw - 8, height: bh,
                          fill: k.flagged ? '#d62728' : '#2ca02c', 'data-socket': k.socket,
                          'data-yield': k.yield, 'class': 'bar'}, s);
      title(r, 'socket ' + k.socket + ': ' + k.yield + ' % of ' + k.cycles);
      el('text', {x: x + (bw - 8) / 2, y: h - bottom - bh - 3, 'text-anchor': 'middle',
                  'class': 'bar-label', 'data-socket': k.socket}, s, k.yield + '%');
      el('text', {x: x + (bw - 8) / 2, y: h - 8, 'text-anchor': 'middle'}, s, String(k.socket));
    });
  }

  // Each socket's yield day by day.
  function overTime(parent, g) {
    var w = 520, h = 224, left = 36, bottom = 44, top = 12, n = g.days.length;
    var s = svg(parent, w, h, 'yield per socket over time');
    s.setAttribute('data-chart', 'yield-over-time');
    if (n === 0) { el('text', {x: 12, y: 24}, s, 'no times in the records'); return; }
    var low = 100;
    g.days.forEach(function (d) {
      d.cycles.forEach(function (c, i) { if (c) low = Math.min(low, 100 * (c - d.fails[i]) / c); });
    });
    low = Math.max(0, Math.floor(low / 10) * 10 - (low === 100 ? 10 : 0));
    function yOf(v) { return top + (h - top - bottom) * (100 - v) / (100 - low); }
    function xOf(i) { return n === 1 ? (left + w) / 2 : left + 8 + (w - left - 24) * i / (n - 1); }
    [low, (low + 100) / 2, 100].forEach(function (p) {
      el('line', {x1: left, x2: w - 8, y1: yOf(p), y2: yOf(p), stroke: '#eceff1'}, s);
      el('text', {x: left - 4, y: yOf(p) + 4, 'text-anchor': 'end'}, s, p + '%');
    });
    el('text', {x: left, y: h - 26}, s, g.days[0].day);
    if (n > 1) el('text', {x: w - 8, y: h - 26, 'text-anchor': 'end'}, s, g.days[n - 1].day);
    for (var k = 0; k < 8; k++) {
      var points = [];
      g.days.forEach(function (d, i) {
        if (!d.cycles[k]) return;
        var v = 100 * (d.cycles[k] - d.fails[k]) / d.cycles[k];
        points.push(xOf(i) + ',' + yOf(v));
        var c = el('circle', {cx: xOf(i), cy: yOf(v), r: 2.5, fill: colours[k], 'data-socket': k + 1,
                              'data-day': d.day, 'data-yield': v.toFixed(1)}, s);
        title(c, 'socket ' + (k + 1) + ', ' + d.day + ': ' + v.toFixed(1) + ' % of ' + d.cycles[k]);
      });
      el('polyline', {points: points.join(' '), fill: 'none', stroke: colours[k], 'stroke-width': 1.5}, s);
      el('text', {x: left + k * 58, y: h - 6, style: 'fill:' + colours[k]}, s, 'socket ' + (k + 1));
    }
  }

  // Failures per socket and day.
  function heatMap(parent, g) {
    var n = g.days.length, cell = Math.max(6, Math.min(28, Math.floor(460 / Math.max(n, 1))));
    var left = 60, top = 8, w = left + n * cell + 8, h = top + 8 * 18 + 24;
    var s = svg(parent, Math.max(w, 200), h, 'failures per socket and day');
    s.setAttribute('data-chart', 'heat-map');
    var most = 1;
    g.days.forEach(function (d) { d.fails.forEach(function (f) { most = Math.max(most, f); }); });
    for (var k = 0; k < 8; k++) {
      el('text', {x: left - 6, y: top + k * 18 + 13, 'text-anchor': 'end'}, s, 'socket ' + (k + 1));
      g.days.forEach(function (d, i) {
        var f = d.fails[k], shade = f ? 0.15 + 0.85 * f / most : 0;
        var r = el('rect', {x: left + i * cell, y: top + k * 18, width: cell - 1, height: 17,
                            fill: f ? 'rgba(214,39,40,' + shade.toFixed(3) + ')' : '#eef3ee',
                            'data-socket': k + 1, 'data-day': d.day, 'data-fails': f,
                            'class': 'cell'}, s);
        title(r, 'socket ' + (k + 1) + ', ' + d.day + ': ' + f + ' failed of ' + d.cycles[k]);
      });
    }
    if (n) el('text', {x: left, y: h - 6}, s, g.days[0].day + (n > 1 ? ' to ' + g.days[n - 1].day : ''));
  }

  // How long the cycles took.
  function cycleTimes(parent, g) {
    var w = 360, h = 200, left = 44, bottom = 28, top = 12, t = g.cycle_times;
    var s = svg(parent, w, h, 'cycle time distribution');
    s.setAttribute('data-chart', 'cycle-times');
    if (!t.length) { el('text', {x: 12, y: 24}, s, 'no cycle times in the records'); return; }
    var first = t[0][0], last = t[t.length - 1][0], span = (last - first) / g.bucket_ms + 1;
    var bw = (w - left - 8) / span, most = 1;
    t.forEach(function (b) { most = Math.max(most, b[1]); });
    t.forEach(function (b) {
      var bh = (h - top - bottom) * b[1] / most, x = left + (b[0] - first) / g.bucket_ms * bw;
      var r = el('rect', {x: x, y: h - bottom - bh, width: Math.max(1, bw - 1), height: bh,
                          fill: '#1f77b4', 'data-ms': b[0], 'data-count': b[1], 'class': 'bucket'}, s);
      title(r, b[0] + ' to ' + (b[0] + g.bucket_ms) + ' ms: ' + b[1] + ' cycles');
    });
    el('text', {x: left, y: h - 10}, s, (first / 1000).toFixed(1) + ' s');
    el('text', {x: w - 8, y: h - 10, 'text-anchor': 'end'}, s, ((last + g.bucket_ms) / 1000).toFixed(1) + ' s');
    el('text', {x: left - 4, y: top + 8, 'text-anchor': 'end'}, s, String(most));
  }

  data.groups.forEach(function (g, i) {
    var box = document.querySelector('[data-group="' + i + '"] .charts');
    [['Yield per socket', bars], ['Yield over time', overTime], ['Failures per socket and day', heatMap],
     ['Cycle times', cycleTimes]].forEach(function (c) {
      var d = document.createElement('div');
      d.className = 'chart';
      var h = document.createElement('h3');
      h.textContent = c[0];
      d.appendChild(h);
      box.appendChild(d);
      c[1](d, g);
    });
  });
  document.body.setAttribute('data-rendered', 'yes');
})();
)js";

}  // namespace

// Builds the page from top to bottom as one string. It shows the flags as they stand in the report
// and judges nothing itself, so FlagWeakSockets has to run first for weak sockets to be listed.
std::string YieldHtml(const YieldReport& report) {
  // The policy has to allow inline script and style because the page carries both that way;
  // without that no chart would be drawn. The error listener comes before the other scripts so
  // that it hears their failures, and it marks the root element, which exists even before the body
  // does.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing is fetched: no script, style, image or font from anywhere but the page.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src "
      "'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Socket yield</title>\n<script>window.addEventListener('error', function (e) {"
      " document.documentElement.setAttribute('data-script-error', String(e.message)); });</script>\n"
      "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>Socket yield</h1>\n";
  // Zero counts are left out, so a plain report reads just "120 records", and one with damage "120
  // records, 2 damaged or foreign lines skipped".
  std::string summary = FormatText("%lld records", report.records);
  if (report.cycles) summary += FormatText(" (%lld of them station cycles)", report.cycles);
  if (report.skippedLines) summary += FormatText(", %lld damaged or foreign lines skipped", report.skippedLines);
  if (report.interrupted) summary += FormatText(", %lld interrupted cycles of unknown outcome", report.interrupted);
  page += "<p class=\"summary\">" + Escape(summary) + "</p>\n";

  page += "<section id=\"flagged\">\n<h2>Flagged sockets</h2>\n<ul class=\"flags\">\n";
  // Set by either of the two loops below, low yield or worn-out life, so that "none" appears only
  // when both found nothing.
  bool anyFlag = false;
  for (const YieldGroup& g : report.groups) {
    for (std::size_t n = 0; n < 8; ++n) {
      if (!g.sockets[n].flagged) continue;
      anyFlag = true;
      page += "<li data-socket=\"" + std::to_string(n + 1) + "\">" + Escape(GroupTitle(g)) +
              ": socket " + std::to_string(n + 1) + " " + Escape(FlagWords(g.sockets[n])) +
              ": check the socket and its contacts</li>\n";
    }
  }
  // Insertion counts belong to a station, not to a group, so they get a loop of their own. A
  // socket can therefore be listed twice, once for its yield and once for its age.
  for (const SocketCounts& c : report.socketCounts) {
    // The configured life is the same for each station, so one look ends the loop. The zero check
    // matters: a count of 0 over a life of 0 is not a number, would not compare as below the
    // warning share, and would list the socket.
    if (!report.socketLife || *report.socketLife == 0) break;
    for (std::size_t n = 0; n < 8; ++n) {
      // With a life of 10000, a count of 8999 is passed over, 9000 is listed with "soon", and
      // 10000 or more is listed without it. The percentage is rounded for print, so 9960 reads 100
      // % and still says "soon".
      const double share = double(c.counts[n]) / double(*report.socketLife);
      if (share < kSocketLifeWarning) continue;
      anyFlag = true;
      // The station name is escaped because it comes from the records; the rest is fixed text and
      // numbers. The cast fits the count to %llu on platforms where uint64_t is another type.
      page += "<li>" + Escape("station " + c.station) + ": socket " + std::to_string(n + 1) +
              FormatText(" at %llu insertions, %.0f %% of its life: replace it%s</li>\n",
                         (unsigned long long)c.counts[n], 100 * share, share >= 1 ? "" : " soon");
    }
  }
  if (!anyFlag) page += "<li class=\"none\">none</li>\n";
  page += "</ul>\n</section>\n";

  // The script finds a section by its index in the data's groups array, so this loop and PageData
  // must cover the same groups in the same order. Leaving a group out here alone would make the
  // script's lookup fail and stop the drawing.
  for (std::size_t i = 0; i < report.groups.size(); ++i) {
    const YieldGroup& g = report.groups[i];
    page += "<section class=\"group\" data-group=\"" + std::to_string(i) + "\">\n<h2>" +
            Escape(GroupTitle(g)) + "</h2>\n<table class=\"yield\">\n<thead><tr><th>socket</th>"
            "<th>cycles</th><th>passes</th><th>fails</th><th>yield</th></tr></thead>\n<tbody>\n";
    for (std::size_t n = 0; n < 8; ++n) {
      const SocketTally& t = g.sockets[n];
      const std::string s = std::to_string(n + 1);
      // The std::string is needed because two character pointers cannot be added. The row's colour
      // follows the yield flags only; a socket listed above for its age alone stays unmarked here.
      page += std::string("<tr") + (t.flagged ? " class=\"flagged\"" : "") + " data-socket=\"" + s +
              "\"><td>" + s + "</td><td class=\"cycles\">" + std::to_string(t.cycles) +
              "</td><td class=\"passes\">" + std::to_string(t.passes) + "</td><td class=\"fails\">" +
              std::to_string(t.fails) + "</td><td class=\"yield\" data-socket=\"" + s + "\">" +
              YieldFigure(t) + "%</td></tr>\n";
    }
    // The script fills the empty charts box; the table is plain markup and can be read without it.
    page += "</tbody>\n</table>\n<div class=\"charts\"></div>\n</section>\n";
  }
  // A browser does not run a script element of this type, it only holds the text for the script to
  // read by id. Character references are not decoded inside script elements, so Escape would spoil
  // the JSON here.
  page += "<script type=\"application/json\" id=\"yield-data\">" + PageData(report) + "</script>\n";
  // This script runs as soon as it is parsed, so it must follow the sections and the data it looks
  // up. It starts the time chart's axis at the ten below the lowest daily yield, 80 for 87.5, or
  // at 90 when no socket failed. When all groups are drawn it marks the body as rendered.
  page += "<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return page;
}

// Builds the whole page in memory before any file is touched.
bool WriteYieldPage(const std::string& path, const YieldReport& report, std::string& why) {
  const std::string page = YieldHtml(report);
  int code = 0;
  // The span only points into page, which therefore has to outlive the call. The code is not
  // passed on: the caller learns of a failure from the result and from why.
  return platform::ReplaceFileContents(
      path, std::span(reinterpret_cast<const uint8_t*>(page.data()), page.size()),
      platform::Durability::kRenameOnly, code, why);
}

}  // namespace ordevan
