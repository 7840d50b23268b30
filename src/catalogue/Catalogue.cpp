#include "catalogue/Catalogue.h"

#include <algorithm>
#include <cstdio>

namespace ordevan {
namespace {

// Each array is one core's product table, in product-index order. To add a device, append its
// record to its core; to add a core, add an array and a row to the manufacturer's core table.

// Samsung records: name(16) / core code / VDD / default VPP / memory kind / VPP ceiling / NS|DS /
// variant 1 / variant 2 / memory end address / option flag.
constexpr std::string_view kS3f9xxx[] = {
    "S3P9228         /SAM8/50/125/OTP/050/NS/  /  /00001FFF/  ",
    "S3F9488         /SAM8/50/125/MTP/050/NS/  /  /00001FFF/  ",
    "S3F94C4         /SAM8/50/110/MTP/110/NS/  /  /00000FFF/  ",
    "S3F94C8         /SAM8/50/110/MTP/110/NS/  /  /00001FFF/  ",
};

// Voltages are in tenths: S3F84K4 has VDD 50 for 5.0V and VPP 120 for 12.0V. The end address is
// the last one in use, so 000047FF closes a range of 0x4800 bytes when counted from zero.
constexpr std::string_view kS3f8xxx[] = {
    "S3F80J9         /SAM8/33/033/MTP/033/NS/  /  /00007FFF/  ",
    "S3F80JB         /SAM8/33/033/MTP/033/NS/  /  /0000FFFF/  ",
    "S3F80KB         /SAM8/33/033/MTP/033/NS/  /  /0000EFFF/  ",
    "S3F80P5         /SAM8/33/033/MTP/033/NS/  /  /000047FF/  ",
    "S3F80P9         /SAM8/33/033/MTP/033/NS/  /  /00007FFF/  ",
    "S3F80PB         /SAM8/33/033/MTP/033/NS/  /  /0000FFFF/  ",
    "S3F80Q5         /SAM8/33/033/MTP/033/NS/  /  /000047FF/  ",
    "S3F80QB         /SAM8/33/033/MTP/033/NS/  /  /0000FFFF/  ",
    "S3F80RB         /SAM8/33/033/MTP/033/NS/  /  /0000FFFF/  ",
    "S3F8235         /SAM8/50/125/MTP/050/NS/  /  /00003FFF/  ",
    "S3F8285         /SAM8/33/125/MTP/033/DS/  /  /00003FFF/  ",
    "S3F8289         /SAM8/33/125/MTP/033/DS/  /  /00007FFF/  ",
    "S3F828B         /SAM8/33/033/MTP/033/NS/  /  /0000FFFF/  ",
    "S3F82NB         /SAM8/50/050/MTP/050/NS/  /  /0000FFFF/  ",
    "S3P848A         /SAM8/50/125/OTP/050/NS/  /  /0000BFFF/  ",
    "S3F84B8         /SAM8/50/110/MTP/110/NS/  /  /00001FFF/  ",
    "S3F84H5         /SAM8/50/125/MTP/050/NS/  /  /00003FFF/  ",
    "S3F84I9         /SAM8/50/050/MTP/050/NS/  /  /00007FFF/  ",
    "S3F84K4         /SAM8/50/120/MTP/120/NS/  /  /00000FFF/  ",
    "S3F84MB         /SAM8/50/050/MTP/050/NS/  /  /0000FFFF/  ",
    "S3F84NB         /SAM8/50/050/MTP/050/NS/  /  /0000FFFF/  ",
    "S3F84UA         /SAM8/50/050/MTP/050/NS/  /  /0000BFFF/  ",
    "S3F84VB         /SAM8/50/050/MTP/050/NS/  /  /0000FFFF/  ",
    "S3F84YB         /SAM8/50/050/MTP/050/NS/  /  /0000FFFF/  ",
    "S3F84ZB         /SAM8/50/050/MTP/050/NS/  /  /0000FFFF/  ",
    "S3F8S15         /SAM8/50/050/MTP/050/NS/  /  /00003FFF/  ",
    "S3F8S19         /SAM8/50/050/MTP/050/NS/  /  /00007FFF/  ",
    "S3F8S24         /SAM8/50/110/MTP/110/NS/  /  /00000FFF/  ",
    "S3F8S28         /SAM8/50/110/MTP/110/NS/  /  /00001FFF/  ",
    "S3F8S35         /SAM8/50/050/MTP/050/NS/  /  /00003FFF/  ",
    "S3F8S39         /SAM8/50/050/MTP/050/NS/  /  /00007FFF/  ",
    "S3F8S45         /SAM8/50/050/MTP/050/NS/  /  /00003FFF/  ",
    "S3F8S5A         /SAM8/50/050/MTP/050/NS/  /  /0000BFFF/  ",
    "S3F8S6B         /SAM8/50/050/MTP/050/NS/  /  /0000FFFF/  ",
    "S3F8S7B         /SAM8/50/050/MTP/050/NS/  /  /0000FFFF/  ",
    "S3F8S8B         /SAM8/50/050/MTP/050/NS/  /  /0000FFFF/  ",
};

// A single record still forms a table of its own, and its product index is 0 because numbering
// restarts in each core.
constexpr std::string_view k8051[] = {
    "S3FI1BG         /8051/50/050/MTP/050/NS/  /  /0005FFFF/  ",
};

// The core code is not the same throughout this table: the first four records carry CAM8 and the
// others CAMF. It has to be read from the record, not inferred from the core index.
constexpr std::string_view kCalm[] = {
    "S3FK11F         /CAM8/33/125/MTP/033/NS/  /  /0003FFFF/  ",
    "S3FK215         /CAM8/50/125/MTP/050/NS/  /  /00003FFF/  ",
    "S3FK225         /CAM8/50/125/MTP/050/NS/  /  /00003FFF/  ",
    "S3FK318         /CAM8/33/125/MTP/033/NS/  /  /00001FFF/  ",
    "S3FC11B         /CAMF/33/125/MTP/033/NS/  /  /0000FFFF/  ",
    "S3FC34D         /CAMF/33/125/MTP/033/NS/  /  /0001FFFF/  ",
    "S3FC40D         /CAMF/50/125/MTP/050/NS/  /  /0001FFFF/  ",
    "S5L840F         /CAMF/33/033/MTP/033/NS/  /  /0003FFFF/  ",
    "S5L841F         /CAMF/33/033/MTP/033/NS/  /  /0007FFFF/  ",
};

constexpr std::string_view kArm[] = {
    "S3F4A0K         /ARM7/50/050/MTP/050/NS/  /  /000FFFFF/  ",
    "S3F4A1H         /ARM7/50/050/MTP/050/NS/  /  /0007FFFF/  ",
    "S3F4A2F         /ARM7/50/050/MTP/050/NS/  /  /0003FFFF/  ",
    "S3F401F         /ARM7/33/033/MTP/033/NS/  /  /0003FFFF/  ",
};

// Variant 1 is blank here and variant 2 is filled. Blank fields keep their two spaces so that the
// columns after them do not move.
constexpr std::string_view kCortexM0[] = {
    "S3FN21D         /CXM0/50/050/MTP/050/NS/  /01/0001FFFF/  ",
    "S3FN41F         /CXM0/50/050/MTP/050/NS/  /01/0003FFFF/  ",
    "S3FN429         /CXM0/33/033/MTP/033/NS/  /01/00007FFF/  ",
    "S3FN4RB         /CXM0/33/033/MTP/033/NS/  /02/0000FFFF/  ",
    "S3FN60D         /CXM0/33/033/MTP/033/NS/  /01/0001FFFF/  ",
};

// The last two records fill both variant fields, and only S3FM04D and S3FM43C carry an option
// flag.
constexpr std::string_view kCortexM3[] = {
    "S3FM02G         /CXM3/50/050/MTP/050/NS/  /01/0005FFFF/  ",
    "S3FM04D         /CXM3/33/033/MTP/033/NS/  /01/0001FFFF/E1",
    "S3FM43C         /CXM3/33/033/MTP/033/NS/  /01/00017FFF/E1",
    "S3FMA1U         /CXM3/33/033/MTP/033/NS/02/02/0017FFFF/  ",
    "S3FMA1G         /CXM3/33/033/MTP/033/NS/01/02/0005FFFF/  ",
};

// Fujitsu records: name(16, may hold "/") / VDD / value 1 / value 2 / option flag /
// second address / memory end address.
constexpr std::string_view kFm3Family[] = {
    "MB9AF132K/L     /33/01/02/01/00000700/0001FFFF",
};

// A row's position is its core index, from 0 for S3F9XXX to 6 for Cortex M3. Adding a row at the
// end keeps the existing indices; inserting one earlier shifts those after it. The trailing spaces
// belong to the text.
constexpr CatalogueCore kSamsungCores[] = {
    {"S3F9XXX     ", kS3f9xxx},  {"S3F8XXX     ", kS3f8xxx}, {"8051        ", k8051},
    {"Calm        ", kCalm},     {"ARM         ", kArm},     {"Cortex M0   ", kCortexM0},
    {"Cortex M3   ", kCortexM3},
};

// The name MB9AF132K/L contains the separator itself, so splitting this record at each slash would
// yield one field too many. Fixed columns avoid that: the name takes offsets 0 to 15, a slash
// follows, and VDD starts at 17.
constexpr CatalogueCore kFujitsuCores[] = {
    {kFm3CoreText, kFm3Family},
};

// The number before the core table is the display name length: 7 covers a name such as S3P9228,
// while 16 takes the whole name field, padding included.
constexpr CatalogueManufacturer kManufacturers[] = {
    {kSamsungText, kManufacturerCodeSamsung, kSamsungRecordLength, 7, kSamsungCores},
    {kFujitsuText, kManufacturerCodeFujitsu, kFujitsuRecordLength, 16, kFujitsuCores},
};

// A mistyped record would shift every field the decoder reads, so lengths are checked here.
constexpr bool TablesWellFormed() {
  // Samsung records are 57 characters long and Fujitsu records 46. Losing one padding space would
  // make 56 or 45 and stop the build, but a wrong digit of the right width passes, since only
  // lengths are compared.
  for (const auto& m : kManufacturers) {
    if (m.text.size() != 13) return false;
    for (const auto& c : m.cores) {
      if (c.text.size() != 12) return false;
      for (auto r : c.records)
        if (r.size() != m.recordLength) return false;
    }
  }
  return true;
}
static_assert(TablesWellFormed(), "a catalogue text has the wrong length");

// The order must agree with kVddIndex33 and kVddIndex50, which VddIndexForValue returns; the
// assertion below checks only the count.
constexpr std::string_view kVdd[] = {"3.3V", "5.0V"};
static_assert(std::size(kVdd) == kVddCount);

const CatalogueManufacturer* FindManufacturer(int manufacturer) {
  if (manufacturer < 0 || manufacturer >= int(std::size(kManufacturers))) return nullptr;
  return &kManufacturers[manufacturer];
}

const CatalogueCore* FindCore(int manufacturer, int core) {
  const auto* m = FindManufacturer(manufacturer);
  // The manufacturer is tested first because the core limit is read from it.
  if (!m || core < 0 || core >= int(m->cores.size())) return nullptr;
  return &m->cores[core];
}

std::string_view Prefix(std::string_view s, std::size_t n) {
  return s.substr(0, std::min(n, s.size()));
}

}  // namespace

std::span<const CatalogueManufacturer> Manufacturers() { return kManufacturers; }

int ManufacturerCount() { return int(std::size(kManufacturers)); }

// An unknown manufacturer has zero cores, so a loop up to this count simply does not run.
int CoreCount(int manufacturer) {
  const auto* m = FindManufacturer(manufacturer);
  return m ? int(m->cores.size()) : 0;
}

int ProductCount(int manufacturer, int core) {
  const auto* c = FindCore(manufacturer, core);
  return c ? int(c->records.size()) : 0;
}

std::optional<std::string_view> ManufacturerText(int manufacturer) {
  const auto* m = FindManufacturer(manufacturer);
  if (!m) return std::nullopt;
  return m->text;
}

std::optional<std::string_view> CoreText(int manufacturer, int core) {
  const auto* c = FindCore(manufacturer, core);
  if (!c) return std::nullopt;
  return c->text;
}

// The view covers the full record, padding and separators included, and points into the constant
// table.
std::optional<std::string_view> DeviceRecord(int manufacturer, int core, int product) {
  const auto* c = FindCore(manufacturer, core);
  if (!c || product < 0 || product >= int(c->records.size())) return std::nullopt;
  return c->records[product];
}

std::optional<DeviceListEntry> CatalogueEntry(int manufacturer, int core, int product) {
  auto record = DeviceRecord(manufacturer, core, product);
  if (!record) return std::nullopt;
  // A record was found, so both the manufacturer and core indices are valid and these two
  // optionals cannot be empty. The strings are copies, which lets the entry be kept independently
  // of the tables.
  return DeviceListEntry{std::string(*ManufacturerText(manufacturer)),
                         std::string(*CoreText(manufacturer, core)), std::string(*record)};
}

// An index outside the table falls back to the first manufacturer's length of 7. The result is a
// view into `record`, so that text must outlive it.
std::string_view DisplayName(int manufacturer, std::string_view record) {
  const auto* m = FindManufacturer(manufacturer);
  return Prefix(record, m ? m->displayNameLength : kManufacturers[0].displayNameLength);
}

std::string_view DisplayName(const DeviceListEntry& entry) {
  // The match is on the whole text, padding included; a trimmed manufacturer name would miss and
  // get the fallback length through index -1.
  for (int i = 0; i < ManufacturerCount(); ++i)
    if (kManufacturers[i].text == entry.manufacturer) return DisplayName(i, entry.record);
  return DisplayName(-1, entry.record);
}

std::string_view NameWithoutPadding(const DeviceListEntry& entry) {
  std::string_view name = DisplayName(entry);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// Padding is kept so that columns line up in a fixed-pitch list. For a Samsung catalogue entry
// that gives 13 + 5 + 12 + 5 + 7 = 42 characters.
std::string DeviceItemText(const DeviceListEntry& entry) {
  constexpr std::string_view kGap = "     ";
  std::string text = entry.manufacturer;
  text += kGap;
  text += entry.core;
  text += kGap;
  text += DisplayName(entry);
  return text;
}

std::span<const std::string_view> VddList() { return kVdd; }

std::span<const std::string> VppList() {
  // Built on the first call and kept until the program ends, so the returned span stays valid and
  // later calls cost nothing.
  static const std::array<std::string, kVppCount> list = [] {
    std::array<std::string, kVppCount> l;
    for (int i = 0; i < kVppCount; ++i) {
      const int tenths = VppValueOfIndex(i);
      char text[16];
      // Integer division and remainder avoid floating-point rounding: 125 gives 12 and 5, hence
      // "12.5V", and 33 gives "3.3V".
      std::snprintf(text, sizeof text, "%d.%dV", tenths / 10, tenths % 10);
      l[i] = text;
    }
    return l;
  }();
  return list;
}

// Any value other than 33 selects the 5.0V entry, so an unexpected number is not reported as an
// error.
int VddIndexForValue(int tenths) { return tenths == 33 ? kVddIndex33 : kVddIndex50; }

int VppIndexForValue(int tenths) {
  // The list rises in steps of a tenth from kVppIndexOffset: that value gives index 0 and one
  // tenth more gives 1. Values below it or past the last entry give -1, which callers must test
  // before indexing.
  const int index = tenths - kVppIndexOffset;
  return index >= 0 && index < kVppCount ? index : -1;
}

namespace {

template <typename List>
int IndexOfText(const List& list, std::string_view volts) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string_view entry = list[i];
    if (entry.substr(0, entry.size() - 1) == volts) return int(i);
  }
  return -1;
}

}  // namespace

int VddIndexOfText(std::string_view volts) { return IndexOfText(VddList(), volts); }

int VppIndexOfText(std::string_view volts) { return IndexOfText(VppList(), volts); }

}  // namespace ordevan
