# shellcheck shell=bash
# Starting and stopping the demo affiliate site from a script; source this file.
#
# start_demo_site PROGRAM DIR: starts PROGRAM (ovrindle-demo-site) in the background on a
# free loopback port, its output in DIR/site.out and DIR/site.err, and waits for the
# address it prints first ("listening on HOST:PORT"). Sets demo_site_pid and
# demo_site_address (HOST:PORT); returns 1 with a message when the site does not start.
# stop_demo_site: stops it, if it was started.

demo_site_pid=
demo_site_address=

start_demo_site() {
  local program=$1 dir=$2
  "$program" >"$dir/site.out" 2>"$dir/site.err" &
  demo_site_pid=$!
  demo_site_address=
  for _ in $(seq 100); do
    demo_site_address=$(head -n 1 "$dir/site.out" 2>/dev/null || true)
    [ -n "$demo_site_address" ] && break
    if ! kill -0 "$demo_site_pid" 2>/dev/null; then
      cat "$dir/site.err" >&2
      echo "the demo site did not start" >&2
      return 1
    fi
    sleep 0.1
  done
  [ -n "$demo_site_address" ] || { echo "the demo site printed no address" >&2; return 1; }
  demo_site_address=${demo_site_address##* }
}

stop_demo_site() {
  [ -n "$demo_site_pid" ] || return 0
  kill "$demo_site_pid" 2>/dev/null || true
  wait "$demo_site_pid" 2>/dev/null || true
  demo_site_pid=
}
