// Runs every *.journey.mjs in this folder against the built page.
import { readdir, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { artifactsDir, distDir, launch, makeCtx, startServer } from './harness.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const only = process.argv[2] ? new RegExp(process.argv[2]) : null;

async function main() {
  if (!existsSync(join(distDir, 'index.html'))) {
    console.error(`no built page in ${distDir}; run "npx vite build" first`);
    console.log('0 passed, 1 failed');
    return 1;
  }
  const files = (await readdir(here)).filter((f) => f.endsWith('.journey.mjs')).sort();
  const journeys = [];
  for (const f of files) {
    const mod = await import(pathToFileURL(join(here, f)).href);
    const list = mod.default ?? mod.journeys;
    if (!Array.isArray(list)) throw new Error(`${f} exports no journey array`);
    for (const j of list) journeys.push({ ...j, file: f });
  }
  // Failure pictures of an earlier run would mislead.
  for (const f of await readdir(artifactsDir).catch(() => [])) {
    if (f.startsWith('FAILED_')) await rm(join(artifactsDir, f), { force: true });
  }
  const server = await startServer();
  const ctx = makeCtx(server.url);
  let passed = 0;
  let failed = 0;
  for (const j of journeys) {
    const label = `${j.file.replace('.journey.mjs', '')} › ${j.name}`;
    if (only && !only.test(label)) continue;
    const browser = await launch();
    const page = await browser.context.newPage();
    page.setDefaultTimeout(10000);
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    try {
      await j.run(page, ctx);
      if (errors.length) throw new Error(`page error: ${errors.join('; ')}`);
      await ctx.screenshot(page, label);
      passed += 1;
      console.log(`✓ ${label}`);
    } catch (e) {
      failed += 1;
      console.log(
        `✗ ${label}\n    ${String(e?.stack || e)
          .split('\n')
          .slice(0, 6)
          .join('\n    ')}`,
      );
      await ctx.screenshot(page, `FAILED ${label}`).catch(() => {});
    } finally {
      await browser.close();
    }
  }
  await server.close();
  console.log(`screenshots: ${artifactsDir}`);
  if (passed + failed === 0) failed = 1;
  console.log(`${passed} passed, ${failed} failed`);
  return failed ? 1 : 0;
}

main().then(
  (code) => process.exit(code),
  (e) => {
    console.error(e);
    console.log('0 passed, 1 failed');
    process.exit(1);
  },
);
