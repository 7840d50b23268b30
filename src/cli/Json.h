#pragma once
// Just enough JSON writing for one object per step.
#include <string>
#include <string_view>
#include <vector>

namespace ordevan::cli {

std::string JsonString(std::string_view text);
std::string JsonArray(const std::vector<std::string>& items);  // of strings

}  // namespace ordevan::cli
