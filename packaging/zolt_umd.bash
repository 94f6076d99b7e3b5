# bash completion for zolt_umd: command words, options, disk paths and, where a command takes
# a path inside an image, the image's own paths (read with `zolt_umd ls`).

# The word as the shell will pass it to the program: quotes and backslashes taken away, a
# leading ~ expanded (what is typed is never evaluated).
_zolt_umd_dequote() {
    local w=$1 out="" c q="" i
    for ((i = 0; i < ${#w}; i++)); do
        c=${w:i:1}
        if [[ -n $q ]]; then
            if [[ $c == "$q" ]]; then
                q=""
            elif [[ $q == '"' && $c == '\' ]] && ((i + 1 < ${#w})); then
                ((i++))
                out+=${w:i:1}
            else
                out+=$c
            fi
        elif [[ $c == "'" || $c == '"' ]]; then
            q=$c
        elif [[ $c == '\' ]]; then
            ((i++))
            out+=${w:i:1}
        else
            out+=$c
        fi
    done
    [[ $out == "~" || $out == "~/"* ]] && out=$HOME${out#\~}
    printf '%s' "$out"
}

# Adds a completion quoted as the shell must read it back; a folder ("/" at its end) takes no
# space after it, so the path can go on.
_zolt_umd_add() {
    local q
    printf -v q '%q' "$1"
    COMPREPLY+=("$2$q")
    [[ $1 == */ ]] && compopt -o nospace 2>/dev/null
}

# Image paths below the folder part of the word being completed; folders end in "/".
_zolt_umd_image_paths() {
    local image cur dirs_only=$3 dir lead="" type path
    image=$(_zolt_umd_dequote "$1")
    cur=$(_zolt_umd_dequote "$2")
    [[ $cur == /* ]] && lead="/"
    local bare=${cur#/}
    dir=""
    [[ $bare == */* ]] && dir=${bare%/*}
    while IFS=$'\t' read -r type _ _ _ path; do
        [[ -z $path ]] && continue
        [[ $dirs_only == 1 && $type != d ]] && continue
        path=${path#/}
        [[ $type == d ]] && path+="/"
        [[ $path == "$bare"* ]] && _zolt_umd_add "$lead$path"
    done < <("${_zolt_umd_program:-zolt_umd}" ls "$image" "/$dir" 2>/dev/null)
}

# Disk paths; prefix goes in front of each (an option's "--iso=").
_zolt_umd_disk_paths() {
    local word p
    word=$(_zolt_umd_dequote "$1")
    local IFS=$'\n'
    for p in $(compgen -f -- "$word"); do
        [[ -d $p ]] && p+="/"
        _zolt_umd_add "$p" "$2"
    done
}

_zolt_umd() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local commands="info ls export import replace write grow mkpatch patch diff undo check convert help"
    COMPREPLY=()
    # An option that names a file: "--iso=IMG" as one word, or split at "=" as bash splits it.
    if [[ $cur == --@(iso|file|importdir)=* ]]; then
        _zolt_umd_disk_paths "${cur#*=}" "${cur%%=*}="
        return 0
    fi
    if ((COMP_CWORD >= 2)) && [[ $cur == "=" || ${COMP_WORDS[COMP_CWORD - 1]} == "=" ]]; then
        local opt=${COMP_WORDS[COMP_CWORD - 1]} value=$cur
        [[ $cur != "=" ]] && opt=${COMP_WORDS[COMP_CWORD - 2]}
        [[ $cur == "=" ]] && value=""
        if [[ $opt == --@(iso|file|importdir) ]]; then
            _zolt_umd_disk_paths "$value"
            return 0
        fi
    fi
    if ((COMP_CWORD == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--version --help --iso= --file= --importdir= --quiet --log" -- "$cur"))
            [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            _zolt_umd_disk_paths "$cur"
        fi
        return 0
    fi
    local cmd=${COMP_WORDS[1]} i arg=0 image=""
    # The position of the word among the command's arguments (options do not count).
    for ((i = 2; i < COMP_CWORD; i++)); do
        # An option's value is no argument either.
        [[ ${COMP_WORDS[i]} == --format || ${COMP_WORDS[i]} == --level || ${COMP_WORDS[i]} == --secondary ]] && ((i++)) && continue
        [[ ${COMP_WORDS[i]} == -* ]] && continue
        ((arg++ == 0)) && image=${COMP_WORDS[i]}
    done
    case ${COMP_WORDS[COMP_CWORD - 1]} in
        --format)
            if [[ $cmd == mkpatch ]]; then
                COMPREPLY=($(compgen -W "zopk xdelta bps ppf" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "iso cso cso2 zso dax" -- "$cur"))
            fi
            return 0 ;;
        --level) COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9" -- "$cur")) && return 0 ;;
        --secondary) COMPREPLY=($(compgen -W "lzma djw fgk none" -- "$cur")) && return 0 ;;
    esac
    if [[ $cur == -* ]]; then
        local opts=""
        case $cmd in
            info | diff | check) opts="--json" ;;
            ls) opts="-r --json" ;;
            import | replace | write | grow | patch) opts="--dry-run --json" ;;
            mkpatch) opts="--format --secondary --verify --delta --force" ;;
            convert) opts="--format --level --force --json" ;;
        esac
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return 0
    fi
    # What each argument position holds: d a disk path, i an image path, f an image folder,
    # c a command word, - nothing to complete.
    local kinds
    case $cmd in
        info | undo | check) kinds="d" ;;
        ls) kinds="d f" ;;
        export) kinds="d i d" ;;
        import) kinds="d d f" ;;
        replace) kinds="d i d" ;;
        write) kinds="d i - d" ;;
        grow) kinds="d -" ;;
        mkpatch | diff) kinds="d d d" ;;
        convert) kinds="d d" ;;
        patch) kinds="d d" ;;
        help) kinds="c" ;;
        *) kinds="d" ;;
    esac
    local kind
    kind=$(echo $kinds | cut -d' ' -f$((arg + 1)))
    case $kind in
        d) _zolt_umd_disk_paths "$cur" ;;
        i) _zolt_umd_image_paths "$image" "$cur" 0 ;;
        f) _zolt_umd_image_paths "$image" "$cur" 1 ;;
        c) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    esac
    return 0
}
complete -F _zolt_umd zolt_umd
