/** The failure that means the stored device token no longer signs this computer in. */
export const SIGN_IN_AGAIN = "Sign in again.";

/** The start-up failure of a page opened outside the program. */
export const OUTSIDE_DESKTOP = "Open the installed desktop app to connect.";

/** The notification of a finished processing, when the user asked for one. */
export const TRANSCRIPT_READY = { title: "Transcript ready", body: "Open PelliMoor to review your conversation." };
