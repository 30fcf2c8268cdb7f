// The page's converter (PixelConverter: no libvips, no libimagequant), run
// natively on a PNG or JPEG decoded by stb_image, for bench/convert_peers.sh
// to set beside the native converter. The page runs the same code compiled
// to WebAssembly on the browser's decoding of the same picture.
//
//   bench_page_convert PICTURE OUT.pcx
#include <cstdio>
#include <fstream>

#ifdef VAGUE_HAVE_STB
#include <stb_image.h>

#include "convert/pixel_converter.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_page_convert PICTURE OUT.pcx\n");
        return 64;
    }
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(argv[1], &width, &height, &channels, 4);
    if (!pixels) {
        std::fprintf(stderr, "%s: %s\n", argv[1], stbi_failure_reason());
        return 65;
    }
    vague::convert::PixelConverter converter(width, height, {});
    converter.AddRows(pixels, height, 4);
    stbi_image_free(pixels);
    vague::convert::ConvertResult result = converter.Finish();
    if (result.status != vague::convert::ConvertStatus::kOk) {
        std::fprintf(stderr, "%s: %s\n", argv[1], result.error.c_str());
        return 65;
    }
    std::ofstream(argv[2], std::ios::binary)
        .write(result.pcx.data(), std::streamsize(result.pcx.size()));
    return 0;
}
#else
int main() {
    std::fprintf(stderr, "bench_page_convert: built without stb_image\n");
    return 1;
}
#endif
