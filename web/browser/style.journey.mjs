// Computed measures of the built stylesheet in a real engine.
// Chromium stands in for WebKitGTK here because these are unprefixed,
// long-standard properties (sizes, margins, radii, opacity, overflow,
// stacking) that both engines compute alike. The one the engines spell
// differently, user-select, is also checked in the product's own window
// (client/tests/window/page_styles.test.sh).

const signedIn = (cmd) => {
  const sub = {
    username: 'a-very-long-user-name-that-would-widen-the-sidebar',
    email: 'someone.with.a.really.long.address@example-mail.com',
    quota: 100,
    remain_quota: 100,
    used_quota: 0,
    unlimited_quota: false,
    expired_time: -1,
  };
  if (cmd === 'validate_session') return { resolve: sub };
  if (cmd === 'detect_config_state' || cmd === 'configure')
    return { resolve: { chatgpt_installed: false, codex_configured: false, env_key_set: false } };
  return undefined;
};

const box = (page, sel) =>
  page
    .locator(sel)
    .first()
    .evaluate((el) => {
      const r = el.getBoundingClientRect();
      return { w: Math.round(r.width), h: Math.round(r.height) };
    });
const style = (page, sel, props) =>
  page
    .locator(sel)
    .first()
    .evaluate((el, ps) => {
      const cs = getComputedStyle(el);
      return Object.fromEntries(ps.map((p) => [p, cs.getPropertyValue(p)]));
    }, props);

export default [
  {
    name: 'host document',
    async run(page, ctx) {
      const html = await (await fetch(ctx.baseUrl + '/index.html')).text();
      const head = html.slice(html.indexOf('<head>'), html.indexOf('</head>'));
      const script = head.search(/<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js">/);
      const css = head.search(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/);
      ctx.assert(script >= 0 && css > script, 'module script, then stylesheet, both in the head');
      const body = html.slice(html.indexOf('<body>') + 6, html.indexOf('</body>')).trim();
      ctx.equal(body, '<div id="root"></div>', 'body');
      ctx.assert(/<html lang="zh-CN">/.test(html) && /<title>Tamri<\/title>/.test(html), 'lang and title');
      ctx.assert(/<link rel="icon" type="image\/svg\+xml" href="\/tamri.svg"/.test(html), 'icon link');
      await page.goto(ctx.baseUrl + '/tamri.svg');
    },
  },
  {
    name: 'sign-in measures: 33 px mark, half-opaque disabled button',
    async run(page, ctx) {
      await ctx.boot(page, (cmd) => (cmd === 'validate_session' ? { resolve: null } : undefined));
      await page.locator('.auth .biglogo svg').waitFor();
      ctx.equal(await box(page, '.brand .biglogo svg'), { w: 33, h: 33 }, 'header mark');
      const btn = page.getByRole('button', { name: '登录' });
      ctx.assert(await btn.isDisabled(), 'sign-in disabled while empty');
      const idle = await style(page, '.btn-primary:disabled', ['opacity', 'background-color', 'cursor']);
      ctx.equal(
        idle,
        { opacity: '0.5', 'background-color': 'rgb(24, 128, 56)', cursor: 'not-allowed' },
        'disabled primary',
      );
      await btn.hover({ force: true });
      const hovered = await style(page, '.btn-primary:disabled', ['background-color']);
      ctx.equal(hovered, { 'background-color': 'rgb(24, 128, 56)' }, 'no hover change while disabled');
      ctx.equal(
        await style(page, 'body', ['user-select', 'font-size']),
        { 'user-select': 'none', 'font-size': '14px' },
        'body',
      );
      ctx.equal((await box(page, '.auth')).w, 420, 'column width');
      ctx.equal(
        await style(page, '.switch-note', ['margin-top', 'text-align']),
        { 'margin-top': '14px', 'text-align': 'center' },
        'switch note',
      );
      ctx.equal(
        await style(page, '.auth .btn-block', ['margin-top', 'border-radius']),
        { 'margin-top': '6px', 'border-radius': '999px' },
        'main button',
      );
      ctx.equal(
        await style(page, '#auth-password', ['padding-right', 'border-radius']),
        { 'padding-right': '46px', 'border-radius': '14px' },
        'password input',
      );
      const eye = await page.evaluate(() => {
        const f = document.querySelector('#auth-password').getBoundingClientRect();
        const e = document.querySelector('.eye').getBoundingClientRect();
        return [
          Math.round(f.right - e.right),
          Math.round(e.top + e.height / 2 - (f.top + f.height / 2)),
          Math.round(e.width),
        ];
      });
      ctx.equal(eye, [14, 0, 22], 'toggle: 14 px from the right, centred, 22 px');
      // the suggestion list floats above the fields below it and scrolls past 216 px
      await page.type('#auth-email', 'someone');
      const list = await style(page, '.email-suggest', ['z-index', 'overflow-y', 'position']);
      ctx.equal(list, { 'z-index': '30', 'overflow-y': 'auto', position: 'absolute' }, 'suggestion list');
      ctx.equal((await box(page, '.email-suggest')).h, 216, 'list height capped');
      const onTop = await page.evaluate(() => {
        const pwd = document.querySelector('#auth-password').getBoundingClientRect();
        const hit = document.elementFromPoint(pwd.left + 20, pwd.top + pwd.height / 2);
        return Boolean(hit && hit.closest('.email-suggest'));
      });
      ctx.assert(onTop, 'suggestions cover the password field');
    },
  },
  {
    name: 'frame measures: 240 px sidebar, 17 px mark, only the content scrolls',
    async run(page, ctx) {
      await ctx.boot(page, signedIn);
      await page.locator('.sidebar').waitFor();
      ctx.equal((await box(page, '.sidebar')).w, 240, 'sidebar width');
      ctx.equal(await box(page, '.side-logo .mark svg'), { w: 17, h: 17 }, 'sidebar mark');
      ctx.equal(await box(page, '.avatar'), { w: 38, h: 38 }, 'avatar');
      const ellipsis = await page
        .locator('.pn')
        .evaluate((el) => [getComputedStyle(el).textOverflow, el.scrollWidth > el.clientWidth]);
      ctx.equal(ellipsis, ['ellipsis', true], 'long name cut');
      ctx.equal(await style(page, '.content', ['overflow-y']), { 'overflow-y': 'auto' }, 'content scrolls');
      ctx.equal(
        await style(page, '.app', ['overflow-x', 'overflow-y', 'height']),
        { 'overflow-x': 'hidden', 'overflow-y': 'hidden', height: '640px' },
        'frame',
      );
      ctx.equal(
        await style(page, '.nav-item.active', ['color', 'font-weight']),
        { color: 'rgb(24, 128, 56)', 'font-weight': '600' },
        'active tab',
      );
      await ctx.screenshot(page, 'frame-long-names');
    },
  },
];
