// Help screen journey against the fake bridge.

function helpHandler(cmd) {
  const sub = {
    username: 'bob',
    email: 'bob@qq.com',
    quota: 500,
    remain_quota: 500,
    used_quota: 0,
    unlimited_quota: false,
    expired_time: -1,
  };
  switch (cmd) {
    case 'validate_session':
      return { resolve: sub };
    case 'detect_config_state':
      return {
        resolve: {
          chatgpt_installed: false,
          codex_configured: false,
          env_key_set: false,
          configured_mark: true,
          windows_arch: '',
        },
      };
    case 'get_model':
      return { resolve: 'gpt-5' };
    case 'get_api_key':
      return { resolve: 'sk-tamri0123456789abcdefghijklmnopqrstuvwxyzABCDEFG' };
    case 'list_models':
      return { resolve: ['gpt-4.1', 'gpt-5', 'o3'] };
    case 'restore':
      return {
        resolve: {
          chatgpt_installed: true,
          codex_configured: false,
          env_key_set: false,
          configured_mark: false,
          windows_arch: '',
        },
      };
    default:
      return undefined;
  }
}

const KEY = 'sk-tamri0123456789abcdefghijklmnopqrstuvwxyzABCDEFG';

export default [
  {
    name: 'help: developer view, copy, refused copy, restore',
    async run(page, ctx) {
      ctx.equal(KEY.length, 51, 'key length');
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await ctx.boot(page, helpHandler);
      await page.locator('.nav-item', { hasText: '帮助' }).click();
      await ctx.waitCalls(page, 'get_model', 1);
      ctx.equal(await page.locator('.item').count(), 0, 'developer view starts hidden');
      await page.getByRole('switch').click();
      const item = (k) => page.locator('.item', { has: page.locator('.k', { hasText: k }) });
      const shortKey = `${KEY.slice(0, 12)}…${KEY.slice(-4)}`;
      await item('API Key').getByText(shortKey).waitFor();
      await item('支持的模型').locator('.tag').nth(2).waitFor();
      ctx.equal(
        await item('支持的模型').locator('.tag').allTextContents(),
        ['gpt-4.1', 'gpt-5 · 当前', 'o3'],
        'model tags',
      );
      ctx.equal(await item('支持的模型').locator('.tag-green').allTextContents(), ['gpt-5 · 当前'], 'current model');
      ctx.assert((await item('Base URL').locator('.v').textContent()).trim().endsWith('/v1'), 'base URL');
      await ctx.screenshot(page, 'page2-help-developer');

      await item('API Key').getByRole('button', { name: '复制', exact: true }).click();
      await item('API Key').getByRole('button', { name: '已复制', exact: true }).waitFor();
      ctx.equal(await page.evaluate(() => navigator.clipboard.readText()), KEY, 'clipboard holds the whole key');
      await item('API Key').getByRole('button', { name: '复制', exact: true }).waitFor({ timeout: 3000 });

      await page.evaluate(() => {
        Object.defineProperty(navigator.clipboard, 'writeText', {
          value: () => Promise.reject(new DOMException('denied', 'NotAllowedError')),
          configurable: true,
        });
      });
      await item('API Key').getByRole('button', { name: '复制', exact: true }).click();
      await page.locator('.banner.red', { hasText: '复制失败，请手动选择复制' }).waitFor();
      const full = item('API Key').locator('[data-full-key]');
      ctx.equal((await full.textContent()).trim(), KEY, 'whole key shown');
      await full.click();
      ctx.equal(await page.evaluate(() => String(window.getSelection())), KEY, 'one click selects the whole key');
      // Chromium reads either spelling; WebKitGTK, the product's view, only
      // -webkit-user-select, and this branch cannot be reached in the real
      // window (WebKitGTK grants every clipboard write a click starts). So the
      // selectability must come from the stylesheet's rule with both spellings.
      ctx.equal(
        await full.evaluate((el) => [el.className, el.style.userSelect, el.style.webkitUserSelect]),
        ['key-full', '', ''],
        'selectable through its class, not an inline style',
      );
      const css = await page.evaluate(async () =>
        (await fetch(document.querySelector('link[rel="stylesheet"]').href)).text(),
      );
      const rule = css.match(/\.key-full\{([^}]*)\}/)?.[1] ?? '';
      ctx.equal(
        ['-webkit-user-select:all', 'user-select:all'].map((d) => rule.split(';').includes(d)),
        [true, true],
        `.key-full rule {${rule}} carries both spellings`,
      );
      await ctx.screenshot(page, 'page2-help-copy-refused');

      await item('本地配置').getByRole('button', { name: '恢复 ChatGPT 账号模式' }).click();
      await item('本地配置').getByText('已恢复账号登录模式，请 Cmd+Q 彻底退出 ChatGPT 后重开').waitFor();
      await ctx.screenshot(page, 'page2-help-restored');

      // a new visit starts with the switch off and fetches the model again
      await page.locator('.nav-item', { hasText: '主页' }).click();
      await page.locator('.nav-item', { hasText: '帮助' }).click();
      await ctx.waitCalls(page, 'get_model', 2);
      ctx.equal(await page.locator('.switch.on').count(), 0, 'switch off again');
      ctx.equal((await ctx.calls(page, 'get_api_key')).length, 1, 'key fetched once in the first visit');
    },
  },
];
