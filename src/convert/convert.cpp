// The program's door to the converter. The converter, with libvips and the
// libraries it maps (some forty), lives in the module vague-convert.so and
// is loaded only when a picture is to be converted, so that a run of the
// program maps none of them. A binary that has the converter linked in
// (the tests, the fuzz targets, the benchmarks) uses it directly: the weak
// references below are its entry points then.
#include "convert/convert.h"

#include <dlfcn.h>

#include <string>

#include "host/module_loader.h"

extern "C" {
bool vague_convert_available() __attribute__((weak));
void vague_convert_picture(const std::uint8_t* data, std::size_t size,
                           const vague::convert::ConvertSettings* settings,
                           vague::convert::ConvertResult* result) __attribute__((weak));
}

namespace vague::convert {

namespace {

constexpr const char* kModuleName = "vague-convert.so";

using AvailableFn = bool (*)();
using ConvertFn = void (*)(const std::uint8_t*, std::size_t, const ConvertSettings*,
                           ConvertResult*);

struct Module {
    bool tried = false;
    AvailableFn available = nullptr;
    ConvertFn convert = nullptr;
    std::string error;
};

// Found as the window module is (host/module_loader.h).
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
    std::string path;
    void* handle = host::OpenModule(kModuleName, "the converter module", path, module.error);
    if (!handle)
        return module;
    module.available = reinterpret_cast<AvailableFn>(dlsym(handle, "vague_convert_available"));
    module.convert = reinterpret_cast<ConvertFn>(dlsym(handle, "vague_convert_picture"));
    if (!module.available || !module.convert) {
        module.error = path + " is not a converter module of this vague";
        module.available = nullptr;
        module.convert = nullptr;
    }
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
