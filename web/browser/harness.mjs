// Drives the built page in Debian's Chromium with a fake native bridge.
//
// A journey file exports `default` (or `journeys`): [{ name, async run(page, ctx) }].
// Each journey gets a fresh profile and a blank page; inside run:
//   await ctx.boot(page, (cmd, args, n) => ({ resolve: value } | { reject: value }), { storage })
//   await ctx.calls(page, 'login')          -> [{ cmd, args }]
//   await ctx.waitCalls(page, 'configure', 2)
//   await ctx.screenshot(page, 'name'); ctx.assert(cond, msg); ctx.equal(a, b, what)
// The handler is serialised into the page, so it may not use outer variables.
import { createServer } from 'node:http';
import { mkdtemp, mkdir, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

// Defaults are relative to web/; values from the environment to the caller.
const webDir = fileURLToPath(new URL('..', import.meta.url));
const fromEnv = (name, fallback) => (process.env[name] ? resolve(process.env[name]) : resolve(webDir, fallback));
export const distDir = fromEnv('TAMRI_DIST_DIR', '../dist');
export const artifactsDir = fromEnv('TAMRI_ARTIFACTS', '../build/artifacts/browser');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

// Serves dist/ like the shell does: known files by path, anything else gets
// the host document. Paths never leave dist/.
export async function startServer(root = distDir) {
  const index = await readFile(join(root, 'index.html'));
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = normalize(join(root, path));
    let body = index;
    let type = TYPES['.html'];
    if (file.startsWith(root + sep)) {
      try {
        if ((await stat(file)).isFile()) {
          body = await readFile(file);
          type = TYPES[extname(file)] || 'application/octet-stream';
        }
      } catch {
        // fall back to the host document
      }
    }
    res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
    res.end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((ok) => server.close(ok)) };
}

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// A fresh browser profile per journey, so storage never leaks between them.
export async function launch() {
  const profile = await mkdtemp(join(tmpdir(), 'tamri-browser-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
    viewport: { width: 960, height: 640 },
    locale: 'zh-CN',
  });
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// The fake bridge: `handler(cmd, args, n)` (n counts calls per command)
// answers {resolve: value} or {reject: value}; anything else is refused the
// way the shell refuses an unknown command.
function bridgeScript(handlerSource, storage) {
  return `(() => {
    const seed = ${JSON.stringify(storage || {})};
    for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
    const calls = [];
    const counts = {};
    const handler = (${handlerSource});
    const bridge = Object.freeze({
      invoke(cmd, args) {
        const a = JSON.parse(JSON.stringify(args === undefined ? {} : args));
        calls.push({ cmd, args: a });
        const n = (counts[cmd] = (counts[cmd] || 0) + 1);
        return new Promise((res, rej) => {
          setTimeout(() => {
            let out;
            try { out = handler(cmd, a, n); } catch (e) { rej(String(e)); return; }
            if (out && Object.prototype.hasOwnProperty.call(out, 'reject')) rej(out.reject);
            else if (out && Object.prototype.hasOwnProperty.call(out, 'resolve')) res(out.resolve);
            else rej('Command ' + cmd + ' not found');
          }, 5);
        });
      },
    });
    Object.defineProperty(window, '__TAMRI__', { value: bridge, writable: false, configurable: false });
    Object.defineProperty(window, '__TAMRI_CALLS__', { get: () => calls.slice() });
  })();`;
}

export function makeCtx(baseUrl) {
  const ctx = {
    baseUrl,
    // Installs the fake bridge (and optional local storage) then loads the page.
    async boot(page, handler, { storage, path = '/index.html' } = {}) {
      await page.addInitScript({ content: bridgeScript(handler.toString(), storage) });
      await page.goto(baseUrl + path);
    },
    calls: (page, cmd) => page.evaluate((c) => window.__TAMRI_CALLS__.filter((x) => !c || x.cmd === c), cmd ?? null),
    async screenshot(page, name) {
      await mkdir(artifactsDir, { recursive: true });
      const file = join(artifactsDir, `${name.replace(/[^\w.-]+/g, '_')}.png`);
      await page.screenshot({ path: file, fullPage: true });
      return file;
    },
    assert(cond, message) {
      if (!cond) throw new Error(message);
    },
    equal(actual, expected, what) {
      const a = JSON.stringify(actual);
      const e = JSON.stringify(expected);
      if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
    },
    // Waits for the command to have been called `count` times.
    async waitCalls(page, cmd, count) {
      await page.waitForFunction(
        ([c, k]) => window.__TAMRI_CALLS__.filter((x) => x.cmd === c).length >= k,
        [cmd, count],
      );
      return ctx.calls(page, cmd);
    },
  };
  return ctx;
}
