// The converter of a build made without its libraries: it says so.
#include "convert/convert.h"

namespace vague::convert {

bool ConverterAvailable() {
    return false;
}

ConvertResult ConvertPicture(std::span<const std::uint8_t>, const ConvertSettings&) {
    ConvertResult result;
    result.status = ConvertStatus::kUnavailable;
    result.error =
        "this build of vague has no picture converter (it was built without libvips, "
        "libimagequant and stb_image)";
    return result;
}

}  // namespace vague::convert
