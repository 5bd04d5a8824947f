/*
 * Holds the completion scripts for bash, zsh, fish and PowerShell as text and prints the one asked
 * for. CompletionShells pairs each shell's name and help with a function that builds its script
 * and writes it to standard output. The scripts differ in how they collect the words up to the
 * cursor and show the answer, but share the call that CompleteCall builds and the tab that parts a
 * word from its description.
 */
#include "cmd/kelp/completion.hpp"

#include <cstdio>

namespace kelp::cmd {
namespace {

// Every script hands the words to `kelp __complete`, which answers from the
// command table, store.toml and the cached index; the scripts only show it.
std::string CompleteCall(bool descriptions) {
  // The closing "--" ends the options of __complete, so typed words that begin with "-" reach it
  // as words.
  return descriptions ? "__complete --" : "__complete --no-descriptions --";
}

// fputs writes the text as it is; as a printf format, the percent signs in the scripts would be
// misread.
errorx::Status Print(const std::string& script) {
  std::fputs(script.c_str(), stdout);
  return {};
}

}  // namespace

// bash has no place for descriptions beside its words: like other tools, it
// gets "word  (description)" when there is a list to show, and the bare word
// when there is one to insert.
std::string BashCompletion(bool descriptions) {
  // The slice runs from the word after the program to the one under the cursor: for "kelp use 1"
  // COMP_CWORD is 2 and the words are "use" and "1". The quotes keep an empty last word as an
  // argument. A single answer is cut at its tab, since bash inserts it, and nosort keeps kelp's
  // order.
  return "# bash completion for kelp\n"
         "_kelp() {\n"
         "  local line\n"
         "  local -a lines\n"
         "  mapfile -t lines < <(\"${COMP_WORDS[0]}\" " +
         CompleteCall(descriptions) +
         " \"${COMP_WORDS[@]:1:COMP_CWORD}\" 2>/dev/null)\n"
         "  COMPREPLY=()\n"
         "  if (( ${#lines[@]} == 1 )); then\n"
         "    COMPREPLY=(\"${lines[0]%%$'\\t'*}\")\n"
         "    return\n"
         "  fi\n"
         "  for line in \"${lines[@]}\"; do\n"
         "    if [[ $line == *$'\\t'* ]]; then COMPREPLY+=(\"${line%%$'\\t'*}  (${line#*$'\\t'})\"); "
         "else COMPREPLY+=(\"$line\"); fi\n"
         "  done\n"
         "}\n"
         "complete -o nosort -F _kelp kelp\n";
}

// The "#compdef" line must stay first, as compinit looks for it there. found holds the words to
// insert and shown the texts to display; compadd pairs them by position, so both must grow
// together. An autoloaded file runs as the body of _kelp and has to complete at once, while a
// sourced one only registers the function, which the funcstack test tells apart.
std::string ZshCompletion(bool descriptions) {
  return "#compdef kelp\n"
         "# zsh completion for kelp\n"
         "_kelp() {\n"
         "  local line word\n"
         "  local -a lines found shown\n"
         "  lines=(\"${(@f)$(\"${words[1]}\" " +
         CompleteCall(descriptions) +
         " \"${(@)words[2,CURRENT]}\" 2>/dev/null)}\")\n"
         "  for line in $lines; do\n"
         "    [[ -n $line ]] || continue\n"
         "    word=${line%%$'\\t'*}\n"
         "    found+=(\"$word\")\n"
         "    if [[ $line == *$'\\t'* ]]; then shown+=(\"$word  -- ${line#*$'\\t'}\"); else shown+=(\"$word\"); fi\n"
         "  done\n"
         "  (( ${#found} )) || return 1\n"
         "  compadd -V kelp -l -d shown -- \"${found[@]}\"\n"
         "}\n"
         "if [[ ${funcstack[1]} == _kelp ]]; then\n"
         "  _kelp \"$@\"\n"
         "else\n"
         "  # Sourced into a shell that has not started its completion system.\n"
         "  (( ${+functions[compdef]} )) || { autoload -Uz compinit && compinit -i; }\n"
         "  compdef _kelp kelp\n"
         "fi\n";
}

// fish splits each line at the tab itself, so the output is passed on unchanged. Quoting $current
// keeps an empty word as an argument, -k keeps the order and -f leaves out file names.
std::string FishCompletion(bool descriptions) {
  return "# fish completion for kelp\n"
         "function __kelp_complete\n"
         "    set -l words (commandline -opc)\n"
         "    set -l current (commandline -ct)\n"
         "    command $words[1] " +
         CompleteCall(descriptions) +
         " $words[2..-1] \"$current\" 2>/dev/null\n"
         "end\n"
         "complete -c kelp -f -k -a '(__kelp_complete)'\n";
}

// Elements that end before the cursor are kept, along with the word being completed. An empty word
// has no element in the syntax tree and is added by hand. CompletionResult rejects an empty
// tooltip, so without a description the word takes its place.
std::string PowershellCompletion(bool descriptions) {
  return "# powershell completion for kelp\n"
         "Register-ArgumentCompleter -CommandName 'kelp' -Native -ScriptBlock {\n"
         "  param($wordToComplete, $commandAst, $cursorPosition)\n"
         "  $words = @($commandAst.CommandElements | Select-Object -Skip 1 |\n"
         "    Where-Object { $_.Extent.EndOffset -lt $cursorPosition -or $_.ToString() -eq $wordToComplete } |\n"
         "    ForEach-Object { $_.ToString() })\n"
         "  if ($wordToComplete -eq '') { $words += '' }\n"
         "  $program = $commandAst.CommandElements[0].ToString()\n"
         "  & $program " +
         CompleteCall(descriptions) +
         " @words 2>$null | ForEach-Object {\n"
         "    $word, $description = $_ -split \"`t\", 2\n"
         "    if (-not $description) { $description = $word }\n"
         "    [System.Management.Automation.CompletionResult]::new($word, $word, 'ParameterValue', $description)\n"
         "  }\n"
         "}\n";
}

// The table is built on the first call and lives until the program ends, so references to it stay
// valid. The lambdas capture nothing, which lets them convert to the plain function pointer in
// run.
const std::vector<CompletionShell>& CompletionShells() {
  static const std::vector<CompletionShell> shells = {
      {"bash",
       "Generate the autocompletion script for the bash shell.\n\n"
       "To load completions in your current shell session:\n\n\tsource <(kelp completion bash)\n",
       [](const CompletionOptions& options, const Args&) { return Print(BashCompletion(!options.no_descriptions)); }},
      {"fish",
       "Generate the autocompletion script for the fish shell.\n\n"
       "To load completions in your current shell session:\n\n\tkelp completion fish | source\n",
       [](const CompletionOptions& options, const Args&) { return Print(FishCompletion(!options.no_descriptions)); }},
      {"powershell",
       "Generate the autocompletion script for powershell.\n\n"
       "To load completions in your current shell session:\n\n\tkelp completion powershell | Out-String | "
       "Invoke-Expression\n",
       [](const CompletionOptions& options, const Args&) {
         return Print(PowershellCompletion(!options.no_descriptions));
       }},
      {"zsh",
       "Generate the autocompletion script for the zsh shell.\n\n"
       "To load completions in your current shell session:\n\n\tsource <(kelp completion zsh)\n",
       [](const CompletionOptions& options, const Args&) { return Print(ZshCompletion(!options.no_descriptions)); }},
  };
  return shells;
}

}  // namespace kelp::cmd
