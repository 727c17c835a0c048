// Starts ornaki-bovara --serve on a fresh data folder and drives it with Debian's Chromium.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const BIN = process.env.ORNAKI_BIN || path.resolve("build/ornaki-bovara");

// `stored`: texts to find in the local store at start ({ key: text }), written as another tool would.
// `env`: more variables for the application (test hooks such as ORNAKI_PROGRESSION_PAUSE).
export async function startApp({ stored, env } = {}) {
  const dataHome = mkdtempSync(path.join(tmpdir(), "ornaki-e2e-"));
  if (stored) {
    const dataDir = path.join(dataHome, "ornaki-bovara");
    mkdirSync(dataDir, { recursive: true });
    const quote = (text) => "'" + String(text).replaceAll("'", "''") + "'";
    const sql = "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT NOT NULL);\n" +
      Object.entries(stored).map(([key, text]) => `INSERT INTO kv VALUES (${quote(key)}, ${quote(text)});`).join("\n");
    execFileSync("sqlite3", [path.join(dataDir, "stockage-local.sqlite3")], { input: sql });
  }
  const server = spawn(BIN, ["--serve"], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, HOME: dataHome, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("le serveur n'a pas démarré : " + out)), 15000);
    server.stdout.on("data", (chunk) => {
      out += chunk;
      const match = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?cle=[0-9a-f]+/);
      if (match) {
        clearTimeout(timer);
        resolve(match[0]);
      }
    });
    server.on("exit", (code) => reject(new Error("le serveur s'est arrêté (" + code + ") : " + out)));
  });
  const profile = mkdtempSync(path.join(tmpdir(), "ornaki-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1440, height: 900 },
    locale: "fr-FR",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const page = context.pages()[0] || (await context.newPage());
  page.on("dialog", (dialog) => {
    app.messages.push(dialog.message());
    dialog.accept();
  });
  const origin = new URL(url).origin;
  const app = {
    page, context, server, url, origin, dataHome, messages: [],
    async open() {
      await page.goto(url);
      await page.locator("#nav").waitFor();
    },
    // Waits until htmx has no request in flight and has finished swapping and settling, so the new
    // content's own listeners are in place.
    async settled() {
      await page.waitForFunction(() => !document.querySelector(".htmx-request, .htmx-swapping, .htmx-settling"));
      await page.waitForTimeout(30);
    },
    // Clicks a module in the navigation and waits for its screen.
    async module(label) {
      await page.locator("#nav .nav-item", { hasText: label }).first().click();
      await page.locator("#nav .nav-item.active", { hasText: label }).waitFor();
      await app.settled();
    },
    // The open dialog; waiting for a toast's text; saving a dialog by its button and waiting for it to close.
    dialog() {
      return page.locator("#dialog-root .dialog");
    },
    async toast(text) {
      await page.locator(".toast", { hasText: text }).waitFor();
      await app.settled();
    },
    async save(label) {
      await app.dialog().getByRole("button", { name: label }).click();
      await app.dialog().waitFor({ state: "detached" });
    },
    // Types in the lookup box `name` (of the dialog, or of `scope`) and waits for the matches of that text;
    // the box.
    async typeInLookup(name, typed, scope = app.dialog()) {
      const box = scope.locator(`#f-${name}-texte`);
      await box.fill(typed);
      await page.waitForFunction(
        ([id, q]) => document.getElementById(id)?.closest(".lookup")?.querySelector("[role=listbox]")
          ?.getAttribute("data-lookup-q") === q,
        [`f-${name}-texte`, typed]);
      return box;
    },
    // Types part of a label in the dialog's lookup box `name` and picks the match with the keyboard, once the
    // matches shown answer what was typed (not the list the focus fetched first); waits for the hidden value.
    async pick(name, typed, label) {
      const box = await app.typeInLookup(name, typed);
      await app.dialog().getByRole("option", { name: label, exact: true }).waitFor();
      await app.settled();
      const options = await app.dialog().getByRole("option").allTextContents();
      for (let i = 0; i <= options.indexOf(label); i++) await box.press("ArrowDown");
      await box.press("Enter");
      await page.waitForFunction(
        ([id, text]) => document.getElementById(id)?.value !== "" && document.getElementById(id + "-texte")?.value === text,
        [`f-${name}`, label]);
      await app.settled();
    },
    async restart() {
      await page.reload();
      await page.locator("#nav").waitFor();
    },
    async close() {
      await context.close();
      server.kill("SIGTERM");
      await new Promise((resolve) => (server.exitCode !== null ? resolve() : server.on("exit", resolve)));
      rmSync(profile, { recursive: true, force: true });
      rmSync(dataHome, { recursive: true, force: true });
    },
  };
  return app;
}
