// The page's preferences live in the web view's local storage under "pm." +
// name, always as text; switches store "true" or "false".

export type PrefName = "locale" | "callInput" | "echoCleanup" | "compact" | "pin" | "notify";

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    // Storage can be refused (a sandboxed preview); read as never stored.
    return undefined;
  }
}

/** The stored text of "pm." + `name`, or `fallback` when it was never stored. */
export function readPref(name: PrefName, fallback = ""): string {
  const value = storage()?.getItem(`pm.${name}`);
  return value === null || value === undefined ? fallback : value;
}

/** Stores `value` as the text of "pm." + `name`. */
export function writePref(name: PrefName, value: string): void {
  storage()?.setItem(`pm.${name}`, value);
}

/** A switch reads as on only when its stored text is exactly "true". */
export function prefIsOn(name: PrefName, fallback = ""): boolean {
  return readPref(name, fallback) === "true";
}

/** The speech locale: the stored choice, or "en-US". */
export function speechLocale(): string {
  return readPref("locale", "en-US");
}
