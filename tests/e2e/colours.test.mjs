// The colours the screens name for themselves, read from the computed styles: the trainings' and quality
// controls' pills, the users' status, the quality controls' and processing lots' messages.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

const course = (id, statut) => ({
  id, theme: "Thème " + statut, formateur: "Dr Ali", lieu: "Dosso", dateDebut: "2026-01-05", dateFin: "2026-01-06", statut,
});
const check = (id, resultat) => ({ id, date: "2026-01-05", produitLot: "Lot " + resultat, resultat, observations: "" });
const user = (identifiant, statut) => ({
  id: identifiant, nom: "Garba", prenom: identifiant, identifiant, fonction: "", structure: "", role: "Agent de terrain", statut,
});

let app;
before(async () => {
  app = await startApp({
    stored: {
      "ornaki-elevage-formations-v1": JSON.stringify(
        [course("c1", "Terminée"), course("c2", "En cours"), course("c3", "Planifiée")]),
      "ornaki-elevage-qualite-v1": JSON.stringify(
        [check("q1", "Conforme"), check("q2", "Non conforme"), check("q3", "À vérifier")]),
      "ornaki-elevage-utilisateurs-v1": JSON.stringify([user("awa", "Actif"), user("issa", "Suspendu")]),
    },
  });
  await app.open();
});
after(async () => app && (await app.close()));

const rgb = (hex) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};
async function coloursOf(locator) {
  return locator.evaluate((element) => {
    const style = getComputedStyle(element);
    return { color: style.color, background: style.backgroundColor };
  });
}
async function pillColours(row) {
  return coloursOf(app.page.locator("#screen tr", { hasText: row }).locator(".pill, .status-text").first());
}
const message = () => app.page.locator("#screen .status-line .message");
async function messageColour(text) {
  await app.page.locator("#screen .status-line", { hasText: text }).waitFor();
  return (await coloursOf(message())).color;
}
// The form clears the message line as it is typed (after a short delay): let that pass before saving.
async function typed() {
  await app.page.waitForTimeout(300);
  await app.settled();
}

test("the trainings, quality controls and users show their statuses in their own colours", async () => {
  const cases = [
    ["Formations", "Thème Terminée", "#17643a", "#e5f2e8"],
    ["Formations", "Thème En cours", "#956000", "#fff2d9"],
    ["Formations", "Thème Planifiée", "#315ca3", "#e8efff"],
    ["Qualité", "Lot Conforme", "#17663b", "#e6f6ec"],
    ["Qualité", "Lot Non conforme", "#b42318", "#fde9e7"],
    ["Qualité", "Lot À vérifier", "#946200", "#fff2d9"],
    ["Utilisateurs", "awa", "#087445", null],
    ["Utilisateurs", "issa", "#a66a18", null],
  ];
  for (const [module, row, colour, background] of cases) {
    await app.module(module);
    const shown = await pillColours(row);
    assert.equal(shown.color, rgb(colour), `${row}: text`);
    if (background) assert.equal(shown.background, rgb(background), `${row}: background`);
  }
});

test("the quality controls' and processing lots' messages take their screens' colours", async () => {
  const { page } = app;
  await app.module("Qualité");
  const quality = page.locator("#qualite-tracabilite-formulaire");
  await quality.locator("#f-produitLot").fill("   ");
  await typed();
  await quality.getByRole("button", { name: "Enregistrer le contrôle" }).click();
  assert.equal(await messageColour("Renseignez la date et le produit / lot"), rgb("#b42318"), "a refusal in red");
  await quality.locator("#f-produitLot").fill("Lait cru – Lot 7");
  await typed();
  await quality.getByRole("button", { name: "Enregistrer le contrôle" }).click();
  assert.equal(await messageColour("succès"), rgb("#187348"), "a success in green");

  await app.module("Transformation");
  const lot = page.locator("#transformation-formulaire");
  await lot.locator("#f-reference").fill("TR-1");
  await lot.locator("#f-matiere").fill("  ");
  await lot.locator("#f-produitFini").fill("Yaourt");
  await typed();
  await lot.getByRole("button", { name: "Enregistrer le lot" }).click();
  assert.equal(await messageColour("Renseignez la date, la référence"), rgb("#a14d1c"), "a refusal in orange");
  await lot.locator("#f-matiere").fill("Lait cru");
  await typed();
  await lot.getByRole("button", { name: "Enregistrer le lot" }).click();
  assert.equal(await messageColour("avec succès"), rgb("#187348"), "a success in green");
});
