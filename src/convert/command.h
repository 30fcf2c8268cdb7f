#pragma once
// The converter as a command: `vague --convert=OUT.pcx INPUT` reads INPUT
// ("-": standard input), converts it (convert.h) and writes OUT.pcx,
// replacing a file of that name only with a complete one. It prints
// nothing when all goes well and one "vague: ..." line on standard error
// otherwise; the result is the exit status: 0, 64 (nothing given), 65 (not
// a picture that is converted, damaged, too large), 66 (INPUT cannot be
// read), 69 (no converter in this build), 73 (OUT.pcx cannot be written).

#include <string>

#include "convert/convert.h"

namespace vague::convert {

struct ConvertRequest {
    std::string output;
    std::string input;
    ConvertSettings settings;
};

// Larger inputs are refused unread: no picture the converter takes needs
// more than a few hundred megabytes.
constexpr std::size_t kMaxInputBytes = std::size_t(1) << 30;

int RunConvert(const ConvertRequest& request);

}  // namespace vague::convert
