#pragma once
// The JSON the headless front end prints: one library writes every object. Texts from the unit
// or the file system need not be UTF-8; they go in as text either way.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "records/JsonSchema.h"

namespace ordevan::station {

using Json = nlohmann::ordered_json;

// The bytes as they are when they are UTF-8, otherwise each byte as the character of its code.
std::string JsonText(std::string_view bytes);

// An array of texts, each as JsonText makes it.
template <typename Texts>
Json JsonTexts(const Texts& texts) {
  Json array = Json::array();
  for (const auto& t : texts) array.push_back(JsonText(t));
  return array;
}

using ordevan::kJsonSchema;

// An object that starts with its "schema" (records/JsonSchema.h).
Json JsonObject();

// One line of ASCII, whatever the texts hold.
std::string DumpJson(const Json& object);

}  // namespace ordevan::station
