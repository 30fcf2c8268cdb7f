// The page's entry: what web/page.js calls (host/web/browser.h). A run on
// the page is the native run on the browser host, with the picture the
// page names and the page as the console.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/exit_status.h"
#include "host/core/key_script.h"
#include "host/web/browser.h"
#include "host/web/web_keys.h"
#include "launch/run.h"
#include "platform/cp437.h"

using namespace vague;

extern "C" EMSCRIPTEN_KEEPALIVE int vague_web_upload_name(const char* utf8_name, char* out,
                                                          int size) {
    std::string name = host::web::UploadName(utf8_name);
    if (size <= 0)
        return 0;
    std::size_t n = std::min(name.size(), std::size_t(size - 1));
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
    return int(n);
}

extern "C" EMSCRIPTEN_KEEPALIVE int vague_web_usage(const char* code) {
    return host::web::UsageOfKeyCode(code);
}

extern "C" EMSCRIPTEN_KEEPALIVE int vague_web_run(const char* image_utf8, const char* keys_utf8) {
    try {
        host::KeyScript script;
        if (keys_utf8 && *keys_utf8) {
            std::string script_error;
            if (!host::ParseKeyScript(keys_utf8, script, script_error)) {
                std::fprintf(stderr, "vague: --keys: %s\n", script_error.c_str());
                return exit_status::kUsage;
            }
        }
        std::string error;
        std::unique_ptr<host::Host> browser = host::MakeBrowserHost(std::move(script), error);
        if (!browser) {
            std::fprintf(stderr, "vague: %s\n", error.c_str());
            return exit_status::kUnavailable;
        }
        rt::RuntimeSettings runtime_settings;
        std::string name = image_utf8 ? image_utf8 : "";
        if (!name.empty()) {
            auto cp437 = cp437::FromUtf8(name);
            if (!cp437) {
                std::fprintf(stderr, "vague: '%s' has characters that code page 437 lacks\n",
                             name.c_str());
                return exit_status::kUsage;
            }
            runtime_settings.params.push_back(*cp437);
        }
        // The page is the console: the program's standard output goes onto
        // its screen, as DOS sends it.
        runtime_settings.output.to_screen = true;
        launch::ProgramEnd end =
            launch::RunOnHost(*browser, MachineSettings{}, std::move(runtime_settings));
        if (!end.message.empty())
            std::fprintf(stderr, "%s\n", end.message.c_str());
        return end.code;
    } catch (const std::bad_alloc&) {
        std::fputs("vague: out of memory\n", stderr);
        return exit_status::kOutOfMemory;
    }
}
