#!/usr/bin/env bash
# A private PostgreSQL server for the tests and for trying zuda on a database: its cluster and
# its Unix socket live in one folder, it listens on no TCP port and trusts local connections.
#
#   pg_server.sh start FOLDER   makes the cluster when FOLDER has none, starts the server, makes
#                               the database "zuda" and prints the connection string
#   pg_server.sh stop FOLDER    stops the server (the folder stays)
#   pg_server.sh conninfo FOLDER  prints the connection string
#   pg_server.sh available      exit 0 when the PostgreSQL programs are installed
#   pg_server.sh test-start FOLDER  as start, but only says so when PostgreSQL is not installed
#                               (the tests that need it are then skipped)
#
# The server refuses to run as root: when started by root it runs as the user "postgres", who
# must be able to write FOLDER (it is given to that user).
set -euo pipefail

find_bin() {
  local name=$1 dir
  for dir in /usr/lib/postgresql/*/bin /usr/local/bin /usr/bin; do
    if [ -x "$dir/$name" ]; then echo "$dir/$name"; return 0; fi
  done
  return 1
}

# Runs a command as the cluster's owner; the lock of this script (fd 9) is not handed on, so
# that the server does not hold it.
as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@" 9>&-; else "$@" 9>&-; fi
}

command=${1:-}
if [ "$command" = available ]; then
  find_bin initdb >/dev/null && find_bin pg_ctl >/dev/null && exit 0
  exit 1
fi
folder=${2:?usage: pg_server.sh start|stop|conninfo FOLDER}
folder=$(mkdir -p "$folder" && cd "$folder" && pwd)
# One start or stop at a time per folder (the tests may start several at once).
exec 9>"$folder.lock"
flock 9
conninfo="host=$folder user=postgres dbname=zuda"

case "$command" in
  test-start)
    if ! "$0" available; then
      echo "PostgreSQL is not installed: the tests on a database are skipped"
      exit 0
    fi
    flock -u 9
    exec "$0" start "$folder"
    ;;
  start)
    initdb=$(find_bin initdb) || { echo "pg_server.sh: initdb is not installed" >&2; exit 2; }
    pg_ctl=$(find_bin pg_ctl)
    if [ "$(id -u)" = 0 ]; then chown postgres "$folder"; fi
    if [ -f "$folder/data/postmaster.pid" ] && as_owner "$pg_ctl" -D "$folder/data" status >/dev/null 2>&1; then
      echo "$conninfo"
      exit 0
    fi
    if [ ! -f "$folder/data/PG_VERSION" ]; then
      as_owner "$initdb" -D "$folder/data" --auth=trust --username=postgres \
        --encoding=SQL_ASCII --locale=C >"$folder/initdb.log" 2>&1 ||
        { cat "$folder/initdb.log" >&2; exit 2; }
    fi
    as_owner "$pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$folder' -c fsync=off \
          -c max_connections=40 -c shared_buffers=32MB" start >/dev/null ||
      { cat "$folder/server.log" >&2; exit 2; }
    psql=$(find_bin psql || true)
    if [ -n "$psql" ]; then
      as_owner "$psql" -q -h "$folder" -U postgres -d postgres -tAc \
        "SELECT 1 FROM pg_database WHERE datname='zuda'" | grep -q 1 ||
        as_owner "$psql" -q -h "$folder" -U postgres -d postgres -c "CREATE DATABASE zuda" >/dev/null
    else
      as_owner "$(find_bin createdb)" -h "$folder" -U postgres zuda 2>/dev/null || true
    fi
    echo "$conninfo"
    ;;
  stop)
    pg_ctl=$(find_bin pg_ctl) || exit 0
    if [ -f "$folder/data/postmaster.pid" ]; then
      as_owner "$pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null || true
    fi
    ;;
  test-stop)
    flock -u 9
    "$0" stop "$folder"
    rm -rf "$folder" "$folder.lock"
    ;;
  conninfo)
    echo "$conninfo"
    ;;
  *)
    echo "usage: pg_server.sh start|stop|conninfo FOLDER | available" >&2
    exit 2
    ;;
esac
