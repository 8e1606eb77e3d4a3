# A notification daemon (it is not started on demand).
/usr/lib/notification-daemon/notification-daemon >"$PM_RUNTIME/notifications.log" 2>&1 &
pm_pids+=($!)
