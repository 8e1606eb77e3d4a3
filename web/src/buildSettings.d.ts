// Values the page build writes into the script (vite.config.ts, `define`).

/** The host named in the consent request's notice address, without scheme. */
declare const __PM_CONSENT_HOST__: string;
