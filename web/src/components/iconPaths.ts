// Path data of the page's icons, each one path in a 24 × 24 box, drawn with a
// 1.7 stroke and round caps and joins; only `stop` is filled as well.
export const iconPaths: Record<string, string> = {
  calendar:
    "M6 5h12a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2zM8 3v4M16 3v4M4 10h16M7.5 15h1M11.5 15h1M15.5 15h1",
  building: "M4 21V4h11v17M15 10h5v11M2 21h18M8 8h3M8 12h3M8 16h3",
  trend: "M3 3v18h18M6 15l5-5 4 3 6-8M16.5 5H21v4.5",
  gear:
    "M9.72 5.38l.47-2.71a9.5 9.5 0 0 1 3.62 0l.47 2.71a7 7 0 0 1 2.31 1.34l2.58-.95a9.5 9.5 0 0 1 1.81 3.14l-2.11 1.75a7 7 0 0 1 0 2.68l2.11 1.75a9.5 9.5 0 0 1-1.81 3.14l-2.58-.95a7 7 0 0 1-2.31 1.34l-.47 2.71a9.5 9.5 0 0 1-3.62 0l-.47-2.71a7 7 0 0 1-2.31-1.34l-2.58.95a9.5 9.5 0 0 1-1.81-3.14l2.11-1.75a7 7 0 0 1 0-2.68L3.02 8.91a9.5 9.5 0 0 1 1.81-3.14l2.58.95a7 7 0 0 1 2.31-1.34zM16 12a4 4 0 1 1-8 0 4 4 0 1 1 8 0z",
  panel: "M5 4h14a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2zM9 4v16",
  right: "M9 6l6 6-6 6",
  back: "M15 6l-6 6 6 6",
  down: "M6 9l6 6 6-6",
  plus: "M12 5v14M5 12h14",
  circle: "M21 12a9 9 0 1 1-18 0 9 9 0 1 1 18 0zM15 12a3 3 0 1 1-6 0 3 3 0 1 1 6 0z",
  clock: "M21 12a9 9 0 1 1-18 0 9 9 0 1 1 18 0zM12 7v6l4 2",
  upload: "M12 16V3M7 8l5-5 5 5M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4",
  person: "M16 8a4 4 0 1 1-8 0 4 4 0 1 1 8 0zM4 21a8 7 0 0 1 16 0",
  flag: "M5 21V4c3-1.5 5.5-1.5 7.5 0s4.5 1.5 7.5 0v10c-3 1.5-5.5 1.5-7.5 0s-4.5-1.5-7.5 0",
  mic: "M9 5a3 3 0 0 1 6 0v7a3 3 0 0 1-6 0zM5 11a7 7 0 0 0 14 0M12 18v4M8 22h8",
  wave: "M3 10v4M7 6v12M12 3v18M17 7v10M21 10v4",
  arrow: "M5 19L19 5M8 5h11v11",
  stop: "M8 6h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z",
};
