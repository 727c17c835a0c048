// The local server lets in only the browser that holds its one-time key, on the loopback address, from
// its own origin; everything else is refused before the application sees it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
});
after(async () => app && (await app.close()));

function request(path, { method = "GET", headers = {}, body } = {}) {
  const url = new URL(app.url);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port: url.port, path, method, headers }, (res) => {
      let text = "";
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on("error", reject);
    if (body) req.write(body);
    req.end();
  });
}

test("the key becomes an HttpOnly SameSite=Strict cookie that opens the application", async () => {
  const url = new URL(app.url);
  const first = await request(url.pathname + url.search);
  assert.equal(first.status, 303);
  const cookie = first.headers["set-cookie"][0];
  assert.match(cookie, /HttpOnly/);
  assert.match(cookie, /SameSite=Strict/);
  const page = await request("/", { headers: { Cookie: cookie.split(";")[0] } });
  assert.equal(page.status, 200);
  assert.match(page.text, /<title>ORNAKI Bovara<\/title>/);
});

test("requests without the key, with another host or from another origin are refused", async () => {
  const url = new URL(app.url);
  const cookie = (await request(url.pathname + url.search)).headers["set-cookie"][0].split(";")[0];
  const cases = [
    { name: "no cookie", path: "/demarrage", headers: {} },
    { name: "wrong key", path: "/?cle=0000", headers: {} },
    { name: "wrong cookie", path: "/demarrage", headers: { Cookie: "ornaki_cle=0000" } },
    { name: "foreign host", path: "/demarrage", headers: { Cookie: cookie, Host: "evil.example:" + url.port } },
    { name: "foreign origin", path: "/structure/enregistrer", method: "POST",
      headers: { Cookie: cookie, Origin: "http://evil.example", "Content-Type": "application/x-www-form-urlencoded" },
      body: "nom=Pirate" },
  ];
  for (const c of cases) {
    const answer = await request(c.path, c);
    assert.equal(answer.status, 403, c.name);
  }
  const page = await request("/module?id=parametres", { headers: { Cookie: cookie } });
  assert.doesNotMatch(page.text, /Pirate/, "the refused write changed nothing");
});
