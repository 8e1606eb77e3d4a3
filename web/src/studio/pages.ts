/** The studio's pages; the name is also the sidebar label and the bar's title. */
export type PageName = "Meetings" | "Companies" | "Playbook" | "Settings";

/** The icon of each page's sidebar button, by name in `iconPaths`. */
export const pageIcons: Readonly<Record<PageName, string>> = {
  Meetings: "calendar",
  Companies: "building",
  Playbook: "trend",
  Settings: "gear",
};
