// What the user feels in the window's own engine: from a click to the frame that shows its answer, on a prepared
// data set (the large cooperative). `node bench/window_clicks.mjs HOME [ROUNDS]` under a display, with
// HOME/data/ornaki-bovara holding the store (`build/benchmarks --fixture HOME/data/ornaki-bovara`).
// Each measure is taken in the page: a performance mark at the click, then the first animation frame after
// the awaited element is in place (the frame that paints it). Prints each flow's median and its target.
import { startWindow } from "../tests/window/harness.mjs";

const home = process.argv[2];
const rounds = Number(process.argv[3] || 7);
if (!home) throw new Error("usage: node bench/window_clicks.mjs HOME [ROUNDS]");

// Clicks the first element matching `css` whose text contains `text`, then waits for an element matching
// `shownCss` with `shownText` and for the frame after it; answers the milliseconds from the click.
const CLICK_TO_PAINT = `
  const [css, text, shownCss, shownText, done] = arguments;
  const find = (selector, words) =>
    [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(words) || (e.value || "").includes(words));
  const target = find(css, text);
  if (!target) { done(-1); return; }
  performance.clearMarks("clic");
  const start = performance.mark("clic").startTime;
  target.click();
  const watch = () => {
    if (find(shownCss, shownText)) {
      requestAnimationFrame(() => requestAnimationFrame(() => {
        performance.measure("clic-peinture", "clic");
        done(performance.now() - start);
      }));
    } else {
      requestAnimationFrame(watch);
    }
  };
  watch();`;

const win = await startWindow({ home });
await win.driver.manage().setTimeouts({ script: 60000 });
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const results = [];
async function measure(label, target, prepare, css, text, shownCss, shownText, after) {
  const times = [];
  for (let i = 0; i < rounds; i++) {
    if (prepare) await prepare(i);
    await win.settled();
    const ms = await win.driver.executeAsyncScript(CLICK_TO_PAINT, css, text, shownCss, shownText);
    if (ms < 0) throw new Error(`${label} : « ${text} » introuvable`);
    times.push(ms);
    await win.settled();
    if (after) await after(i);
  }
  const value = median(times);
  results.push({ label, value, target });
  console.log(`${label} : médiane ${value.toFixed(0)} ms, meilleure ${Math.min(...times).toFixed(0)} ms (cible ≤ ${target} ms) ; ` +
    `mesures ${times.map((t) => t.toFixed(0)).join(", ")}`);
}
// A module opened by a click in the page itself (the sidebar may be scrolled away from it).
const go = async (label) => {
  await win.driver.executeScript(
    "[...document.querySelectorAll('#nav .nav-item')].find((e) => e.textContent.includes(arguments[0])).click();", label);
  await win.waitFor("#nav .nav-item.active", label);
  await win.settled();
};
const closeDialog = async () => {
  await win.click("#dialog-root .dialog button", "Annuler");
  await win.gone("#dialog-root .dialog");
};
const stamp = Date.now().toString(36);
try {
  let other = 0;
  await measure("ouvrir un module (Animaux)", 200,
    async () => go(["Éleveurs", "Élevages", "Tableau de bord"][other++ % 3]),
    "#nav .nav-item", "Animaux", "#screen", "+ Nouvel animal");
  await measure("ouvrir le formulaire nouvel animal", 150, null,
    "#screen button", "+ Nouvel animal", "#dialog-root .dialog", "Créer la fiche", closeDialog);
  await measure("enregistrer le nouvel animal (jusqu’au message)", 120,
    async (i) => {
      await win.click("#screen button", "+ Nouvel animal");
      await win.type("#dialog-root #f-identifiant", `BANC-${stamp}-${i}`);
    },
    "#dialog-root .dialog button", "Créer la fiche", ".toast", "enregistré",
    async () => {
      await win.gone("#dialog-root .dialog");
      await win.driver.executeScript("document.querySelectorAll('.toast').forEach((t) => t.remove());");
    });
  await go("Santé");
  await measure("ouvrir le formulaire d’intervention", 150, null,
    "#screen button", "+ Nouvelle intervention", "#dialog-root .dialog", "Enregistrer", closeDialog);
  await go("Ventes & achats");
  await measure("ouvrir le formulaire de vente (produit)", 150, null,
    "#screen button", "+ Vendre un produit", "#dialog-root .dialog", "Valider la vente", closeDialog);
  await measure("ouvrir le formulaire d’achat", 150, null,
    "#screen button", "+ Nouvel achat", "#dialog-root .dialog", "Enregistrer l’achat", closeDialog);
} finally {
  await win.close();
}
const missed = results.filter((r) => r.value > r.target);
console.log(missed.length ? `Au-dessus de la cible : ${missed.map((r) => r.label).join(" ; ")}` : "Toutes les cibles sont tenues.");
