/*
 * Feeds queued keystrokes to a virtual PC and reads its text screen back from memory. The
 * constructor binds machine and runtime for the program under test; the destructor clears both
 * bindings, whichever object made them.
 */
#include "support/test_pc.h"

namespace vague::testing {

void TestHost::KeyboardService(bool wait_for_key) {
    Keyboard& keyboard = machine_->keyboard();
    // Keys that don't fit stay queued, in order, for the next call.
    while (!pending_.empty() && !keyboard.full()) {
        keyboard.Push(pending_.front());
        pending_.pop_front();
    }
    if (wait_for_key && keyboard.empty())
        throw NoMoreKeys();
}

namespace {
rt::RuntimeSettings MakeRuntimeSettings(const TestPcOptions& options, std::string* output) {
    rt::RuntimeSettings s;
    s.free_bytes = options.machine.memory_bytes;
    s.params = options.params;
    s.output.to_screen = options.output_to_screen;
    s.output.sink = [output](std::string_view text) { output->append(text); };
    return s;
}
}  // namespace

// Only the address of `output` is taken here, as that member is constructed after `runtime`.
TestPc::TestPc(TestPcOptions options)
    : machine(options.machine, host), runtime(MakeRuntimeSettings(options, &output)) {
    host.set_machine(&machine);
    pc::Bind(&machine);
    rt::Bind(&runtime);
}

TestPc::~TestPc() {
    pc::Bind(nullptr);
    rt::Bind(nullptr);
}

void TestPc::TypeText(std::string_view cp437) {
    for (char c : cp437)
        TypeChar(static_cast<std::uint8_t>(c));
}

std::uint8_t TestPc::Char(int column, int row) const {
    // A cell is two bytes, character then attribute: column 5 of row 2 is at 320 + 10 = 330.
    return *machine.At(mem::kText + 160u * row + 2u * column);
}
std::uint8_t TestPc::Attr(int column, int row) const {
    return *machine.At(mem::kText + 160u * row + 2u * column + 1);
}
std::string TestPc::Row(int row) const {
    std::string out;
    for (int c = 0; c < 80; ++c)
        out += static_cast<char>(Char(c, row));
    return out;
}

}  // namespace vague::testing
