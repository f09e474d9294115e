// What the screens show after the Codex files change under them (restore,
// fix-all), and where each screen opens, against the fake bridge.

// A signed-in account with ChatGPT installed; restore leaves the export line
// (its answer says so) and brings back a config.toml whose model is o3.
function changesHandler(cmd, args, n) {
  const state = (over) => ({
    chatgpt_installed: true,
    codex_configured: true,
    env_key_set: true,
    configured_mark: true,
    windows_arch: '',
    ...over,
  });
  const report = (failing) => ({
    all_ok: failing.length === 0,
    session_expired: false,
    items: [1, 2, 3, 4, 5, 6, 7].map((id) => ({
      id,
      ok: !failing.includes(id),
      label: '检查 ' + id,
      detail: failing.includes(id) ? '未通过' : '正常',
      fix: null,
    })),
  });
  const later = (ms, value) => ({ resolve: new Promise((ok) => setTimeout(() => ok(value), ms)) });
  switch (cmd) {
    case 'validate_session':
      return {
        resolve: {
          username: 'bob',
          email: 'bob@qq.com',
          quota: 500,
          remain_quota: 500,
          used_quota: 0,
          unlimited_quota: false,
          expired_time: -1,
        },
      };
    case 'detect_config_state':
      return { resolve: state() };
    case 'get_model':
      return { resolve: globalThis.restored ? 'o3' : 'gpt-5' };
    case 'get_api_key':
      return { resolve: 'sk-tamri0123456789abcdefghijklmnopqrstuvwxyzABCDEFG' };
    case 'list_models':
      return { resolve: ['gpt-4.1', 'gpt-5', 'o3'] };
    case 'restore':
      globalThis.restored = true;
      return { resolve: state({ codex_configured: false, configured_mark: false }) };
    // The first test finds checks 2 and 3 failing; a re-run begun during the
    // fix read the files before the fix wrote them and answers after it.
    case 'self_test':
      if (n === 1) return { resolve: report([2, 3]) };
      if (n === 2) return later(1500, report([2, 3]));
      return { resolve: report([]) };
    case 'fix_all':
      return later(500, report([]));
    default:
      return undefined;
  }
}

const RESTORED = '已恢复账号登录模式，请 Cmd+Q 彻底退出 ChatGPT 后重开';
const LEFT = '恢复未完成：TAMRI_API_KEY 仍在 ~/.zshenv 中导出，请检查文件权限与磁盘空间后重试';

const tab = (page, label) => page.locator('.nav-item', { hasText: label }).click();

export default [
  {
    name: 'restore that left the export line says so; Help marks the restored model at once',
    async run(page, ctx) {
      await ctx.boot(page, changesHandler);
      await tab(page, '帮助');
      await page.getByRole('switch').click();
      const item = (k) => page.locator('.item', { has: page.locator('.k', { hasText: k }) });
      const current = item('支持的模型').locator('.tag-green');
      await current.filter({ hasText: 'gpt-5 · 当前' }).waitFor();
      await item('本地配置').getByRole('button', { name: '恢复 ChatGPT 账号模式' }).click();
      await item('本地配置').getByText(LEFT).waitFor();
      ctx.equal(await item('本地配置').getByText(RESTORED).count(), 0, 'no success text');
      await current.filter({ hasText: 'o3 · 当前' }).waitFor();
      ctx.equal(await current.allTextContents(), ['o3 · 当前'], 'only the restored model is current');
      ctx.equal((await ctx.calls(page, 'get_model')).length, 2, 'model read at entry and after restore');
      ctx.equal(await page.locator('.switch.on').count(), 1, 'still the same visit');
      await ctx.screenshot(page, 'restore-left-export');
    },
  },
  {
    name: 'a re-run begun during fix-all does not bring back the state before the fix',
    async run(page, ctx) {
      await ctx.boot(page, changesHandler);
      await tab(page, '自检');
      await page.getByText('5/7 通过').waitFor();
      await page.getByRole('button', { name: '一键修复' }).click();
      await page.getByRole('button', { name: '重新检测' }).click();
      await page.getByText('7/7 通过').waitFor();
      // the late re-run has answered once the button reads 重新检测 again
      await page.getByRole('button', { name: '重新检测' }).waitFor();
      ctx.equal((await ctx.calls(page, 'self_test')).length, 2, 'the re-run was made');
      ctx.equal(await page.locator('.tag-gray').allTextContents(), ['7/7 通过'], 'the fix-all report stays');
      ctx.equal(await page.locator('.dot.no').count(), 0, 'no failing row');
    },
  },
  {
    name: 'each screen opens at its top, whatever the last one was scrolled to',
    async run(page, ctx) {
      // Low enough that every screen scrolls.
      await page.setViewportSize({ width: 960, height: 300 });
      await ctx.boot(page, changesHandler);
      await page.locator('.page-title', { hasText: '主页' }).waitFor();
      for (const label of ['自检', '设置', '帮助', '主页', '自检', '帮助', '设置', '主页']) {
        const scrolled = await page.evaluate(() => {
          const c = document.querySelector('main.content');
          c.scrollTop = c.scrollHeight;
          return c.scrollTop;
        });
        ctx.assert(scrolled > 0, `the screen before ${label} could scroll (${scrolled})`);
        await tab(page, label);
        await page.locator('.page-title', { hasText: label }).waitFor();
        const where = await page.evaluate(() => {
          const c = document.querySelector('main.content');
          const t = c.querySelector('.page-title').getBoundingClientRect().top;
          return { top: c.scrollTop, titleInView: t >= c.getBoundingClientRect().top };
        });
        ctx.equal(where, { top: 0, titleInView: true }, `${label} opens at its top`);
        // Help is short until its developer view opens, the self-test until its report arrives.
        if (label === '帮助') {
          await page.getByRole('switch').click();
          await page.locator('.item').first().waitFor();
        }
        if (label === '自检') await page.locator('.check').nth(6).waitFor();
      }
    },
  },
];
