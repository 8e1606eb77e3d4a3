import { bridge } from "../bridge/bridge";

/** Opens a page of the web application in the default browser; a failure is not shown. */
export function openWebPage(path: string): void {
  bridge.open(path).catch(() => {});
}

/** `base` followed by `id` as one path segment, so an id cannot reach into the path or query. */
export function pathWithId(base: string, id: unknown): string {
  return base + encodeURIComponent(typeof id === "string" ? id : String(id ?? ""));
}
