import type { Account } from "../bridge/types";

const accountFields = ["name", "username", "email"] as const;

/**
 * The workspace document's account as the page passes it on: its text fields
 * (name, username, e-mail); a field that holds anything else is left out, so
 * bad data neither breaks the account button nor makes the tray and the
 * account menu refuse it. Null when there is no account object.
 */
export function accountOf(value: unknown): Account | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const account: Account = {};
  for (const key of accountFields) {
    const field = (value as Record<string, unknown>)[key];
    if (typeof field === "string") account[key] = field;
  }
  return account;
}
