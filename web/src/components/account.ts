import type { Account } from "../bridge/types";

/** The name the layout shows for `account`: name, else username, else email. */
export function displayName(account: Account | null | undefined): string | undefined {
  if (!account) return undefined;
  const name = account.name?.trim();
  if (name) return name;
  if (account.username) return account.username;
  if (account.email) return account.email;
  return undefined;
}

/** Up to two upper-case initials: the first code point of the first two words. */
export function initials(name: string | undefined): string | undefined {
  if (!name) return undefined;
  const words = name.split(/\s+/).filter((word) => word);
  const letters = words
    .slice(0, 2)
    .map((word) => Array.from(word)[0])
    .join("");
  return letters ? letters.toUpperCase() : undefined;
}

/**
 * Where the account menu pops up for a button at `rect`: 4 px below it, its
 * left edge 235 px left of the button's right edge, never closer than 8 px
 * to the window's left edge.
 */
export function accountMenuPoint(rect: { right: number; bottom: number }): { x: number; y: number } {
  return { x: Math.max(8, rect.right - 235), y: rect.bottom + 4 };
}
