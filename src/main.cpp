// The entry of vague: parses the options, builds the virtual PC and its host,
// runs the program and ends with its exit code.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vague %s\n", VAGUE_VERSION);
        return 0;
    }
    std::fprintf(stderr, "vague: not yet runnable\n");
    return 1;
}
