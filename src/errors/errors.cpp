#include "errors/errors.h"

#include "console/textscr.h"
#include "platform/runtime.h"

namespace vague::errors {

State state;

namespace {

constexpr std::uint8_t kContextAttr = 0x0C;  // light red on black
constexpr std::uint8_t kArrowAttr = 0x0F;    // white on black
constexpr std::uint8_t kMessageAttr = 0x07;  // light grey on black
constexpr std::uint8_t kDetailAttr = 0x0D;   // light magenta on black

// The first two rows, common to both forms: the activity that failed, then
// the reason after a corner arrow.
void ShowHead(const PStr<63>& context, const PStr<76>& message) {
    using namespace textscr;
    TextMode3();
    textscr::state.TextAttr = kContextAttr;
    Write("Erreur lors de "_cp);
    Write(context);
    WriteLn(" :"_cp);
    WriteAttr("└> "_cp, kArrowAttr);
    textscr::state.TextAttr = kMessageAttr;
    Write(message);
    WriteLn("."_cp);
}

[[noreturn]] void Finish() {
    textscr::NewLine();
    rt::DoHalt(state.ErrorExitCode);
}

}  // namespace

void Reset() {
    state = State{};
}

void Init() {
    state.ErrorExitCode = 1;
}

void FatalError(PStr<63> context, PStr<76> message) {
    ShowHead(context, message);
    Finish();
}

void FatalErrorDetail(PStr<63> context, PStr<76> message, PStr<78> detail) {
    using namespace textscr;
    ShowHead(context, message);
    textscr::state.TextAttr = kDetailAttr;
    Write("("_cp);
    Write(detail);
    WriteLn(")"_cp);
    textscr::state.TextAttr = kMessageAttr;
    Finish();
}

}  // namespace vague::errors
