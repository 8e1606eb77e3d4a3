import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";
import { readPref } from "./prefs";

describe("readPref", () => {
  it.each([
    ["pin", undefined, null, ""],
    ["compact", "true", null, "true"],
    ["compact", "true", "false", "false"],
    ["locale", "en-US", "", ""],
    ["locale", "en-US", "de-DE", "de-DE"],
  ] as const)("%s with fallback %s and stored %s reads %s", (name, fallback, stored, expected) => {
    if (stored !== null) localStorage.setItem(`pm.${name}`, stored);
    expect(fallback === undefined ? readPref(name) : readPref(name, fallback)).toBe(expected);
  });
});

describe("errorText", () => {
  it.each([
    ["a command's text", "Sign in again.", "Sign in again."],
    ["an error object", new Error("Audio service unavailable"), "Audio service unavailable"],
    ["a number", 5, "5"],
    ["nothing", undefined, "undefined"],
  ])("of %s", (_name, failure, expected) => {
    expect(errorText(failure)).toBe(expected);
  });
});
