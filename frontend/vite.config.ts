import { defineConfig } from "vitest/config";

// One script module and one style sheet under /assets/; the locale dictionaries live beside the program's
// sources at the top of the repository, so the build may read one folder up.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: { output: { manualChunks: undefined, inlineDynamicImports: true } },
  },
  server: { fs: { allow: [".."] } },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/test/setup.ts"],
    // Style sheets imported for their text (`?raw`) keep it; the ones that pages import stay empty in tests.
    css: { include: [/\.css\?raw$/] },
    // The page tests click through whole dialogs; on a machine busy with a parallel build the 5 s default cuts
    // them off mid-way.
    testTimeout: 30_000,
  },
});
