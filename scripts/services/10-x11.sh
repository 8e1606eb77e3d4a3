# An X server for the window, the tray and the global shortcut.
for display in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$PM_RUNTIME/xvfb.log" 2>&1 &
pm_pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
