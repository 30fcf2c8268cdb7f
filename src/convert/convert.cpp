// The program's door to the converter. The converter, with libvips and the
// libraries it maps (some forty), lives in the module vague-convert.so and
// is loaded only when a picture is to be converted, so that a run of the
// program maps none of them. A binary that has the converter linked in
// (the tests, the fuzz targets, the benchmarks) uses it directly: the weak
// references below are its entry points then.
#include "convert/convert.h"

#include <string>

#include "common/module_loader.h"
#include "convert/convert_module.h"

extern "C" {
bool vague_convert_available() __attribute__((weak));
void vague_convert_picture(const std::uint8_t* data, std::size_t size,
                           const vague::convert::ConvertSettings* settings,
                           vague::convert::ConvertResult* result) __attribute__((weak));
}

namespace vague::convert {

namespace {

struct Module {
    bool tried = false;
    bool (*available)() = nullptr;
    void (*convert)(const std::uint8_t*, std::size_t, const ConvertSettings*,
                    ConvertResult*) = nullptr;
    std::string error;
};

// Found and checked as every module is (common/module_loader.h).
Module& Load() {
    static Module module;
    if (module.tried)
        return module;
    module.tried = true;
    if (vague_convert_available && vague_convert_picture) {
        module.available = vague_convert_available;
        module.convert = vague_convert_picture;
        return module;
    }
#ifndef VAGUE_HAVE_CONVERTER
    module.error =
        "this build of vague has no picture converter (it was built without libvips, "
        "libimagequant and stb_image)";
    return module;
#else
    const common::ModuleWanted wanted{"vague-convert.so", "the converter module",
                                      kConvertModuleName, kConvertModuleVersion};
    std::string path;
    const auto* entry =
        static_cast<const ConvertModuleEntry*>(common::OpenModule(wanted, path, module.error));
    if (!entry)
        return module;
    if (!entry->available || !entry->convert) {
        module.error = path + " is not a converter module of this vague";
        return module;
    }
    module.available = entry->available;
    module.convert = entry->convert;
    return module;
#endif
}

}  // namespace

bool ConverterAvailable() {
    Module& module = Load();
    return module.available && module.available();
}

ConvertResult ConvertPicture(std::span<const std::uint8_t> file, const ConvertSettings& settings) {
    Module& module = Load();
    ConvertResult result;
    if (!module.convert) {
        result.status = ConvertStatus::kUnavailable;
        result.error = module.error;
        return result;
    }
    if (!module.available()) {
        result.status = ConvertStatus::kUnavailable;
        result.error = "the picture library cannot start";
        return result;
    }
    module.convert(file.data(), file.size(), &settings, &result);
    return result;
}

}  // namespace vague::convert
