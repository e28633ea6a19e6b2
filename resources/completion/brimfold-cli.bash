# bash completion for brimfold-cli: the commands, then the options of the command given, and the
# values of --format, --protocol and --provider; files where a command or option takes a file.
# Installed as /usr/share/bash-completion/completions/brimfold-cli; works without bash-completion's
# helpers too ("source" this file).

# The options each command takes besides --max-reply-mb and --help, which every command takes.
_brimfold_cli_options() {
    case $1 in
    flatten) echo "--ini" ;;
    table) echo "--keep-columns --ini" ;;
    convert) echo "--format --out --csv-raw --ini" ;;
    get-log) echo "--company --dev --from --to --pcnt --gps-only --extra-info --all --protocol --server --format --out --password-stdin --ini" ;;
    send-downlink) echo "--company --dev --payload --provider --server --protocol --password-stdin --ini" ;;
    dl-status) echo "--company --dev --server --protocol --password-stdin --ini" ;;
    send-url) echo "--sign --company --password-stdin --ini" ;;
    password) echo "--company --ini" ;;
    chart) echo "--columns --out --width --height --ini" ;;
    trips) echo "--format --out --stop-radius --min-stop --max-gap --min-trip --ini" ;;
    archive) echo "--dev --from --to --format --out --ini" ;;
    esac
}

_brimfold_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="flatten table convert get-log send-downlink dl-status send-url password chart trips archive help"
    local cmd="" positional=0 i
    COMPREPLY=()

    # The command is the first word that is no option nor an option's value.
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --ini | --max-reply-mb | --company | --dev | --from | --to | --pcnt | --protocol | --server | --format | \
            --out | --payload | --provider | --columns | --width | --height | --stop-radius | --min-stop | --max-gap | \
            --min-trip) ((i++)) ;;
        -*) ;;
        *)
            if [[ -z $cmd ]]; then
                cmd=${COMP_WORDS[i]}
            else
                ((positional++))
            fi
            ;;
        esac
    done

    case $prev in
    --ini | --out)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
    --format)
        if [[ $cmd == convert ]]; then
            mapfile -t COMPREPLY < <(compgen -W "csv csv-excel gpx kml geojson" -- "$cur")
        elif [[ $cmd == trips ]]; then
            mapfile -t COMPREPLY < <(compgen -W "tsv csv json geojson gpx" -- "$cur")
        elif [[ $cmd == archive ]]; then
            mapfile -t COMPREPLY < <(compgen -W "json csv csv-excel gpx kml geojson" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "json tsf flat csv csv-excel gpx kml geojson" -- "$cur")
        fi
        return 0
        ;;
    --protocol)
        mapfile -t COMPREPLY < <(compgen -W "HTTPS Develop" -- "$cur")
        return 0
        ;;
    --provider)
        mapfile -t COMPREPLY < <(compgen -W "ThingparkKPN Sigfox" -- "$cur")
        return 0
        ;;
    --max-reply-mb | --company | --dev | --from | --to | --pcnt | --server | --payload | --columns | --width | --height | \
        --stop-radius | --min-stop | --max-gap | --min-trip)
        return 0 # a value of the user's own
        ;;
    esac

    if [[ -z $cmd ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--ini --max-reply-mb --version --help" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return 0
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_brimfold_cli_options "$cmd") --max-reply-mb --help" -- "$cur")
        return 0
    fi
    case $cmd in
    flatten | table | convert | chart | trips)
        if ((positional == 0)); then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        ;;
    password)
        ((positional == 0)) && mapfile -t COMPREPLY < <(compgen -W "set" -- "$cur")
        ;;
    archive)
        ((positional == 0)) && mapfile -t COMPREPLY < <(compgen -W "list get" -- "$cur")
        ;;
    help)
        ((positional == 0)) && mapfile -t COMPREPLY < <(compgen -W "${commands% help}" -- "$cur")
        ;;
    esac
    return 0
}

complete -F _brimfold_cli brimfold-cli
