// In the browser too a long operation tells the page what it is doing while it runs: the PDF report is held
// at its first step (ORNAKI_PROGRESSION_PAUSE) until the page lets it go on, while a module asked for meanwhile
// waits its turn and comes once the report is written.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ env: { ORNAKI_PROGRESSION_PAUSE: "1" } });
  await app.open();
});
after(async () => app && (await app.close()));

test("a PDF report under way shows its progress, then the page goes on", async () => {
  const { page } = app;
  await app.module("Rapports");
  const card = page.locator(".report-card").filter({ has: page.locator(".report-title", { hasText: /^Finances$/ }) });
  await card.getByRole("button", { name: "Finances : PDF" }).click();
  const line = page.locator("#progression:not([hidden]) p");
  await line.filter({ hasText: "Préparation du rapport…" }).waitFor();

  await page.locator("#nav .nav-item", { hasText: "Éleveurs" }).first().click();
  assert.match(await line.innerText(), /^Préparation du rapport…$/);
  await page.evaluate(() => fetch("/progression?reprendre=1"));
  await page.locator("#nav .nav-item.active", { hasText: "Éleveurs" }).waitFor();
  await app.settled();
  await page.locator("#progression").waitFor({ state: "hidden" });
  for (let i = 0; i < 100 && !app.messages.some((m) => m.startsWith("PDF enregistré")); i++) await page.waitForTimeout(50);
  assert.ok(app.messages.some((m) => m.startsWith("PDF enregistré")), app.messages.join(" | "));
});
