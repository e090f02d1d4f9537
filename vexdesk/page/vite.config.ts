import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import subsetFont from "subset-font";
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

// Material's sheets carry its default theme colours, as fallbacks of the theme variables and,
// in a few rules, as plain values (the focused field's label): each becomes the page's own
// colour, read from the theme variables of the page's sheet.
function materialThemeColours(): Plugin {
  const sheet = readFileSync(fileURLToPath(new URL("src/style.css", import.meta.url)), "utf8");
  const pageColour = (name: string) => {
    const found = sheet.match(new RegExp(`--mdc-theme-${name}:\\s*#([0-9a-f]{6})\\b`, "i"));
    if (!found) throw new Error(`src/style.css sets no --mdc-theme-${name}`);
    return found[1];
  };
  const channels = (hex: string) => [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16));
  const swaps = [
    ["6200ee", pageColour("primary")],
    ["018786", pageColour("secondary")],
  ].flatMap(([from, to]) => {
    const [r, g, b] = channels(from);
    return [
      { from: new RegExp(`#${from}\\b`, "gi"), to: `#${to}` },
      { from: new RegExp(`(rgba?\\()\\s*${r}\\s*,\\s*${g}\\s*,\\s*${b}\\b`, "g"), to: `$1${channels(to).join(", ")}` },
    ];
  });
  return {
    name: "material-theme-colours",
    enforce: "pre",
    transform(code, id) {
      if (!id.includes("@material") || !id.endsWith(".css")) return null;
      return swaps.reduce((text, swap) => text.replace(swap.from, swap.to), code);
    },
  };
}

// Of the icon font's sheet, only the rules of the icons the page names: its sources (src/ and
// its folders) are searched for "fa-<name>" at build time, and every other glyph rule is left
// out. The characters of the rules kept go into `glyphs` for the fonts' subsets.
function iconRulesInUse(glyphs: Set<string>): Plugin {
  const sources = fileURLToPath(new URL("src/", import.meta.url));
  const named = new Set<string>();
  const search = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (entry.isDirectory()) {
        search(folder + entry.name + "/");
        continue;
      }
      const text = readFileSync(folder + entry.name, "utf8");
      for (const [, name] of text.matchAll(/\bfa-([a-z0-9-]+)/g)) named.add(name);
    }
  };
  search(sources);
  const glyphRule = /((?:\.fa-[a-z0-9-]+::?before,?\s*)+)\{\s*content:[^}]*\}\s*/g;
  return {
    name: "icon-rules-in-use",
    enforce: "pre",
    transform(code, id) {
      if (!id.includes("@fortawesome") || !id.endsWith(".css")) return null;
      return code.replace(glyphRule, (rule, selectors: string) => {
        const names = [...selectors.matchAll(/\.fa-([a-z0-9-]+)::?before/g)];
        if (!names.some(([, name]) => named.has(name))) return "";
        for (const [, hex] of rule.matchAll(/\\([0-9a-fA-F]{1,6})/g)) {
          glyphs.add(String.fromCodePoint(parseInt(hex, 16)));
        }
        return rule;
      });
    },
  };
}

// The page's sheet loads the icon fonts cut down to the glyphs of the rules kept, so the
// browser fetches a few kilobytes instead of the whole font. The whole fonts stay under their
// hashed names as the TrueType fallbacks and twins of the font folder.
function iconFontSubsets(glyphs: Set<string>): Plugin {
  const iconFont = /url\((\/assets\/(fa-[a-z0-9-]+)-[^/)]*\.woff2)\)/g;
  return {
    name: "icon-font-subsets",
    apply: "build",
    enforce: "post",
    async generateBundle(_options, bundle) {
      const text = [...glyphs].join("");
      const subsets = new Map<string, string>();
      for (const sheet of Object.values(bundle)) {
        if (sheet.type !== "asset" || !sheet.fileName.endsWith(".css")) continue;
        const code = sheet.source.toString();
        for (const [, url, family] of code.matchAll(iconFont)) {
          if (subsets.has(url)) continue;
          const whole = bundle[url.slice(1)];
          if (!whole || whole.type !== "asset") this.error(`${url} is not in the bundle`);
          const source = await subsetFont(Buffer.from(whole.source), text, {
            targetFormat: "woff2",
          });
          const ref = this.emitFile({
            type: "asset",
            name: family.replace(/^fa-/, "icons-") + ".woff2",
            source,
          });
          subsets.set(url, "/" + this.getFileName(ref));
        }
        sheet.source = code.replace(iconFont, (_, url: string) => `url(${subsets.get(url)})`);
      }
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

const glyphsInUse = new Set<string>();

export default defineConfig({
  base: "/",
  // The bundle leaves out the packages' licence comments, as the page has always shipped.
  esbuild: { legalComments: "none" },
  plugins: [
    woff2Only(),
    materialThemeColours(),
    iconRulesInUse(glyphsInUse),
    iconFontSubsets(glyphsInUse),
    iconFontFolders(),
  ],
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
