import type { Account } from "../bridge/types";

/** The sidebar's name for the account: name, username or e-mail as they are, else "Account". */
export function studioDisplayName(account: Account | null | undefined): string {
  return account?.name || account?.username || account?.email || "Account";
}

/**
 * The first character of each of the first two pieces of `name` split at
 * runs of white space, in upper case. The name is not trimmed: a leading
 * blank makes an empty first piece, which adds no letter.
 */
export function studioInitials(name: string): string {
  return name
    .split(/\s+/)
    .slice(0, 2)
    .map((piece) => Array.from(piece)[0] ?? "")
    .join("")
    .toUpperCase();
}
