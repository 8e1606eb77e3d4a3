# A StatusNotifier watcher, so the tray icon registers on the session bus as
# it would with a desktop panel. Built with the program (tools/sni_watcher).
pm_sni_watcher="$PM_BUILD_DIR/tools/sni_watcher/sni_watcher"
if [ -x "$pm_sni_watcher" ]; then
  "$pm_sni_watcher" >"$PM_RUNTIME/sni-watcher.log" 2>&1 &
  pm_pids+=($!)
  for _ in $(seq 100); do grep -q ready "$PM_RUNTIME/sni-watcher.log" 2>/dev/null && break; sleep 0.05; done
else
  echo "with-services: $pm_sni_watcher is not built; the tray will not register" >&2
fi
