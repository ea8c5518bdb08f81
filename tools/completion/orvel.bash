# bash completion for orvel: commands, options, and the folders, files and values they take.
# Installed as bash-completion's "orvel"; works as well when sourced from ~/.bashrc.

_orvel_commands="persons show duplicates merge keep-apart unmerge add set delete account sync help"
_orvel_options="--db --source-dir --source --json --book --rules --dry-run --interactive --timeout --help --version"

# The options of one command besides the common ones.
_orvel_command_options()
{
    case $1 in
        persons) echo "--no-links" ;;
        merge) echo "--duplicates" ;;
        keep-apart) echo "--forget" ;;
        account) echo "--user --password-command --interval" ;;
        sync) echo "--rediscover" ;;
    esac
}

_orvel()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    if [ "$COMP_CWORD" -gt 0 ]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi
    COMPREPLY=()

    # The value of the option before the cursor.
    case $prev in
        --source-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --db)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --source)
            mapfile -t COMPREPLY < <(compgen -W "vcard csv carddav" -- "$cur")
            return
            ;;
        --rules)
            # A comma-separated list: complete the rule after the last comma.
            local done=${cur%"${cur##*,}"}
            local rule
            for rule in exact similar-name email phone all; do
                [[ $rule == "${cur##*,}"* ]] && COMPREPLY+=("$done$rule")
            done
            return
            ;;
        --password-command)
            mapfile -t COMPREPLY < <(compgen -c -- "$cur")
            return
            ;;
        --timeout | --interval | --book | --user)
            return
            ;;
    esac

    # The command is the first word that is neither an option nor an option's value.
    local command='' i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --db | --source-dir | --source | --book | --rules | --timeout | --user | --password-command | --interval)
                ((i++))
                ;;
            -*) ;;
            *)
                command=$word
                break
                ;;
        esac
    done

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_orvel_options $(_orvel_command_options "$command")" -- "$cur")
        return
    fi
    case $command in
        "" | help)
            mapfile -t COMPREPLY < <(compgen -W "$_orvel_commands" -- "$cur")
            ;;
        account)
            # account add carddav NAME URL: only the words before NAME are fixed.
            local sub=${COMP_WORDS[i + 1]}
            if [ $((i + 1)) -eq "$COMP_CWORD" ]; then
                mapfile -t COMPREPLY < <(compgen -W "add list remove" -- "$cur")
            elif [ "$sub" = add ] && [ $((i + 2)) -eq "$COMP_CWORD" ]; then
                mapfile -t COMPREPLY < <(compgen -W "carddav" -- "$cur")
            fi
            ;;
        add | set)
            mapfile -t COMPREPLY < <(compgen -W "name= email= phoneNumber= all-email= all-phoneNumber= all-groups= vcard=" -- "$cur")
            compopt -o nospace 2>/dev/null
            ;;
    esac
}

complete -F _orvel orvel
