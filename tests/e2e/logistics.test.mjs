// The delivery register as a user keeps it: two deliveries planned, one refused for a missing destination
// with what was typed kept, an edit, a search of the register and a deletion confirmed in its row.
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
const messageColour = () =>
  app.page.locator("#screen .status-line .message").evaluate((element) => getComputedStyle(element).color);
const form = () => app.page.locator("#logistique-formulaire");
const register = () => app.page.locator("#logistique-registre table").first();

async function fill({ reference, produit, destination, statut = "Planifiée" }) {
  await form().locator("#f-reference").fill(reference);
  await form().locator("#f-produit").fill(produit);
  await form().locator("#f-destination").fill(destination);
  await form().locator("#f-statut").selectOption(statut);
}

test("deliveries planned, refused, edited, found and deleted", async () => {
  const { page } = app;
  await app.module("Logistique");
  await page.getByText("Aucune livraison enregistrée pour le moment.").waitFor();

  await fill({ reference: "BL-2026-001", produit: "25 moutons", destination: "Marché de Tchadoua" });
  await typed();
  await form().getByRole("button", { name: "Enregistrer la livraison" }).click();
  await status("Livraison enregistrée avec succès.");
  await fill({ reference: "BL-2026-002", produit: "400 litres de <i>lait</i>", destination: "Niamey" });
  await typed();
  await form().getByRole("button", { name: "Enregistrer la livraison" }).click();
  await status("Livraison enregistrée avec succès.");
  assert.equal(await card("Total livraisons").innerText(), "2");
  assert.match(await register().innerText(), /— → Marché de Tchadoua/);
  assert.match(await register().innerText(), /400 litres de <i>lait<\/i>/);

  // A destination of spaces is refused and the form keeps what was typed.
  await fill({ reference: "BL-2026-003", produit: "Aliment", destination: "   " });
  await typed();
  await form().getByRole("button", { name: "Enregistrer la livraison" }).click();
  await status("Veuillez renseigner la date, la référence, le produit et la destination.");
  assert.equal(await form().locator("#f-reference").inputValue(), "BL-2026-003");
  await form().locator("#f-reference").fill("");
  await form().locator("#f-produit").fill("");
  await form().locator("#f-destination").fill("");

  // "Modifier" on a row seen at the bottom of a short window brings the form back into view.
  await page.setViewportSize({ width: 1440, height: 480 });
  const edited = register().locator("tr", { hasText: "BL-2026-001" });
  await edited.scrollIntoViewIfNeeded();
  const formTop = () => form().evaluate((element) => element.getBoundingClientRect().top);
  assert.ok((await formTop()) < 0, "the form has scrolled out of view");
  await edited.getByRole("button", { name: "Modifier" }).click();
  await page.getByText("Modification en cours : enregistrez ou annulez vos changements.").waitFor();
  await page.waitForFunction(() => {
    const top = document.querySelector("#logistique-formulaire").getBoundingClientRect().top;
    return top >= 0 && top < window.innerHeight;
  });
  await page.setViewportSize({ width: 1440, height: 900 });
  await form().locator("#f-statut").selectOption("Livrée");
  await typed();
  await form().getByRole("button", { name: "Enregistrer les modifications" }).click();
  await status("Livraison modifiée avec succès.");
  assert.equal(await messageColour(), "rgb(23, 116, 71)", "a success in the screen's green #177447");
  assert.equal(await card("Livrées").innerText(), "1");
  assert.equal(await card("Planifiées").innerText(), "1");

  await page.locator("#screen input[name=recherche]").fill("tchadoua");
  await register().locator("tr", { hasText: "BL-2026-002" }).waitFor({ state: "detached" });

  const row = register().locator("tr", { hasText: "BL-2026-001" });
  await row.getByRole("button", { name: "Supprimer" }).click();
  await row.getByText("Confirmer la suppression ?").waitFor();
  await row.getByRole("button", { name: "Confirmer" }).click();
  await status("Livraison supprimée.");
  assert.equal(await messageColour(), "rgb(161, 77, 28)", "any other message in the screen's orange #a14d1c");
  assert.equal(await card("Total livraisons").innerText(), "1");
});
