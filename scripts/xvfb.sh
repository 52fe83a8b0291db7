# Sourced by the scripts that need a private X server (run-editor.sh,
# bench-scene.sh):
#   start_xvfb   starts Xvfb at 1280x720 and exports its DISPLAY; fails when
#                the server reports no display within a minute
#   stop_xvfb    ends that server (call it from the script's exit trap)
# The malloc settings keep Xvfb from capping presentation near 50 fps.
# -noreset: the server must not reset when a short-lived client (the editor's
# screen-size query, xdotool) is the last to leave, or the next connection can
# fail meanwhile.
xvfb_pid=""
xvfb_fifo=""

start_xvfb() {
  local number
  # Xvfb reports the display number it picked on a pipe.
  xvfb_fifo=$(mktemp -u)
  mkfifo "$xvfb_fifo"
  GLIBC_TUNABLES=glibc.malloc.mmap_threshold=16777216:glibc.malloc.trim_threshold=67108864 \
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$xvfb_fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 60 number <"$xvfb_fifo" || return 1
  export DISPLAY=":$number"
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_fifo" ]; then rm -f "$xvfb_fifo"; fi
}
