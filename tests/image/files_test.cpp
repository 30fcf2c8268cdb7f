// File utilities: the default extension, opening and testing files, the
// texts of the I/O result codes and the report of a failed open.
#include <gtest/gtest.h>

#include <fstream>

#include "errors/errors.h"
#include "image/files.h"
#include "platform/cp437.h"
#include "support/temp_dir.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::TempDir;
using testing::TestPc;

// Screen rows and report texts hold CP437, one byte a character, so expected French text is
// converted before it is compared. The result is dereferenced without a test: the text must be
// convertible.
std::string Cp(std::string_view utf8) {
    return *cp437::FromUtf8(utf8);
}

// Only a dot behind the last separator counts as an extension, so a dot in a directory name does
// not stop the addition, while the bare dot of "PHOTO." does. The extension may come with or
// without its own dot. PStr<4> cuts it to four characters first, dot included: ".pcxx" becomes
// ".pcx", but "abcde" becomes "abcd". The completed name is cut at 255 characters, so 253 letters
// leave room for ".p".
TEST(AddExtension, AddsTheExtensionOnlyWhenTheLastComponentHasNone) {
    struct Case {
        std::string name;
        std::string ext;
        std::string want;
    } cases[] = {
        {"PHOTO", "pcx", "PHOTO.pcx"},
        {"PHOTO.PCX", "pcx", "PHOTO.PCX"},
        {"PHOTO.", "pcx", "PHOTO."},
        {"IMG.DIR\\PHOTO", "pcx", "IMG.DIR\\PHOTO.pcx"},
        {"C:\\IMAGES\\", "pcx", "C:\\IMAGES\\.pcx"},
        {"", "pcx", ".pcx"},
        {"A:PHOTO", "pcx", "A:PHOTO.pcx"},
        {"A:\\X.Y\\Z\\PHOTO", "pcx", "A:\\X.Y\\Z\\PHOTO.pcx"},
        {"PHOTO", ".pcx", "PHOTO.pcx"},
        {"IMG.DIR\\PHOTO", ".pcx", "IMG.DIR\\PHOTO.pcx"},
        {"PHOTO", "abcde", "PHOTO.abcd"},
        {"PHOTO", ".pcxx", "PHOTO.pcx"},
        {"PHOTO", "", "PHOTO."},
        // "/" separates components too on this system.
        {"pics.v2/photo", "pcx", "pics.v2/photo.pcx"},
        {"pics/photo.raw", "pcx", "pics/photo.raw"},
        {"./photo", "pcx", "./photo.pcx"},
        {"a.b\\c.d/photo", "pcx", "a.b\\c.d/photo.pcx"},
        {"a.b/c.d\\photo", "pcx", "a.b/c.d\\photo.pcx"},
        {"pics/", "pcx", "pics/.pcx"},
        {std::string(255, 'A'), "pcx", std::string(255, 'A')},
        {std::string(253, 'A'), "pcx", std::string(253, 'A') + ".p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.name + "' + '" + c.ext + "'");
        PString name(c.name);
        files::AddExtension(name, PStr<4>(c.ext));
        EXPECT_EQ(name.str(), c.want);
    }
}

TEST(DosErrorText, EveryCodeHasItsTextAndEveryTextFitsTheReport) {
    const std::pair<int, const char*> known[] = {
        {0, "Aucune erreur !"},
        {2, "Fichier introuvable"},
        {3, "Chemin ou partie du chemin introuvable"},
        {5, "Accès refusé (protection contre écriture, par exemple)"},
        {8, "Mémoire insuffisante (pour charger le fichier en mémoire)"},
        {15, "L'unité de disque indiquée est incorrecte"},
        {16, "Suppression du répertoire courant interdite"},
        {18, "Plus de fichier (Recherche terminée)"},
        {100, "Lecture dans un fichier hors de ses limites"},
        {150, "Fichier déjà ouvert (par une application Windows ?)"},
        {152, "Unité de disque non prête ou occupée (aucun CD-Rom dans le lecteur?)"},
        {160, "Erreur d'écriture (support physique endomagé)"},
        {161, "Erreur de lecture (support physique endomagé)"},
        {162, "Lecteur (de disquette) occupé ou inaccessible"},
    };
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        std::string want = "Erreur inconnue (=" + std::to_string(code) + ")";
        for (const auto& [k, text] : known) {
            if (k == code)
                want = Cp(text);
        }
        PString got = files::DosErrorText(std::uint8_t(code));
        EXPECT_EQ(got.str(), want);
        // The report puts three characters in front of the text and a full stop behind it, so 76
        // characters just fill a row of 80 columns.
        EXPECT_LE(got.size(), 76u);
    }
}

TEST(CheckFileError, CodeZeroReturnsAndShowsNothing) {
    TestPc pc;
    errors::Init();
    std::string before = pc.Row(0);
    // RunToHalt gives -1 when the code under test returns without halting.
    EXPECT_EQ(pc.RunToHalt([] { files::CheckFileError(0, "x", "y"); }), -1);
    EXPECT_EQ(errors::state.ErrorExitCode, 1);
    EXPECT_EQ(pc.Row(0), before);
}

// The program ends with the I/O code itself. The cuts at 63 and 68 characters make the longest
// rows fit 80 columns exactly: 15 + 63 + 2 for "Erreur lors de ... :" and 10 + 68 + 2 for
// "(fichier:'...')".
TEST(CheckFileError, AFailureReportsTheCodesTextAndHaltsWithTheCode) {
    struct Case {
        std::uint8_t code;
        std::string context;
        std::string file;
        std::string row1;
        std::string row2;
    } cases[] = {
        {3, "chargement d'une image PCX", "A:\\PHOTO.pcx",
         "\xC0> " + Cp("Chemin ou partie du chemin introuvable") + ".",
         "(fichier:'A:\\PHOTO.pcx')"},
        {4, "x", "p", "\xC0> Erreur inconnue (=4).", "(fichier:'p')"},
        {2, std::string(70, 'c'), std::string(80, 'f'), "\xC0> Fichier introuvable.",
         "(fichier:'" + std::string(68, 'f') + "')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        TestPc pc;
        errors::Init();
        EXPECT_EQ(pc.RunToHalt([&] {
            files::CheckFileError(c.code, PStr<63>(c.context), PStr<68>(c.file));
        }),
                  c.code);
        std::string row0 = "Erreur lors de " + c.context.substr(0, 63) + " :";
        EXPECT_EQ(pc.Row(0).substr(0, row0.size()), row0);
        EXPECT_EQ(pc.Row(1).substr(0, c.row1.size()), c.row1);
        EXPECT_EQ(pc.Row(2).substr(0, c.row2.size()), c.row2);
    }
}

TEST(OpenFile, CompletesTheNameInPlaceOpensWithTheModeAndReturnsTheCode) {
    TestPc pc;
    TempDir dir;
    // The temporary stream is destroyed at the end of the statement, so the byte is written and
    // the file closed before OpenFile sees it.
    std::ofstream(dir / "photo.pcx") << "x";
    rt::File f;
    PString name((dir / "photo").string());
    EXPECT_EQ(files::OpenFile(f, 0, name, "pcx"), 0);
    EXPECT_EQ(name.str(), (dir / "photo.pcx").string());
    EXPECT_TRUE(f.is_open());
    EXPECT_EQ(rt::FileMode(), 0);
    rt::Close(f);

    PString missing((dir / "nothing").string());
    // The two 2s are unrelated: the argument is the file mode, the expected result is the code for
    // a file that is not found.
    EXPECT_EQ(files::OpenFile(f, 2, missing, ".pcx"), 2);
    EXPECT_EQ(missing.str(), (dir / "nothing.pcx").string());
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(rt::FileMode(), 2) << "the mode stays as set";
    // Fetching the I/O code clears it, so a caller must use the value OpenFile returns; a later
    // rt::IOResult gives 0.
    EXPECT_EQ(rt::IOResult(), 0) << "the code was fetched";
}

TEST(FileExists, TrueOnlyForAFileThatOpensAndLeavesNothingOpen) {
    TestPc pc;
    TempDir dir;
    std::ofstream(dir / "photo.pcx") << "x";
    // A directory with a fitting name must not count as a file.
    std::filesystem::create_directory(dir / "sub.pcx");
    struct Case {
        std::string name;
        bool exists;
    } cases[] = {
        {(dir / "photo.pcx").string(), true},
        {(dir / "photo").string(), false},  // no extension is added
        {(dir / "sub.pcx").string(), false},
        {(dir / "no" / "photo.pcx").string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from mode 2 makes the check below meaningful: the 0 can only come from
        // FileExists, which does not put the old mode back.
        rt::FileMode() = 2;
        EXPECT_EQ(files::FileExists(PString(c.name)), c.exists);
        EXPECT_EQ(rt::FileMode(), 0) << "opened read only";
        EXPECT_EQ(rt::IOResult(), 0);
    }
}

}  // namespace
}  // namespace vague
