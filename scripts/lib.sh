# Shared by ./test, ./run and the scripts here; sourced, not run.

# configure_build DIR [CMAKE ARGS...]: configures DIR the way every script builds, so that they share
# one build directory without rebuilding: optimised (-O2) with assertions kept, no debug information.
# A new directory builds with Ninja; one made earlier keeps the generator it was made with.
configure_build() {
    local dir=$1 generator=()
    shift
    if [[ ! -f "$dir/CMakeCache.txt" ]] || grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
        generator=(-G Ninja)
    fi
    cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 "$@" >/dev/null
}

# start_demo_service SERVICE STATE_DIR URL_FILE LOG_FILE ACCOUNT: starts the local demo service on a
# free port with the account COMPANY:PASSWORD and waits for the line with its address. Sets
# demo_service_pid and demo_service_url, trusts the service's certificate (BRIMFOLD_CA_FILE) and keeps
# requests to 127.0.0.1 away from any proxy. Returns 1, with the service's log on stderr, when the
# service does not start; the caller stops the service (demo_service_pid) in any case.
start_demo_service() {
    local service=$1 state=$2 url_file=$3 log=$4 account=$5 i
    "$service" --port 0 --dir "$state" --account "$account" >"$url_file" 2>"$log" &
    demo_service_pid=$!
    # Wait for a whole line (the first start makes a key and a certificate first).
    for ((i = 0; i < 300; i++)); do
        [[ -s "$url_file" && -z "$(tail -c 1 "$url_file")" ]] && break
        kill -0 "$demo_service_pid" 2>/dev/null || break
        sleep 0.1
    done
    demo_service_url=$(head -n 1 "$url_file")
    if [[ "$demo_service_url" != https://127.0.0.1:* ]]; then
        echo "the demo service did not start; its log:" >&2
        cat "$log" >&2
        return 1
    fi
    export BRIMFOLD_CA_FILE="$state/cert.pem"
    export NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"
    export no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}"
}
