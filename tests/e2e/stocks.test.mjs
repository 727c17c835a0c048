// Stocks and feeding as a user keeps them: a feed article created with its initial stock, an entry recorded
// with the movement dialog, a refused exit that keeps the dialog as typed, and a ration distributed to a
// herd from that feed, which draws the stock and adds to the shared history.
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

test("an article, a movement and a ration drawn from it", async () => {
  const { page } = app;
  await app.module("Éleveurs");
  await page.getByRole("button", { name: "+ Ajouter un éleveur" }).first().click();
  await app.dialog().locator("#f-prenom").fill("Aïssa");
  await app.dialog().locator("#f-nom").fill("Maïga");
  await app.save("Créer l’éleveur");
  await app.module("Élevages");
  await page.getByRole("button", { name: "+ Ajouter un élevage" }).first().click();
  await app.dialog().locator("#f-nom").fill("Campement de Dakoro");
  await app.save("Créer l’élevage");
  await app.module("Troupeaux & lots");
  await page.getByRole("button", { name: "+ Nouveau troupeau" }).first().click();
  await app.dialog().locator("#f-nom").fill("Embouche");
  await app.save("Enregistrer");
  await app.toast("Troupeau enregistré.");

  await app.module("Stocks");
  await page.getByText("Aucun stock enregistré").waitFor();
  await page.getByRole("button", { name: "+ Nouveau stock" }).first().click();
  await app.dialog().locator("#f-produit").fill("Foin <b>de brousse</b>");
  await app.dialog().locator("#f-categorie").selectOption("Aliment");
  await app.dialog().locator("#f-quantite").fill("40");
  await app.dialog().locator("#f-unite").selectOption("sacs");
  await app.save("Créer le stock");
  await app.toast("Article créé");
  assert.match(await page.locator("#screen table").first().innerText(), /Foin <b>de brousse<\/b>/);
  assert.match(await card("Quantité totale").locator("..").innerText(), /40 sacs/);

  // A refused exit keeps what was typed; an entry is recorded.
  const row = page.locator("#stocks-lignes tr", { hasText: "STK-0001" });
  await row.getByRole("button", { name: "Mouvement" }).click();
  // Choosing the operation redraws the dialog (the number's label follows it).
  await app.dialog().locator("#f-type").selectOption("Sortie");
  await app.settled();
  await app.dialog().locator("#f-quantite").fill("41");
  await app.dialog().locator("#f-motif").fill("Perte");
  await app.dialog().getByRole("button", { name: "Enregistrer le mouvement" }).click();
  await app.toast("Mouvement refusé : stock insuffisant ou invalide");
  assert.equal(await app.dialog().locator("#f-quantite").inputValue(), "41");
  await app.dialog().locator("#f-type").selectOption("Entrée");
  await app.settled();
  await app.dialog().locator("#f-quantite").fill("20");
  await app.dialog().locator("#f-motif").fill("Réception");
  await app.save("Enregistrer le mouvement");
  await app.toast("Mouvement enregistré");
  await page.getByText("Historique des mouvements (2)").waitFor();
  assert.match(await row.innerText(), /60 sacs/);

  await app.module("Alimentation");
  await page.getByRole("button", { name: "+ Distribuer une ration" }).first().click();
  await app.dialog().locator("#f-quantite").fill("15");
  await app.save("Distribuer et sortir du stock");
  await app.toast("Ration ALI-0001 distribuée · sortie de stock enregistrée");
  assert.equal(await card("Rations \\(30 j\\)").innerText(), "1");
  assert.equal(await card("Mouvements").innerText(), "3");
  assert.match(await page.locator("#screen").innerText(), /45 sacs/);
  assert.match(await page.locator("#screen").innerText(), /STK-0001 · Foin <b>de brousse<\/b>/);

  await app.module("Stocks");
  assert.match(await page.locator("#screen").innerText(), /Ration TRP-0001 · Embouche/);
});
