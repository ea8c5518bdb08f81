# zsh -f zshcomplete.zsh FOLDER WORDS: prints the command line zsh's completion makes of WORDS
# and a Tab, with the completion functions of FOLDER, in an interactive zsh on a pseudo-terminal.
# The markers are computed by the shell, so that the echo of the typed line never matches them.
zmodload zsh/zpty || exit 3
zpty completing 'zsh -f -i' || exit 3
zpty -w completing "PS1='%% '; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D; bindkey -e; print -r -- READY-\$((6*7))"
zpty -r completing setup '*READY-42*' || exit 4
zpty -w -n completing "${2}"$'\t'
zpty -w -n completing $'\C-a'"print -r -- RESULT-\$((6*7)):"$'\C-e\n'
zpty -r completing out '*RESULT-42:*'$'\n' || exit 5
zpty -d completing
out=${out##*RESULT-42:}
print -r -- "${out%%$'\r'*}"
