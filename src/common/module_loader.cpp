/*
 * Finds the program's optional modules and data files by paths relative to the running executable,
 * and maps a module only after its file has passed structural checks. OpenModule takes the folder
 * from ProgramFolder, walks the list from ModuleCandidates and hands the first existing path to
 * OpenModuleFile. That runs CheckModuleFile first, then dlopen, then the handshake, and each stage
 * relies on the one before it. DataFile shares the search but opens nothing. Failures come back as
 * an empty string, false or nullptr, with the reason in an error string where the function takes
 * one.
 */
#include "common/module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/module_abi.h"

namespace vague::common {

namespace {

// Reads exactly `size` bytes at `offset`; false at the end of the file or
// on an error.
bool ReadAt(int fd, void* out, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(out);
    while (size > 0) {
        ssize_t n = ::pread(fd, bytes, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before size bytes were read, which counts as a failure just as
        // an error does.
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

// Whether [offset, offset + count * each) lies within `size`, without
// overflow.
bool Within(std::uint64_t offset, std::uint64_t count, std::uint64_t each, std::uint64_t size) {
    // Keeps the unsigned subtraction below from wrapping around.
    if (offset > size)
        return false;
    // An empty range fits at any offset up to the end, and the division below needs a nonzero
    // divisor.
    if (count == 0 || each == 0)
        return true;
    // Dividing avoids a product that could overflow. With size 1000, offset 64 and entries of 56
    // bytes, 936 / 56 gives 16, so 16 entries pass and 17, which would end at 1016, do not.
    return count <= (size - offset) / each;
}

std::string CutShort(std::uint64_t size) {
    return "the file is cut short (" + std::to_string(size) +
           " bytes, less than its own headers describe)";
}

bool CheckElf(int fd, std::uint64_t size, std::string& error) {
    ElfW(Ehdr) header;
    if (size < sizeof header || !ReadAt(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        error = "not a shared object (no ELF header)";
        return false;
    }
#if __SIZEOF_POINTER__ == 8
    constexpr unsigned char kClass = ELFCLASS64;
#else
    constexpr unsigned char kClass = ELFCLASS32;
#endif
    if (header.e_ident[EI_CLASS] != kClass || header.e_type != ET_DYN) {
        error = "not a shared object of this machine";
        return false;
    }
    // The loop below steps by the size of this program's own Phdr, so a table with another entry
    // size can't be walked. Checking the whole table first also keeps the offsets computed in the
    // loop within the file.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        !Within(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)), size)) {
        error = CutShort(size);
        return false;
    }
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        // The size in the file is what counts here, not the size in memory: a segment may be
        // larger in memory, and the rest is filled with zeros.
        if (!ReadAt(fd, &segment, sizeof segment,
                    header.e_phoff + std::uint64_t(i) * sizeof segment) ||
            !Within(segment.p_offset, 1, segment.p_filesz, size)) {
            error = CutShort(size);
            return false;
        }
    }
    // The section table is not mapped, but a file whose table (or any
    // section's contents) runs past its end was cut somewhere.
    if (header.e_shnum != 0) {
        if (header.e_shentsize != sizeof(ElfW(Shdr)) ||
            !Within(header.e_shoff, header.e_shnum, sizeof(ElfW(Shdr)), size)) {
            error = CutShort(size);
            return false;
        }
        for (unsigned i = 0; i < header.e_shnum; ++i) {
            ElfW(Shdr) section;
            // A SHT_NOBITS section such as .bss states a size but occupies no bytes in the file,
            // so its range is not checked.
            if (!ReadAt(fd, &section, sizeof section,
                        header.e_shoff + std::uint64_t(i) * sizeof section) ||
                (section.sh_type != SHT_NOBITS &&
                 !Within(section.sh_offset, 1, section.sh_size, size))) {
                error = CutShort(size);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::string ProgramFolder() {
    std::vector<char> path(4096);
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    if (n <= 0)
        return {};
    std::string exe(path.data(), std::size_t(n));
    std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    // A program at /usr/bin/vague gives /usr/bin; one directly in the root folder gives "/" rather
    // than an empty string, which callers take as failure.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::vector<std::string> ModuleCandidates(const std::string& program_folder,
                                          const std::string& module_from_bin,
                                          const std::string& name) {
    std::vector<std::string> paths;
    // The program's folder has its symbolic links resolved, so ".." can be
    // taken away by text alone, which also makes the paths shown shorter.
    std::filesystem::path installed(program_folder);
    // From /usr/bin, ../lib/vague and vague-window.so this makes /usr/lib/vague/vague-window.so.
    // An absolute module_from_bin would replace the program's folder altogether.
    installed /= module_from_bin;
    installed /= name;
    paths.push_back(installed.lexically_normal().string());
    std::string beside = (std::filesystem::path(program_folder) / name).string();
    if (beside != paths.front())
        paths.push_back(beside);
    return paths;
}

bool CheckModuleFile(const std::string& path, std::string& error) {
    // The file's type is known only after opening, so the open itself must be harmless: O_NONBLOCK
    // keeps a FIFO without a writer from blocking, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = true;
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        ok = false;
    } else if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ok = false;
    } else {
        ok = CheckElf(fd, std::uint64_t(st.st_size), error);
    }
    ::close(fd);
    return ok;
}

const void* OpenModuleFile(const std::string& path, const ModuleWanted& wanted,
                           std::string& error) {
    std::string why;
    if (!CheckModuleFile(path, why)) {
        error = "cannot load " + path + ": " + why;
        return nullptr;
    }
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first
    // call. RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded
    // later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its state when called, so the result is fetched once and kept.
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown error");
        // Its libraries are optional for the program (a package recommends
        // them): say which part is missing what.
        if (reason && std::strstr(reason, "cannot open shared object file"))
            error = wanted.what + " needs a library that is not installed (" + reason + ")";
        return nullptr;
    }
    using InfoFn = const VagueModuleInfo* (*)();
    auto info_fn = reinterpret_cast<InfoFn>(dlsym(handle, kModuleInfoSymbol));
    const VagueModuleInfo* info = info_fn ? info_fn() : nullptr;
    if (!info || info->magic != kVagueModuleMagic || !info->name) {
        error = path + " is not a module of vague (it has no handshake)";
        dlclose(handle);
        return nullptr;
    }
    if (wanted.name != info->name) {
        // The name lies in the module's own memory, so the message must be built before dlclose.
        error = path + " is the " + info->name + " module of vague, not " + wanted.what;
        dlclose(handle);
        return nullptr;
    }
    // The version must match exactly; a newer interface is refused just like an older one.
    if (info->version != wanted.version || !info->entry) {
        error = path + " is " + wanted.what +
                " of another build of vague: its interface is version " +
                std::to_string(info->version) + ", this program's is version " +
                std::to_string(wanted.version) + " (install the module built with this program)";
        dlclose(handle);
        return nullptr;
    }
    // Kept open for the life of the process: its code is called until the end.
    return info->entry;
}

std::string DataFile(const std::string& name) {
    std::string folder = ProgramFolder();
    if (folder.empty())
        return {};
    for (const std::string& candidate : ModuleCandidates(folder, VAGUE_DATA_FROM_BIN, name)) {
        // An unreadable candidate is passed over for the next one, unlike in OpenModule, where
        // existence alone settles the choice.
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return {};
}

const void* OpenModule(const ModuleWanted& wanted, std::string& path, std::string& error) {
    std::string folder = ProgramFolder();
    if (folder.empty()) {
        error = wanted.what + " " + wanted.file + " cannot be found: the program's own path is " +
                "unknown (/proc/self/exe)";
        return nullptr;
    }
    std::string tried;
    for (const std::string& candidate :
         ModuleCandidates(folder, VAGUE_MODULE_FROM_BIN, wanted.file)) {
        // A module that is there but does not load is reported as such,
        // not passed over for another.
        if (access(candidate.c_str(), F_OK) == 0) {
            // Set before loading, so the caller has the path even when the module is then refused.
            path = candidate;
            return OpenModuleFile(candidate, wanted, error);
        }
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    error = wanted.what + " " + wanted.file + " is not installed (looked for " + tried + ")";
    return nullptr;
}

}  // namespace vague::common
