// A unit of the program that uses the PC's door and another unit, as the
// program's units do: it compiles with the include root they have, so the
// stray include's failure is about that include alone.
#include "app/wave.h"
#include "platform/pc.h"
#include "platform/runtime.h"

int DoorInclude() {
    return int(vague::wave::kRows);
}
