# A desktop session manager, so the program registers with a session and its
# logout can be driven and held back as on a desktop. Built with the program
# (tools/session_manager).
pm_session_manager="$PM_BUILD_DIR/tools/session_manager/session_manager"
if [ -x "$pm_session_manager" ]; then
  "$pm_session_manager" >"$PM_RUNTIME/session-manager.log" 2>&1 &
  pm_pids+=($!)
  for _ in $(seq 100); do grep -q ready "$PM_RUNTIME/session-manager.log" 2>/dev/null && break; sleep 0.05; done
else
  echo "with-services: $pm_session_manager is not built; the program will not join a session" >&2
fi
