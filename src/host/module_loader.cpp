#include "host/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace vague::host {

std::string ProgramFolder() {
    std::vector<char> path(4096);
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return {};
    std::string exe(path.data(), std::size_t(n));
    std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::vector<std::string> ModuleCandidates(const std::string& program_folder,
                                          const std::string& module_from_bin,
                                          const std::string& name) {
    std::vector<std::string> paths;
    // The program's folder has its symbolic links resolved, so ".." can be
    // taken away by text alone, which also makes the paths shown shorter.
    std::filesystem::path installed(program_folder);
    installed /= module_from_bin;
    installed /= name;
    paths.push_back(installed.lexically_normal().string());
    std::string beside = (std::filesystem::path(program_folder) / name).string();
    if (beside != paths.front())
        paths.push_back(beside);
    return paths;
}

std::string DataFile(const std::string& name) {
    std::string folder = ProgramFolder();
    if (folder.empty())
        return {};
    for (const std::string& candidate : ModuleCandidates(folder, VAGUE_DATA_FROM_BIN, name)) {
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return {};
}

void* OpenModule(const std::string& name, const std::string& what, std::string& path,
                 std::string& error) {
    std::string folder = ProgramFolder();
    if (folder.empty()) {
        error = what + " " + name + " cannot be found: the program's own path is unknown " +
                "(/proc/self/exe)";
        return nullptr;
    }
    std::string tried;
    for (const std::string& candidate : ModuleCandidates(folder, VAGUE_MODULE_FROM_BIN, name)) {
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            path = candidate;
            return handle;
        }
        // A module that is there but does not load is reported as such,
        // not passed over for another.
        if (access(candidate.c_str(), F_OK) == 0) {
            const char* why = dlerror();
            error = "cannot load " + candidate + ": " + (why ? why : "unknown error");
            // Its libraries are optional for the program (a package
            // recommends them): say which part is missing what.
            if (why && std::strstr(why, "cannot open shared object file"))
                error = what + " needs a library that is not installed (" + (why ? why : "") + ")";
            return nullptr;
        }
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    error = what + " " + name + " is not installed (looked for " + tried + ")";
    return nullptr;
}

}  // namespace vague::host
