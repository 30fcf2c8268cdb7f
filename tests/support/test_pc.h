#pragma once
// A virtual PC for in-process tests: a machine on a virtual clock, a
// runtime, both bound for the lifetime of the object, and a queue of
// keystrokes that are typed into the BIOS buffer as the program asks for
// keys (as the headless host's key script does, without the script).

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace vague::testing {

// Thrown when the program waits for a key that the test never typed.
struct NoMoreKeys : std::runtime_error {
    NoMoreKeys() : std::runtime_error("the program waits for a key that the test did not type") {}
};

class TestHost : public MachineHost {
  public:
    std::uint64_t NowDots() override { return now_; }
    void WaitUntil(std::uint64_t dots) override {
        if (dots > now_)
            now_ = dots;
        ++waits_;
    }
    void KeyboardService(bool wait_for_key) override;

    void Type(Keystroke key) { pending_.push_back(key); }
    void Advance(std::uint64_t dots) { now_ += dots; }
    void set_now(std::uint64_t dots) { now_ = dots; }
    std::size_t pending() const { return pending_.size(); }
    std::uint64_t waits() const { return waits_; }
    void set_machine(Machine* machine) { machine_ = machine; }

  private:
    Machine* machine_ = nullptr;
    std::uint64_t now_ = 0;
    std::uint64_t waits_ = 0;
    std::deque<Keystroke> pending_;
};

struct TestPcOptions {
    MachineSettings machine;
    std::vector<std::string> params;
    bool output_to_screen = false;
};

class TestPc {
  public:
    explicit TestPc(TestPcOptions options = {});
    ~TestPc();
    TestPc(const TestPc&) = delete;
    TestPc& operator=(const TestPc&) = delete;

    TestHost host;
    Machine machine;
    rt::Runtime runtime;
    std::string output;  // the program's standard output, UTF-8

    // Typing: a character (code page 437 byte) or an extended key by scan code.
    void TypeChar(std::uint8_t ch, std::uint8_t scan = 0) { host.Type({scan, ch}); }
    void TypeExtended(std::uint8_t scan) { host.Type({scan, 0}); }
    void TypeText(std::string_view cp437);

    // Text screen helpers: the character and attribute of a cell, a row as
    // code page 437 bytes, the BIOS cursor.
    std::uint8_t Char(int column, int row) const;
    std::uint8_t Attr(int column, int row) const;
    std::string Row(int row) const;
    int CursorColumn() const { return *machine.At(mem::kBdaCursorColumn); }
    int CursorRow() const { return *machine.At(mem::kBdaCursorRow); }

    // Runs `body` as the program's entry would: returns the exit code of a
    // halt, or -1 when `body` returned normally.
    template <typename F>
    int RunToHalt(F&& body) {
        try {
            body();
        } catch (const rt::Halt& halt) {
            return halt.code;
        }
        return -1;
    }
};

}  // namespace vague::testing
