// The alerts as a user meets them: a vaccination whose reminder passed yesterday shows in the navigation
// badge and on the alerts screen, the priority filter narrows the list, and "Ouvrir le module" leads to
// the health register.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

async function save(label) {
  await app.dialog().getByRole("button", { name: label }).click();
  await app.dialog().waitFor({ state: "detached" });
  await app.settled();
}
// A local calendar date shifted by some days, as the date fields take it.
function isoDay(offset) {
  const day = new Date();
  day.setDate(day.getDate() + offset);
  const pad = (n) => String(n).padStart(2, "0");
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
}
const badge = () => app.page.locator("#nav .nav-item", { hasText: "Alertes" }).locator(".badge");
const cards = () => app.page.locator("#screen .alert-card");

test("an overdue reminder is in the badge and on the alerts screen, and a filter narrows the list", async () => {
  const { page } = app;
  await app.module("Éleveurs");
  await page.getByRole("button", { name: "+ Ajouter un éleveur" }).first().click();
  await app.dialog().locator("#f-prenom").fill("Aïssa");
  await app.dialog().locator("#f-nom").fill("Maïga");
  await save("Créer l’éleveur");

  await app.module("Élevages");
  await page.getByRole("button", { name: "+ Ajouter un élevage" }).first().click();
  await app.dialog().locator("#f-nom").fill("Campement de Dakoro");
  await save("Créer l’élevage");

  await app.module("Troupeaux & lots");
  await page.getByRole("button", { name: "+ Nouveau troupeau" }).first().click();
  await app.dialog().locator("#f-nom").fill("Zébus <b>du fleuve</b>");
  await save("Enregistrer");

  await app.module("Santé");
  await page.getByRole("button", { name: "+ Nouvelle intervention" }).first().click();
  await app.dialog().locator("#f-type").selectOption("Vaccination");
  await app.dialog().locator("#f-date").fill(isoDay(-30));
  await app.pick("troupeauId", "fleuve", "TRP-0001 · Zébus <b>du fleuve</b>");
  await app.dialog().locator("#f-motif").fill("Charbon");
  await app.dialog().locator("#f-prochainRappel").fill(isoDay(-1));
  await save("Enregistrer");

  // Switching module recomputes the alerts: the overdue reminder and the missing backup are to follow.
  await app.module("Alertes");
  assert.equal(await badge().innerText(), "2");
  assert.equal(await badge().getAttribute("aria-label"), "2 alerte(s) à suivre");

  const urgent = cards().filter({ hasText: "Rappel vaccination en retard" });
  await urgent.waitFor();
  assert.match(await urgent.innerText(), /URGENT · SANTÉ/);
  assert.match(await urgent.innerText(), /Zébus <b>du fleuve<\/b> · Charbon · prévu le \d\d\/\d\d\/\d{4}/);
  // With data and no backup yet, the backup reminder is listed too.
  await cards().filter({ hasText: "Aucune sauvegarde des données" }).waitFor();
  const all = await cards().count();
  assert.ok(all >= 2);

  await page.getByLabel("Filtrer par priorité").selectOption("Urgent");
  await cards().filter({ hasText: "Aucune sauvegarde des données" }).waitFor({ state: "detached" });
  assert.equal(await cards().count(), 1);

  await page.getByLabel("Filtrer par domaine").selectOption("Sauvegarde");
  await page.getByText("Aucune alerte dans ce filtre").waitFor();

  await page.getByRole("button", { name: "Réinitialiser" }).click();
  await app.settled();
  assert.equal(await cards().count(), all);

  await urgent.getByRole("button", { name: "Ouvrir le module" }).click();
  await page.locator("#nav .nav-item.active", { hasText: "Santé" }).waitFor();
});
