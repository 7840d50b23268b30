/*
 * Builds the text of a shell completion script from the step table and the caller's options.
 * CompletionScript picks the shell and adds its header and registration lines around one function
 * body that bash and zsh share. BashFunction writes the names, argument counts and candidate words
 * into that body as shell arrays, so the script carries a copy of the table as it stood when it
 * was made.
 */
#include "cli/Completion.h"

#include <algorithm>

#include "job/StepTable.h"

namespace ordevan::cli {
namespace {

// What an argument completes to, in the script's terms: a word list, or "@file" / "@dir".
// From the word --help shows for it: "FILE", "DIR", "on|off"; a step's NAME is the words its
// row names.
std::string Candidates(const job::StepSpec* step, std::string_view valueName) {
  auto join = [](const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
  };
  // The two markers are matched in the script's own case statement, so a change of spelling has to
  // be made in both places.
  if (valueName == "FILE") return "@file";
  if (valueName == "DIR") return "@dir";
  // The bar parts fixed choices: "on|off" becomes the word list "on off".
  if (valueName.find('|') != std::string_view::npos) {
    std::string words(valueName);
    std::replace(words.begin(), words.end(), '|', ' ');
    return words;
  }
  // Options pass a null step, so NAME completes to nothing for them.
  if (valueName == "NAME" && step && step->names) return join(step->names());
  return {};
}

// The words of a step's usage after its name.
std::vector<std::string> UsageArguments(std::string_view usage) {
  // Each round takes the text between two blanks. For "set A B" the blanks are at 3 and 5:
  // substr(4, 1) gives "A", then the rest from 6 gives "B". A usage with no blank gives an empty
  // list.
  std::vector<std::string> words;
  std::size_t at = usage.find(' ');
  while (at != std::string_view::npos) {
    const std::size_t next = usage.find(' ', at + 1);
    words.emplace_back(usage.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
    at = next;
  }
  return words;
}

// A word list as a single-quoted shell word; the catalogue's names hold no quote.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and opens
  // them again: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string BashFunction(const std::vector<CompletionOption>& options) {
  std::string steps, argCounts, arguments, optionNames, optionValues;
  for (const job::StepSpec& s : job::StepTable()) {
    const std::string name(s.name);
    steps += (steps.empty() ? "" : " ") + name;
    argCounts += " [" + name + "]=" + std::to_string(s.argCount);
    const auto words = UsageArguments(s.usage);
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The key is the step's name and the argument's position from 0, as in [name:0]. The script
      // looks up "$step:$index", so both must keep this form.
      arguments += " [" + name + ":" + std::to_string(i) + "]=" + Quoted(Candidates(&s, words[i]));
    }
  }
  // The commands that stand where the first step would.
  for (const char* command : {"stats", "verify-records", "station", "line", "list"}) {
    // These words get no entry in the counts, which the script reads as 0 arguments. After station
    // it therefore goes on offering steps, while stats and verify-records are caught in its walk
    // and offer files.
    steps += std::string(" ") + command;
  }
  for (const CompletionOption& o : options) {
    optionNames += (optionNames.empty() ? "" : " ") + o.name;
    // An option whose value has no candidates still gets an entry, an empty one. The script tests
    // whether the entry is set, not whether it has text, and so knows to skip the value's word.
    if (o.takesValue) optionValues += " [" + o.name + "]=" + Quoted(Candidates(nullptr, o.valueName));
  }
  // The walk keeps in left how many arguments the last step still needs and in index which one is
  // next. With a count of 2, the word after the step finds left=2, index=0 and the one after it
  // left=1, index=1; at left=0 steps are offered again.
  return R"(_ordevan_cli_words() {
  # $1: a word list, or @file / @dir. Names are taken a line each, so that blanks in them stay;
  # as file names they are quoted and a folder gets its "/" (zsh: complete -o filenames).
  case $1 in
    @file | @dir)
      [[ -n ${BASH_VERSION-} ]] && compopt -o filenames 2>/dev/null
      local IFS=$'\n' kind=-f
      [[ $1 == @dir ]] && kind=-d
      COMPREPLY=($(compgen $kind -- "$cur")) ;;
    *) COMPREPLY=($(compgen -W "$1" -- "$cur")) ;;
  esac
}

_ordevan_cli() {
  # zsh runs this with its own arrays counted from 1 unless told otherwise.
  [[ -n ${ZSH_VERSION-} ]] && setopt localoptions ksharrays
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}
  local steps=')" + steps + R"('
  local options=')" + optionNames + R"('
  local -A counts=()" + argCounts + R"( )
  local -A arguments=()" + arguments + R"( )
  local -A values=()" + optionValues + R"( )
  COMPREPLY=()
  if [[ -n $prev && -n ${values[$prev]+set} ]]; then
    _ordevan_cli_words "${values[$prev]}"
    return 0
  fi
  # Walk the words before this one: which step's arguments are still to come?
  local i word step= left=0 index=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((left > 0)); then
      ((left--, index++))
      continue
    fi
    if [[ $word == -* ]]; then
      [[ -n ${values[$word]+set} ]] && ((i++))
      continue
    fi
    if [[ $word == stats || $word == verify-records ]]; then
      _ordevan_cli_words @file
      return 0
    fi
    step=$word index=0 left=${counts[$word]:-0}
  done
  if ((left > 0)); then
    _ordevan_cli_words "${arguments[$step:$index]}"
  elif [[ $cur == -* ]]; then
    _ordevan_cli_words "$options"
  else
    _ordevan_cli_words "$steps"
  fi
  return 0
}
)";
}

}  // namespace

// The shell's name must match exactly, in lower case; another one gives no script, which the
// caller has to handle.
std::optional<std::string> CompletionScript(std::string_view shell,
                                            const std::vector<CompletionOption>& options) {
  const std::string header = "# " + std::string(shell) +
                             " completion for ordevan-cli, made by "
                             "`ordevan-cli --completion " + std::string(shell) + "`.\n";
  if (shell == "bash") {
    return header + "# Install as bash-completion/completions/ordevan-cli, or source it.\n\n" +
           BashFunction(options) + "complete -F _ordevan_cli ordevan-cli\n";
  }
  // The #compdef line goes in front of the header because compinit reads only a file's first line
  // for it.
  if (shell == "zsh") {
    // zsh runs the bash function through its bash completion layer. As a file of $fpath,
    // compinit loads it at the first completion, which it then answers too.
    return "#compdef ordevan-cli\n" + header +
           "# Install as _ordevan-cli in a folder of $fpath (the package's is\n"
           "# /usr/share/zsh/vendor-completions), or source it from ~/.zshrc:\n"
           "# source <(ordevan-cli --completion zsh)\n\n"
           "autoload -U +X compinit && { (( ${+_comps} )) || compinit; }\n"
           "autoload -U +X bashcompinit && bashcompinit\n\n" +
           BashFunction(options) + "complete -o filenames -F _ordevan_cli ordevan-cli\n" +
           "if [[ ${funcstack[1]-} == _ordevan-cli ]]; then\n"
           "  _bash_complete -o filenames -F _ordevan_cli\n"
           "fi\n";
  }
  return std::nullopt;
}

}  // namespace ordevan::cli
