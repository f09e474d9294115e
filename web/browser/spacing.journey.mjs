// Gaps around buttons where the screens would otherwise let them touch the
// next element. Chromium is enough for these: they are plain block margins
// and boxes, which WebKitGTK lays out the same way (the real-window test
// page_styles measures the home screen's gap in the product's own view).

function handler(cmd) {
  const future = Math.floor(Date.now() / 1000) + 40 * 86400;
  const sub = {
    username: 'bob',
    email: 'bob@qq.com',
    quota: 19,
    remain_quota: 19,
    used_quota: 81,
    unlimited_quota: false,
    expired_time: future,
  };
  const items = [{ id: 2, ok: false, label: 'Codex 配置文件', detail: '未写入', fix: '' }];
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
    case 'self_test':
      return { resolve: { all_ok: false, session_expired: true, items } };
    case 'check_update':
      return {
        resolve: { current_version: '0.0.3', latest_version: '0.0.3', has_update: false, notes: '', download_url: '' },
      };
    case 'get_model':
      return { resolve: 'gpt-5' };
    case 'get_api_key':
      return { resolve: 'sk-0123456789abcdefghijklmnop' };
    case 'list_models':
      return { resolve: ['gpt-5'] };
    case 'restore':
      return { resolve: null };
    default:
      return undefined;
  }
}

// Pixels from the lowest bottom of `upper` (several boxes: the lowest one)
// to the top of `lower`, once the buttons' eased changes have settled.
const gap = async (page, upper, lower) => {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  return page.evaluate(
    ([u, l]) => {
      const bottom = Math.max(...[...document.querySelectorAll(u)].map((el) => el.getBoundingClientRect().bottom));
      return Math.round(document.querySelector(l).getBoundingClientRect().top - bottom);
    },
    [upper, lower],
  );
};

export default [
  {
    name: 'spacing: buttons keep their distance from what follows them',
    async run(page, ctx) {
      await ctx.boot(page, handler);
      await page.locator('[data-panel="quota"] .banner.yellow').waitFor();
      ctx.equal(
        await gap(page, '[data-panel="quota"] .panel-head .btn', '[data-panel="quota"] .banner.yellow'),
        12,
        'home: header buttons to the low-quota banner',
      );
      ctx.equal(
        await gap(page, '[data-panel="quota"] .banner.yellow', '[data-panel="quota"] .progress'),
        16,
        'home: banner to the progress track',
      );
      await ctx.screenshot(page, 'spacing-home');

      await page.locator('.nav-item', { hasText: '自检' }).click();
      await page.locator('.banner.red', { hasText: '登录已过期' }).waitFor();
      ctx.equal(
        await gap(page, '.panel-head .btn', '.panel-head + .banner.red'),
        12,
        'self-test: header buttons to the expired-login banner',
      );
      ctx.equal(await gap(page, '.banner.col > div', '.banner.col > .btn'), 6, 'self-test: banner text to 重新登录');
      await ctx.screenshot(page, 'spacing-selftest-expired');

      await page.locator('.nav-item', { hasText: '设置' }).click();
      await page.getByRole('button', { name: '修改密码' }).waitFor();
      ctx.equal(await gap(page, '.item:has(+ .btn)', '.item + .btn'), 8, 'settings: nickname row divider to 修改密码');
      await page.getByRole('button', { name: '修改密码' }).click();
      ctx.equal(await gap(page, '.item + .btn', '.item + .btn + div'), 8, "settings: 收起 to the form's line");
      await ctx.screenshot(page, 'spacing-settings');

      await page.locator('.nav-item', { hasText: '帮助' }).click();
      await page.getByRole('switch').click();
      await page.getByRole('button', { name: '恢复 ChatGPT 账号模式' }).click();
      await page.getByText('已恢复账号登录模式，请 Cmd+Q 彻底退出 ChatGPT 后重开').waitFor();
      ctx.equal(await gap(page, '.item .note', '.item .note + .btn'), 6, 'help: restore note to its button');
      await ctx.screenshot(page, 'spacing-help-restored');
    },
  },
];
