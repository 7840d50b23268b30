#pragma once
// What a job's own steps say the unit must hold, gathered before anything runs: expect-unit,
// a station's setup and the window's production mode compare what the unit reports with it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ordevan::job {

struct Step;

struct JobSettings {
  std::optional<std::string> partName;
  std::optional<std::string> vdd;  // as the form shows it, "5.0"
  std::optional<std::string> vpp;
  std::array<std::optional<bool>, 7> options;
  std::optional<std::string> rangeStart, rangeEnd;  // "%08X"
  std::optional<std::string> checksum;              // "%04X"
  // Each expect-checksum step in job order, with the range the next download will send when
  // a range step between them sets it (none: the range loaded when the step runs).
  struct ChecksumStep {
    std::string checksum;
    std::optional<std::pair<uint32_t, uint32_t>> range;
  };
  std::vector<ChecksumStep> checksumSteps;
};

// The settings the steps pin, each step's row saying what it pins.
JobSettings SettingsOfJob(const std::vector<Step>& steps);

}  // namespace ordevan::job
