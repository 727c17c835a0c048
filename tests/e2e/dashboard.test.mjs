// The dashboard as a user meets it: the start screen on an empty store, its buttons, and a breeder and an
// animal that appear on it and open their module when pressed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

const card = (label) =>
  app.page
    .locator(".card")
    .filter({ has: app.page.locator(".card-label", { hasText: new RegExp(`^${label}$`) }) });

async function save(label, message) {
  await app.dialog().getByRole("button", { name: label }).click();
  await app.dialog().waitFor({ state: "detached" });
  await app.page.locator(".toast", { hasText: message }).waitFor();
  await app.settled();
}

test("the application opens on the dashboard, with its empty states", async () => {
  const { page } = app;
  await page.getByRole("heading", { name: "Pilotez votre cheptel et vos pâturages" }).waitFor();
  assert.match(await page.locator("#nav .nav-item.active").innerText(), /Tableau de bord/);
  assert.equal(await card("Éleveurs").locator(".card-value").innerText(), "0");
  assert.equal(await page.getByRole("group", { name: "Indicateurs d’impact" }).locator(".card").count(), 6);
  await page.getByText("Aucune alerte urgente").waitFor();
  await page.getByText("Aucun animal enregistré").waitFor();
  await page.getByText("Aucun éleveur enregistré").waitFor();
  assert.equal(await page.getByText("Effectifs par espèce").count(), 0);
});

test("the dashboard's buttons open the new breeder and farm forms and the animals", async () => {
  const { page } = app;
  await page.getByRole("button", { name: "Ajouter un éleveur" }).click();
  await page.locator("#nav .nav-item.active", { hasText: "Éleveurs" }).waitFor();
  await app.dialog().locator("#f-prenom").fill("Aïssa");
  await app.dialog().locator("#f-nom").fill("<b>Maïga</b>");
  await save("Créer l’éleveur", "Éleveur enregistré");

  await app.module("Tableau de bord");
  await page.getByRole("button", { name: "Enregistrer un élevage" }).click();
  await page.locator("#nav .nav-item.active", { hasText: "Élevages" }).waitFor();
  await app.dialog().locator("#f-nom").fill("Campement de Dakoro");
  await save("Créer l’élevage", "Élevage enregistré");

  await app.module("Tableau de bord");
  await page.getByRole("button", { name: "Ouvrir Animaux" }).click();
  await page.locator("#nav .nav-item.active", { hasText: "Animaux" }).waitFor();
  await page.getByRole("button", { name: "+ Nouvel animal" }).first().click();
  await app.dialog().locator("#f-identifiant").fill("NE-001");
  await app.dialog().locator("#f-nom").fill("Bella");
  await app.dialog().locator("#f-sexe").selectOption("Femelle");
  await app.dialog().locator("#f-dateNaissance").fill("2024-01-10");
  await save("Créer la fiche", "enregistré");
});

test("a breeder's row opens its form and a movement opens the animals", async () => {
  const { page } = app;
  await app.module("Tableau de bord");
  assert.equal(await card("Cheptel présent").locator(".card-value").innerText(), "1");
  await page.getByText("Effectifs par espèce").waitFor();
  const breeder = page.locator(".dash-row", { hasText: "Aïssa <b>Maïga</b>" });
  await breeder.click();
  await page.locator("#nav .nav-item.active", { hasText: "Éleveurs" }).waitFor();
  assert.equal(await app.dialog().locator("#f-nom").inputValue(), "<b>Maïga</b>");
  await app.dialog().getByRole("button", { name: "Annuler" }).click();
  await app.dialog().waitFor({ state: "detached" });

  await app.module("Tableau de bord");
  await page.locator(".dash-row", { hasText: "NE-001" }).click();
  await page.locator("#nav .nav-item.active", { hasText: "Animaux" }).waitFor();
});

test("the welcome band opens the animals and the structure", async () => {
  const { page } = app;
  await app.module("Tableau de bord");
  await page.getByRole("button", { name: "Ouvrir le registre des animaux" }).click();
  await page.locator("#nav .nav-item.active", { hasText: "Animaux" }).waitFor();

  await app.module("Tableau de bord");
  await page.getByRole("button", { name: "Configurer la structure" }).click();
  await app.dialog().getByText("Votre structure").waitFor();
});
