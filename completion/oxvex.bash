# Bash completion for oxvex: its options, the command letters and archives
# (files ending in .oxv in either case, and directories to reach them).
# Installed as bash-completion/completions/oxvex, which bash-completion loads
# the first time oxvex is completed; "source" it to use it at once.

# Every option of oxvex --help (a test holds the two together).
_oxvex_options='-h --help --version -C -p -q -j -i -x -O -o -u -L -b -v --json --salvage --keep-partial
    --names= --max-size --'

_oxvex() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        -C)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        -j)
            mapfile -t COMPREPLY < <(compgen -W '1 2 4 8' -- "$cur")
            return
            ;;
        -i | -x | --max-size) return ;;  # a pattern or a size of the user's own
    esac
    if [[ $cur == --names=* ]]; then
        mapfile -t COMPREPLY < <(compgen -P --names= -W 'auto cp437 utf8 raw' -- "${cur#--names=}")
        return
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_oxvex_options" -- "$cur")
        [[ ${COMPREPLY[0]-} != *= ]] || compopt -o nospace 2>/dev/null
        return
    fi
    # Before the command letter, the letters too: the first word that is no
    # option nor an option's value is the command (or, alone, the archive).
    local i has_command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -C | -j | -i | -x | --max-size) ((i++)) ;;
            --) ;;
            -?*) ;;
            *) has_command=1; break ;;
        esac
    done
    [[ -n $has_command ]] || mapfile -t COMPREPLY < <(compgen -W 'l t e x' -- "$cur")
    compopt -o filenames 2>/dev/null
    local archives directories
    mapfile -t archives < <(compgen -f -X '!*.[oO][xX][vV]' -- "$cur")
    mapfile -t directories < <(compgen -d -- "$cur")
    COMPREPLY+=("${archives[@]}" "${directories[@]}")
}

complete -F _oxvex oxvex
