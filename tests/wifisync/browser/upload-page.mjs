// Drives Debian's Chromium against a running Wi-Fi Sync server:
//   node upload-page.mjs URL STAGING_FOLDER FILE_TO_UPLOAD HOSTILE_NAME
// Uploads FILE_TO_UPLOAD through the page's file input, waits for it in the listing and compares
// the bytes on disk; checks that the staged HOSTILE_NAME shows as text and opens no dialog. Then
// opens the staged folder "d\xe9" (Latin-1, shown as "d\uFFFD"), fetches its "caf\xe9.mp3" by
// the page's link and uploads FILE_TO_UPLOAD into it.
import { readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { chromium } from "playwright-core";

const [url, staging, upload, hostile] = process.argv.slice(2);
const fail = (message) => {
  console.error("FAIL: " + message);
  process.exitCode = 1;
};

const browser = await chromium.launch({
  executablePath: process.env.TONEWELL_CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox"],
});
try {
  const page = await browser.newPage();
  const dialogs = [];
  page.on("dialog", async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(url);

  const hostileRow = page.locator("#entries tr").filter({ hasText: hostile });
  await hostileRow.first().waitFor({ timeout: 20000 });
  const shown = await hostileRow.first().locator("td.name a").textContent();
  if (shown !== hostile) fail(`the hostile name shows as ${JSON.stringify(shown)}`);
  if ((await page.locator("#entries img").count()) !== 0) fail("a name became markup");

  await page.setInputFiles("#chooser", upload);
  const name = basename(upload);
  await page.locator("#entries tr").filter({ hasText: name }).first().waitFor({ timeout: 30000 });
  await page.locator("#uploads li.done").first().waitFor({ timeout: 30000 });
  const sent = readFileSync(upload);
  const stored = readFileSync(join(staging, name));
  if (!sent.equals(stored)) fail(`${name} on disk differs from the chosen file`);

  await page.locator("#entries a.folder").filter({ hasText: "d\uFFFD" }).first().click();
  await page.locator("#where").filter({ hasText: "/d\uFFFD/" }).waitFor({ timeout: 20000 });
  const latin = page.locator("#entries a.file").filter({ hasText: "caf\uFFFD.mp3" }).first();
  await latin.waitFor({ timeout: 20000 });
  const fetched = await page.evaluate(
    async (link) => (await fetch(link)).text(),
    await latin.getAttribute("href"),
  );
  if (fetched !== "latin") fail(`the Latin-1 file's link gave ${JSON.stringify(fetched)}`);
  await page.setInputFiles("#chooser", upload);
  await page.locator("#uploads li.done").nth(1).waitFor({ timeout: 30000 });
  await page.locator("#entries tr").filter({ hasText: name }).first().waitFor({ timeout: 30000 });

  if (dialogs.length) fail("dialogs opened: " + dialogs.join(", "));
  if (errors.length) fail("page errors: " + errors.join(", "));
} finally {
  await browser.close();
}
if (!process.exitCode) console.log("OK");
