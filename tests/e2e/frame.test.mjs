// The frame as a user meets it: start-up, every module, the structure dialog and toasts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

const MODULE_LABELS = [
  "Tableau de bord", "Alertes", "Éleveurs", "Élevages", "Pâturages & enclos", "Carte SIG", "Troupeaux & lots",
  "Animaux", "Santé", "Reproduction", "Pesées & croissance", "Production", "Alimentation",
  "Rotation des pâturages", "Stocks", "Ventes & achats", "Finances", "Rapports", "Équipements",
  "Ressources humaines", "Logistique", "Formations", "Qualité", "Météo", "Transformation",
  "Business Intelligence", "Conseiller Intelligent", "Prévisions", "Tableau national", "Utilisateurs",
  "Paramètres",
];

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

test("starts on the dashboard with the default structure and the splash goes away", async () => {
  const { page } = app;
  assert.equal(await page.title(), "ORNAKI Bovara");
  await page.locator("#splash").waitFor({ state: "detached", timeout: 3000 });
  assert.match(await page.locator("#nav .nav-item.active").innerText(), /Tableau de bord/);
  assert.equal(await page.locator("#greeting").innerText(), "Bonjour, Administrateur");
  assert.match(await page.locator("#workspace").innerText(), /Coopérative d'éleveurs pilote/);
  assert.match(await page.locator(".sidebar .version").innerText(), /v1\.0\.5/);
  assert.equal(await page.locator("#nav .nav-item").count(), 31);
});

test("every module is reachable from the navigation", async () => {
  const { page } = app;
  for (const label of MODULE_LABELS) {
    await app.module(label);
    assert.ok((await page.locator("#screen").innerText()).length > 0, label);
  }
});

test("the structure dialog follows typing, keeps cancelled values until restart, and saves", async () => {
  const { page } = app;
  await app.module("Paramètres");
  await page.getByRole("button", { name: "Modifier ma structure" }).click();
  const dialog = page.locator(".dialog");
  await dialog.getByText("Votre structure").waitFor();

  await dialog.locator("input[name=nom]").fill("Groupement de Tahoua");
  await page.locator("#workspace", { hasText: "Groupement de Tahoua" }).waitFor();
  await dialog.locator("input[name=responsable]").fill("Aïssa");
  await page.locator("#greeting", { hasText: "Bonjour, Aïssa" }).waitFor();

  await dialog.getByRole("button", { name: "Annuler" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.match(await page.locator("#workspace").innerText(), /Groupement de Tahoua/);
  await app.restart();
  assert.match(await page.locator("#workspace").innerText(), /Coopérative d'éleveurs pilote/);

  await app.module("Paramètres");
  await page.getByRole("button", { name: "Modifier ma structure" }).click();
  await dialog.locator("input[name=nom]").fill("Coopérative de Filingué");
  await dialog.locator("select[name=type]").selectOption("ONG");
  await dialog.getByRole("button", { name: "Enregistrer" }).click();
  await page.locator(".toast", { hasText: "✓ Configuration de la structure enregistrée" }).waitFor();
  await dialog.waitFor({ state: "detached" });
  await app.restart();
  assert.match(await page.locator("#workspace").innerText(), /Coopérative de Filingué/);
  await app.module("Paramètres");
  assert.match(await page.locator("#screen").innerText(), /ONG/);
});

test("a toast disappears after its lifetime and the backdrop closes a dialog", async () => {
  const { page } = app;
  await app.module("Paramètres");
  await page.getByRole("button", { name: "Modifier ma structure" }).click();
  await page.locator(".dialog").waitFor();
  await page.mouse.click(5, 5);
  await page.locator(".dialog").waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Modifier ma structure" }).click();
  await page.locator(".dialog").getByRole("button", { name: "Enregistrer" }).click();
  const toast = page.locator(".toast");
  await toast.waitFor();
  const shown = Date.now();
  await toast.waitFor({ state: "detached", timeout: 6000 });
  const lifetime = Date.now() - shown;
  assert.ok(lifetime > 2000 && lifetime < 4000, "lifetime " + lifetime);
});

test("a form submitted before htmx took it in hand posts through htmx and the page stays", async () => {
  const { page } = app;
  const before = page.url();
  const posted = page.waitForRequest((r) => r.method() === "POST" && r.url().endsWith("/pesees/rapide/chercher"));
  // As a reader's Enter right after a dialog is drawn: the form is in the page, htmx has not processed it yet.
  await page.evaluate(() => {
    const form = document.createElement("form");
    form.setAttribute("hx-post", "/pesees/rapide/chercher");
    form.setAttribute("hx-swap", "none");
    form.innerHTML = '<input name="numero" value="250268500123456">';
    document.body.appendChild(form);
    form.requestSubmit();
  });
  await posted;
  assert.equal(page.url(), before);
  assert.equal(await page.locator("#nav .nav-item").count(), 31);
});
