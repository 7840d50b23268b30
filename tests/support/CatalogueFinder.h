#pragma once
// Finds catalogue devices by display name so test tables read like the product lists.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalogue/Catalogue.h"
#include "catalogue/DeviceListFile.h"

namespace ordevan::testing {

inline bool FindChoice(std::string_view name, DeviceChoice& found) {
  const auto choice = ChoiceByDisplayName(name);
  if (choice) found = *choice;
  return choice.has_value();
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
