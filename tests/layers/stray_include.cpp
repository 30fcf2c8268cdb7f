// A unit of the program that reaches past the PC's door: it must not
// compile (tests/layers/CMakeLists.txt).
#include "platform/machine.h"

int StrayInclude() {
    return 0;
}
