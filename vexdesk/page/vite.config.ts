import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

// Qt WebEngine reads WOFF2, so the WOFF copies of the text font's subsets need not ship.
function woff2Only(): Plugin {
  return {
    name: "woff2-only",
    enforce: "pre",
    transform(code, id) {
      if (!id.includes("@fontsource") || !id.endsWith(".css")) return null;
      return code.replace(/,\s*url\([^)]*\.woff\)\s*format\(["']woff["']\)/g, "");
    },
  };
}

// The icon font's own sheet and font folder ride along as in the package, beside the hashed
// copies the page's styles use; nothing on the page asks for them.
function iconFontFolders(): Plugin {
  const root = fileURLToPath(
    new URL("node_modules/@fortawesome/fontawesome-free/", import.meta.url),
  );
  const copy = (fileName: string, from: string) => ({
    type: "asset" as const,
    fileName,
    source: readFileSync(root + from),
  });
  return {
    name: "icon-font-folders",
    apply: "build",
    generateBundle() {
      this.emitFile(copy("fonts/all.min.css", "css/all.min.css"));
      for (const name of readdirSync(root + "webfonts")) {
        this.emitFile(copy(`webfonts/${name}`, `webfonts/${name}`));
      }
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [woff2Only(), iconFontFolders()],
  build: {
    outDir: process.env.TALLIVEX_PAGE_OUT ?? "dist",
    emptyOutDir: true,
    // The web view of Qt 6.4 is Chromium 102.
    target: "chrome102",
    // The policy admits fonts and images from the page's own origin only: no data: addresses.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      output: {
        // One script and one style sheet, both named after the page.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
    },
  },
});
