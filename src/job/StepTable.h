#pragma once
// The step table: every step a job may hold, one row each, with its kind, its arguments, its
// help and its run function. A new step is one row here.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/Step.h"

namespace ordevan::job {

const std::vector<StepSpec>& StepTable();
const StepSpec* FindStep(std::string_view name);

// Splits tokens into steps by their fixed argument counts; a usage error names the problem.
bool ParseSteps(const std::vector<std::string>& tokens, std::vector<Step>& steps,
                std::string& error);

// The program options as the option step names them, in the order of their bits.
std::vector<std::string> ProgramOptionNames();
std::string_view ProgramOptionName(std::size_t bit);
std::optional<std::size_t> ProgramOptionBit(std::string_view name);

// A word as an error message may show it: control bytes and the like as \xHH.
std::string Printable(std::string_view word);

}  // namespace ordevan::job
