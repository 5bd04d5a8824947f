#include "cmd/kelp/completion.hpp"

#include <cstdio>

#include "cmd/kelp/command_table.hpp"

namespace kelp::cmd {
namespace {

// Values worth offering after a flag or a command word.
std::string FlagValues(const std::string& flag) { return flag == "shell" ? "gitbash powershell bash" : ""; }

std::string CommandWords(const CommandSpec& command) {
  std::string out;
  for (const auto& child : command.children) {
    out += (out.empty() ? "" : " ") + child.name;
    for (const auto& alias : child.aliases) out += " " + alias;
  }
  return out;
}

std::string FlagWords(const CommandSpec& command) {
  std::string out = "-s --silence -h --help";
  for (const auto& flag : command.flags) {
    if (!flag.shorthand.empty()) out += " -" + flag.shorthand;
    out += " --" + flag.name;
  }
  return out;
}

std::string NamePattern(const CommandSpec& command) {
  std::string out = command.name;
  for (const auto& alias : command.aliases) out += "|" + alias;
  return out;
}

// What may follow a command word: its flags, its subcommands, and for `help`
// every command name.
std::string CandidateWords(const CommandSpec& command) {
  std::string words = FlagWords(command);
  if (!command.children.empty()) words = CommandWords(command) + " " + words;
  if (command.name == "help") words = CommandWords(RootCommand()) + " " + words;
  return words;
}

errorx::Status Print(const std::string& script) {
  std::fputs(script.c_str(), stdout);
  return {};
}

}  // namespace

std::string BashCompletion() {
  const CommandSpec& root = RootCommand();
  std::string cases;
  for (const auto& command : root.children)
    cases += "    " + NamePattern(command) + ") words=\"" + CandidateWords(command) + "\" ;;\n";
  return "# bash completion for kelp\n"
         "_kelp() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" command=\"\" words i\n"
         "  (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
         "  if [[ $prev == --shell ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         FlagValues("shell") +
         "\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case \"${COMP_WORDS[i]}\" in -*) ;; *) command=\"${COMP_WORDS[i]}\"; break ;; esac\n"
         "  done\n"
         "  case \"$command\" in\n"
         "    \"\") words=\"" +
         CommandWords(root) + " -s --silence -h --help\" ;;\n" + cases +
         "    *) words=\"\" ;;\n"
         "  esac\n"
         "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "}\n"
         "complete -F _kelp kelp\n";
}

std::string ZshCompletion() {
  const CommandSpec& root = RootCommand();
  std::string cases;
  for (const auto& command : root.children)
    cases += "    " + NamePattern(command) + ") candidates=(" + CandidateWords(command) + ") ;;\n";
  return "#compdef kelp\n"
         "# zsh completion for kelp\n"
         "_kelp() {\n"
         "  local command=\"\" i\n"
         "  local -a candidates\n"
         "  if [[ ${words[CURRENT-1]} == --shell ]]; then\n"
         "    compadd -- " +
         FlagValues("shell") +
         "\n"
         "    return\n"
         "  fi\n"
         "  for ((i = 2; i < CURRENT; i++)); do\n"
         "    [[ ${words[i]} == -* ]] || { command=${words[i]}; break; }\n"
         "  done\n"
         "  case $command in\n"
         "    '') candidates=(" +
         CommandWords(root) + " -s --silence -h --help) ;;\n" + cases +
         "  esac\n"
         "  compadd -- $candidates\n"
         "}\n"
         "if [[ ${funcstack[1]} == _kelp ]]; then _kelp \"$@\"; else compdef _kelp kelp; fi\n";
}

std::string FishCompletion() {
  const CommandSpec& root = RootCommand();
  std::string out = "# fish completion for kelp\n";
  out += "complete -c kelp -f\n";
  out += "complete -c kelp -s s -l silence -d 'Do not show any tip, warn, error'\n";
  std::string all_names;
  for (const auto& command : root.children) {
    all_names += " " + command.name;
    for (const auto& alias : command.aliases) all_names += " " + alias;
  }
  for (const auto& command : root.children) {
    out += "complete -c kelp -n 'not __fish_seen_subcommand_from" + all_names + "' -a " + command.name + " -d '" +
           command.short_help + "'\n";
    std::string seen = command.name;
    for (const auto& alias : command.aliases) seen += " " + alias;
    for (const auto& flag : command.flags) {
      out += "complete -c kelp -n '__fish_seen_subcommand_from " + seen + "'";
      if (!flag.shorthand.empty()) out += " -s " + flag.shorthand;
      out += " -l " + flag.name;
      if (!flag.type.empty()) out += " -r";
      if (!FlagValues(flag.name).empty()) out += " -a '" + FlagValues(flag.name) + "'";
      out += " -d '" + flag.help + "'\n";
    }
    for (const auto& child : command.children)
      out += "complete -c kelp -n '__fish_seen_subcommand_from " + seen + "' -a " + child.name + " -d '" +
             child.short_help + "'\n";
  }
  return out;
}

std::string PowershellCompletion() {
  const CommandSpec& root = RootCommand();
  std::string table;
  for (const auto& command : root.children) {
    const std::string words = CandidateWords(command);
    table += "    '" + command.name + "' = '" + words + "'\n";
    for (const auto& alias : command.aliases) table += "    '" + alias + "' = '" + words + "'\n";
  }
  return "# powershell completion for kelp\n"
         "Register-ArgumentCompleter -CommandName 'kelp' -Native -ScriptBlock {\n"
         "  param($wordToComplete, $commandAst, $cursorPosition)\n"
         "  $words = @{\n" +
         table +
         "  }\n"
         "  $command = $commandAst.CommandElements | Select-Object -Skip 1 |\n"
         "    Where-Object { $_.ToString() -notlike '-*' -and $_.ToString() -ne $wordToComplete } |\n"
         "    Select-Object -First 1\n"
         "  $candidates = if ($command) { $words[$command.ToString()] } else { '" +
         CommandWords(root) +
         " -s --silence -h --help' }\n"
         "  if (-not $candidates) { return }\n"
         "  $candidates -split ' ' | Where-Object { $_ -like \"$wordToComplete*\" } | ForEach-Object {\n"
         "    [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)\n"
         "  }\n"
         "}\n";
}

const std::vector<CompletionShell>& CompletionShells() {
  static const std::vector<CompletionShell> shells = {
      {"bash",
       "Generate the autocompletion script for the bash shell.\n\n"
       "To load completions in your current shell session:\n\n\tsource <(kelp completion bash)\n",
       [](const Args&) { return Print(BashCompletion()); }},
      {"fish",
       "Generate the autocompletion script for the fish shell.\n\n"
       "To load completions in your current shell session:\n\n\tkelp completion fish | source\n",
       [](const Args&) { return Print(FishCompletion()); }},
      {"powershell",
       "Generate the autocompletion script for powershell.\n\n"
       "To load completions in your current shell session:\n\n\tkelp completion powershell | Out-String | "
       "Invoke-Expression\n",
       [](const Args&) { return Print(PowershellCompletion()); }},
      {"zsh",
       "Generate the autocompletion script for the zsh shell.\n\n"
       "To load completions in your current shell session:\n\n\tsource <(kelp completion zsh)\n",
       [](const Args&) { return Print(ZshCompletion()); }},
  };
  return shells;
}

}  // namespace kelp::cmd
