// Gaps around buttons, tags and rows where the screens would otherwise let
// them touch the next element. Chromium is enough for these: they are plain
// block margins and boxes, which WebKitGTK lays out the same way (the
// real-window test page_styles measures them in the product's own view).

// The "variant" in local storage picks the other branch of a screen:
// "installed" a ChatGPT that the set-up fails for, "no-version" an update
// check that answers no version.
function handler(cmd) {
  const variant = localStorage.getItem('spacing-variant');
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
  const items = [
    { id: 1, ok: false, label: 'ChatGPT 桌面版', detail: '未安装', fix: '' },
    { id: 2, ok: false, label: 'Codex 配置文件', detail: '未写入', fix: '' },
    { id: 6, ok: false, label: '额度', detail: '额度不足', fix: '' },
  ];
  switch (cmd) {
    case 'validate_session':
      return { resolve: sub };
    case 'detect_config_state':
      return {
        resolve: {
          chatgpt_installed: variant === 'installed',
          codex_configured: false,
          env_key_set: false,
          configured_mark: true,
          windows_arch: '',
        },
      };
    case 'self_test':
      return { resolve: { all_ok: false, session_expired: true, items } };
    case 'check_update':
      if (variant === 'no-version') return { resolve: { current_version: '0.0.3', latest_version: '' } };
      return {
        resolve: {
          current_version: '0.0.3',
          latest_version: '0.0.4',
          has_update: true,
          notes: '修复了若干问题',
          download_url: 'https://download.example/tamri-0.0.4',
        },
      };
    case 'get_model':
      return { resolve: 'gpt-5' };
    case 'get_api_key':
      return { resolve: 'sk-0123456789abcdefghijklmnop' };
    case 'list_models':
      return { resolve: ['gpt-5'] };
    case 'restore':
      return { resolve: null };
    case 'configure':
      return { reject: { code: 'io', message: '写入配置失败' } };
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
      ctx.equal(
        await gap(page, '[data-panel="chatgpt"] .head-row .tag', '[data-panel="chatgpt"] .head-row + .banner'),
        12,
        'home: 未安装 tag to the not-installed banner',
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
      for (const action of ['去安装', '去充值']) {
        const detailToButton = await page.evaluate((a) => {
          const btn = [...document.querySelectorAll('.check .txt > .btn')].find((b) => b.textContent === a);
          const detail = btn?.previousElementSibling;
          return detail && Math.round(btn.getBoundingClientRect().top - detail.getBoundingClientRect().bottom);
        }, action);
        ctx.equal(detailToButton, 6, `self-test: detail text to ${action}`);
      }
      await ctx.screenshot(page, 'spacing-selftest-expired');

      await page.locator('.nav-item', { hasText: '设置' }).click();
      await page.getByRole('button', { name: '修改密码' }).waitFor();
      ctx.equal(await gap(page, '.item:has(+ .btn)', '.item + .btn'), 8, 'settings: nickname row divider to 修改密码');
      await page.getByRole('button', { name: '修改密码' }).click();
      ctx.equal(await gap(page, '.item + .btn', '.item + .btn + div'), 8, "settings: 收起 to the form's line");
      await page.locator('.banner.yellow', { hasText: '修复了若干问题' }).waitFor();
      ctx.equal(
        await gap(page, '.item:has(+ .banner)', '.item + .banner.yellow'),
        8,
        'settings: 更新 row divider to the notes',
      );
      await ctx.screenshot(page, 'spacing-settings');

      await page.locator('.nav-item', { hasText: '帮助' }).click();
      await page.getByRole('switch').click();
      await page.getByRole('button', { name: '恢复 ChatGPT 账号模式' }).click();
      await page.getByText('已恢复账号登录模式，请 Cmd+Q 彻底退出 ChatGPT 后重开').waitFor();
      ctx.equal(await gap(page, '.item .note', '.item .note + .btn'), 6, 'help: restore note to its button');
      await ctx.screenshot(page, 'spacing-help-restored');
    },
  },
  {
    name: 'spacing: the other branches of the home and settings screens',
    async run(page, ctx) {
      await ctx.boot(page, handler, { storage: { 'spacing-variant': 'installed' } });
      await page.locator('[data-panel="chatgpt"] .banner.red').waitFor();
      ctx.equal(
        await gap(page, '[data-panel="chatgpt"] .head-row .tag', '[data-panel="chatgpt"] .head-row + .banner'),
        12,
        'home: 待配置 tag to the set-up error',
      );
      await ctx.screenshot(page, 'spacing-home-installed');
    },
  },
  {
    name: 'spacing: the update message under the 更新 row',
    async run(page, ctx) {
      await ctx.boot(page, handler, { storage: { 'spacing-variant': 'no-version' } });
      await page.locator('.nav-item', { hasText: '设置' }).click();
      await page.getByRole('button', { name: '检查更新' }).click();
      await page.locator('.banner.gray', { hasText: '暂时无法检查更新' }).waitFor();
      ctx.equal(
        await gap(page, '.item:has(+ .banner)', '.item + .banner.gray'),
        8,
        'settings: 更新 row divider to the message',
      );
      await ctx.screenshot(page, 'spacing-settings-message');
    },
  },
];
