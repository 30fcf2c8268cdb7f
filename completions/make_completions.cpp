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
#include <vector>

#include "cli.h"

namespace {

using vague::OptionInfo;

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

std::string Bash(const std::vector<OptionInfo>& options) {
    std::string words, values_cases, file_cases, folder_cases;
    for (const OptionInfo& o : options) {
        words += std::string(words.empty() ? "" : " ") + std::string(o.name) +
                 (o.value_name.empty() ? "" : "=");
        if (!o.values.empty())
            values_cases +=
                "        " + std::string(o.name) + ") words=\"" + Join(o.values, " ") + "\" ;;\n";
        if (o.file_value)
            file_cases += std::string(file_cases.empty() ? "" : "|") + std::string(o.name);
        if (o.folder_value)
            folder_cases += std::string(folder_cases.empty() ? "" : "|") + std::string(o.name);
    }
    std::string patterns;
    for (const char* e : kPictureExtensions) {
        std::string upper = e;
        for (char& c : upper)
            c = char(c - 'a' + 'A');
        patterns += std::string(patterns.empty() ? "" : "|") + "*." + e + "|*." + upper;
    }
    return "# bash completion for vague (generated from its option list; do not edit)\n"
           "_vague() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
           "    [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    local option= value= words= i\n"
           "    # \"=\" breaks words: --fps=2 is the words --fps, = and 2.\n"
           "    if [ \"$cur\" = \"=\" ]; then\n"
           "        option=$prev\n"
           "    elif [ \"$prev\" = \"=\" ] && [ \"$COMP_CWORD\" -gt 1 ]; then\n"
           "        option=${COMP_WORDS[COMP_CWORD-2]} value=$cur\n"
           "    elif [[ $cur == --*=* ]]; then\n"
           "        option=${cur%%=*} value=${cur#*=}\n"
           "    fi\n"
           "    # After the picture, or after --, everything is the program's own.\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in\n"
           "            --) return 0 ;;\n"
           "            =) ;;\n"
           "            -*) ;;\n"
           "            *) [ \"${COMP_WORDS[i-1]}\" = \"=\" ] || [ \"${COMP_WORDS[i-1]}\" = "
           "-window-id ] || "
           "return 0 ;;\n"
           "        esac\n"
           "    done\n"
           "    if [ -n \"$option\" ]; then\n"
           "        case $option in\n" +
           values_cases +
           (file_cases.empty() ? ""
                               : "        " + file_cases +
                                     ")\n            compopt -o filenames 2>/dev/null\n"
                                     "            COMPREPLY=($(compgen -f -- \"$value\"))\n"
                                     "            return 0 ;;\n") +
           (folder_cases.empty() ? ""
                                 : "        " + folder_cases +
                                       ")\n            compopt -o filenames 2>/dev/null\n"
                                       "            COMPREPLY=($(compgen -d -- \"$value\"))\n"
                                       "            return 0 ;;\n") +
           "        *) return 0 ;;\n"
           "        esac\n"
           "        COMPREPLY=($(compgen -W \"$words\" -- \"$value\"))\n"
           "        return 0\n"
           "    fi\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           words +
           "\" -- \"$cur\"))\n"
           "        # An option that takes a value goes on after its \"=\".\n"
           "        [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null\n"
           "        return 0\n"
           "    fi\n"
           "    # The picture: folders to walk into and the files of the formats the\n"
           "    # program opens.\n"
           "    compopt -o filenames 2>/dev/null\n"
           "    local f\n"
           "    COMPREPLY=()\n"
           "    while IFS= read -r f; do\n"
           "        if [ -d \"$f\" ]; then COMPREPLY+=(\"$f\"); continue; fi\n"
           "        case $f in " +
           patterns +
           ") COMPREPLY+=(\"$f\") ;; esac\n"
           "    done < <(compgen -f -- \"$cur\")\n"
           "    return 0\n"
           "}\n"
           "complete -F _vague vague\n";
}

std::string Zsh(const std::vector<OptionInfo>& options) {
    std::string args;
    for (const OptionInfo& o : options) {
        std::string name(o.name);
        std::string spec = "  '" + name + (o.value_name.empty() ? "" : "=") + "[" + name + "]";
        if (!o.value_name.empty()) {
            spec += ":" + std::string(o.value_name) + ":";
            if (!o.values.empty())
                spec += "(" + Join(o.values, " ") + ")";
            else if (o.file_value)
                spec += "_files";
            else if (o.folder_value)
                spec += "_files -/";
        }
        args += spec + "' \\\n";
    }
    std::string globs;
    for (const char* e : kPictureExtensions)
        globs += std::string(globs.empty() ? "" : "|") + e;
    return "#compdef vague\n"
           "# zsh completion for vague (generated from its option list; do not edit)\n"
           "_arguments -s -S \\\n" +
           args + "  '1:picture:_files -g \"*.(#i)(" + globs + ")(-.)\"'\n";
}

std::string Fish(const std::vector<OptionInfo>& options) {
    std::string out = "# fish completion for vague (generated from its option list; do not edit)\n";
    std::string globs;
    for (const char* e : kPictureExtensions)
        globs += std::string(globs.empty() ? "" : " ") + "'*." + e + "'";
    for (const OptionInfo& o : options) {
        std::string line = "complete -c vague -l " + std::string(o.name.substr(2));
        if (!o.value_name.empty()) {
            line += " -r";
            if (!o.values.empty())
                line += " -f -a '" + Join(o.values, " ") + "'";
            else if (!o.file_value && !o.folder_value)
                line += " -f";
            else if (o.folder_value)
                line += " -f -a '(__fish_complete_directories)'";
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
    const std::vector<OptionInfo> options = vague::ListOptions();
    bool ok = Write(dir + "/vague", Bash(options)) && Write(dir + "/_vague", Zsh(options)) &&
              Write(dir + "/vague.fish", Fish(options));
    return ok ? 0 : 73;
}
