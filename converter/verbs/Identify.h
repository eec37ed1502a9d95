// "--identify FILE...": what each file of a library is, for the program to
// pair stills with their movies and find Motion Photos by their content
// (contract/LibraryContract.h).
#pragma once

#include <string>
#include <vector>

namespace converter {

// Writes a line for each file; 0, always (a file it cannot read is "other").
int Identify(const std::vector<std::string>& files);

} // namespace converter
