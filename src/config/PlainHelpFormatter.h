#pragma once
// The options of --help (and of the manual pages made from it) as a reader expects them:
// "--cycles N", "--log-timestamps, --no-log-timestamps". CLI11's own formatter adds what its
// parser checks ("N:UINT in [1 - ...]", "Excludes: --json", "{false}"), which the option's own
// text says in words. Header-only: every program here that parses its options with CLI11 (the
// headless front end, the simulator) formats its help with it.
#include <CLI/CLI.hpp>

#include <string>

namespace ordevan {

class PlainHelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    if (positional) return opt->get_name(true, false);
    std::string names;
    for (const std::string& s : opt->get_snames()) names += (names.empty() ? "-" : ", -") + s;
    for (const std::string& l : opt->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
    return names;
  }

  std::string make_option_opts(const CLI::Option* opt) const override {
    if (opt->get_type_size() == 0) return {};
    // The value's name, without the checks the parser appends to it.
    std::string value = opt->get_type_name();
    value = value.substr(0, value.find(':'));
    std::string out = value.empty() ? std::string() : " " + value;
    if (!opt->get_default_str().empty()) out += "=" + opt->get_default_str();
    if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
    return out;
  }
};

}  // namespace ordevan
