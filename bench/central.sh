#!/usr/bin/env bash
# The central database at scale (`make bench-central`, not part of `make test`): a throw-away PostgreSQL cluster
# (Debian's postgresql-15, a temporary folder, a Unix socket only, trusted local connections), prepared with
# --central-init, then installations made from the large cooperative pushed to it; at each count of
# installations the central read-only mode is timed (opening, national dashboard, a filter change, one
# installation chosen) and one installation's daily push of 500 changed records.
# Usage: central.sh path/to/ornaki-bovara path/to/benchmarks [counts, default $CENTRAL_N or 50,100,200]
set -euo pipefail

bin="${1:?usage: central.sh ornaki-bovara benchmarks [N1,N2,…]}"
benchmarks="${2:?usage: central.sh ornaki-bovara benchmarks [N1,N2,…]}"
counts="${3:-${CENTRAL_N:-50,100,200}}"
pg=/usr/lib/postgresql/15/bin
[[ -x "$pg/initdb" ]] || { echo "PostgreSQL 15 absent ($pg): install postgresql-15 (scripts/setup.sh)"; exit 1; }

work="$(mktemp -d)"
as_pg=()
if [[ $(id -u) == 0 ]]; then
    chown postgres: "$work"
    as_pg=(runuser -u postgres --)
fi
stop() {
    "${as_pg[@]}" "$pg/pg_ctl" -D "$work/data" -m fast -w -s stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap stop EXIT
"${as_pg[@]}" "$pg/initdb" -D "$work/data" -U postgres -A trust -N -E UTF8 --locale=C >"$work/initdb.log" 2>&1
"${as_pg[@]}" "$pg/pg_ctl" -D "$work/data" -l "$work/server.log" -w -s \
    -o "-k $work -c listen_addresses='' -p 5434 -c shared_buffers=256MB -c max_wal_size=4GB" start
uri="postgresql://postgres@/postgres?host=$work&port=5434"

home="$(mktemp -d)"
trap 'stop; rm -rf "$home"' EXIT
HOME="$home" "$bin" --central-init "$uri"
echo "== installations: $counts"
"$benchmarks" --central "$uri" "$counts"
echo "== central database size: $("${as_pg[@]}" "$pg/psql" -h "$work" -p 5434 -U postgres -Atc \
    "SELECT pg_size_pretty(pg_database_size('postgres'))" postgres)"
