// Writes vague's shell completions for bash, zsh and fish from its option
// list (ListOptions in cli.h), so that they never differ from what the
// program takes: each option, the values it takes from a list, file and
// folder names where an option takes one, and pictures for the argument
// (the formats the program opens; folders to walk into).
//
// Usage: make_completions OUT_DIR
//   OUT_DIR/vague        bash (bash-completion's completions folder)
//   OUT_DIR/_vague       zsh
//   OUT_DIR/vague.fish   fish
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "launch/cli.h"

namespace {

using vague::launch::OptionInfo;

// The extensions of the pictures the program opens, for the argument.
const char* const kPictureExtensions[] = {"pcx", "png",  "jpg", "jpeg", "gif", "bmp", "webp",
                                          "tif", "tiff", "pnm", "ppm",  "pgm", "pbm"};

std::string Join(const std::vector<std::string_view>& values, const char* separator) {
    std::string out;
    for (std::string_view v : values) {
        if (!out.empty())
            out += separator;
        out += v;
    }
    return out;
}

// Options of two dashes are offered with their "=" (--fps=); those of one
// (as screensaver frameworks pass them: -window-id ID) without. Either
// takes its value after "=" or as the next word, as the program does.
bool Long(const OptionInfo& o) {
    return o.name.size() > 2 && o.name[1] == '-';
}

// `text` with every "@NAME@" of `fields` replaced.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& fields) {
    for (const auto& [name, value] : fields) {
        const std::string key = "@" + name + "@";
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

constexpr const char* kBashTemplate =
    R"(# bash completion for vague (generated from its option table; do not edit)
_vague() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev= option= value= words= i
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}
    # "=" breaks words: --fps=2 is the words --fps, = and 2.
    if [ "$cur" = "=" ]; then
        option=$prev
    elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
        option=${COMP_WORDS[COMP_CWORD-2]} value=$cur
    elif [[ $cur == -*=* ]]; then
        option=${cur%%=*} value=${cur#*=}
    elif [[ $cur != -* ]]; then
        case $prev in @VALUED@) option=$prev value=$cur ;; esac
    fi
    # After the picture, or after --, everything is the program's own.
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --) return 0 ;;
            = | -*) ;;
            *)
                case ${COMP_WORDS[i-1]} in
                    = | @VALUED@) ;;
                    *) return 0 ;;
                esac
                ;;
        esac
    done
    if [ -n "$option" ]; then
        case $option in
@VALUES@        @FILES@)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$value"))
            return 0 ;;
        *) return 0 ;;
        esac
        COMPREPLY=($(compgen -W "$words" -- "$value"))
        return 0
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "@WORDS@" -- "$cur"))
        # An option that takes a value goes on after its "=".
        [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
        return 0
    fi
    # The picture: folders to walk into and the files of the formats the
    # program opens.
    compopt -o filenames 2>/dev/null
    local f
    COMPREPLY=()
    while IFS= read -r f; do
        if [ -d "$f" ]; then COMPREPLY+=("$f"); continue; fi
        case $f in @PICTURES@) COMPREPLY+=("$f") ;; esac
    done < <(compgen -f -- "$cur")
    return 0
}
complete -F _vague vague
)";

std::string Bash(const std::vector<OptionInfo>& options) {
    std::string words, values, files, valued;
    auto add = [](std::string& list, std::string_view item, const char* separator) {
        list += (list.empty() ? "" : separator) + std::string(item);
    };
    for (const OptionInfo& o : options) {
        add(words, std::string(o.name) + (!o.value_name.empty() && Long(o) ? "=" : ""), " ");
        if (o.value_name.empty())
            continue;
        add(valued, o.name, " | ");
        if (!o.values.empty())
            values +=
                "        " + std::string(o.name) + ") words=\"" + Join(o.values, " ") + "\" ;;\n";
        if (o.file_value)
            add(files, o.name, " | ");
    }
    std::string pictures;
    for (const char* e : kPictureExtensions) {
        std::string upper = e;
        for (char& c : upper)
            c = char(c - 'a' + 'A');
        add(pictures, std::string("*.") + e + " | *." + upper, " | ");
    }
    // A case pattern that matches nothing when a list is empty.
    if (files.empty())
        files = "--no-file-option";
    return Fill(kBashTemplate, {{"WORDS", words},
                                {"VALUES", values},
                                {"FILES", files},
                                {"VALUED", valued},
                                {"PICTURES", pictures}});
}

std::string Zsh(const std::vector<OptionInfo>& options) {
    std::string args;
    for (const OptionInfo& o : options) {
        std::string name(o.name);
        std::string argument =
            "  '" + name + (o.value_name.empty() || !Long(o) ? "" : "=") + "[" + name + "]";
        if (!o.value_name.empty()) {
            argument += ":" + std::string(o.value_name) + ":";
            if (!o.values.empty())
                argument += "(" + Join(o.values, " ") + ")";
            else if (o.file_value)
                argument += "_files";
        }
        args += argument + "' \\\n";
    }
    std::string globs;
    for (const char* e : kPictureExtensions)
        globs += std::string(globs.empty() ? "" : "|") + e;
    return "#compdef vague\n"
           "# zsh completion for vague (generated from its option table; do not edit)\n"
           "_arguments -s -S \\\n" +
           args + "  '1:picture:_files -g \"*.(#i)(" + globs + ")(-.)\"'\n";
}

std::string Fish(const std::vector<OptionInfo>& options) {
    std::string out =
        "# fish completion for vague (generated from its option table; do not edit)\n";
    std::string globs;
    for (const char* e : kPictureExtensions)
        globs += std::string(globs.empty() ? "" : " ") + "'*." + e + "'";
    for (const OptionInfo& o : options) {
        std::string line = Long(o) ? "complete -c vague -l " + std::string(o.name.substr(2))
                                   : "complete -c vague -o " + std::string(o.name.substr(1));
        if (!o.value_name.empty()) {
            line += " -r";
            if (!o.values.empty())
                line += " -f -a '" + Join(o.values, " ") + "'";
            else if (!o.file_value)
                line += " -f";
        }
        line += " -d '" + std::string(o.value_name.empty() ? "" : o.value_name) + "'";
        out += line + "\n";
    }
    return out;
}

bool Write(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok)
        std::fprintf(stderr, "make_completions: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_completions OUT_DIR\n", stderr);
        return 64;
    }
    const std::string dir = argv[1];
    const std::vector<OptionInfo> options = vague::launch::ListOptions();
    bool ok = Write(dir + "/vague", Bash(options)) && Write(dir + "/_vague", Zsh(options)) &&
              Write(dir + "/vague.fish", Fish(options));
    return ok ? 0 : 73;
}
