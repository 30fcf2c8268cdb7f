// A converter module as another build of vague would have made it, with an
// interface of another version: the program must refuse it by its
// handshake alone. Its entry aborts if it is ever called.
#include <cstdlib>

#include "common/module_abi.h"
#include "convert/convert_module.h"

namespace {

bool Available() {
    std::abort();
}

void Convert(const std::uint8_t*, std::size_t, const vague::convert::ConvertSettings*,
             vague::convert::ConvertResult*) {
    std::abort();
}

}  // namespace

extern "C" const VagueModuleInfo* vague_module_info() {
    static const vague::convert::ConvertModuleEntry entry{Available, Convert};
    static const VagueModuleInfo info{vague::common::kVagueModuleMagic,
                                      vague::convert::kConvertModuleVersion + 1,
                                      vague::convert::kConvertModuleName, &entry};
    return &info;
}
