// The decision screens as a user meets them, on registers found in the store at start: the advisor's
// priority choice, a business-intelligence category, a forecast slider moved with the keyboard, and the
// national dashboard's region then department choices clearing the commune.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

const key = (name) => `ornaki-elevage-${name}-v1`;
let app;
before(async () => {
  app = await startApp({
    stored: {
      [key("qualite")]: JSON.stringify([
        { id: "q1", resultat: "Non conforme", produitLot: "Lait" },
        { id: "q2", resultat: "À vérifier", produitLot: "Lait" },
      ]),
      [key("logistique")]: JSON.stringify([{ id: "l1", statut: "En cours" }]),
      [key("stocks")]: JSON.stringify([
        { id: "s1", produit: "Son de blé", quantite: 100, unite: "kg", seuilAlerte: 90 },
      ]),
      [key("elevages")]: JSON.stringify([
        { id: "E1", region: "dosso", departement: "Gaya", commune: "Bengou" },
        { id: "E2", region: "Dosso", departement: "Dosso", commune: "Garankédey" },
      ]),
      [key("equipements")]: JSON.stringify([{ code: "EQ-0001", nom: "Trayeuse" }]),
    },
  });
  await app.open();
});
after(async () => app && (await app.close()));

test("the advisor's priority choice narrows the recommendations", async () => {
  const { page } = app;
  await app.module("Conseiller Intelligent");
  const cards = page.locator("#conseils-liste .advice-card");
  assert.ok((await cards.count()) >= 3);
  await page.locator("#f-priorite").selectOption("Urgent");
  await app.settled();
  await page.locator("#conseils-liste .advice-card").first().waitFor();
  assert.equal(await cards.count(), 1);
  assert.match(await cards.first().innerText(), /1 contrôle\(s\) non conforme\(s\)/);
  assert.match(await cards.first().innerText(), /Constat : Le champ « résultat » indique « Non conforme »/);
  assert.match(await page.locator("#screen").innerText(), /Qualité : 2 enregistrement\(s\)/);
});

test("business intelligence shows the sources of one category", async () => {
  const { page } = app;
  await app.module("Business Intelligence");
  const bars = page.locator("#decision-activite .bar-row");
  assert.equal(await bars.count(), 18);
  await page.locator("#f-domaine").selectOption("Organisation");
  await app.settled();
  await page.waitForFunction(() => document.querySelectorAll("#decision-activite .bar-row").length === 3);
  assert.deepEqual(await bars.evaluateAll((rows) => rows.map((row) => row.dataset.source)),
    ["Équipements", "Ressources humaines", "Formations"]);
});

test("a forecast slider moved with the keyboard redraws the table", async () => {
  const { page } = app;
  await app.module("Prévisions");
  await page.getByRole("tab", { name: "📦 Stocks" }).click();
  await app.settled();
  const row = page.locator("#previsions-panneau tbody tr").first();
  await page.waitForFunction(() => document.querySelector("#previsions-panneau tbody tr")?.innerText.includes("80 ⚠️"));
  const slider = page.getByRole("slider", { name: "Baisse pessimiste" });
  await slider.focus();
  await page.keyboard.press("ArrowRight");
  await page.locator("#previsions-pessimiste", { hasText: "baisse de 25 %" }).waitFor();
  await app.settled();
  assert.match(await row.innerText(), /75 ⚠️/);
  assert.equal(await page.evaluate(() => document.activeElement?.id), "f-pessimiste", "the slider keeps the focus");
});

test("choosing a region then another department clears the commune", async () => {
  const { page } = app;
  await app.module("Tableau national");
  await page.locator("#f-region").selectOption("Dosso");
  await app.settled();
  await page.locator("#f-departement option[value='Gaya']").waitFor({ state: "attached" });
  await page.locator("#f-departement").selectOption("Gaya");
  await app.settled();
  await page.locator("#f-commune option[value='Bengou']").waitFor({ state: "attached" });
  await page.locator("#f-commune").selectOption("Bengou");
  await app.settled();
  assert.equal(await page.locator("#f-commune").inputValue(), "Bengou");
  assert.match(await page.locator("#screen").innerText(), /Non ventilables par territoire/);
  await page.locator("#f-departement").selectOption("Dosso");
  await app.settled();
  await page.waitForFunction(() => document.querySelector("#f-departement")?.value === "Dosso");
  assert.equal(await page.locator("#f-commune").inputValue(), "");
  assert.deepEqual(await page.locator("#f-commune option").evaluateAll((o) => o.map((x) => x.value)),
    ["", "Garankédey"]);
});
