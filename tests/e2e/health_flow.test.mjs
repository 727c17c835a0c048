// Health and reproduction as a farm records them: a herd treatment with a withdrawal period and a cost,
// whose expense appears in Finances and whose withdrawal appears on the animal's sheet; then a mating chosen
// through the lookup boxes and a birth of twins, whose young appear among the animals with consecutive codes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

// Today plus `days` as the application shows it (local calendar date, DD/MM/YYYY).
function shownDate(days) {
  const day = new Date();
  day.setDate(day.getDate() + days);
  const two = (n) => String(n).padStart(2, "0");
  return `${two(day.getDate())}/${two(day.getMonth() + 1)}/${day.getFullYear()}`;
}

async function addAnimal(identifiant, sexe) {
  await app.page.getByRole("button", { name: "+ Nouvel animal" }).first().click();
  await app.dialog().locator("#f-identifiant").fill(identifiant);
  await app.dialog().locator("#f-sexe").selectOption(sexe);
  await app.dialog().locator("#f-dateNaissance").fill("2019-03-01");
  await app.pick("troupeauId", "puits", "TRP-0001 · Troupeau du puits");
  await app.save("Créer la fiche");
  await app.toast("enregistré");
}

test("a breeder, a farm, a herd and a cow and a bull in it", async () => {
  const { page } = app;
  await app.module("Éleveurs");
  await page.getByRole("button", { name: "+ Ajouter un éleveur" }).first().click();
  await app.dialog().locator("#f-prenom").fill("Moussa");
  await app.dialog().locator("#f-nom").fill("Abdou");
  await app.save("Créer l’éleveur");
  await app.toast("Éleveur enregistré");

  await app.module("Élevages");
  await page.getByRole("button", { name: "+ Ajouter un élevage" }).first().click();
  await app.dialog().locator("#f-nom").fill("Campement de Tanout");
  await app.save("Créer l’élevage");
  await app.toast("Élevage enregistré");

  await app.module("Troupeaux & lots");
  await page.getByRole("button", { name: "+ Nouveau troupeau" }).first().click();
  await app.dialog().locator("#f-nom").fill("Troupeau du puits");
  await app.save("Enregistrer");
  await app.toast("Troupeau enregistré.");

  await app.module("Animaux");
  await addAnimal("NE-101", "Femelle");
  await addAnimal("NE-102", "Mâle");
});

test("a herd treatment: its expense in Finances, its withdrawal on the sheet", async () => {
  const { page } = app;
  await app.module("Santé");
  await page.getByRole("button", { name: "+ Nouvelle intervention" }).first().click();
  await app.dialog().locator("#f-type").selectOption("Traitement");
  assert.match(await app.dialog().locator("#f-troupeauId-texte").inputValue(), /Troupeau du puits \(2 têtes\)/);
  await app.dialog().locator("#f-produit").fill("Oxytétracycline");
  await app.dialog().locator("#f-cout").fill("15000");
  await app.dialog().locator("#f-delaiAttenteJours").fill("28");
  assert.equal(await app.dialog().locator("#f-depense").isChecked(), true);
  await app.save("Enregistrer");
  await app.toast("Intervention SAN-0001 enregistrée et dépense ajoutée dans Finances.");
  assert.match(await page.locator("#screen table").innerText(), new RegExp(`28 j → ${shownDate(28)}`));

  await app.module("Finances");
  const expense = page.locator("#screen tbody tr", { hasText: "Traitement SAN-0001" });
  await expense.waitFor();
  assert.match(await expense.innerText(), /15\s000/);
  assert.match(await expense.innerText(), /Santé vétérinaire/);

  await app.module("Animaux");
  await page.locator("tr", { hasText: "NE-101" }).getByRole("button", { name: "Fiche" }).click();
  await app.dialog()
    .getByText(`Délai d’attente sanitaire en cours jusqu’au ${shownDate(28)} : lait et viande non commercialisables.`)
    .waitFor();
  await app.dialog().getByText("Fermer", { exact: true }).click();
  await app.dialog().waitFor({ state: "detached" });
});

test("a mating picked in the lookup boxes, then twins with consecutive codes", async () => {
  const { page } = app;
  await app.module("Reproduction");
  await page.getByRole("button", { name: "+ Nouvelle saillie" }).first().click();
  // Picking the cow redraws the form: the expected birth follows and the focus stays in her box.
  await app.pick("femelleId", "101", "NE-101 · Bovin");
  await app.dialog().getByText(/ · 283 jours \(Bovin\)/).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.id), "f-femelleId-texte");
  await app.pick("maleId", "102", "NE-102 · Bovin");
  await app.save("Enregistrer la saillie");
  await app.toast("REP-0001 enregistrée · mise bas prévue le");

  await page.locator("tr", { hasText: "REP-0001" }).getByRole("button", { name: "Mise bas" }).click();
  await app.dialog().locator("#f-nbNes").fill("2");
  await app.dialog().locator("#f-nbVivants").fill("2");
  await app.dialog().locator("#f-nbVivants").dispatchEvent("change");
  await app.dialog().getByText("Identifiant du petit n° 2").waitFor();
  await app.settled();
  const year = new Date().getFullYear();
  await app.save("Enregistrer la mise bas");
  await app.toast(`REP-0001 : 2 fiche(s) animal créée(s) (NE-101-${year}-1, NE-101-${year}-2).`);

  await app.module("Animaux");
  const first = await page.locator("tr", { hasText: `NE-101-${year}-1` }).innerText();
  const second = await page.locator("tr", { hasText: `NE-101-${year}-2` }).innerText();
  assert.match(first, /ANI-0003/);
  assert.match(second, /ANI-0004/);
});
