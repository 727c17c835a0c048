// Buying as a farm does it: feed into a new stock article, then three sheep onto a farm, each purchase with
// its protected expense; then a product sold and paid in part, its invoice and receipt opened in a new tab
// of the browser, the receipt showing what remains due after its instalment.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

const year = new Date().getUTCFullYear();

async function openPurchase() {
  await app.page.getByRole("button", { name: "+ Nouvel achat" }).click();
  await app.dialog().getByRole("heading", { name: "Nouvel achat" }).waitFor();
}

test("a farm to receive the animals bought", async () => {
  const { page } = app;
  await app.module("Éleveurs");
  await page.getByRole("button", { name: "+ Ajouter un éleveur" }).first().click();
  await app.dialog().locator("#f-prenom").fill("Aïssa");
  await app.dialog().locator("#f-nom").fill("Moussa");
  await app.save("Créer l’éleveur");
  await app.module("Élevages");
  await page.getByRole("button", { name: "+ Ajouter un élevage" }).first().click();
  await app.dialog().locator("#f-nom").fill("Campement de Dakoro");
  await app.save("Créer l’élevage");
});

test("feed bought into a new article enters the stock with its expense", async () => {
  const { page } = app;
  await app.module("Ventes & achats");
  await page.getByText("Aucun achat enregistré.").waitFor();
  await openPurchase();
  // Refused without an article or a name for a new one: the form stays as typed.
  await app.dialog().locator("#f-fournisseur").fill("Moulin <b>Tarka</b>");
  await app.dialog().locator("#f-montant").fill("90000");
  await app.dialog().locator("#f-quantite").fill("10");
  await app.dialog().getByRole("button", { name: "Enregistrer l’achat" }).click();
  await app.toast("Choisissez un article existant ou nommez le nouvel article");
  assert.equal(await app.dialog().locator("#f-fournisseur").inputValue(), "Moulin <b>Tarka</b>");

  await app.dialog().locator("#f-nouveauProduit").fill("Tourteau de coton");
  await app.save("Enregistrer l’achat");
  await app.toast("Achat ACH-0001 enregistré · dépense FIN-0001 · entrée en stock");
  const row = page.locator("#ventes-achats-lignes tr", { hasText: "ACH-0001" });
  assert.match(await row.innerText(), /Moulin <b>Tarka<\/b>/);
  assert.match(await row.innerText(), /Tourteau de coton \(10 sacs\)/);
  assert.match(await row.innerText(), /FIN-0001 · STK-0001/);

  await app.module("Stocks");
  const article = page.locator("#screen tbody tr", { hasText: "Tourteau de coton" }).first();
  assert.match(await article.innerText(), /10 sacs/);
});

test("three sheep bought are created on the farm with consecutive identifiers", async () => {
  const { page } = app;
  await app.module("Ventes & achats");
  await openPurchase();
  await app.dialog().locator("#f-nature").selectOption("Animaux");
  await app.dialog().locator("#f-nombreTetes").waitFor();
  await app.dialog().locator("#f-fournisseur").fill("Marché à bétail de Tchadoua");
  await app.dialog().locator("#f-montant").fill("135000");
  await app.dialog().locator("#f-nombreTetes").fill("3");
  await app.dialog().getByText(`Identifiants créés : ACH-${year}-1 à ACH-${year}-3`).waitFor();
  await app.save("Enregistrer l’achat");
  await app.toast("Achat ACH-0002 enregistré · dépense FIN-0002 · 3 fiche(s) animal créée(s)");
  assert.match(await page.locator("#ventes-achats-lignes tr", { hasText: "ACH-0002" }).innerText(), /3 animal\(aux\)/);

  await app.module("Animaux");
  for (const k of [1, 2, 3]) await page.getByText(`ACH-${year}-${k}`, { exact: true }).first().waitFor();
  await app.module("Finances");
  await page.locator("#screen tbody tr", { hasText: "Achat ACH-0002" }).first().waitFor();
});

test("a bought sheep found in the sale's lookup box, and an invoice and a receipt opened in a new tab", async () => {
  const { page, context } = app;
  await app.module("Ventes & achats");
  await page.getByRole("button", { name: "+ Vendre des animaux" }).click();
  await app.dialog().locator("#f-client").fill("Boucherie Issa");
  const box = await app.typeInLookup("ajoutAnimal", `ach-${year}-2`);
  await app.dialog().getByRole("option").first().waitFor();
  await app.settled();
  await box.press("ArrowDown");
  await box.press("Enter");
  await app.dialog().getByText("Animaux vendus (1 sélectionné(s))").waitFor();
  await app.dialog().locator("#f-prixUnitaire").fill("100000");
  await app.dialog().locator("#f-totalTTC", { hasText: /100\s000 FCFA/ }).waitFor();
  await app.save("Valider la vente et sortir du cheptel");
  await app.toast("Vente VTE-0001 enregistrée · 1 animal(aux) sorti(s) du cheptel");

  const sale = page.locator("#ventes-lignes tr", { hasText: "VTE-0001" });
  await sale.getByRole("button", { name: "+ Encaisser" }).click();
  await app.dialog().locator("#f-montant").fill("60000");
  await app.save("Confirmer l’encaissement réel");
  await app.toast("REC-0001 confirmé");

  const [invoice] = await Promise.all([
    context.waitForEvent("page"),
    sale.getByRole("button", { name: "Imprimer facture" }).click(),
  ]);
  await invoice.getByText("FACTURE", { exact: true }).waitFor();
  assert.match(await invoice.locator("body").innerText(), new RegExp(`ACH-${year}-2`));
  assert.match(await invoice.locator("body").innerText(), /TOTAL TTC\s+100\s000 FCFA/);
  await invoice.close();
  assert.ok(app.messages.some((m) => m.startsWith("Document ouvert pour impression.")));

  const [receipt] = await Promise.all([
    context.waitForEvent("page"),
    page.locator("#ventes-recus tr", { hasText: "REC-0001" }).getByRole("button", { name: "Imprimer reçu" }).click(),
  ]);
  await receipt.getByText("REÇU D’ENCAISSEMENT").waitFor();
  const text = await receipt.locator("body").innerText();
  assert.match(text, /Montant encaissé\s+60\s000 FCFA/);
  assert.match(text, /Solde après ce versement\s+40\s000 FCFA/);
  await receipt.close();
});
