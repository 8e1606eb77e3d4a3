import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The host that the consent request names for the interviewers' notice page,
// without scheme: the build setting PM_CONSENT_HOST, which the CMake build
// passes in the environment; a build on its own names the local web service.
const consentHost = process.env.PM_CONSENT_HOST || "localhost:3000";

// One script, one style sheet and the font files: the program compiles every
// built file into its asset table, so nothing may be split or inlined.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  define: {
    __PM_CONSENT_HOST__: JSON.stringify(consentHost),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        codeSplitting: false,
        // The style sheet is named after the page, like the script.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/test/setup.ts"],
    // The suite runs beside the native tests; a case's first render can wait
    // seconds for module loading on a busy machine.
    testTimeout: 30_000,
  },
});
