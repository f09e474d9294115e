// Home screen journeys against the fake bridge. Handlers are sent to the page
// as source text, so each one carries its own data.

function lowQuotaHandler(cmd, args, n) {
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
  const pending = {
    chatgpt_installed: true,
    codex_configured: false,
    env_key_set: false,
    configured_mark: false,
    windows_arch: '',
  };
  switch (cmd) {
    case 'validate_session':
      return { resolve: sub };
    case 'detect_config_state':
      return { resolve: pending };
    case 'configure':
      return { resolve: { ...pending, codex_configured: true, env_key_set: true, configured_mark: true } };
    case 'redeem':
      return n === 1
        ? { reject: { code: 'error', message: '兑换码无效或已使用' } }
        : { resolve: { ...sub, quota: 990, remain_quota: 990, used_quota: 10 } };
    case 'self_test':
      return { resolve: { all_ok: true, session_expired: false, items: [] } };
    default:
      return undefined;
  }
}

function notInstalledHandler(cmd) {
  const sub = {
    username: '',
    email: 'eve@163.com',
    quota: 0,
    remain_quota: 0,
    used_quota: 30,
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
    case 'plugin:opener|open_url':
      return { resolve: null };
    default:
      return undefined;
  }
}

const text = async (loc) => (await loc.textContent()).trim();

export default [
  {
    name: 'home: low quota, configure once, redeem, contact dialog',
    async run(page, ctx) {
      await ctx.boot(page, lowQuotaHandler);
      const quota = page.locator('[data-panel="quota"]');
      const chatgpt = page.locator('[data-panel="chatgpt"]');
      await page.locator('.page-title', { hasText: '主页' }).waitFor();
      ctx.equal(await quota.getAttribute('data-state'), 'normal', 'quota state');
      await quota.getByText('⚠️ 你的额度剩余不足 20%，建议尽快续费').waitFor();
      ctx.assert((await quota.locator('.bar.warn').count()) === 1, 'yellow bar when low');
      ctx.equal(await text(quota.locator('.pct span').first()), '累计已用 81%', 'used percent');
      ctx.equal(await quota.locator('.bar').evaluate((el) => el.style.width), '81%', 'bar width');

      await chatgpt.locator('.tag-green', { hasText: '已生效' }).waitFor();
      await ctx.waitCalls(page, 'configure', 1);
      ctx.equal((await ctx.calls(page, 'detect_config_state')).length >= 1, true, 'detect called');
      await ctx.screenshot(page, 'page2-home-low-quota');

      await quota.getByRole('button', { name: '兑换码' }).click();
      const dialog = page.locator('.modal');
      await dialog.getByRole('heading', { name: '兑换码充值' }).waitFor();
      ctx.assert(await page.evaluate(() => document.activeElement?.id === 'redeem-code'), 'code input focused');
      await page.locator('#redeem-code').fill('  BAD-0000  ');
      await page.keyboard.press('Enter'); // submits nothing
      ctx.equal(await ctx.calls(page, 'redeem'), [], 'redeem after Enter');
      await dialog.getByRole('button', { name: '确认兑换' }).click();
      await dialog.locator('.banner.gray', { hasText: '兑换码无效或已使用' }).waitFor();
      await ctx.screenshot(page, 'page2-home-redeem-failed');
      await page.locator('#redeem-code').fill('GOOD-1234');
      await dialog.getByRole('button', { name: '确认兑换' }).click();
      await page.locator('.toast', { hasText: '兑换成功，额度已到账' }).waitFor();
      ctx.equal(
        (await ctx.calls(page, 'redeem')).map((c) => c.args),
        [{ code: 'BAD-0000' }, { code: 'GOOD-1234' }],
        'redeem args',
      );
      ctx.equal(await page.locator('.modal-mask').count(), 0, 'dialog closed');
      ctx.equal(await text(quota.locator('.pct span').first()), '累计已用 1%', 'percent after redeem');
      ctx.equal(await quota.locator('.banner').count(), 0, 'no low banner after redeem');
      await ctx.screenshot(page, 'page2-home-redeemed');
      await page.locator('.toast').waitFor({ state: 'detached', timeout: 5000 });

      await quota.getByRole('button', { name: '续费' }).click();
      await dialog.getByRole('heading', { name: '申请开通' }).waitFor();
      const img = dialog.getByAltText('微信二维码');
      await page.waitForFunction(() => document.querySelector('.qr-img')?.complete);
      ctx.assert(/\/assets\/wechat-qr-[\w-]+\.png$/.test(await img.getAttribute('src')), 'hashed QR asset');
      ctx.equal(await img.evaluate((el) => [el.naturalWidth, el.naturalHeight]), [1024, 1024], 'QR picture size');
      const box = await img.boundingBox();
      ctx.equal([Math.round(box.width), Math.round(box.height)], [150, 150], 'QR drawn size');
      await ctx.screenshot(page, 'page2-home-contact');
      await page.mouse.click(5, 5); // the mask, outside the card
      ctx.equal(await page.locator('.modal-mask').count(), 0, 'mask click closes');

      await chatgpt.getByRole('button', { name: '自检' }).click();
      await page.locator('.nav-item.active', { hasText: '自检' }).waitFor();
    },
  },
  {
    name: 'home: used up, ChatGPT missing, downloads go to the opener',
    async run(page, ctx) {
      await ctx.boot(page, notInstalledHandler);
      const quota = page.locator('[data-panel="quota"]');
      const chatgpt = page.locator('[data-panel="chatgpt"]');
      await quota.locator('.banner.red', { hasText: '你的额度已用尽，续费后即可继续使用' }).waitFor();
      ctx.equal(await quota.getByRole('button').allTextContents(), ['立即续费', '我有兑换码'], 'used-up buttons');
      await ctx.waitCalls(page, 'detect_config_state', 1);
      ctx.equal(await text(chatgpt.locator('.tag')), '未安装', 'tag');
      await chatgpt.getByRole('button', { name: '⬇ 镜像下载' }).click();
      await chatgpt.getByRole('button', { name: '⬇ 官网下载' }).click();
      const opened = (await ctx.waitCalls(page, 'plugin:opener|open_url', 2)).map((c) => c.args.url);
      // Chromium on Linux is neither Windows nor macOS: both go to the official page
      ctx.equal(opened.length, 2, 'opener calls');
      ctx.equal(opened[0], opened[1], 'mirror falls back to the official page off macOS/Windows');
      ctx.assert(/^https:\/\//.test(opened[0]), 'official page URL');
      ctx.equal(await ctx.calls(page, 'configure'), [], 'no configure with the marker present');
      await ctx.screenshot(page, 'page2-home-not-installed');
    },
  },
];
