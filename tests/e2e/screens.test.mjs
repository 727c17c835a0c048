// Every register screen opens in the browser without a script error, and its add button brings up its
// form (a dialog, or the form above the register), which closes again with "Annuler".
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
const errors = [];
before(async () => {
  app = await startApp();
  app.page.on("pageerror", (error) => errors.push(error.message));
  app.page.on("response", (response) => {
    if (response.status() >= 500) errors.push(`${response.status()} ${response.url()}`);
  });
  await app.open();
});
after(async () => app && (await app.close()));

const SCREENS = [
  { nav: "Santé", title: "Santé", add: "+ Nouvelle intervention" },
  { nav: "Reproduction", title: "Reproduction", add: "+ Nouvelle saillie" },
  { nav: "Pesées & croissance", title: "Pesées & croissance", add: "+ Nouvelle pesée" },
  { nav: "Finances", title: "Finances", add: "+ Nouvelle opération" },
  { nav: "Formations", title: "Formations en élevage" },
  { nav: "Qualité", title: "Qualité et traçabilité" },
  { nav: "Transformation", title: "Transformation et production" },
  { nav: "Utilisateurs", title: "Utilisateurs et permissions", add: "+ Nouvel utilisateur" },
];

for (const screen of SCREENS) {
  test(`${screen.nav}: the screen and its form open`, async () => {
    const { page } = app;
    await app.module(screen.nav);
    await page.locator("#screen h2", { hasText: screen.title }).waitFor();
    if (screen.add) {
      await page.getByRole("button", { name: screen.add }).first().click();
      const dialog = page.locator("#dialog-root .dialog");
      await dialog.waitFor();
      await dialog.getByRole("button", { name: "Annuler" }).click();
      await dialog.waitFor({ state: "detached" });
    } else {
      assert.ok((await page.locator("#screen form").count()) > 0, "the form stands above the register");
    }
    await app.settled();
    assert.deepEqual(errors, []);
  });
}
