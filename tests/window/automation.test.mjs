// The window can be driven only when started with its automation switch: started as users start it (the
// driver still adds its own arguments), it refuses the session.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { freshHome, session } from "./harness.mjs";

test("the window started without --automatisation refuses to be driven", { timeout: 60000 }, async () => {
  const home = freshHome();
  try {
    await assert.rejects(session([], home), (error) => {
      assert.doesNotMatch(String(error.message), /^$/);
      return true;
    });
  } finally {
    // The application the driver started closes with the refused session, maybe a moment later.
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
