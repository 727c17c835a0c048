// The equipment screen as a user keeps it: two items registered, one edited, the inventory filtered by
// state and searched, and a maintenance logged against an item, raising the open-maintenance counter.
// Equipment cannot be deleted: the inventory keeps every item with its code.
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
// The form clears the message line as it is typed (after a short delay): let that pass before saving.
async function typed() {
  await app.page.waitForTimeout(300);
  await app.settled();
}
async function status(text) {
  await app.page.locator("#screen .status-line", { hasText: text }).waitFor();
  await app.settled();
}
const form = () => app.page.locator("#equipements-formulaire");
const inventory = () => app.page.locator("#equipements-registre table").first();

async function addItem(nom, categorie, etat) {
  await form().locator("#f-nom").fill(nom);
  await form().locator("#f-categorie").fill(categorie);
  await form().locator("#f-etat").selectOption(etat);
  await typed();
  await form().getByRole("button", { name: "+ Ajouter l'équipement" }).click();
  await status("Équipement enregistré.");
}

test("equipment registered, edited, filtered, and a maintenance logged", async () => {
  const { page } = app;
  await app.module("Équipements");
  await page.getByText("Aucun équipement ne correspond aux critères.").waitFor();

  await addItem("Trayeuse <b>mobile</b>", "Traite", "En service");
  await addItem("Abreuvoir", "Abreuvement", "En panne");
  assert.equal(await card("Équipements enregistrés").innerText(), "2");
  assert.equal(await form().locator("#f-nom").inputValue(), "", "the name is emptied");
  assert.equal(await form().locator("#f-etat").inputValue(), "En panne", "the state stays selected");
  assert.match(await inventory().innerText(), /EQP-0001\s+Trayeuse <b>mobile<\/b>/);

  await inventory().locator("tr", { hasText: "EQP-0002" }).getByRole("button", { name: "Modifier" }).click();
  await form().getByText("Modifier l'équipement EQP-0002").waitFor();
  await form().locator("#f-nom").fill("Abreuvoir réparé");
  await form().locator("#f-etat").selectOption("Disponible");
  await typed();
  await form().getByRole("button", { name: "Enregistrer les modifications" }).click();
  await status("Équipement modifié.");
  assert.equal(await card("Disponibles").innerText(), "1");
  assert.equal(await card("En panne").innerText(), "0");

  await page.locator("#filtre-etat").selectOption("En service");
  await inventory().locator("tr", { hasText: "Abreuvoir réparé" }).waitFor({ state: "detached" });
  await page.getByText("1 résultat(s)").waitFor();
  await page.locator("#filtre-etat").selectOption("Tous les états");
  await page.locator("#screen input[name=recherche]").fill("eqp-0002");
  await inventory().locator("tr", { hasText: "Trayeuse" }).waitFor({ state: "detached" });
  await inventory().locator("tr", { hasText: "Abreuvoir réparé" }).waitFor();

  const maintenance = page.locator("#equipements-maintenance-formulaire");
  // The equipment is picked in its lookup box: typed, then the first match taken with the keyboard.
  const box = await app.typeInLookup("equipementCode", "eqp-0001", maintenance);
  await maintenance.getByRole("option", { name: /^EQP-0001 — / }).waitFor();
  await app.settled();
  await box.press("ArrowDown");
  await box.press("Enter");
  await page.waitForFunction(() => document.getElementById("f-equipementCode")?.value === "EQP-0001");
  await maintenance.locator("#f-date").fill("2025-03-20");
  await maintenance.locator("#f-description").fill("Remplacement des manchons");
  await typed();
  await maintenance.getByRole("button", { name: "Enregistrer la maintenance" }).click();
  await status("Maintenance enregistrée.");
  assert.equal(await card("Maintenances non terminées").innerText(), "1");
  await page.getByText("Historique des maintenances (1)").waitFor();
  assert.match(await page.locator("#equipements-maintenance-lignes").innerText(), /MNT-0001\s+Trayeuse <b>mobile<\/b>/);
  assert.equal(await page.locator("#equipements-maintenance-formulaire #f-equipementCode").inputValue(), "EQP-0001");
  assert.equal(await page.locator("#equipements-maintenance-formulaire #f-description").inputValue(), "");
});

test("a change in one register keeps what is typed in the other's form", async () => {
  const { page } = app;
  await app.restart();
  await app.module("Équipements");
  const maintenance = page.locator("#equipements-maintenance-formulaire");
  await maintenance.locator("#f-date").fill("2025-04-02");
  await maintenance.locator("#f-description").fill("Graissage à prévoir");
  await maintenance.locator("#f-statut").selectOption("En cours");
  await addItem("Balance", "Pesée", "Disponible");
  assert.equal(await card("Équipements enregistrés").innerText(), "3");
  assert.equal(await maintenance.locator("#f-description").inputValue(), "Graissage à prévoir");
  assert.equal(await maintenance.locator("#f-date").inputValue(), "2025-04-02");
  assert.equal(await maintenance.locator("#f-statut").inputValue(), "En cours");

  // And the other way: a maintenance saved leaves the equipment form as typed, on the record it edits.
  await inventory().locator("tr", { hasText: "EQP-0003" }).getByRole("button", { name: "Modifier" }).click();
  await form().getByText("Modifier l'équipement EQP-0003").waitFor();
  await form().locator("#f-nom").fill("Balance électronique");
  const box = await app.typeInLookup("equipementCode", "eqp-0003", maintenance);
  await maintenance.getByRole("option", { name: /^EQP-0003 — / }).waitFor();
  await app.settled();
  await box.press("ArrowDown");
  await box.press("Enter");
  await typed();
  await maintenance.getByRole("button", { name: "Enregistrer la maintenance" }).click();
  await status("Maintenance enregistrée.");
  assert.equal(await maintenance.locator("#f-description").inputValue(), "");
  assert.equal(await form().locator("#f-nom").inputValue(), "Balance électronique");
  await form().getByText("Modifier l'équipement EQP-0003").waitFor();
  await form().getByRole("button", { name: "Enregistrer les modifications" }).click();
  await status("Équipement modifié.");
  assert.match(await inventory().innerText(), /EQP-0003\s+Balance électronique/);
});
