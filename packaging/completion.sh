#!/usr/bin/env bash
# Writes the bash completion of PROGRAM from its own command definitions (PROGRAM
# --command-words: each command path with its subcommands, its options and what each option
# and argument wants), so that the completion offers exactly what the program takes.
#
#   completion.sh PROGRAM COMPLETION_FILE
set -euo pipefail
program=$1
exec >"$2"
name=$(basename "$program")
fn=_$(printf '%s' "$name" | tr -c 'a-zA-Z0-9\n' '_')

printf '# bash completion for %s, made from its command definitions at build time\n' "$name"
# PATH -> "SUBCOMMANDS|OPTIONS|ARGUMENTS"
printf '%s_words() {\n  case "$1" in\n' "$fn"
# Fields apart by tabs, the first often empty (read would fold the tabs together).
while IFS= read -r line; do
  path=${line%%$'\t'*} rest=${line#*$'\t'}
  subs=${rest%%$'\t'*} rest=${rest#*$'\t'}
  options=${rest%%$'\t'*} arguments=${rest#*$'\t'}
  printf '    "%s") printf "%%s" "%s|%s|%s" ;;\n' "$path" "$subs" "$options" "$arguments"
done < <("$program" --command-words)
printf '  esac\n}\n\n'
cat <<BODY
# Directories, the board folders (those holding board.toml) first.
${fn}_dirs() {
  local d boards=() others=()
  while IFS= read -r d; do
    if [[ -f \$d/board.toml ]]; then boards+=("\$d"); else others+=("\$d"); fi
  done < <(compgen -d -- "\$1")
  COMPREPLY+=("\${boards[@]}" "\${others[@]}")
}
${fn}_kind() { # KIND CUR: the words a value of that kind may be
  case "\$1" in
    dir) ${fn}_dirs "\$2" ;;
    file) COMPREPLY+=(\$(compgen -f -- "\$2")) ;;
    *,*) COMPREPLY+=(\$(compgen -W "\${1//,/ }" -- "\$2")) ;;
  esac
}
$fn() {
  local cur=\${COMP_WORDS[COMP_CWORD]} path="" word i entry subs options arguments
  local wants="" argument=0 o
  compopt -o nosort 2>/dev/null || true
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=\${COMP_WORDS[i]}
    IFS='|' read -r subs options arguments <<<"\$(${fn}_words "\$path")"
    if [[ -n \$wants ]]; then wants=""; continue; fi
    if [[ \$word == -* ]]; then
      for o in \$options; do [[ \$o == "\$word="* ]] && wants=\${o#*=}; done
      continue
    fi
    if [[ " \$subs " == *" \$word "* ]] && ${fn}_words "\${path:+\$path }\$word" | grep -q .; then
      path=\${path:+\$path }\$word
      argument=0
    else
      argument=\$((argument + 1))
    fi
  done
  IFS='|' read -r subs options arguments <<<"\$(${fn}_words "\$path")"
  if [[ -n \$wants ]]; then ${fn}_kind "\$wants" "\$cur"; return; fi
  if [[ \$cur == -* ]]; then
    local names=()
    for o in \$options; do names+=("\${o%%=*}"); done
    COMPREPLY=(\$(compgen -W "\${names[*]}" -- "\$cur"))
    return
  fi
  COMPREPLY=(\$(compgen -W "\$subs" -- "\$cur"))
  local kinds=(\$arguments)
  if ((argument < \${#kinds[@]})); then ${fn}_kind "\${kinds[argument]}" "\$cur"
  elif ((\${#kinds[@]})) && [[ -z \$subs ]]; then ${fn}_kind "\${kinds[-1]}" "\$cur"; fi
}
complete -F $fn $name
BODY
