#pragma once
// Windows' own helper of the fixtures: the path of a program that lies beside the test program.

#include <string>

namespace twin::testing {

std::string ProgramBeside(const std::string& name);

}  // namespace twin::testing
