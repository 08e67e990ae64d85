#!/usr/bin/env bash
# Writes the bash completion of PROGRAM from its own help (help-words.sh), so that the
# completion offers exactly the subcommands and options the program has.
#
#   completion.sh PROGRAM COMPLETION_FILE
set -euo pipefail
program=$1
exec >"$2"
here=$(dirname "$0")
name=$(basename "$program")
fn=_$(printf '%s' "$name" | tr -c 'a-zA-Z0-9\n' '_')

printf '# bash completion for %s, made from its --help at build time\n' "$name"
printf '%s_words() {\n  case "$1" in\n' "$fn"
while IFS='|' read -r path words; do
  printf '    "%s") printf "%%s" "%s" ;;\n' "$path" "${words% }"
done < <("$here/help-words.sh" "$program" words)
printf '  esac\n}\n\n'
cat <<BODY
$fn() {
  local cur=\${COMP_WORDS[COMP_CWORD]} path="" word i
  # The subcommands typed so far pick the level whose words are offered.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=\${COMP_WORDS[i]}
    [[ \$word == -* ]] && continue
    if [[ " \$(${fn}_words "\$path") " == *" \$word "* ]]; then
      path=\${path:+\$path }\$word
    fi
  done
  local all=() candidates=() w
  read -r -a all <<<"\$(${fn}_words "\$path")"
  for w in "\${all[@]}"; do
    # Options only once a dash is typed; subcommands and the tool's options otherwise.
    if [[ \$w == -* ]]; then [[ \$cur == -* ]] && candidates+=("\$w")
    else [[ \$cur != -* ]] && candidates+=("\$w"); fi
  done
  COMPREPLY=()
  for w in "\${candidates[@]}"; do
    [[ \$w == "\$cur"* ]] && COMPREPLY+=("\$w")
  done
}
complete -o default -F $fn $name
BODY
