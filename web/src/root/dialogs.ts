/** The confirmation dialogs the root can show; at most one is open. */
export type DialogName = "import" | "quit" | "disconnect";
