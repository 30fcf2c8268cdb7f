#pragma once
// The converter module's side of the handshake (common/module_abi.h): the
// table of C functions that vague-convert.so hands to the program.
//
// kConvertModuleVersion stands for the layout of this table and of the
// types that go through it (ConvertSettings, ConvertResult): change it with
// any of them, so that a module built before the change is refused rather
// than called.

#include <cstddef>
#include <cstdint>

#include "convert/convert.h"

namespace vague::convert {

inline constexpr std::uint32_t kConvertModuleVersion = 1;
inline constexpr const char* kConvertModuleName = "converter";

struct ConvertModuleEntry {
    // False when the picture library cannot start.
    bool (*available)();
    void (*convert)(const std::uint8_t* data, std::size_t size, const ConvertSettings* settings,
                    ConvertResult* result);
};

}  // namespace vague::convert
