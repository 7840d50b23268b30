#pragma once
// Finds catalogue devices by display name so test tables read like the product lists.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalogue/Catalogue.h"
#include "catalogue/DeviceListFile.h"

namespace ordevan::testing {

inline bool FindChoice(std::string_view name, DeviceChoice& found) {
  for (int m = 0; m < ManufacturerCount(); ++m)
    for (int c = 0; c < CoreCount(m); ++c)
      for (int p = 0; p < ProductCount(m, c); ++p) {
        std::string_view shown = DisplayName(m, *DeviceRecord(m, c, p));
        while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
        if (shown == name) {
          found = {uint16_t(m), uint16_t(c), uint16_t(p)};
          return true;
        }
      }
  return false;
}

inline DeviceChoice ChoiceNamed(std::string_view name) {
  DeviceChoice c;
  EXPECT_TRUE(FindChoice(name, c)) << "no catalogue device " << name;
  return c;
}

inline DeviceListEntry EntryNamed(std::string_view name) {
  const DeviceChoice c = ChoiceNamed(name);
  return CatalogueEntry(c.manufacturer, c.core, c.product).value_or(DeviceListEntry{});
}

}  // namespace ordevan::testing
