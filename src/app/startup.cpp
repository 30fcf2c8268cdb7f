#include "app/startup.h"

#include <span>

#include "app/wave.h"
#include "app/wave_settings.h"
#include "console/keys.h"
#include "console/readline.h"
#include "console/textscr.h"
#include "errors/errors.h"
#include "errors/hexfmt.h"
#include "gfx/font8.h"
#include "gfx/mode13.h"
#include "gfx/palette.h"
#include "gfx/vesa2.h"
#include "image/bufread.h"
#include "image/files.h"
#include "image/pcx.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace vague::app {

// The program's modules, in their initialisation order: Keys, TextScr,
// Font8, Mode13, Errors, Files, Palette, BufRead, HexFmt, Vesa2, Pcx. A
// module that joins the program adds one line to each of the two lists
// below, at its place in that order.
void ResetModules() {
    keys::Reset();
    textscr::Reset();
    font8::Reset();
    mode13::Reset();
    errors::Reset();
    files::Reset();
    palette::Reset();
    bufread::Reset();
    hexfmt::Reset();
    vesa2::Reset();
    pcx::Reset();
    wave::Reset();
}

void RunInitialisation() {
    keys::Init();
    textscr::Init();
    font8::Init();
    mode13::Init();
    errors::Init();
    files::Init();
    palette::Init();
    bufread::Init();
    hexfmt::Init();
    vesa2::Init();
    pcx::Init();
}

namespace {
// The only picture size the program shows, and the free memory it needs
// for its two frame buffers.
constexpr std::uint16_t kWidth = 320, kHeight = 200;
constexpr std::uint8_t kBits = 8;
constexpr std::uint32_t kBuffersBytes = 2u * wave::kImageBytes;  // 128000
// The longest name that can be typed at the prompt.
constexpr std::uint8_t kPromptLength = 13;

constexpr auto kCheckContext = "la vérification de l'image"_cp;
}  // namespace

void PrepareImage() {
    wave::State& s = wave::state;

    s.ImageName = rt::ParamStr(1);
    if (s.ImageName.empty()) {
        textscr::ClearScreen();
        // Exactly 80 characters: the cursor ends at column 0 of row 1, where
        // the edit field begins.
        textscr::WriteLnAttr(
            "Entrez le nom d'une image au format PCX v5.0 en 320x200 pixels et 256 couleurs :"_cp,
            0x0F);
        if (!textscr::ReadLine(s.ImageName, kPromptLength, 0x3F, 0x1E) || s.ImageName.empty()) {
            textscr::NewLine();
            rt::DoHalt(0);
        }
    }

    files::AddExtension(s.ImageName, "pcx"_cp);
    if (!files::FileExists(s.ImageName)) {
        errors::FatalErrorDetail(kCheckContext, "Fichier introuvable"_cp,
                                 "fichier:"_cp + s.ImageName);
    }
    std::uint16_t width = 0, height = 0;
    std::uint8_t bits = 0;
    pcx::ReadPcxSize(s.ImageName, width, height, bits);
    if (!(width == kWidth && height == kHeight && bits == kBits)) {
        errors::FatalErrorDetail(kCheckContext,
                                 "Elle doit être au format PCX : 320x200 pixels en 265 couleurs"_cp,
                                 "fichier:"_cp + s.ImageName);
    }

    textscr::ClearScreen();
    textscr::WriteAttr("Image source : "_cp, 0x0F);
    textscr::WriteLnAttr(s.ImageName, 0x0A);
    textscr::NewLine();

    std::uint32_t free_bytes = rt::MemAvail();
    if (free_bytes < kBuffersBytes) {
        rt::StdWriteLn(
            PString("Pas assez de mémoire libre pour allouer un tampon d'écran !"_cp).view());
        rt::StdWriteLn(
            ("(manque "_cp + IntToStr(kBuffersBytes - free_bytes) + " octets)"_cp).view());
        rt::DoHalt(0);
    }
    s.SourceImage = rt::GetMem(wave::kImageBytes);
    s.BackBuffer = rt::GetMem(wave::kImageBytes);
    mode13::SetDrawTarget(s.BackBuffer);

    textscr::WriteLn("Programme de déformation d'image avec la fonction 'Sinus'."_cp);
    textscr::WriteLn("Vous pouvez modifier certains paramètres avec les touches suivantes :"_cp);
    textscr::NewLine();
    textscr::WriteAttr("Haut/Bas"_cp, 0x0A);
    textscr::WriteLn(" : Hauteur de la vague."_cp);
    textscr::WriteAttr("Gauche/Droite"_cp, 0x0A);
    textscr::WriteLn(" : Largeur de la vague."_cp);
    textscr::NewLine();
    // Centred (column -1) on the row where the console's cursor stands, as
    // the BIOS data area records it.
    textscr::WriteAt(-1, std::int8_t(pc::PeekByte(bda::kSegment, bda::kCursorRow)),
                     "--- Pressez une touche :"_cp, 0x0E);

    keys::ReadKey();
    mode13::SetMode13();
    pcx::LoadPcx(std::span<std::uint8_t>(s.SourceImage, wave::kImageBytes), s.ImageName);
    s.FillColor = palette::DarkestColor();
    s.Amplitude = wave::kAmplitude.start;
    s.Frequency = wave::kFrequency.start;
    wave::BuildWaveTable();
    s.Phase = 0;
}

std::string_view ImageName() {
    return wave::state.ImageName.view();
}

void RunProgram() {
    ResetModules();
    RunInitialisation();
    PrepareImage();
    wave::AnimationLoop();
}

}  // namespace vague::app
