import { useEffect, useState } from "react";
import type { DeviceStatus } from "../bridge/types";
import { workspaceApi } from "../bridge/workspaceApi";

/**
 * The recorder's device status, read when the holder is created and again at
 * every window focus; absent until read and after a failed read. Reads may
 * overlap: each answer replaces the status when it arrives.
 */
export function useDeviceStatus(): DeviceStatus | undefined {
  const [status, setStatus] = useState<DeviceStatus>();
  useEffect(() => {
    let alive = true;
    const read = () => {
      workspaceApi.device().then(
        (device) => alive && setStatus(device),
        () => alive && setStatus(undefined),
      );
    };
    read();
    window.addEventListener("focus", read);
    return () => {
      alive = false;
      window.removeEventListener("focus", read);
    };
  }, []);
  return status;
}
