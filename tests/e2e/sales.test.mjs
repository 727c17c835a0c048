// Selling as a farm does it: an animal under a withdrawal period, found in the lookup box, cannot be ticked
// and, forced through, is refused by name; once the period is lifted it is sold and leaves the herd; the sale
// is then paid in two instalments, each with its receipt and its protected income in Finances.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

// Types part of an identifier in the sale's lookup box and picks the first match with the keyboard.
async function pick(typed, label) {
  const box = await app.typeInLookup("ajoutAnimal", typed);
  await app.dialog().getByRole("option", { name: label }).first().waitFor();
  await app.settled();
  await box.press("ArrowDown");
  await box.press("Enter");
  await app.settled();
}

const card = (label) =>
  app.page
    .locator(".card")
    .filter({ has: app.page.locator(".card-label", { hasText: new RegExp(`^${label}$`) }) })
    .locator(".card-value");

test("a herd with one cow under a withdrawal period", async () => {
  const { page } = app;
  await app.module("Éleveurs");
  await page.getByRole("button", { name: "+ Ajouter un éleveur" }).first().click();
  await app.dialog().locator("#f-prenom").fill("Moussa");
  await app.dialog().locator("#f-nom").fill("Abdou");
  await app.save("Créer l’éleveur");
  await app.module("Élevages");
  await page.getByRole("button", { name: "+ Ajouter un élevage" }).first().click();
  await app.dialog().locator("#f-nom").fill("Campement de Tanout");
  await app.save("Créer l’élevage");
  await app.module("Troupeaux & lots");
  await page.getByRole("button", { name: "+ Nouveau troupeau" }).first().click();
  await app.dialog().locator("#f-nom").fill("Troupeau du puits");
  await app.save("Enregistrer");
  await app.module("Animaux");
  await page.getByRole("button", { name: "+ Nouvel animal" }).first().click();
  await app.dialog().locator("#f-identifiant").fill("NE-<b>7</b>");
  await app.dialog().locator("#f-sexe").selectOption("Femelle");
  await app.dialog().locator("#f-dateNaissance").fill("2019-03-01");
  await app.pick("troupeauId", "puits", "TRP-0001 · Troupeau du puits");
  await app.save("Créer la fiche");
  await app.toast("enregistré");

  await app.module("Santé");
  await page.getByRole("button", { name: "+ Nouvelle intervention" }).first().click();
  await app.dialog().locator("#f-type").selectOption("Traitement");
  await app.dialog().locator("#f-produit").fill("Oxytétracycline");
  await app.dialog().locator("#f-delaiAttenteJours").fill("28");
  await app.save("Enregistrer");
  await app.toast("Intervention SAN-0001 enregistrée");
});

test("the animal under withdrawal is refused by name, then sold once the period is lifted", async () => {
  const { page } = app;
  await app.module("Ventes & achats");
  await page.getByText("Aucune vente enregistrée").waitFor();
  await page.getByRole("button", { name: "+ Vendre des animaux" }).click();
  // Searched in the lookup box: the match shows the end of the period; picked, it stays out of the sale.
  await pick("NE-", /délai d’attente jusqu’au/);
  const row = app.dialog().locator("label", { hasText: "NE-<b>7</b>" });
  await row.getByText("délai d’attente jusqu’au").waitFor();
  assert.equal(await row.locator("input").isDisabled(), true);
  assert.equal(await app.dialog().getByRole("button", { name: "Valider la vente et sortir du cheptel" }).isDisabled(), true);

  // Forced through all the same, the refusal names it and the form stays as typed.
  await app.dialog().locator("#f-client").fill("Boucherie <i>Issa</i>");
  await row.locator("input").evaluate((box) => {
    box.disabled = false;
    box.checked = true;
    box.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await app.dialog().locator("#f-prixUnitaire").fill("250000");
  await app.settled();
  await app.dialog().getByRole("button", { name: "Valider la vente et sortir du cheptel" }).click();
  await app.toast("Vente refusée : délai d'attente sanitaire en cours pour NE-<b>7</b>");
  assert.equal(await app.dialog().locator("#f-client").inputValue(), "Boucherie <i>Issa</i>");
  await app.dialog().getByRole("button", { name: "Annuler" }).click();

  // The treatment corrected to no withdrawal period.
  await app.module("Santé");
  await page.locator("#screen tbody tr", { hasText: "Oxytétracycline" }).getByRole("button", { name: "Modifier" }).click();
  await app.dialog().locator("#f-delaiAttenteJours").fill("0");
  await app.dialog().locator("button[type=submit]").click();
  await app.dialog().waitFor({ state: "detached" });

  await app.module("Ventes & achats");
  await page.getByRole("button", { name: "+ Vendre des animaux" }).click();
  await app.dialog().locator("#f-client").fill("Boucherie <i>Issa</i>");
  await pick("ne-<b>", /NE-<b>7<\/b>/);
  await app.dialog().getByText("Animaux vendus (1 sélectionné(s))").waitFor();
  await app.dialog().locator("#f-prixUnitaire").fill("250000");
  await app.dialog().locator("#f-totalTTC", { hasText: /250\s000 FCFA/ }).waitFor();
  await app.save("Valider la vente et sortir du cheptel");
  await app.toast("Vente VTE-0001 enregistrée · 1 animal(aux) sorti(s) du cheptel");
  assert.equal(await card("Animaux vendus").innerText(), "1");
  const sale = page.locator("#ventes-lignes tr", { hasText: "VTE-0001" });
  assert.match(await sale.innerText(), /Boucherie <i>Issa<\/i>/);
  assert.match(await sale.innerText(), /NE-<b>7<\/b> \(femelle\)/);
  assert.match(await sale.innerText(), /À confirmer/);
});

test("two instalments settle the sale, each with its protected income", async () => {
  const { page } = app;
  const sale = page.locator("#ventes-lignes tr", { hasText: "VTE-0001" });
  await sale.getByRole("button", { name: "+ Encaisser" }).click();
  assert.equal(await app.dialog().locator("#f-montant").inputValue(), "250000");
  await app.dialog().locator("#f-montant").fill("100000");
  await app.dialog().locator("#f-mode").selectOption("Mobile Money");
  await app.save("Confirmer l’encaissement réel");
  await app.toast("REC-0001 confirmé");
  assert.match(await sale.innerText(), /Partiellement payée/);
  assert.match(await sale.innerText(), /Reste : 150\s000 FCFA/);

  await sale.getByRole("button", { name: "+ Encaisser" }).click();
  assert.equal(await app.dialog().locator("#f-montant").inputValue(), "150000");
  assert.equal(await app.dialog().locator("#f-mode").inputValue(), "Mobile Money");
  await app.save("Confirmer l’encaissement réel");
  await app.toast("REC-0002 confirmé");
  assert.match(await sale.innerText(), /Soldée/);
  assert.equal(await sale.getByRole("button", { name: "+ Encaisser" }).isDisabled(), true);
  assert.match(await page.getByText(/Reçus des encaissements confirmés/).innerText(), /\(2\)/);

  await app.module("Finances");
  const income = page.locator("#screen tbody tr", { hasText: "Encaissement REC-0002" }).first();
  await income.waitFor();
  assert.equal(await income.getByRole("button", { name: "Modifier" }).isDisabled(), true);
});
