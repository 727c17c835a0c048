// The cash book as a user keeps it: an income and two expenses, the balance going negative, a search, an
// edit, a refused save that keeps the form, and a deletion after confirmation.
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
    .filter({ has: app.page.locator(".card-label", { hasText: new RegExp(`^${label}$`) }) })
    .locator(".card-value");

async function addOperation({ type, libelle, montant }) {
  await app.page.getByRole("button", { name: "+ Nouvelle opération" }).first().click();
  await app.dialog().locator("#f-type").selectOption(type);
  await app.dialog().locator("#f-libelle").fill(libelle);
  await app.dialog().locator("#f-montant").fill(montant);
  await app.dialog().getByRole("button", { name: "Créer l’opération" }).click();
  await app.toast("Opération financière enregistrée");
  await app.dialog().waitFor({ state: "detached" });
}

test("incomes and expenses, a negative balance, a search, an edit and a deletion", async () => {
  const { page } = app;
  await app.module("Finances");
  await page.getByText("Aucune opération enregistrée").waitFor();

  await addOperation({ type: "Recette", libelle: "Vente de lait <b>frais</b>", montant: "15000" });
  await addOperation({ type: "Dépense", libelle: "Location de camion", montant: "20000" });
  await addOperation({ type: "Dépense", libelle: "Salaire du berger", montant: "5000" });
  assert.match(await card("Solde").innerText(), /^-10\s000 FCFA$/);
  assert.equal(await card("Opérations").innerText(), "3");
  assert.match(await page.locator("#screen table").innerText(), /Vente de lait <b>frais<\/b>/);

  // A refused save keeps the form as typed.
  await page.getByRole("button", { name: "+ Nouvelle opération" }).first().click();
  await app.dialog().locator("#f-libelle").fill("Cotisation");
  await app.dialog().locator("#f-montant").fill("0");
  await app.dialog().getByRole("button", { name: "Créer l’opération" }).click();
  await app.toast("Libellé et montant positif obligatoires");
  assert.equal(await app.dialog().locator("#f-libelle").inputValue(), "Cotisation");
  await app.dialog().getByRole("button", { name: "Annuler" }).click();

  await page.locator("#screen input[name=recherche]").fill("camion");
  await page.locator("#screen tbody tr", { hasText: "Salaire du berger" }).waitFor({ state: "detached" });
  const row = page.locator("#screen tbody tr", { hasText: "Location de camion" });
  await row.getByRole("button", { name: "Modifier" }).click();
  await app.dialog().locator("#f-montant").fill("18000");
  await app.dialog().getByRole("button", { name: "Enregistrer les modifications" }).click();
  await app.toast("Opération financière modifiée");
  assert.match(await card("Dépenses").innerText(), /^23\s000 FCFA$/);

  await row.getByRole("button", { name: "Supprimer" }).click();
  await app.dialog().getByText("Supprimer cette opération ?").waitFor();
  await app.dialog().getByRole("button", { name: "Supprimer définitivement" }).click();
  await app.toast("Opération financière supprimée");
  assert.equal(await card("Opérations").innerText(), "2");
});
