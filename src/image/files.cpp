/*
 * Finds, opens and reports on files by name for the image code. OpenFile completes the name
 * through AddExtension and hands back a result code, which the caller passes to CheckFileError;
 * that one turns a nonzero code into a fatal report worded by DosErrorText. The runtime's open
 * mode is shared, so each open here sets it first.
 */
#include "image/files.h"

#include "errors/errors.h"
#include "platform/cp437.h"

namespace vague::files {

State state;

void Reset() {
    state = State{};
}

void Init() {}

namespace {
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}
}  // namespace

void AddExtension(PString& Name, PStr<4> Ext) {
    std::string_view name = Name.view();
    // For "a.b/c" this ends at 4, so only "c" is searched for a dot and the one in the directory
    // name is ignored. Without a separator it stays 0 and the whole name is searched.
    std::size_t last = 0;  // characters up to and including the last separator
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (IsSeparator(name[i]))
            last = i + 1;
    }
    if (name.substr(last).find('.') != std::string_view::npos)
        return;
    // Both "pcx" and ".pcx" therefore turn "photo" into "photo.pcx".
    if (Ext.view().find('.') == std::string_view::npos)
        Name += '.';
    Name += Ext;
}

std::uint8_t OpenFile(rt::File& F, std::uint8_t Mode, PString& Name, PStr<4> Ext) {
    // Changes the caller's Name, so a later error report shows the name that was really tried.
    AddExtension(Name, Ext);
    rt::Assign(F, Name.view());
    rt::FileMode() = Mode;
    {
        // Limits the unchecked state to the open itself; the outcome is fetched by IOResult after
        // the block.
        rt::NoIoChecks unchecked;
        rt::Reset(F, 1);
    }
    return std::uint8_t(rt::IOResult());
}

// A file that is present but cannot be opened counts as missing.
bool FileExists(PString Name) {
    rt::File f;
    rt::Assign(f, Name.view());
    rt::FileMode() = 0;
    {
        rt::NoIoChecks unchecked;
        rt::Reset(f, 1);
    }
    bool opened = rt::IOResult() == 0;
    if (opened)
        rt::Close(f);
    return opened;
}

PString DosErrorText(std::uint8_t Code) {
    switch (Code) {
        case 0:
            return "Aucune erreur !"_cp;
        case 2:
            return "Fichier introuvable"_cp;
        case 3:
            return "Chemin ou partie du chemin introuvable"_cp;
        case 5:
            return "Accès refusé (protection contre écriture, par exemple)"_cp;
        case 8:
            return "Mémoire insuffisante (pour charger le fichier en mémoire)"_cp;
        case 15:
            return "L'unité de disque indiquée est incorrecte"_cp;
        case 16:
            return "Suppression du répertoire courant interdite"_cp;
        case 18:
            return "Plus de fichier (Recherche terminée)"_cp;
        case 100:
            return "Lecture dans un fichier hors de ses limites"_cp;
        case 150:
            return "Fichier déjà ouvert (par une application Windows ?)"_cp;
        case 152:
            return "Unité de disque non prête ou occupée (aucun CD-Rom dans le lecteur?)"_cp;
        case 160:
            return "Erreur d'écriture (support physique endomagé)"_cp;
        case 161:
            return "Erreur de lecture (support physique endomagé)"_cp;
        case 162:
            return "Lecteur (de disquette) occupé ou inaccessible"_cp;
        default:
            // Keeps the number visible for codes without a text: 4 gives "Erreur inconnue (=4)".
            return "Erreur inconnue (="_cp + IntToStr(Code) + ")";
    }
}

void CheckFileError(std::uint8_t Code, PStr<63> Context, PStr<68> FileName) {
    if (Code == 0)
        return;
    // Set before the report, which ends the run with this value as exit code.
    errors::state.ErrorExitCode = Code;
    errors::FatalErrorDetail(Context, DosErrorText(Code), "fichier:'"_cp + FileName + "'");
}

}  // namespace vague::files
